// Many notes on one tick: a 32-channel song whose rows restart many sounding voices keeps every
// tick on time, plays for exactly its ticks, and starts all notes of a row within that row's tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "driver/errors.h"
#include "driver/zirk_main.h"
#include "engine/engine.h"
#include "gus/card.h"
#include "gus/registers.h"
#include "support/module_builder.h"
#include "support/test_pc.h"

namespace zirk::gustest {
namespace {

namespace fs = std::filesystem;
namespace gf1 = hw::gf1;
using machine::Nanoseconds;
using machine::NS_PER_MS;
using machine::NS_PER_SECOND;

// Stands in the card's ports and hands every access on to the card, noting the card time of
// every register write.
class TimedRegisterWrites final : public machine::IoDevice {
  public:
    struct Write {
        Nanoseconds at;
        int voice;
        uint8_t reg;
        uint8_t value;  // the high byte of a 16-bit write
    };

    explicit TimedRegisterWrites(machine::Machine& m) : m_(m), base_(m.gf1.BasePort()) {
        m_.bus.Detach(&m_.gf1);
        m_.bus.Attach(base_, 0x10, this);
        m_.bus.Attach(static_cast<uint16_t>(base_ + 0x100), 0x10, this);
    }
    ~TimedRegisterWrites() override {
        m_.bus.Detach(this);
        m_.gf1.Attach(m_.bus);
    }

    uint8_t Read8(uint16_t port) override { return m_.gf1.Read8(port); }
    uint16_t Read16(uint16_t port) override { return m_.gf1.Read16(port); }
    void Write8(uint16_t port, uint8_t value) override {
        if (port == base_ + gf1::PORT_VOICE_SELECT) voice_ = value;
        if (port == base_ + gf1::PORT_REGISTER_SELECT) register_ = value;
        if (port == base_ + gf1::PORT_DATA_HIGH) {
            writes.push_back({m_.clock.now, voice_, register_, value});
        }
        m_.gf1.Write8(port, value);
    }
    void Write16(uint16_t port, uint16_t value) override {
        if (port == base_ + gf1::PORT_DATA_LOW) {
            writes.push_back({m_.clock.now, voice_, register_, static_cast<uint8_t>(value >> 8)});
        }
        m_.gf1.Write16(port, value);
    }

    std::vector<Write> writes;

  private:
    machine::Machine& m_;
    uint16_t base_;
    int voice_ = -1;
    uint8_t register_ = 0;
};

constexpr int CHANNELS = 32;
constexpr int SPEED = 3;
// 64 rows of 3 ticks, and the tick that finds the end of the song.
constexpr int SONG_TICKS = 64 * SPEED + 1;

// Every channel sounds a long looped note from row 0 on; the first `restarting` channels start
// it again on every row, so each row finds their voices sounding and has to stop them first.
std::vector<uint8_t> RestartingSong(int restarting, int tempo) {
    testkit::S3mSpec spec;
    spec.channels = CHANNELS;
    spec.speed = SPEED;
    spec.tempo = tempo;
    spec.instruments.push_back(testkit::Looped(testkit::SineSample(2048), 0, 2048));
    spec.orders = {0};
    spec.patterns.push_back(testkit::Pattern(64, CHANNELS));
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < CHANNELS; ++c) {
            if (row == 0 || c < restarting) spec.patterns[0].At(row, c) = testkit::Note("C-4", 1);
        }
    }
    return testkit::BuildS3m(spec);
}

struct ManyNotesCase {
    int restarting;  // channels with a new note on every row
    int tempo;
    Nanoseconds tick;
};

class ManyNotesTest : public testing::TestWithParam<ManyNotesCase> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zirk-notes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        ResetPlayer();
        ResetGusCard();
        pc = std::make_unique<testkit::TestPc>();
        spy = std::make_unique<TimedRegisterWrites>(pc->machine);
    }
    void TearDown() override {
        spy.reset();
        pc.reset();
        ResetPlayer();
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    // When each tick began: the interrupt handler acknowledges the card's timer first thing.
    std::vector<Nanoseconds> TickStarts() const {
        std::vector<Nanoseconds> starts;
        for (const auto& w : spy->writes) {
            if (w.reg == gf1::REG_TIMER_CONTROL && w.value == 0xFB) starts.push_back(w.at);
        }
        return starts;
    }

    fs::path scratch;
    std::unique_ptr<testkit::TestPc> pc;
    std::unique_ptr<TimedRegisterWrites> spy;
};

