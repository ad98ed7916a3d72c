// Effects that restart the voice: sample offset, retriggers and the note delay.
#include <array>

#include "engine/effects.h"
#include "engine/volume_math.h"

namespace zirk::effects {

namespace {
// Volume change of FX_RETRIG_VOLUME by its high nibble: volume * multiply / divide + add.
struct RetrigVolumeChange {
    int8_t add;
    uint8_t multiply;
    uint8_t divide;
};
constexpr std::array<RetrigVolumeChange, 16> retrigVolumeChanges = {{
    {0, 1, 1},
    {-1, 1, 1},
    {-2, 1, 1},
    {-4, 1, 1},
    {-8, 1, 1},
    {-16, 1, 1},
    {0, 2, 3},
    {0, 1, 2},
    {0, 1, 1},
    {1, 1, 1},
    {2, 1, 1},
    {4, 1, 1},
    {8, 1, 1},
    {16, 1, 1},
    {0, 3, 2},
    {0, 2, 1},
}};

uint8_t ChangeRetrigVolume(uint8_t volume, uint8_t change) {
    const RetrigVolumeChange& c = retrigVolumeChanges[change & 15];
    return ClampVolume(volume * c.multiply / c.divide + c.add);
}
}  // namespace

// An offset at or past the sample's end keeps the previous offset; the voice restarts either way.
void SampleOffset(EffectTick& t) {
    const uint32_t offset = uint32_t{t.p()} * 256;
    if (offset < t.ch.sampleLength) t.ch.sampleOffset = offset;
    t.ch.retrigger = 1;
    t.End();
}

void Retrig(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick()) ch.retrigCounter = 0;
    if (t.p() == 0) return;
    if (ch.retrigCounter == 0) {
        ch.retrigger = 1;
        ch.retrigCounter = t.p();
    }
    --ch.retrigCounter;
}

// With an interval of 0 the counter wraps to 255: one restart, on tick 0.
void RetrigVolume(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick()) ch.retrigCounter = 0;
    if (t.p() == 0) return;
    if (ch.retrigCounter != 0) {
        --ch.retrigCounter;
        return;
    }
    ch.retrigCounter = t.y();
    ch.retrigger = 1;
    ch.volume = ChangeRetrigVolume(ch.volume, t.x());
    --ch.retrigCounter;
}

// The decoded note waits for tick p; until then the old voice sounds at the new pitch.
void NoteDelay(EffectTick& t) {
    t.ch.retrigger = 0;
    if (t.tick < t.p()) return;
    t.ch.retrigger = 1;
    t.End();
}

}  // namespace zirk::effects
