#include "analysis/song_length.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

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

    // The words of a row's key: what the rest of the song depends on after a row's first tick.
    size_t KeyWords() const { return FIXED_KEY_WORDS + 2u * player_.channelCount; }

    // The row decoded, the position the next boundary moves from, the timing, and every channel's
    // loop record: KeyWords() words into `key`.
    void Key(uint16_t decodedOrder, uint16_t decodedRow, uint16_t* key) const {
        const uint16_t fixed[FIXED_KEY_WORDS] = {
            decodedOrder,  decodedRow,    player_.order,        player_.row,
            player_.speed, player_.tempo, player_.patternDelay, player_.advanceRow};
        std::copy(std::begin(fixed), std::end(fixed), key);
        key += FIXED_KEY_WORDS;
        for (uint16_t i = 0; i < player_.channelCount; ++i) {
            *key++ = channels_[i].loopRow;
            *key++ = channels_[i].loopCount;
        }
    }

    static constexpr size_t FIXED_KEY_WORDS = 8;
    static constexpr size_t MAX_KEY_WORDS = FIXED_KEY_WORDS + 2 * MAX_CHANNELS;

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

// The rows decoded so far, by key: the keys (all of one length) end to end and an open-addressed
// table of their numbers, so that a row costs no allocation of its own.
class Visits {
  public:
    explicit Visits(size_t keyWords) : keyWords_(keyWords), slots_(INITIAL_SLOTS, EMPTY) {
        keys_.reserve(INITIAL_SLOTS / 2 * keyWords);
        visits_.reserve(INITIAL_SLOTS / 2);
    }

    // The first visit of `key`; nullptr when it is new, and then `visit` is its first.
    const Visit* Find(const uint16_t* key, const Visit& visit) {
        if ((visits_.size() + 1) * 2 > slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
            const uint32_t number = slots_[at];
            if (number == EMPTY) {
                slots_[at] = static_cast<uint32_t>(visits_.size());
                keys_.insert(keys_.end(), key, key + keyWords_);
                visits_.push_back(visit);
                return nullptr;
            }
            if (std::equal(key, key + keyWords_, KeyOf(number))) return &visits_[number];
        }
    }

  private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    static constexpr size_t INITIAL_SLOTS = 1024;

    const uint16_t* KeyOf(uint32_t number) const { return keys_.data() + number * keyWords_; }

    uint64_t Hash(const uint16_t* key) const {
        uint64_t hash = 0xCBF29CE484222325u;
        for (size_t i = 0; i < keyWords_; ++i) hash = (hash ^ key[i]) * 0x100000001B3u;
        return hash ^ (hash >> 29);
    }

    void Grow() {
        slots_.assign(slots_.size() * 2, EMPTY);
        const size_t mask = slots_.size() - 1;
        for (uint32_t number = 0; number < visits_.size(); ++number) {
            size_t at = Hash(KeyOf(number)) & mask;
            while (slots_[at] != EMPTY) at = (at + 1) & mask;
            slots_[at] = number;
        }
    }

    size_t keyWords_;
    std::vector<uint32_t> slots_;
    std::vector<uint16_t> keys_;
    std::vector<Visit> visits_;
};

}  // namespace

SongLength AnalyseSong(const Module& module) {
    SongLength result;
    SilentSong song(module);
    Player& p = song.State();
    int64_t period = static_cast<int64_t>(TickPeriodNs(song.StartTempo()));
    if (period == 0) return result;

    Visits visits(song.KeyWords());
    std::array<uint16_t, SilentSong::MAX_KEY_WORDS> key{};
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
                song.Key(order, row, key.data());
                const Visit* const first = visits.Find(key.data(), Visit{tick, time});
                if (first == nullptr) continue;
                result.end = SongEnd::LOOPS;
                result.loopOrder = order;
                result.loopRow = row;
                result.loopTick = first->tick;
                result.loopTime = first->time;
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
