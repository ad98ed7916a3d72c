#include "host/start_skip.h"

namespace host {

void StartSkip::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    if (!dropping_) inner_.Write(interleaved, frameRate);
}

void StartSkip::Pace(machine::Nanoseconds cardTime) {
    if (start_ == 0) return inner_.Pace(cardTime);
    watch_.Update();
    if (watch_.Playing()) {
        if (!dropping_ && watch_.ModuleNumber() != cutModule_) {
            // The next module: its start is skipped too.
            dropping_ = true;
            droppingSince_ = cardTime;
        }
        if (dropping_ && watch_.Elapsed() >= start_) {
            dropping_ = false;
            cutModule_ = watch_.ModuleNumber();
            skipped_ += cardTime - droppingSince_;
        }
    }
    // A real-time sink paces the music it hears: the skipped card time never reached it.
    if (!dropping_) inner_.Pace(cardTime - skipped_);
}

}  // namespace host
