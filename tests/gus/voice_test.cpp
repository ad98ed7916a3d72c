// Putting a channel onto its voice: the register writes of an update and of a new note, and the
// volume ramp decisions.
#include <gtest/gtest.h>

#include "gus/gus.h"
#include "gus/registers.h"
#include "gus/upload.h"
#include "gus/voice.h"
#include "gus/volume_table.h"
#include "gus_fixture.h"

namespace zirk::gustest {
namespace {

namespace gf1 = hw::gf1;

// Drives single voices of an emulated card and compares the recorded register writes with the
// expected sequence. The fixture loads two samples, starts the card and gives four channels the
// same full-volume note; a test then changes a channel, calls Update and inspects the trace. The
// card keeps its state between updates, so whether a voice is stopped or sounding, and its current
// volume, decide which writes come next. Tests that need a finished ramp let emulated time pass
// first. Register reads and the ramp functions work on the voice selected last, so it is selected
// before they are used.
RegisterWrite W8(int voice, uint8_t reg, uint16_t value) {
    return {voice, reg, value, false};
}
RegisterWrite W16(int voice, uint8_t reg, uint16_t value) {
    return {voice, reg, value, true};
}

void Append(std::vector<RegisterWrite>& to, const std::vector<RegisterWrite>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The writes that place a sample on voice v and start it.
std::vector<RegisterWrite> StartWrites(int v, const CardSample& r, uint32_t offset) {
    // Only the start moves with the offset; loop start and end stay those of the whole sample.
    const VoiceAddress at = AddressForm(r.startAddress + offset, false);
    const VoiceAddress loop = AddressForm(r.loopStartAddress, false);
    const VoiceAddress end = AddressForm(r.endAddress, false);
    return {W16(v, 0x0A, at.high),   W16(v, 0x0B, at.low),    W16(v, 0x0A, at.high),
            W16(v, 0x0B, at.low),    W16(v, 0x02, loop.high), W16(v, 0x03, loop.low),
            W16(v, 0x04, end.high),  W16(v, 0x05, end.low),   W8(v, 0x00, r.voiceMode),
            W8(v, 0x00, r.voiceMode)};
}

// The tempo is 0, so the timer never runs and no tick interferes: the test drives the voices.
class VoiceTest : public testing::Test {
  protected:
    VoiceTest() : fixture(4, 0) {
        fixture.AddSample({Ramp(1000), 0, 1000, 1});  // loops forever
        fixture.AddSample({Ramp(200)});
        fixture.Attach();
        // With master volume 100, channel volume 64 gives index 64 and the volume word 0xFC00,
        // which is why full-volume ramps below end at 0xFC.
        player.masterVolume = 100;
        // ASSERT macros cannot be used in a constructor, so a failed start is reported but the
        // setup goes on.
        EXPECT_TRUE(GusStart());
        for (int i = 0; i < 4; ++i) {
            Channel& ch = fixture.channel(i);
            ch.instrument = 0;
            ch.period = 1712;
            // Four channels still run 14 voices at 44100 Hz, so this frequency becomes the 194
            // expected in register 0x01.
            ch.frequency = 8363;
            ch.volume = 64;
        }
    }
    ~VoiceTest() override { GusStop(); }

    // Records nothing but UpdateVoice, so changes a test makes to the card beforehand stay out of
    // the result. A pending retrigger is used up by the call; set it again for another new note.
    std::vector<RegisterWrite> Update(int voice) {
        pc.Record();
        UpdateVoice(voice, fixture.channel(voice));
        pc.StopRecording();
        return RegisterWrites(pc.trace);
    }
    // Leaves this voice selected, as VoiceStopped does too.
    uint16_t CurrentVolume(int voice) {
        SelectVoice(static_cast<uint8_t>(voice));
        return Gf1Read16(gf1::REG_CURRENT_VOLUME + gf1::READ_OFFSET);
    }
    bool VoiceStopped(int voice) {
        SelectVoice(static_cast<uint8_t>(voice));
        // Either of the two low bits counts as stopped; the stop itself is written as 3, with both
        // set.
        return (Gf1Read8(gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET) & 3) != 0;
    }
    void Wait(machine::Nanoseconds ns) { pc.pc.machine.Advance(ns); }

    // Declared before the fixture, so it is built first and destroyed last.
    TracedPc pc;
    ModuleFixture fixture;
};

TEST_F(VoiceTest, NewNoteOnAStoppedVoiceStartsItWithoutARampDown) {
    Channel& ch = fixture.channel(1);
    ch.retrigger = 1;
    const auto writes = Update(1);
    std::vector<RegisterWrite> expected = {W16(1, 0x01, 194)};
    Append(expected, StartWrites(1, gusCard.cardSamples[0], 0));
    // The voice sits at 0x0400 from the start-up: ramp up to the full volume.
    Append(expected, {W8(1, 0x0D, 3), W8(1, 0x0D, 3), W8(1, 0x07, 0x04), W8(1, 0x08, 0xFC),
                      W8(1, 0x0D, 0x00), W8(1, 0x0C, ch.pan >> 4)});
    EXPECT_EQ(writes, expected);
    // The update clears the flag; otherwise the next one would start the note again.
    EXPECT_EQ(ch.retrigger, 0);
    EXPECT_FALSE(VoiceStopped(1));
}

TEST_F(VoiceTest, NewNoteOnASoundingVoiceFallsQuietAndStopsFirst) {
    Channel& ch = fixture.channel(0);
    ch.retrigger = 1;
    Update(0);
    Wait(10 * machine::NS_PER_MS);  // the ramp up has long ended
    EXPECT_EQ(CurrentVolume(0) >> 8, 0xFC);

    ch.retrigger = 1;
    ch.instrument = 1;
    const auto writes = Update(0);
    // A fall uses the same bounds as a rise, the lower one in 0x07 and the higher in 0x08; 0x40 in
    // the ramp control turns the direction down. The voice is stopped only after that, and the new
    // frequency follows.
    std::vector<RegisterWrite> expected = {W8(0, 0x0D, 3),    W8(0, 0x0D, 3),    W8(0, 0x07, 0x04),
                                           W8(0, 0x08, 0xFC), W8(0, 0x0D, 0x40), W8(0, 0x00, 3),
                                           W8(0, 0x00, 3),    W16(0, 0x01, 194)};
    Append(expected, StartWrites(0, gusCard.cardSamples[1], 0));
    ASSERT_GE(writes.size(), expected.size());
    // Only the opening writes are compared in order; the closing ramp is checked below through the
    // last write to each of its registers.
    EXPECT_EQ(std::vector<RegisterWrite>(writes.begin(), writes.begin() + expected.size()),
              expected);
    // It waited for the fall: the new note ramps up from the quietest volume.
    EXPECT_EQ(WritesTo(writes, 0x07).back().value, 0x04);
    EXPECT_EQ(WritesTo(writes, 0x08).back().value, 0xFC);
}

TEST_F(VoiceTest, TheNewNotesOfATickFallSideBySideBeforeAnyVoiceStops) {
    for (int v : {0, 1, 2}) {
        fixture.channel(v).retrigger = 1;
        Update(v);
    }
    Wait(10 * machine::NS_PER_MS);  // all three sound at full volume
    // New notes on 0 and 2, and on 3, which has never sounded; none on 1.
    for (int v : {0, 2, 3}) fixture.channel(v).retrigger = 1;
    pc.Record();
    // Starts all the falls before stopping any voice, so the voices fade together instead of one
    // after another. Voice 1 has no new note and voice 3 is already stopped, so neither gets a
    // write.
    StopVoicesForNewNotes(player.channels, 4);
    pc.StopRecording();
    const auto fall = [](int v) {
        return std::vector<RegisterWrite>{W8(v, 0x0D, 3), W8(v, 0x0D, 3), W8(v, 0x07, 0x04),
                                          W8(v, 0x08, 0xFC), W8(v, 0x0D, 0x40)};
    };
    std::vector<RegisterWrite> expected = fall(0);
    Append(expected, fall(2));
    Append(expected, {W8(0, 0x00, 3), W8(0, 0x00, 3), W8(2, 0x00, 3), W8(2, 0x00, 3)});
    EXPECT_EQ(RegisterWrites(pc.trace), expected);
    EXPECT_TRUE(VoiceStopped(0));
    EXPECT_TRUE(VoiceStopped(2));
    EXPECT_FALSE(VoiceStopped(1));
    EXPECT_EQ(CurrentVolume(0) >> 8, 0x04);
    EXPECT_EQ(CurrentVolume(2) >> 8, 0x04);
    EXPECT_EQ(CurrentVolume(1) >> 8, 0xFC);
    // The notes themselves are still to start, each from the quietest volume, with no second fall.
    for (int v : {0, 2, 3}) EXPECT_EQ(fixture.channel(v).retrigger, 1) << v;
    const auto writes = Update(0);
    ASSERT_FALSE(writes.empty());
    // The first write is already the frequency: the voice was found stopped, so neither a fall nor
    // a stop is repeated.
    EXPECT_EQ(writes[0], W16(0, 0x01, 194));
    EXPECT_EQ(WritesTo(writes, 0x07), (std::vector<RegisterWrite>{W8(0, 0x07, 0x04)}));
}

TEST_F(VoiceTest, WithoutANewNoteOnlyFrequencyVolumeAndPanAreWritten) {
    Channel& ch = fixture.channel(2);
    ch.frequency = 22050;
    ch.pan = 255;
    ch.volume = 0;
    const auto writes = Update(2);
    EXPECT_EQ(WritesTo(writes, 0x01), (std::vector<RegisterWrite>{W16(2, 0x01, 512)}));
    EXPECT_EQ(WritesTo(writes, 0x0C), (std::vector<RegisterWrite>{W8(2, 0x0C, 15)}));
    // These registers place or start a sample; writing one here would disturb a note that is still
    // playing.
    for (uint8_t reg : {0x00, 0x02, 0x03, 0x04, 0x05, 0x0A, 0x0B}) {
        EXPECT_TRUE(WritesTo(writes, reg).empty()) << int(reg);
    }
    // Volume 0 is the start-up volume 0x0400 already: set exactly, no ramp.
    EXPECT_EQ(WritesTo(writes, 0x09), (std::vector<RegisterWrite>{W16(2, 0x09, 0x0400)}));
    EXPECT_TRUE(WritesTo(writes, 0x07).empty());
}

TEST_F(VoiceTest, ASilentChannelStandsStillButKeepsVolumeAndPan) {
    Channel& ch = fixture.channel(3);
    ch.frequency = 0;
    ch.retrigger = 1;
    const auto writes = Update(3);
    EXPECT_EQ(WritesTo(writes, 0x01), (std::vector<RegisterWrite>{W16(3, 0x01, 0)}));
    EXPECT_EQ(WritesTo(writes, 0x0C).size(), 1u);
    // A single ramp end means just the rise: the voice was stopped, so the retrigger needed no
    // fall first.
    EXPECT_EQ(WritesTo(writes, 0x08), (std::vector<RegisterWrite>{W8(3, 0x08, 0xFC)}));
}

TEST_F(VoiceTest, AMutedChannelStandsStillAndFallsQuiet) {
    Channel& ch = fixture.channel(3);
    ch.retrigger = 1;
    Update(3);
    Wait(10 * machine::NS_PER_MS);
    ch.muted = 1;
    ch.frequency = 0;  // as the effects leave a muted channel
    const auto writes = Update(3);
    EXPECT_EQ(WritesTo(writes, 0x01), (std::vector<RegisterWrite>{W16(3, 0x01, 0)}));
    // The channel volume is still 64, so the fall comes from the mute and not from the volume.
    EXPECT_EQ(WritesTo(writes, 0x0D).back(), W8(3, 0x0D, 0x40));
    EXPECT_EQ(WritesTo(writes, 0x07), (std::vector<RegisterWrite>{W8(3, 0x07, 0x04)}));
    EXPECT_EQ(WritesTo(writes, 0x0C).size(), 1u);
}

TEST_F(VoiceTest, SampleOffsetMovesTheStartButNotTheLoop) {
    Channel& ch = fixture.channel(0);
    ch.retrigger = 1;
    // 256 lies inside the 1000-sample ramp, so the note still starts before the sample's end.
    ch.sampleOffset = 0x100;
    const auto writes = Update(0);
    const CardSample& r = gusCard.cardSamples[0];
    std::vector<RegisterWrite> expected = {W16(0, 0x01, 194)};
    Append(expected, StartWrites(0, r, 0x100));
    ASSERT_GE(writes.size(), expected.size());
    EXPECT_EQ(std::vector<RegisterWrite>(writes.begin(), writes.begin() + expected.size()),
              expected);
}

TEST_F(VoiceTest, AnInstrumentTheModuleDoesNotHavePlaysSilence) {
    // The fixture loaded two samples, so instrument 7 is beyond the module even though its slot on
    // the card is filled.
    gusCard.cardSamples[7] = {0x1000, 0x1000, 0x2000, 0x08};  // left by an earlier module
    Channel& ch = fixture.channel(0);
    ch.retrigger = 1;
    ch.instrument = 7;
    const auto writes = Update(0);
    const VoiceAddress silence = AddressForm(silenceBlock, false);
    EXPECT_EQ(WritesTo(writes, 0x0A)[0].value, silence.high);
    EXPECT_EQ(WritesTo(writes, 0x04)[0].value, silence.high);
    // The voice was stopped, so the first control write is the start mode itself and not a stop of
    // 3.
    EXPECT_EQ(WritesTo(writes, 0x00)[0].value, 0x00);
}

// rampEnd is the high byte of the target volume word: 50 * 64 / 100 = 32 selects 0xEC00, so 0xEC.
struct VolumeCase {
    uint8_t masterVolume;
    uint8_t volume;
    uint8_t rampEnd;
};

TEST_F(VoiceTest, VolumeTargetsFollowMasterAndChannelVolume) {
    const VolumeCase cases[] = {
        {50, 64, 0xEC}, {100, 64, 0xFC}, {100, 32, 0xEC}, {100, 200, 0xFC}, {1, 64, 0x04}};
    for (const VolumeCase& c : cases) {
        player.masterVolume = c.masterVolume;
        Channel& ch = fixture.channel(2);
        ch.volume = c.volume;
        SelectVoice(2);
        // Puts every case back at the quietest volume. Starting from a louder one, the ramp would
        // fall and register 0x08 would hold the starting volume instead of the target.
        Gf1Write16(gf1::REG_CURRENT_VOLUME, 0x0400);
        const auto writes = Update(2);
        // The target equals the current volume here, so it is set directly and no ramp end is
        // written.
        if (c.rampEnd == 0x04) {
            EXPECT_EQ(WritesTo(writes, 0x09).back().value, 0x0400);
        } else {
            ASSERT_EQ(WritesTo(writes, 0x08).size(), 1u);
            EXPECT_EQ(WritesTo(writes, 0x08)[0].value, c.rampEnd)
                << int(c.masterVolume) << " x " << int(c.volume);
        }
    }
}

struct RampCase {
    uint16_t current;
    uint16_t target;
    bool ramps;
    std::vector<RegisterWrite> after;  // what follows the stop of the running ramp
};

TEST_F(VoiceTest, RampDecisions) {
    // The ramp bounds hold only high bytes, so 0xEC00 to 0xEC40 leaves nothing to ramp and the
    // word is written exactly. From 0xE500 to 0xEC00 the bytes differ, and a ramp from 0xE5 to
    // 0xEC runs upward.
    const RampCase cases[] = {
        {0xEC00, 0xEC40, false, {W16(1, 0x09, 0xEC40)}},
        {0x0400, 0x0400, false, {W16(1, 0x09, 0x0400)}},
        {0x0400, 0xFC00, true, {W8(1, 0x07, 0x04), W8(1, 0x08, 0xFC), W8(1, 0x0D, 0x00)}},
        {0xFC00, 0x0400, true, {W8(1, 0x07, 0x04), W8(1, 0x08, 0xFC), W8(1, 0x0D, 0x40)}},
        {0xE500, 0xEC00, true, {W8(1, 0x07, 0xE5), W8(1, 0x08, 0xEC), W8(1, 0x0D, 0x00)}},
    };
    for (const RampCase& c : cases) {
        SelectVoice(1);
        Gf1Write16(gf1::REG_CURRENT_VOLUME, c.current);
        pc.Record();
        // The result tells whether a ramp was started; false means the volume is already at its
        // target.
        EXPECT_EQ(RampVolume(c.target), c.ramps) << std::hex << c.current << " to " << c.target;
        pc.StopRecording();
        // The voice was selected before recording began, so the trace has no voice number and
        // shows -1.
        std::vector<RegisterWrite> expected = {W8(-1, 0x0D, 3), W8(-1, 0x0D, 3)};
        for (RegisterWrite w : c.after) expected.push_back({-1, w.reg, w.value, w.wide});
        EXPECT_EQ(RegisterWrites(pc.trace), expected) << std::hex << c.current;
    }
}

TEST_F(VoiceTest, RampIsDoneWhenItEndsOrTheVoiceStops) {
    SelectVoice(1);
    // No ramp has run on this voice; being stopped is enough to count as done.
    EXPECT_TRUE(IsRampDone());  // stopped since start-up
    Channel& ch = fixture.channel(1);
    ch.retrigger = 1;
    Update(1);  // running, ramping up
    SelectVoice(1);
    EXPECT_FALSE(IsRampDone());
    Wait(10 * machine::NS_PER_MS);
    SelectVoice(1);
    EXPECT_TRUE(IsRampDone());
}

}  // namespace
}  // namespace zirk::gustest
