// Drivers poll voice and ramp control a microsecond apart until a ramp or a sample ends. The card
// answers most of those polls from a voice it has not brought up to date, as long as the bits
// cannot have changed since: the bits each poll reads must still be those of the voice played
// frame by frame, changing on exactly the frame they change, and the frames output the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

// Each scenario is set up alike on two cards, which must then show the same control bits and
// output. The first card is stepped one frame at a time and its bits are stored by frame number.
// The second is only polled, and each poll is checked against the entry for the frame due at that
// moment. Both then run on to one common time, where their samples and interrupt line changes are
// compared.
constexpr uint32_t START = 0x1000;
constexpr uint8_t POLLED = 3;
constexpr Nanoseconds POLL_NS = 1000;  // a port read's bus time

struct Bits {
    uint8_t voice;
    uint8_t ramp;
    bool operator==(const Bits&) const = default;
};

// Both functions run once on each of two separate cards, so they must have the same effect on each
// and carry nothing over between calls.
struct Scenario {
    const char* name;
    std::function<void(TestCard&)> setup;
    // Frames 0 up to and including this one are compared, so the reference holds frames + 1
    // entries. The bits must change by then, or the scenario fails before any polling.
    uint64_t frames;  // how long to poll
    // Optional: a register write at the start of frame `changeFrame`.
    uint64_t changeFrame = 0;
    // Runs before the bits of `changeFrame` are read, so the write already shows in that frame's
    // expected bits.
    std::function<void(TestCard&)> change = nullptr;
    bool interrupts = false;  // whether the line rises
};

// The voice is selected first because the writes go to the selected one, and control comes last so
// the ramp starts with its rate and bounds in place. Volume counts by its top 12 bits and the
// bounds are bits 11..4 of that: 0xF000 is 0xF00, and a bound of 0x10 is 0x100.
void Ramp(TestCard& card, uint8_t voice, uint16_t volume, uint8_t rate, uint8_t low, uint8_t high,
          uint8_t control) {
    card.SelectVoice(voice);
    card.Write16(reg::REG_CURRENT_VOLUME, volume);
    card.Write8(reg::REG_RAMP_RATE, rate);
    card.Write8(reg::REG_RAMP_START, low);
    card.Write8(reg::REG_RAMP_END, high);
    card.Write8(reg::REG_RAMP_CONTROL, control);
}

void Begin(TestCard& card) {
    card.Start(14);
    std::vector<int8_t> wave(0x400);
    // Values run from -100 to 99, so they fit a signed byte; sample 1 is -63.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>((i * 37) % 200 - 100);
    card.PokeBytes(START, wave);
}

