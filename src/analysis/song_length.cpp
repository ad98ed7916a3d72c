#include "analysis/song_length.h"

#include <array>
#include <string>
#include <unordered_map>

#include "engine/player.h"
#include "engine/song_flow.h"
#include "gus/timer_irq.h"

namespace zirk::analysis {
namespace {

struct Visit {
    uint64_t tick;
    int64_t time;
};

// A song without sound: the position and timing of a Player, the loop records of its channels,
// and the effect each channel runs.
class SilentSong {
  public:
    explicit SilentSong(const Module& module) {
        StartSong(player_, module);
        for (uint16_t i = 0; i < player_.channelCount; ++i) player_.channels[i] = &channels_[i];
        running_.fill(FX_NONE);
    }

    // The timer as the card's start sets it: the module's tempo as a byte.
    uint8_t StartTempo() const { return static_cast<uint8_t>(player_.tempo); }
    Player& State() { return player_; }

    // A row's decode and its first tick, as far as song flow goes: every channel takes the row's
    // effect (FX_KEEP_EFFECT keeps the running one) and the flow effects act, channel by channel,
    // and end. Returns the tempo a flow effect set, or 0.
    uint8_t PlayRowStart() {
        // The whole row is decoded before any effect moves the position.
        for (uint16_t i = 0; i < player_.channelCount; ++i) {
            const PatternCell& cell = CurrentCell(player_, i);
            if (cell.effect != FX_KEEP_EFFECT) running_[i] = cell.effect;
            params_[i] = cell.param;
        }
        tempoSet_ = 0;
        for (uint16_t i = 0; i < player_.channelCount; ++i) {
            if (RunFlowEffect(running_[i], params_[i], channels_[i])) running_[i] = FX_NONE;
        }
        return tempoSet_;
    }

    // What the rest of the song depends on after a row's first tick: the row decoded, the
    // position the next boundary moves from, the timing, and every channel's loop record.
    std::u16string Key(uint16_t decodedOrder, uint16_t decodedRow) const {
        std::u16string key = {decodedOrder,         decodedRow,        player_.order,
                              player_.row,          player_.speed,     player_.tempo,
                              player_.patternDelay, player_.advanceRow};
        for (uint16_t i = 0; i < player_.channelCount; ++i) {
            key.push_back(channels_[i].loopRow);
            key.push_back(channels_[i].loopCount);
        }
        return key;
    }

  private:
    bool RunFlowEffect(uint8_t effect, uint8_t param, Channel& ch) {
        switch (effect) {
            case FX_POSITION_JUMP: flow::PositionJump(player_, param); return true;
            case FX_PATTERN_BREAK: flow::PatternBreak(player_, param); return true;
            case FX_PATTERN_LOOP: flow::PatternLoop(player_, ch, param); return true;
            case FX_PATTERN_DELAY: flow::PatternDelay(player_, param); return true;
            case FX_SET_TEMPO: flow::SetSpeed(player_, param); return true;
            case FX_SET_BPM:
                // Each change restarts the card's timer: the last one in the tick stands.
                if (flow::SetBpm(player_, param)) tempoSet_ = param;
                return true;
            default: return false;
        }
    }

    Player player_{};
    std::array<Channel, MAX_CHANNELS> channels_{};
    std::array<uint8_t, MAX_CHANNELS> running_{};
    std::array<uint8_t, MAX_CHANNELS> params_{};
    uint8_t tempoSet_ = 0;
};

}  // namespace

SongLength AnalyseSong(const Module& module) {
    SongLength result;
    SilentSong song(module);
    Player& p = song.State();
    int64_t period = static_cast<int64_t>(TickPeriodNs(song.StartTempo()));
    if (period == 0) return result;

    std::unordered_map<std::u16string, Visit> visits;
    uint64_t tick = 0;
    int64_t time = 0;
    uint32_t rows = 0;
    while (true) {
        ++tick;
        if (tick > 1) time += period;
        if (!AdvanceTick(p)) continue;
        if (!p.stopRequested) {
            if (++rows > MAX_ANALYSED_ROWS) return result;
            const uint16_t order = p.order;
            const uint16_t row = p.row;
            if (const uint8_t tempo = song.PlayRowStart(); tempo != 0) {
                period = static_cast<int64_t>(TickPeriodNs(tempo));
            }
            if (!p.stopRequested) {
                const auto [at, first] =
                    visits.try_emplace(song.Key(order, row), Visit{tick, time});
                if (first) continue;
                result.end = SongEnd::LOOPS;
                result.loopOrder = order;
                result.loopRow = row;
                result.loopTick = at->second.tick;
                result.loopTime = at->second.time;
                result.ticks = tick;
                result.length = time;
                return result;
            }
        }
        // The end of the order list, found by the row boundary or by a break on the last order.
        result.end = SongEnd::ENDS;
        result.ticks = tick;
        result.length = time;
        result.loopTick = tick;
        result.loopTime = time;
        return result;
    }
}

}  // namespace zirk::analysis
