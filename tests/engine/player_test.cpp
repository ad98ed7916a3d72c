// Starting and stopping a module: the prepared state and every failure path.
#include <cstring>
#include "allocation_counter.h"

#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

using PlayerStartStop = EngineTest;

// Checks what starting and stopping a module does to the shared player record, its channel records
// and the register writes that reach the simulated card. A test builds a ModuleFixture and edits
// its module before the start, because the start copies those settings into the player. It then
// calls Start, or StartPlaying directly where the start must be refused. Results are read from
// player, lastError and the CardWrites log, and some refusals are also checked for leaving the
// card or a running song untouched.
TEST_F(PlayerStartStop, PreparesPlayerAndChannelsBeforeTheCardStarts) {
    ModuleFixture song(3);
    song.module().initialSpeed = 4;
    song.module().initialTempo = 140;
    song.module().globalVolume = 48;
    song.module().fastVolumeSlides = 1;
    song.module().amigaLimits = 0;
    song.module().zeroVolumeOptimize = 1;
    song.module().channelPan[2] = 200;
    Start(song);

    // The card started once, its timer at the module's tempo and each voice at its channel's pan.
    EXPECT_EQ(TimerCounts(), std::vector<uint16_t>{TimerCountFor(140)});
    // Channels 0 and 1 keep the fixture's pans, 64 and 192; channel 2 has the 200 set above. The
    // register takes the pan shifted right by four, so the expected values are 4, 12 and 12.
    for (const auto& [voice, pan] : {std::pair{0, 64}, {1, 192}, {2, 200}}) {
        const std::vector<testkit::RegisterWrite> set =
            testkit::WritesTo(CardWrites(), hw::gf1::REG_PAN, voice);
        ASSERT_FALSE(set.empty()) << voice;
        EXPECT_EQ(set.back().value, pan >> 4) << voice;
    }

    EXPECT_EQ(player.module, &song.module());
    EXPECT_EQ(player.channelCount, 3);
    EXPECT_EQ(player.rowStride, 3);
    EXPECT_EQ(player.speed, 4);
    // The tick starts at speed - 1, here 4 - 1 = 3, so the first PlayerTick wraps it to 0 and
    // decodes a row at once.
    EXPECT_EQ(player.tick, 3);
    EXPECT_EQ(player.tempo, 140);
    EXPECT_EQ(player.globalVolume, 48);
    EXPECT_EQ(player.fastVolumeSlides, 1);
    EXPECT_EQ(player.amigaLimits, 0);
    EXPECT_EQ(player.zeroVolumeOptimize, 1);
    EXPECT_EQ(player.order, 0);
    EXPECT_EQ(player.row, 0);
    // Zero holds the position for the first decode; otherwise the first wrap would step to row 1
    // and skip row 0.
    EXPECT_EQ(player.advanceRow, 0);
    EXPECT_EQ(player.patternDelay, 0);
    EXPECT_EQ(player.patternData, song.module().patterns[0]);
    EXPECT_EQ(player.patternRowCount, 64);
}

