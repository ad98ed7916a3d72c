// Starting and stopping the card: ULTRASND, the probe, the voice set-up and the interrupt hook.
#include <gtest/gtest.h>

#include "driver/errors.h"
#include "gus/card_setup.h"
#include "gus/gus.h"
#include "gus/timer_irq.h"
#include "gus_fixture.h"
#include "hw/gf1.h"
#include "platform/interrupts.h"

namespace zirk::gustest {
namespace {

namespace gf1 = hw::gf1;

// An empty environment stands for a variable that is not set at all, unlike "ULTRASND=", which is
// set but has no value.
struct EnvironmentCase {
    std::vector<std::string> environment;
    ErrorCode error;
};

TEST(GusStart, RefusesAMissingOrBadUltrasndWithoutTouchingTheCard) {
    const EnvironmentCase cases[] = {
        {{}, ERR_NO_ULTRASND},
        {{"ULTRASND=220,1,1,11"}, ERR_BAD_ULTRASND},
        {{"ULTRASND=nonsense"}, ERR_BAD_ULTRASND},
        {{"ULTRASND="}, ERR_BAD_ULTRASND},
        {{"ULTRASND=220,1,1,16,7"}, ERR_BAD_ULTRASND},
    };
    for (const EnvironmentCase& c : cases) {
        TracedPc pc(CardOf(1024), c.environment);
        ModuleFixture fixture(4);
        fixture.Attach();
        // Recording begins after the set-up, so what the trace holds comes from GusStart alone.
        pc.Record();
        EXPECT_FALSE(GusStart());
        EXPECT_EQ(lastError, c.error) << (c.environment.empty() ? "" : c.environment[0]);
        EXPECT_TRUE(pc.trace.empty()) << "the card or the controllers were touched";
    }
}

// The variable is well formed but names a port where no card sits, so the failure has to come from
// the probe. Ports 0xA1 and 0x21 hold the interrupt masks of the second and first controller; no
// write there means no line was opened.
TEST(GusStart, NoCardAtThePortIsNotFoundAndHooksNothing) {
    TracedPc pc(CardOf(1024), {"ULTRASND=240,1,1,11,7"});
    ModuleFixture fixture(4);
    fixture.Attach();
    const SavedHandler before = GetIrqVector(11);
    pc.Record();
    EXPECT_FALSE(GusStart());
    EXPECT_EQ(lastError, ERR_GUS_NOT_FOUND);
    EXPECT_TRUE(PortWrites(pc.trace, 0xA1).empty());
    EXPECT_TRUE(PortWrites(pc.trace, 0x21).empty());
    const SavedHandler after = GetIrqVector(11);
    EXPECT_EQ(after.selector, before.selector);
    EXPECT_EQ(after.offset, before.offset);
}

TEST(GusProbe, FindsTheFittedMemory) {
    // 768 is not a power of two, so a probe that only doubled its guess would miss it.
    for (uint32_t kilobytes : {256u, 512u, 768u, 1024u}) {
        TracedPc pc(CardOf(kilobytes));
        EXPECT_TRUE(GusProbe(BASE, 11));
        EXPECT_EQ(gusCard.dramKilobytes, kilobytes);
        EXPECT_EQ(gusCard.basePort, BASE);
        EXPECT_EQ(gusCard.irq, 11);
        EXPECT_EQ(gusCard.irqStatusPort, BASE + 0x006);
        EXPECT_EQ(gusCard.voiceSelectPort, BASE + 0x102);
        EXPECT_EQ(gusCard.registerSelectPort, BASE + 0x103);
        EXPECT_EQ(gusCard.dataLowPort, BASE + 0x104);
        EXPECT_EQ(gusCard.dataHighPort, BASE + 0x105);
        EXPECT_EQ(gusCard.dramDataPort, BASE + 0x107);
    }
}

// The failed probe comes first to show that it does not keep a later one from finding the card.
TEST(GusProbe, AnswersAtTheCardsOwnPortOnly) {
    TracedPc pc(CardOf(512, 0x260, 5));
    EXPECT_FALSE(GusProbe(0x220, 5));
    EXPECT_TRUE(GusProbe(0x260, 5));
    EXPECT_EQ(gusCard.dramKilobytes, 512u);
}

struct VoiceCase {
    uint16_t channels;
    uint32_t voices;
    uint32_t rate;
};

// Fewer than 14 channels still run 14 voices. Above that the rate falls as voices are added: 14 *
// 44100 = 617400, which gives 38587 for 16 voices and 19293 for 32, both rounded down.
TEST(GusStart, RunsOneVoicePerChannelAtTheTablesRate) {
    const VoiceCase cases[] = {
        {4, 14, 44100}, {6, 14, 44100}, {8, 14, 44100}, {16, 16, 38587}, {32, 32, 19293}};
    for (const VoiceCase& c : cases) {
        TracedPc pc;
        ModuleFixture fixture(c.channels);
        fixture.Attach();
        pc.Record();
        ASSERT_TRUE(GusStart()) << c.channels;
        EXPECT_EQ(lastError, ERR_OK);
        EXPECT_EQ(gusCard.voiceCount, c.voices);
        EXPECT_EQ(gusCard.outputFrequency, c.rate);
        EXPECT_EQ(pc.pc.machine.gf1.OutputRate(), c.rate);
        const auto active = WritesTo(RegisterWrites(pc.trace), gf1::REG_ACTIVE_VOICES);
        ASSERT_EQ(active.size(), 1u);
        // The register takes the voice count less one with the top two bits set: 14 voices give 13
        // | 0xC0 = 0xCD.
        EXPECT_EQ(active[0].value, (c.voices - 1) | 0xC0);
        // Stops while this round's PC is still bound, as the next round builds another.
        GusStop();
    }
}

TEST(GusStart, SetsUpEveryVoiceBeforeTheMixGoesOn) {
    TracedPc pc;
    ModuleFixture fixture(6);
    fixture.Attach();
    pc.Record();
    ASSERT_TRUE(GusStart());
    const auto writes = RegisterWrites(pc.trace);
    // Goes through all 32 voices, not just the 14 that run for six channels. The writes are kept
    // in order, so element 0 is the first value a voice was given.
    for (int voice = 0; voice < 32; ++voice) {
        const auto control = WritesTo(writes, gf1::REG_VOICE_CONTROL, voice);
        ASSERT_FALSE(control.empty()) << voice;
        EXPECT_EQ(control[0].value, 0x03) << voice;
        const auto ramp = WritesTo(writes, gf1::REG_RAMP_CONTROL, voice);
        ASSERT_FALSE(ramp.empty()) << voice;
        EXPECT_EQ(ramp[0].value, 0x03) << voice;
        const auto pan = WritesTo(writes, gf1::REG_PAN, voice);
        ASSERT_FALSE(pan.empty()) << voice;
        EXPECT_EQ(pan[0].value, 7) << voice;
        // Channels get their own pan; voices beyond them stay at the centre.
        const uint16_t wantedPan = voice < 6 ? fixture.module().channelPan[voice] >> 4 : 7;
        // The pan register gets the channel's pan divided by 16, so 0x70 would become 7. Channel
        // voices are written twice, first with the centre and then with their own pan.
        EXPECT_EQ(pan.back().value, wantedPan) << voice;
        EXPECT_EQ(pan.size(), voice < 6 ? 2u : 1u) << voice;
        // Active voices get the ramp rate and the quietest volume.
        const auto rate = WritesTo(writes, gf1::REG_RAMP_RATE, voice);
        const auto volume = WritesTo(writes, gf1::REG_CURRENT_VOLUME, voice);
        // The limit is the number of running voices, not channels: voices 6 to 13 have no channel
        // but are prepared all the same.
        if (voice < 14) {
            ASSERT_EQ(rate.size(), 1u) << voice;
            EXPECT_EQ(rate[0].value, 0x3F);
            ASSERT_EQ(volume.size(), 1u) << voice;
            EXPECT_EQ(volume[0].value, 0x0400);
            // The volume must go out as one 16-bit write.
            EXPECT_TRUE(volume[0].wide);
        } else {
            EXPECT_TRUE(rate.empty()) << voice;
            EXPECT_TRUE(volume.empty()) << voice;
        }
    }
    // Mix control: set-up value first, running value last; the reset register ends at 0x07.
    const auto mix = PortWrites(pc.trace, BASE);
    ASSERT_FALSE(mix.empty());
    EXPECT_EQ(mix.front(), 0x03);
    EXPECT_EQ(mix.back(), 0x08);
    const auto reset = WritesTo(writes, gf1::REG_RESET);
    ASSERT_FALSE(reset.empty());
    EXPECT_EQ(reset.back().value, 0x07);
    GusStop();
}

TEST(GusStart, HooksTheLineAndGusStopPutsThePreviousHandlerBack) {
    TracedPc pc;
    ModuleFixture fixture(4);
    fixture.Attach();
    // Taken before GusStart, since this is the handler that GusStop has to restore. A far address
    // has two parts, and both are compared.
    const SavedHandler before = GetIrqVector(11);
    ASSERT_TRUE(GusStart());
    const SavedHandler during = GetIrqVector(11);
    const platform::FarHandler ours = platform::HandlerAddress(&GusInterruptHandler);
    EXPECT_EQ(during.selector, ours.selector);
    EXPECT_EQ(during.offset, ours.offset);
    // The old handler is kept in gusCard between start and stop.
    EXPECT_EQ(gusCard.savedHandler.offset, before.offset);
    // Line 11 and the cascade line unmasked.
    EXPECT_EQ(pc.pc.machine.pic.mask[1] & 0x08, 0);
    EXPECT_EQ(pc.pc.machine.pic.mask[0] & 0x04, 0);

    GusStop();
    const SavedHandler after = GetIrqVector(11);
    EXPECT_EQ(after.selector, before.selector);
    EXPECT_EQ(after.offset, before.offset);
    // The line stays masked, the cascade line open; the chip is back in plain run.
    EXPECT_NE(pc.pc.machine.pic.mask[1] & 0x08, 0);
    // The cascade carries every line of the second controller, so closing it would cut off other
    // devices too.
    EXPECT_EQ(pc.pc.machine.pic.mask[0] & 0x04, 0);
    EXPECT_FALSE(pc.pc.machine.gf1.InReset());
}

TEST(GusStart, TempoZeroLeavesTheTimerStopped) {
    TracedPc pc;
    ModuleFixture fixture(4, 0);
    fixture.Attach();
    ASSERT_TRUE(GusStart());
    // With no timer running, the chip has no event to schedule.
    EXPECT_EQ(pc.pc.machine.gf1.NextEvent(), machine::NEVER);
    EXPECT_EQ(gusCard.timerDivider, 0u);
    GusStop();
}

TEST(GusStart, StartsTheTimerForTheTempo) {
    TracedPc pc;
    ModuleFixture fixture(4, 32);
    fixture.Attach();
    ASSERT_TRUE(GusStart());
    // A tick at tempo 32 takes 2.5 / 32 s, about 78.1 ms or 976 steps of 80 microseconds. That is
    // too many for an 8-bit count, so the timer runs 244 steps and every fourth interrupt makes a
    // tick.
    EXPECT_EQ(gusCard.timerDivider, 4u);
    EXPECT_EQ(gusCard.timerCountdown, 4u);
    const machine::Nanoseconds next = pc.pc.machine.gf1.NextEvent();
    // The first interrupt may come up to one step early, because the 80 microsecond steps need not
    // line up with the start. It is due more than 19.44 ms and at most 19.52 ms from now.
    EXPECT_LE(next - pc.pc.machine.clock.now, 244 * 80000);
    EXPECT_GT(next - pc.pc.machine.clock.now, 243 * 80000);
    GusStop();
    // Stopping must also cancel the interrupt that was already due.
    EXPECT_EQ(pc.pc.machine.gf1.NextEvent(), machine::NEVER);
}

}  // namespace
}  // namespace zirk::gustest