// A loop long enough that the polled stretch never reaches it.
TestCard::VoiceSetup Looping(uint8_t voice) {
    // At about 1.29 samples a frame, the longest stretch of 120 frames covers some 155 of the 1008
    // samples before the end, so only the ramp or a write changes the bits.
    return {.voice = voice,
            .mode = reg::VOICE_LOOP,
            .fc = FC_ONE + 300,
            .position = START,
            .loopStart = START,
            .end = START + 0x3F0};
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {.name = "a fast ramp down ends (the driver's note stop)",
         .setup =
             [](TestCard& c) {
                 c.Play(Looping(POLLED));
                 // From 0xF00 to 0x100 is 3584, which at 63 a frame takes 57 frames.
                 Ramp(c, POLLED, 0xF000, 0x3F, 0x10, 0xF0, reg::RAMP_DECREASING);
             },
         .frames = 90},
        {.name = "a ramp up with 8 frames a step ends",
         .setup =
             [](TestCard& c) {
                 c.Play(Looping(POLLED));
                 // Rate 0x60 adds 32 every 8 frames, so the 256 up to the bound take 8 steps,
                 // about 64 frames.
                 Ramp(c, POLLED, 0x8000, 0x60, 0x10, 0x90, 0);
             },
         .frames = 90},
        {.name = "a bidirectional ramp loop turns",
         .setup =
             [](TestCard& c) {
                 c.Play(Looping(POLLED));
                 // At 16 a frame the 256 between the bounds take 16 frames, so 70 frames hold
                 // about four turns.
                 Ramp(c, POLLED, 0x8000, 0x10, 0x80, 0x90,
                      reg::RAMP_LOOP | reg::RAMP_BIDIRECTIONAL);
             },
         .frames = 70},
        {.name = "a one-shot sample stops at its end",
         .setup =
             [](TestCard& c) {
                 c.Play(
                     {.voice = POLLED, .fc = FC_ONE + 512, .position = START, .end = START + 90});
             },
         .frames = 90},
        {.name = "a backward one-shot sample stops at its start",
         .setup =
             [](TestCard& c) {
                 // Some 1.1 samples a frame cover the 70 down to the start in about 64 frames.
                 c.Play({.voice = POLLED,
                         .mode = reg::VOICE_BACKWARD,
                         .fc = FC_ONE + 100,
                         .position = START + 70,
                         .loopStart = START,
                         .end = START + 200});
             },
         .frames = 90},
        {.name = "a bidirectional loop turns at both ends",
         .setup =
             [](TestCard& c) {
                 c.Play({.voice = POLLED,
                         .mode = reg::VOICE_LOOP | reg::VOICE_BIDIRECTIONAL,
                         .fc = FC_ONE + 512,
                         .position = START,
                         .loopStart = START,
                         .end = START + 20});
             },
         .frames = 60},
        {.name = "a one-shot sample ends while its ramp runs",
         .setup =
             [](TestCard& c) {
                 // The sample ends near frame 40 and the ramp near frame 57, so the two registers
                 // change at different times.
                 c.Play({.voice = POLLED, .fc = FC_ONE, .position = START, .end = START + 40});
                 Ramp(c, POLLED, 0xF000, 0x3F, 0x10, 0xF0, reg::RAMP_DECREASING);
             },
         .frames = 90},
        {.name = "a slow ramp made fast part way",
         .setup =
             [](TestCard& c) {
                 c.Play(Looping(POLLED));
                 // Rate 0xC1 moves the volume by 1 every 512 frames, so the ramp has hardly begun
                 // at frame 30. At 63 a frame it then ends near frame 87; an end predicted from
                 // the old rate would be far too late.
                 Ramp(c, POLLED, 0xF000, 0xC1, 0x10, 0xF0, reg::RAMP_DECREASING);
             },
         .frames = 120,
         .changeFrame = 30,
         .change =
             [](TestCard& c) {
                 c.SelectVoice(POLLED);
                 c.Write8(reg::REG_RAMP_RATE, 0x3F);
             }},
        {.name = "a sounding voice stopped by a write",
         .setup = [](TestCard& c) { c.Play(Looping(POLLED)); },
         .frames = 60,
         .changeFrame = 25,
         .change =
             [](TestCard& c) {
                 c.SelectVoice(POLLED);
                 c.Write8(reg::REG_VOICE_CONTROL, reg::VOICE_STOP);
             }},
        {.name = "another voice raises a ramp interrupt meanwhile",
         .setup =
             [](TestCard& c) {
                 c.Play(Looping(7));
                 // This ramp ends near frame 57, shortly before the polled voice's own at about
                 // 64, so the interrupt arrives while that one still runs.
                 Ramp(c, 7, 0xF000, 0x3F, 0x10, 0xF0, reg::RAMP_DECREASING | reg::RAMP_IRQ_ENABLE);
                 c.Play(Looping(POLLED));
                 Ramp(c, POLLED, 0x8000, 0x60, 0x10, 0x90, 0);
             },
         .frames = 90,
         .interrupts = true},
    };
    return scenarios;
}

Bits ReadBits(TestCard& card) {
    card.SelectVoice(POLLED);
    const uint8_t voice = card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET);
    const uint8_t ramp = card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET);
    return {voice, ramp};
}