TEST_F(PlayerStartStop, FreshChannelHasNoInstrumentAndTheModulePan) {
    ModuleFixture song(2);
    Start(song);
    const Channel& ch = Ch(1);
    EXPECT_EQ(ch.instrument, NO_INSTRUMENT);
    EXPECT_EQ(ch.pan, 192);
    EXPECT_EQ(ch.effect, FX_NONE);
    EXPECT_EQ(ch.rowEffect, FX_NONE);
    EXPECT_EQ(ch.sampleData, nullptr);
    // Widening to int64_t lets one loop compare fields of different integer types. A failure
    // prints the value but not the field's name, and a new Channel field is covered once it is
    // added to this list.
    const int64_t fields[] = {ch.frequency,
                              ch.volume,
                              ch.sampleOffset,
                              ch.retrigger,
                              ch.muted,
                              ch.level,
                              ch.param,
                              ch.period,
                              ch.outputPeriod,
                              ch.noteVolume,
                              ch.sampleLength,
                              ch.loopStart,
                              ch.loopLength,
                              ch.c2Speed,
                              ch.arpeggioPeriods[0],
                              ch.arpeggioPeriods[1],
                              ch.arpeggioPeriods[2],
                              ch.slideSpeed,
                              ch.fineSlide,
                              ch.targetPeriod,
                              ch.portamentoSpeed,
                              ch.vibratoDepth,
                              ch.vibratoSpeed,
                              ch.vibratoPos,
                              ch.fineVibrato,
                              ch.volumeSlideParam,
                              ch.tremoloDepth,
                              ch.tremoloSpeed,
                              ch.tremoloPos,
                              ch.glissando,
                              ch.vibratoWaveform,
                              ch.retrigCounter,
                              ch.loopRow,
                              ch.loopCount,
                              ch.tremoloWaveform,
                              ch.tremorOnTicks,
                              ch.tremorOffTicks,
                              ch.tremorOn,
                              ch.tremorCounter,
                              ch.silentRows,
                              ch.meterPos};
    for (int64_t field : fields) EXPECT_EQ(field, 0);
}

TEST_F(PlayerStartStop, NothingCarriesOverToTheNextModuleButVolumeAndShell) {
    ModuleFixture first;
    first.AddSample();
    // The vibrato, speed 8 and depth 15 from 0x8F, leaves state in the channel that the second
    // start must not inherit.
    first.Column(0, {Note(C2, 0, 30, FX_VIBRATO, 0x8F)});
    Start(first);
    Ticks(3);
    player.masterVolume = 80;
    player.inShell = 1;
    StopPlaying();

    ModuleFixture second;
    Start(second);
    EXPECT_EQ(Ch().vibratoDepth, 0);
    EXPECT_EQ(Ch().vibratoPos, 0);
    EXPECT_EQ(Ch().volume, 0);
    EXPECT_EQ(Ch().instrument, NO_INSTRUMENT);
    EXPECT_EQ(player.masterVolume, 80);
    EXPECT_EQ(player.inShell, 1);
}

TEST_F(PlayerStartStop, MasterVolumeStartsAtFifty) {
    EXPECT_EQ(player.masterVolume, 50);
}

TEST_F(PlayerStartStop, SecondStartReportsAlreadyPlayingAndChangesNothing) {
    ModuleFixture song;
    ModuleFixture other(4);
    Start(song);
    Ticks(2);
    const uint16_t tick = player.tick;
    // A start with no module clears this flag, so finding it still set shows that the
    // already-playing check comes before that change.
    player.stopRequested = 1;
    const size_t writes = CardWrites().size();
    StartPlaying(&other.module());
    EXPECT_EQ(lastError, ERR_ALREADY_PLAYING);
    EXPECT_EQ(player.module, &song.module());
    EXPECT_EQ(player.channelCount, 1);
    EXPECT_EQ(player.tick, tick);
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(CardWrites().size(), writes);  // the card was not started again
}

TEST_F(PlayerStartStop, NullModuleIsNothingToPlay) {
    player.stopRequested = 1;
    StartPlaying(nullptr);
    EXPECT_EQ(lastError, ERR_NOTHING_TO_PLAY);
    // The flag is cleared even though the start fails: the reset comes before the check for a null
    // module.
    EXPECT_EQ(player.stopRequested, 0);
    EXPECT_EQ(player.playing, 0);
    EXPECT_TRUE(CardWrites().empty());  // the card was never told anything
}

TEST_F(PlayerStartStop, StopWithoutPlayingIsNothingToStop) {
    StopPlaying();
    EXPECT_EQ(lastError, ERR_NOTHING_TO_STOP);
    EXPECT_TRUE(CardWrites().empty());
}