TEST_P(ManyNotesTest, EveryTickComesOnTimeAndTheSongPlaysItsLength) {
    const fs::path path = scratch / "NOTES.S3M";
    ASSERT_TRUE(testkit::WriteFile(path, RestartingSong(GetParam().restarting, GetParam().tempo)));
    ASSERT_EQ(pc->Run(ZirkMain, {path.string()}), EXIT_STATUS_OK) << pc->host.console;
    ASSERT_FALSE(pc->sink.runs.empty());
    ASSERT_EQ(pc->sink.runs.back().frameRate, 19293u);  // 32 voices

    const std::vector<Nanoseconds> ticks = TickStarts();
    const Nanoseconds tick = GetParam().tick;
    ASSERT_EQ(ticks.size(), static_cast<size_t>(SONG_TICKS));
    for (size_t i = 1; i < ticks.size(); ++i) {
        ASSERT_EQ(ticks[i] - ticks[i - 1], tick) << "tick " << i;
    }
    // The sound ends within the tick after the last one: the program stops the card then.
    const Nanoseconds played =
        static_cast<Nanoseconds>(pc->sink.FrameCount()) * NS_PER_SECOND / 19293;
    EXPECT_GE(played, SONG_TICKS * tick);
    EXPECT_LT(played, (SONG_TICKS + 1) * tick);
}

TEST_P(ManyNotesTest, TheNotesOfARowStartWithinItsTick) {
    const fs::path path = scratch / "NOTES.S3M";
    ASSERT_TRUE(testkit::WriteFile(path, RestartingSong(GetParam().restarting, GetParam().tempo)));
    ASSERT_EQ(pc->Run(ZirkMain, {path.string()}), EXIT_STATUS_OK) << pc->host.console;

    // A voice starts when its control register is written with the stop bits clear.
    const std::vector<Nanoseconds> ticks = TickStarts();
    ASSERT_FALSE(ticks.empty());
    std::map<size_t, std::vector<Nanoseconds>> startsByTick;
    size_t tick = 0;
    for (const auto& w : spy->writes) {
        while (tick + 1 < ticks.size() && w.at >= ticks[tick + 1]) ++tick;
        if (w.reg == gf1::REG_VOICE_CONTROL && (w.value & 0x03) == 0 && w.at >= ticks[0]) {
            startsByTick[tick].push_back(w.at);
        }
    }
    // Each start is written twice. Row 0 starts every channel, every later row the restarting
    // ones, each on the row's first tick; the tick that finds the end of the song silences every
    // channel with a note of its own.
    ASSERT_EQ(startsByTick.size(), 65u);
    for (const auto& [index, starts] : startsByTick) {
        const bool all = index == 0 || index == SONG_TICKS - 1;
        EXPECT_EQ(index % SPEED, 0u) << "tick " << index;
        EXPECT_EQ(starts.size(), 2u * (all ? CHANNELS : GetParam().restarting)) << "tick " << index;
        EXPECT_LT(starts.back(), ticks[index] + GetParam().tick) << "tick " << index;
    }
}

// Tempo 125 ticks every 20 ms; tempo 255, the fastest, every 9.76 ms.
INSTANTIATE_TEST_SUITE_P(Restarting, ManyNotesTest,
                         testing::Values(ManyNotesCase{14, 125, 20 * NS_PER_MS},
                                         ManyNotesCase{32, 125, 20 * NS_PER_MS},
                                         ManyNotesCase{32, 255, 9760 * 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.restarting) + "ChannelsAtTempo" +
                                    std::to_string(info.param.tempo);
                         });

}  // namespace
}  // namespace zirk::gustest
