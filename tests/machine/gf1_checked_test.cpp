// The checking build recomputes the chip's cached answers at every port access and stops the
// program at the first that disagrees. Each case breaks one cache the way a missed update would
// and expects the next access to stop, naming it; every other test of this build runs with the
// checks on and finds nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/gf1_test_card.h"

namespace machine {

// The tests' way to the chip's private state.
struct Gf1Probe {
    static Nanoseconds& NextEvent(Gf1& c) { return c.nextEvent_; }
    static Nanoseconds& QuietUntil(Gf1& c) { return c.quietUntil_; }
    static Nanoseconds& RenderedUntil(Gf1& c) { return c.renderedUntil_; }
    static uint32_t& BehindVoices(Gf1& c) { return c.behindVoices_; }
    static uint32_t& StaleVoices(Gf1& c) { return c.staleVoices_; }
    static uint32_t& IrqVoices(Gf1& c) { return c.irqVoices_; }
    static uint32_t& FlaggedVoices(Gf1& c) { return c.flaggedVoices_; }
    static bool& LineLevel(Gf1& c) { return c.lineLevel_; }
    static Nanoseconds& SteadyUntil(Gf1& c, uint32_t v) { return c.steadyUntil_[v]; }
    static uint64_t& VoiceAt(Gf1& c, uint32_t v) { return c.voiceAt_[v]; }
    static uint64_t Due(const Gf1& c) { return c.due_; }
};

}  // namespace machine

namespace gf1test {
namespace {

using Probe = machine::Gf1Probe;

constexpr uint32_t START = 0x1000;
constexpr uint8_t RAMPING = 2;

// A card with two voices sounding, one of them ramping down at the fastest rate (it ends some 60
// frames in), and timer 1 running; every voice brought up to date, then a frame's time passed.
void Busy(TestCard& card) {
    card.Start(14);
    std::vector<int8_t> wave(0x400);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>((i * 37) % 200 - 100);
    card.PokeBytes(START, wave);
    for (uint8_t v : {uint8_t{1}, RAMPING}) {
        card.Play({.voice = v,
                   .mode = reg::VOICE_LOOP,
                   .position = START,
                   .loopStart = START,
                   .end = START + 0x3F0});
    }
    card.SelectVoice(RAMPING);
    card.Write8(reg::REG_RAMP_START, 0x10);
    card.Write8(reg::REG_RAMP_RATE, 0x3F);
    card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_DECREASING);
    card.Write8(reg::REG_TIMER1_COUNT, 0x80);
    card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
    card.Out8(reg::PORT_TIMER_CONTROL, reg::TIMER_INDEX_CONTROL);
    card.Out8(reg::PORT_TIMER_DATA, reg::TIMER_DATA_START_TIMER1);
    card.Render(8);
    card.Advance(30'000);
}

// A voice that raises its wave interrupt at the end of a short one-shot run.
void Interrupted(TestCard& card) {
    Busy(card);
    card.Play({.voice = 5,
               .mode = reg::VOICE_IRQ_ENABLE,
               .position = START,
               .loopStart = START,
               .end = START + 4});
    card.Render(16);
}

struct Breakage {
    const char* cache;  // as the check names it
    std::function<void(TestCard&)> setup;
    std::function<void(TestCard&)> is_broken_by;
};

const std::vector<Breakage>& Breakages() {
    static const std::vector<Breakage> breakages = {
        {"nextEvent", Busy, [](TestCard& c) { Probe::NextEvent(c.gf1) += 1; }},
        {"quietUntil", Busy, [](TestCard& c) { Probe::QuietUntil(c.gf1) += 1; }},
        {"renderedUntil", Busy,
         [](TestCard& c) { Probe::RenderedUntil(c.gf1) = Probe::QuietUntil(c.gf1) + 1; }},
        {"irqVoices", Busy, [](TestCard& c) { Probe::IrqVoices(c.gf1) |= 1u << 9; }},
        {"behindVoices", Busy, [](TestCard& c) { Probe::BehindVoices(c.gf1) ^= 1u << 3; }},
        {"staleVoices", Busy, [](TestCard& c) { Probe::StaleVoices(c.gf1) ^= 1u << 31; }},
        {"voiceAt", Busy, [](TestCard& c) { Probe::VoiceAt(c.gf1, 1) = Probe::Due(c.gf1) + 1; }},
        {"flaggedVoices", Interrupted, [](TestCard& c) { Probe::FlaggedVoices(c.gf1) = 0; }},
        {"lineLevel", Interrupted,
         [](TestCard& c) { Probe::LineLevel(c.gf1) = !Probe::LineLevel(c.gf1); }},
        // A steady record that outlives the ramp: the ramp stops before the next poll.
        {"steadyUntil", Busy,
         [](TestCard& c) {
             Probe::SteadyUntil(c.gf1, RAMPING) = machine::NEVER;
             c.Advance(5 * machine::NS_PER_MS);
         }},
    };
    return breakages;
}

TEST(Gf1Checked, ABrokenCacheStopsTheNextAccessAndIsNamed) {
    if (!machine::gf1::CHECKED) GTEST_SKIP() << "the checks are in the checking build only";
    for (const Breakage& b : Breakages()) {
        SCOPED_TRACE(b.cache);
        TestCard card;
        b.setup(card);
        // Unbroken, the same access goes through.
        card.SelectVoice(RAMPING);
        card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET);
        EXPECT_DEATH(
            {
                b.is_broken_by(card);
                card.SelectVoice(RAMPING);
                card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET);
            },
            std::string("GF1 cache ") + b.cache);
    }
}

}  // namespace
}  // namespace gf1test
