// Behaviours where real modules play differently in other players, and where this player keeps
// its own rules on purpose: a fine volume slide is a one-shot that leaves the volume-slide memory
// alone, and a sample offset past the end of a sample taken in the same cell starts it from its
// beginning. Each case names the real module whose playback showed it.
#include "trace_case.h"

namespace zirk::enginetest {
namespace {

constexpr uint8_t NV = NO_VOLUME;

std::vector<int64_t> Times(int64_t value, int count) {
    return std::vector<int64_t>(static_cast<size_t>(count), value);
}
using V = std::vector<int64_t>;

const TraceCase peerDifferenceCases[] = {
    // A fade-in written as one fine slide up and then slides with parameter 0 (bb.s3m, bb3.s3m):
    // the slides repeat nothing, so the channel stays at the fine slide's volume.
    {"FineVolumeUpThenSlideZeroStaysPut",
     {Note(C2, 0, 0, FX_FINE_VOLUME_UP, 1), Fx(FX_VOLUME_SLIDE, 0), Fx(FX_VOLUME_SLIDE, 0)},
     Field::VOLUME,
     Times(1, 18)},
    // A fade-out written as a fine slide down after a slide up (bb2.s3m): parameter 0 repeats
    // the earlier slide up.
    {"FineVolumeDownThenSlideZeroRepeatsTheEarlierSlide",
     {Note(C2, 0, 20, FX_VOLUME_SLIDE, 0x20), Fx(FX_FINE_VOLUME_DOWN, 2), Fx(FX_VOLUME_SLIDE, 0)},
     Field::VOLUME,
     V{20, 22, 24, 26, 28, 30} + Times(28, 6) + V{28, 30, 32, 34, 36, 38}},
    // Offsets past the end with the instrument in the same cell (CREWEVAL.MOD): the instrument
    // reset the offset to 0, so the note plays the sample from its start.
    {"SampleOffsetPastTheEndWithInstrumentStartsAtZero",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4), Note(C2, 0, NV, FX_SAMPLE_OFFSET, 0x10)},
     Field::SAMPLE_OFFSET,
     Times(1024, 6) + Times(0, 6)},
    {"SampleOffsetPastTheEndWithInstrumentStillRestarts",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4), Note(C2, 0, NV, FX_SAMPLE_OFFSET, 0x10)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + V{1, 0, 0, 0, 0, 0}},
};

class PeerDifferences : public EffectTrace {};

TEST_P(PeerDifferences, Trace) {
    RunCase();
}
INSTANTIATE_TEST_SUITE_P(Audit, PeerDifferences, ::testing::ValuesIn(peerDifferenceCases),
                         CaseName);

}  // namespace
}  // namespace zirk::enginetest