// The frame count due at card time `time`.
uint64_t FrameAt(const TestCard& card, Nanoseconds time) {
    // A frame due exactly at `time` counts as reached, and any time before frame 1 gives 0.
    uint64_t frame = 0;
    while (card.TimeOfFrame(frame + 1) <= time) ++frame;
    return frame;
}

TEST(Gf1ControlPolls, BitsChangeOnTheFrameTheyChangeFrameByFrame) {
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        // The reference: every frame brought up to date by a position read before the bits.
        TestCard stepped;
        Begin(stepped);
        scenario.setup(stepped);
        std::vector<Bits> expected;
        for (uint64_t frame = 0; frame <= scenario.frames; ++frame) {
            stepped.AdvanceTo(stepped.TimeOfFrame(frame));
            if (scenario.change && frame == scenario.changeFrame) scenario.change(stepped);
            stepped.SelectVoice(POLLED);
            // Read for its effect alone; it has to come before the bits.
            stepped.ReadPosition();
            expected.push_back(ReadBits(stepped));
        }
        ASSERT_NE(std::count(expected.begin(), expected.end(), expected.front()),
                  static_cast<std::ptrdiff_t>(expected.size()))
            << "the bits change within the stretch";

        // The driver's way: nothing but polls, a microsecond apart.
        TestCard polled;
        Begin(polled);
        scenario.setup(polled);
        bool changed = false;
        size_t mismatches = 0;
        // Stopping short of frame `frames` + 1 keeps `frame` inside `expected`. At 14 voices a
        // frame lasts about 22.7 microseconds, so each is polled some 22 times.
        for (Nanoseconds t = 0; t < polled.TimeOfFrame(scenario.frames + 1); t += POLL_NS) {
            polled.AdvanceTo(t);
            const uint64_t frame = FrameAt(polled, t);
            if (scenario.change && !changed && frame >= scenario.changeFrame) {
                // The write must land in the same frame as on the stepped card, or the two would
                // differ for that reason alone.
                ASSERT_EQ(frame, scenario.changeFrame);
                scenario.change(polled);
                changed = true;
            }
            const Bits bits = ReadBits(polled);
            // Every mismatch is counted but only the first is described, since one late change
            // spoils many polls in a row.
            if (bits != expected[frame] && mismatches++ == 0) {
                ADD_FAILURE() << "frame " << frame << " at " << t << " ns: voice control "
                              << int{bits.voice} << " ramp control " << int{bits.ramp}
                              << ", frame by frame " << int{expected[frame].voice} << " "
                              << int{expected[frame].ramp};
            }
        }
        EXPECT_EQ(mismatches, 0u);

        // The same frames out, and any interrupt raised on the same frame.
        const Nanoseconds end = stepped.TimeOfFrame(scenario.frames + 200);
        stepped.AdvanceTo(end);
        stepped.gf1.CatchUp();
        polled.AdvanceTo(end);
        polled.gf1.CatchUp();
        ASSERT_EQ(polled.sink.samples.size(), stepped.sink.samples.size());
        EXPECT_TRUE(polled.sink.samples == stepped.sink.samples);
        // Two silent outputs would also be equal, so some sound is required.
        EXPECT_TRUE(std::any_of(stepped.sink.samples.begin(), stepped.sink.samples.end(),
                                [](int16_t s) { return s != 0; }));
        EXPECT_EQ(!stepped.lineChanges.empty(), scenario.interrupts);
        ASSERT_EQ(polled.lineChanges.size(), stepped.lineChanges.size());
        for (size_t i = 0; i < polled.lineChanges.size(); ++i) {
            // Times are compared as frame numbers, so a difference within one frame passes.
            EXPECT_EQ(FrameAt(polled, polled.lineChanges[i].at),
                      FrameAt(stepped, stepped.lineChanges[i].at));
            EXPECT_EQ(polled.lineChanges[i].level, stepped.lineChanges[i].level);
        }
    }
}

}  // namespace
}  // namespace gf1test