TEST_F(PlayerStartStop, CardFailureKeepsItsCodeAndLeavesThePlayerStopped) {
    NewPc({"ULTRASND=220,1,1"});
    ModuleFixture song(2);
    StartPlaying(&song.module());
    EXPECT_EQ(lastError, ERR_BAD_ULTRASND);
    EXPECT_EQ(player.playing, 0);
    // The channel records are allocated and filled before the card is started, and a card failure
    // leaves them in place.
    ASSERT_NE(player.channels[1], nullptr);
    EXPECT_EQ(player.channels[1]->pan, 192);
    // Stopping goes by the playing flag, not by whether channel records exist, so it is refused
    // here.
    StopPlaying();
    EXPECT_EQ(lastError, ERR_NOTHING_TO_STOP);

    // A later start replaces those records instead of losing them.
    NewPc({testkit::DEFAULT_ULTRASND});
    Start(song);
}

TEST_F(PlayerStartStop, StopResetsTheCardAndReleasesTheChannels) {
    ModuleFixture song(2);
    Start(song);
    // Remembers the log's length so that resets written while starting are not taken for the one
    // from stopping.
    const size_t writesBeforeStop = CardWrites().size();
    StopPlaying();
    EXPECT_EQ(lastError, ERR_OK);
    // The card was reset: its timer runs no more.
    const std::vector<testkit::RegisterWrite> resets = testkit::WritesTo(
        {CardWrites().begin() + static_cast<ptrdiff_t>(writesBeforeStop), CardWrites().end()},
        hw::gf1::REG_RESET);
    ASSERT_FALSE(resets.empty());
    // Bit 0 of the GF1 reset register holds the chip in reset while it is low.
    EXPECT_EQ(resets.front().value & 1, 0);
    EXPECT_EQ(pc_->machine.gf1.NextEvent(), machine::NEVER);
    EXPECT_EQ(player.playing, 0);
    EXPECT_EQ(player.module, nullptr);
    EXPECT_EQ(player.channels[0], nullptr);
}

TEST_F(PlayerStartStop, ChannelAllocationFailureReleasesWhatWasAllocated) {
    ModuleFixture song(4);
    {
        // Two allocations succeed and the third fails, with four channels wanted. The inner scope
        // ends the failures before the checks run, and the song is built outside it so that its
        // own allocations succeed.
        FailAllocationsAfter failThird(2);
        StartPlaying(&song.module());
    }
    EXPECT_EQ(lastError, ERR_ALLOC_CHANNELS);
    EXPECT_EQ(player.playing, 0);
    EXPECT_TRUE(CardWrites().empty());  // the card was never told anything
    for (Channel* channel : player.channels) EXPECT_EQ(channel, nullptr);
}

TEST_F(PlayerStartStop, FirstDecodedRowIsRowZeroOfTheFirstOrdersPattern) {
    ModuleFixture song(2, 6);
    song.MarkRows(1);
    song.SetOrders({5, 0});
    Start(song);
    // The pattern number is looked up through the order list at the start, before any tick: order
    // 0 names pattern 5.
    EXPECT_EQ(player.pattern, 5);
    EXPECT_EQ(DecodedRows(1, 1), Rows({{5, 0}}));
}

TEST_F(PlayerStartStop, SpeedZeroStartsOnTheLastTickAndPlaysLikeSpeedOne) {
    ModuleFixture song(2);
    song.MarkRows(1);
    song.module().initialSpeed = 0;
    Start(song);
    // Speed 0 gives 0 - 1, which wraps to 65535 in 16 bits. The next tick wraps to 0 and decodes,
    // and from then on the tick stays at 0, one row per call.
    EXPECT_EQ(player.tick, 65535);
    EXPECT_EQ(DecodedRows(3, 1), Rows({{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(player.tick, 0);
}

TEST_F(PlayerStartStop, ChannelCountAboveTheTableIsCut) {
    ModuleFixture song(1);
    song.module().channelCount = 40;
    song.module().rowStride = 1;
    Start(song);
    EXPECT_EQ(player.channelCount, MAX_CHANNELS);
    Ticks(2);
}

}  // namespace
}  // namespace zirk::enginetest
