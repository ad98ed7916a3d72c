#include "machine/gf1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "machine/gf1_frame_clock.h"
#include "machine/gf1_memory.h"
#include "machine/gf1_mixer.h"
#include "machine/gf1_timers.h"
#include "machine/gf1_voice.h"
#include "machine/gf1_voice_registers.h"
#include "platform/hw/gf1.h"

namespace machine {

using namespace hw::gf1;

namespace {

// Rendered frames wait here and go to the sink in batches of about this many.
constexpr size_t SINK_BATCH_FRAMES = 1024;
// How far a voice may be played ahead of the mixed output.
constexpr uint32_t LAZY_FRAMES = 4096;
constexpr uint16_t OPEN_BUS = 0xFF;  // what a port without a meaning reads

uint32_t ActiveVoiceCount(uint8_t value) {
    return std::clamp<uint32_t>((value & 0x1F) + 1u, MIN_ACTIVE_VOICES, MAX_VOICES);
}

}  // namespace

struct Gf1::State {
    State(const CardSettings& cardSettings, const Clock& cardClock, std::function<void(bool)> line)
        : settings(cardSettings),
          clock(cardClock),
          irqLine(std::move(line)),
          memory(cardSettings.dramKilobytes) {
        StartFrames(OUTPUT_RATE_NUMERATOR / activeVoices);
    }

    CardSettings settings;
    const Clock& clock;
    std::function<void(bool)> irqLine;
    AudioSink* sink = nullptr;

    gf1::SoundMemory memory;
    std::array<gf1::Voice, MAX_VOICES> voices{};
    std::array<gf1::Timer, 2> timers{gf1::Timer{TIMER1_STEP_NS}, gf1::Timer{TIMER2_STEP_NS}};
    gf1::FrameClock frames;
    // Rendered, not yet written to the sink: at most a batch and one stretch of RenderDue.
    std::array<int16_t, 2 * (SINK_BATCH_FRAMES + LAZY_FRAMES)> pending;
    size_t pendingSamples = 0;

    // The card comes up held in reset with everything quiet; the driver's reset starts it.
    uint8_t mixControl = MIX_LINE_IN_OFF | MIX_LINE_OUT_OFF;
    uint8_t irqDmaLatch = 0;
    uint8_t timerIndex = 0;
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint16_t dataLatch = 0;
    uint32_t activeVoices = MIN_ACTIVE_VOICES;
    uint8_t dmaControl = 0;
    uint8_t samplingControl = 0;
    uint8_t timerControl = 0;  // register 0x45
    uint8_t reset = 0;         // register 0x4C
    uint32_t dramAddress = 0;
    uint8_t timerStatus = 0;  // the 2x6 timer bits
    bool lineLevel = false;
    Nanoseconds runningSince = 0;
    // Until this instant no frame beyond `due` falls due: register traffic before it needs no
    // new count (most of it comes microseconds apart, frames some 22 apart).
    Nanoseconds quietUntil = 0;
    uint64_t due = 0;
    std::array<uint64_t, MAX_VOICES> voiceAt{};  // frames each voice has played
    std::array<int32_t, LAZY_FRAMES> left{};     // output from frames.renderedSinceAnchor on
    std::array<int32_t, LAZY_FRAMES> right{};
    uint32_t irqVoices = 0;      // voices that may raise an interrupt: never left behind
    uint32_t flaggedVoices = 0;  // every voice with an interrupt pending is among these
    gf1::IrqBits raisedSinceLine = 0;

    bool Running() const { return (reset & RESET_RUN) != 0; }

    // --- Output ---------------------------------------------------------------------------

    // Voices are independent of one another, so each is mixed only as far as it must be: when
    // its own registers are read or written, when it may raise an interrupt, and when anything
    // that concerns them all happens (memory writes, mix, reset, rate, the host's catch-up).
    // Until then its frames wait in the accumulators, which hold frames from `mixed` on.
    // Interleaved register reads then cost a voice one long run instead of every voice a run of
    // a frame or two.

    bool Audible() const {
        return Running() && (reset & RESET_DAC_ENABLE) && !(mixControl & MIX_LINE_OUT_OFF);
    }

    // The frame count due by now (frames since the rate's anchor).
    uint64_t Due() {
        if (clock.now >= quietUntil) {
            due = frames.DueSinceAnchor(clock.now);
            quietUntil = frames.DueTime(due + 1);
        }
        return due;
    }

    // Plays voice `v` up to frame `target`, adding its output in when the card is audible.
    void RunVoiceTo(uint32_t v, uint64_t target) {
        if (voiceAt[v] >= target) return;
        const auto count = static_cast<uint32_t>(target - voiceAt[v]);
        if (Running()) {
            const size_t offset = voiceAt[v] - frames.renderedSinceAnchor;
            const bool audible = Audible();
            const gf1::IrqBits raised = gf1::RunVoice(voices[v], memory.Data(), count,
                                                      audible ? left.data() + offset : nullptr,
                                                      audible ? right.data() + offset : nullptr);
            if (raised != 0) flaggedVoices |= 1u << v;
            raisedSinceLine |= raised;
        }
        voiceAt[v] = target;
    }

    // Brings voice `v` (and every voice that may raise an interrupt) up to the clock.
    void RenderVoice(uint32_t v) {
        if (clock.now < quietUntil && irqVoices == 0 && (v >= activeVoices || voiceAt[v] == due)) {
            return;  // nothing new is due for it
        }
        RenderVoiceDue(v);
    }

    [[gnu::noinline]] void RenderVoiceDue(uint32_t v) {
        const uint64_t target = Due();
        if (target - frames.renderedSinceAnchor > LAZY_FRAMES) return Render();
        if (v < activeVoices) RunVoiceTo(v, target);
        for (uint32_t mask = irqVoices; mask != 0; mask &= mask - 1) {
            const auto w = static_cast<uint32_t>(std::countr_zero(mask));
            if (w < activeVoices) RunVoiceTo(w, target);
        }
        if (raisedSinceLine != 0) {
            raisedSinceLine = 0;
            UpdateLine();
        }
    }

    // Brings the output up to the clock: every frame due by now is rendered, once.
    void Render() {
        if (clock.now < quietUntil && frames.renderedSinceAnchor == due) return;
        RenderDue();
    }

    // Out of line: the instant check above sits in every register access.
    [[gnu::noinline]] void RenderDue() {
        const uint64_t target = Due();
        while (frames.renderedSinceAnchor < target) {
            // No voice runs past `due` beyond LAZY_FRAMES, so this stretch takes them all.
            const uint64_t end = std::min(target, frames.renderedSinceAnchor + LAZY_FRAMES);
            for (uint32_t v = 0; v < activeVoices; ++v) RunVoiceTo(v, end);
            const auto count = static_cast<uint32_t>(end - frames.renderedSinceAnchor);
            gf1::DrainMix(left.data(), right.data(), count, pending.data() + pendingSamples);
            pendingSamples += 2 * size_t{count};
            frames.renderedSinceAnchor = end;
            if (raisedSinceLine != 0) {
                raisedSinceLine = 0;
                UpdateLine();
            }
            if (pendingSamples >= 2 * SINK_BATCH_FRAMES) WritePending();
        }
    }

    // A new rate starts counting frames afresh; everything before it has been rendered.
    void StartFrames(uint32_t rate) {
        frames.ChangeRate(rate, clock.now);
        voiceAt.fill(0);
        due = 0;
        quietUntil = frames.DueTime(1);
    }

    void WritePending() {
        if (pendingSamples > 0 && sink != nullptr) {
            sink->Write(std::span<const int16_t>(pending.data(), pendingSamples), frames.rate);
        }
        pendingSamples = 0;
    }

    [[gnu::noinline]] void RenderThenPoke(uint8_t value) {
        RenderDue();
        memory.Poke(dramAddress, value);
    }

    [[gnu::noinline]] void WriteMixControl(uint8_t value) {
        Render();
        mixControl = value;
        UpdateLine();
    }

    void SetActiveVoices(uint8_t value) {
        const uint32_t count = ActiveVoiceCount(value);
        if (count == activeVoices) return;
        Render();
        WritePending();  // those frames belong to the old rate
        activeVoices = count;
        StartFrames(OUTPUT_RATE_NUMERATOR / count);
    }

    // --- Interrupts -----------------------------------------------------------------------

    uint8_t IrqStatus() const {
        uint8_t status = timerStatus;
        for (uint32_t mask = flaggedVoices; mask != 0; mask &= mask - 1) {
            const gf1::Voice& voice = voices[std::countr_zero(mask)];
            if (voice.waveIrq) status |= IRQ_STATUS_WAVE;
            if (voice.rampIrq) status |= IRQ_STATUS_RAMP;
        }
        return status;
    }

    // The line is asserted while an enabled source is pending and the latches pass it. The master
    // IRQ enable (0x4C bit 2) gates the voice sources only, never the timers.
    void UpdateLine() {
        const uint8_t status = IrqStatus();
        uint8_t sources = status & (IRQ_STATUS_TIMER1 | IRQ_STATUS_TIMER2);
        if (reset & RESET_IRQ_ENABLE) sources |= status & (IRQ_STATUS_WAVE | IRQ_STATUS_RAMP);
        const bool level = sources != 0 && (mixControl & MIX_LATCHES_ENABLE) != 0;
        if (level == lineLevel) return;
        lineLevel = level;
        if (irqLine) irqLine(level);
    }

    // The interrupt source register (read 0x8F): the lowest voice with an IRQ pending, its bits
    // 7 (wave) and 6 (ramp) clear for what is pending; reading acknowledges that voice.
    uint8_t AcknowledgeVoiceIrq() {
        Render();
        uint8_t value = 0xE0;
        for (uint32_t mask = flaggedVoices; mask != 0; mask &= mask - 1) {
            const auto v = static_cast<uint32_t>(std::countr_zero(mask));
            gf1::Voice& voice = voices[v];
            if (!voice.waveIrq && !voice.rampIrq) continue;
            value = static_cast<uint8_t>(0x20 | v);
            if (!voice.waveIrq) value |= 0x80;
            if (!voice.rampIrq) value |= 0x40;
            voice.waveIrq = false;
            voice.rampIrq = false;
            flaggedVoices &= ~(1u << v);
            UpdateLine();
            break;
        }
        return value;
    }

    // --- Timers ---------------------------------------------------------------------------

    static constexpr std::array<uint8_t, 2> TIMER_IRQ_ENABLE = {TIMER1_IRQ_ENABLE,
                                                                TIMER2_IRQ_ENABLE};
    static constexpr std::array<uint8_t, 2> TIMER_IRQ_STATUS = {IRQ_STATUS_TIMER1,
                                                                IRQ_STATUS_TIMER2};

    void WriteTimerData(uint8_t value) {
        if (timerIndex != TIMER_INDEX_CONTROL) return;
        if (value & TIMER_DATA_RESET_FLAGS) {
            timers[0].expired = false;
            timers[1].expired = false;
            return;
        }
        timers[0].masked = (value & TIMER_DATA_MASK_TIMER1) != 0;
        timers[1].masked = (value & TIMER_DATA_MASK_TIMER2) != 0;
        const std::array<bool, 2> start = {(value & TIMER_DATA_START_TIMER1) != 0,
                                           (value & TIMER_DATA_START_TIMER2) != 0};
        for (size_t t = 0; t < 2; ++t) {
            // A chip held in reset runs no timer.
            if (start[t] && Running()) {
                timers[t].Start(clock.now);
            } else {
                timers[t].Stop();
            }
        }
    }

    uint8_t ReadTimerStatus() const {
        uint8_t value = 0;
        if (timers[0].expired) value |= TIMER_STATUS_TIMER1;
        if (timers[1].expired) value |= TIMER_STATUS_TIMER2;
        if (value != 0) value |= TIMER_STATUS_ANY;
        return value;
    }

    void WriteTimerControl(uint8_t value) {
        timerControl = value;
        // Clearing an enable bit clears its status: that is how a handler acknowledges.
        for (size_t t = 0; t < 2; ++t) {
            if (!(value & TIMER_IRQ_ENABLE[t])) timerStatus &= ~TIMER_IRQ_STATUS[t];
        }
        UpdateLine();
    }

    void Expire(size_t t) {
        timers[t].Expire();
        if (timerControl & TIMER_IRQ_ENABLE[t]) timerStatus |= TIMER_IRQ_STATUS[t];
        UpdateLine();
    }

    // --- Reset ----------------------------------------------------------------------------

    void WriteReset(uint8_t value, const std::function<void()>& onEnterReset) {
        const bool wasRunning = Running();
        const bool run = (value & RESET_RUN) != 0;
        if (wasRunning && !run && onEnterReset) onEnterReset();
        Render();
        reset = value;
        if (wasRunning && !run) EnterReset();
        if (!wasRunning && run) runningSince = clock.now;
        UpdateLine();
    }

    // Holding the chip in reset stops every voice and ramp and cancels the timers and their
    // interrupts.
    void EnterReset() {
        for (gf1::Voice& voice : voices) {
            voice.control |= gf1::STOPPED_BITS;
            voice.rampControl |= gf1::STOPPED_BITS;
            voice.waveIrq = false;
            voice.rampIrq = false;
        }
        flaggedVoices = 0;
        for (gf1::Timer& timer : timers) {
            timer.Stop();
            timer.expired = false;
        }
        timerControl = 0;
        timerStatus = 0;
    }

    // --- Registers ------------------------------------------------------------------------

    // Sample uploads set the DRAM address before every byte: those two registers come first.
    void WriteRegister(const std::function<void()>& onEnterReset) {
        const uint8_t reg = registerSelect;
        const uint16_t data = dataLatch;
        if (reg == REG_DRAM_ADDRESS_LOW) {
            dramAddress = (dramAddress & 0xF0000) | data;
        } else if (reg == REG_DRAM_ADDRESS_HIGH) {
            dramAddress = (dramAddress & 0x0FFFF) | (uint32_t{(data >> 8) & 0x0Fu} << 16);
        } else {
            WriteOtherRegister(onEnterReset);
        }
    }

    [[gnu::noinline]] void WriteOtherRegister(const std::function<void()>& onEnterReset) {
        const uint8_t reg = registerSelect;
        const uint16_t data = dataLatch;
        const auto byte = static_cast<uint8_t>(data >> 8);
        if (gf1::IsVoiceRegister(reg)) {
            const uint32_t v = voiceSelect & 0x1F;
            RenderVoice(v);
            gf1::WriteVoiceRegister(voices[v], reg, data);
            const bool interrupts = (voices[v].control & VOICE_IRQ_ENABLE) != 0 ||
                                    (voices[v].rampControl & RAMP_IRQ_ENABLE) != 0;
            irqVoices = interrupts ? irqVoices | (1u << v) : irqVoices & ~(1u << v);
            if (voices[v].waveIrq || voices[v].rampIrq) flaggedVoices |= 1u << v;
            UpdateLine();
            return;
        }
        switch (reg) {
            case REG_ACTIVE_VOICES: SetActiveVoices(byte); break;
            case REG_DMA_CONTROL: dmaControl = byte; break;
            case REG_TIMER_CONTROL: WriteTimerControl(byte); break;
            case REG_TIMER1_COUNT: timers[0].count = byte; break;
            case REG_TIMER2_COUNT: timers[1].count = byte; break;
            case REG_SAMPLING_CONTROL: samplingControl = byte; break;
            case REG_RESET: WriteReset(byte, onEnterReset); break;
            default: break;
        }
    }

    // The register's value as a data word (8-bit registers in the high byte).
    uint16_t ReadRegister() {
        const uint8_t reg = registerSelect;
        if (reg >= READ_OFFSET && gf1::IsVoiceRegister(reg - READ_OFFSET)) {
            const uint32_t v = voiceSelect & 0x1F;
            RenderVoice(v);  // its position, volume and stopped bits as of now
            return gf1::ReadVoiceRegister(voices[v], reg - READ_OFFSET);
        }
        return ReadOtherRegister();
    }

    // Drivers poll voice registers in tight loops: the rest stays out of that path.
    [[gnu::noinline]] uint16_t ReadOtherRegister() {
        const uint8_t reg = registerSelect;
        const auto word = [](uint32_t byte) { return static_cast<uint16_t>(byte << 8); };
        switch (reg) {
            case REG_ACTIVE_VOICES + READ_OFFSET:
                return word(ACTIVE_VOICES_FIXED_BITS | (activeVoices - 1));
            case REG_IRQ_SOURCE: return word(AcknowledgeVoiceIrq());
            case REG_DMA_CONTROL: return word(dmaControl);  // no DMA, so no terminal count
            case REG_DRAM_ADDRESS_LOW: return static_cast<uint16_t>(dramAddress & 0xFFFF);
            case REG_DRAM_ADDRESS_HIGH: return word(dramAddress >> 16);
            case REG_TIMER_CONTROL: return word(timerControl);
            case REG_TIMER1_COUNT: return word(timers[0].count);
            case REG_TIMER2_COUNT: return word(timers[1].count);
            case REG_SAMPLING_CONTROL: return word(samplingControl);
            case REG_RESET: return word(reset);
            default: return 0;
        }
    }
};

Gf1::Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine)
    : state_(std::make_unique<State>(settings, clock, std::move(irqLine))) {}

Gf1::~Gf1() = default;

const CardSettings& Gf1::Settings() const {
    return state_->settings;
}

// The card decodes 2x0..2xF and 3x0..3xF.
void Gf1::Attach(IoBus& bus) {
    bus.Attach(state_->settings.basePort, 0x10, this);
    bus.Attach(static_cast<uint16_t>(state_->settings.basePort + 0x100), 0x10, this);
}

void Gf1::SetAudioSink(AudioSink* sink) {
    state_->Render();
    state_->WritePending();
    state_->sink = sink;
}

Nanoseconds Gf1::NextEvent() const {
    return std::min(state_->timers[0].next, state_->timers[1].next);
}

void Gf1::RunEvents(Nanoseconds time) {
    State& s = *state_;
    for (;;) {
        const size_t t = s.timers[1].next < s.timers[0].next ? 1 : 0;
        if (s.timers[t].next > time || s.timers[t].next == NEVER) return;
        s.Expire(t);
    }
}

void Gf1::CatchUp() {
    state_->Render();
    state_->WritePending();
}

uint32_t Gf1::OutputRate() const {
    return state_->frames.rate;
}

bool Gf1::InReset() const {
    return !state_->Running();
}

Nanoseconds Gf1::RunningSince() const {
    return state_->runningSince;
}

uint8_t Gf1::Read8(uint16_t port) {
    State& s = *state_;
    switch (static_cast<uint16_t>(port - s.settings.basePort)) {
        case PORT_IRQ_STATUS: s.Render(); return s.IrqStatus();
        case PORT_TIMER_CONTROL: return s.ReadTimerStatus();
        case PORT_VOICE_SELECT: return s.voiceSelect;
        case PORT_REGISTER_SELECT: return s.registerSelect;
        case PORT_DATA_LOW: return static_cast<uint8_t>(s.ReadRegister());
        case PORT_DATA_HIGH: return static_cast<uint8_t>(s.ReadRegister() >> 8);
        case PORT_DRAM_DATA: return s.memory.Peek(s.dramAddress);
        default: return OPEN_BUS;  // the mix control port among them: reads only pass time
    }
}

void Gf1::Write8(uint16_t port, uint8_t value) {
    State& s = *state_;
    switch (static_cast<uint16_t>(port - s.settings.basePort)) {
        case PORT_MIX_CONTROL: s.WriteMixControl(value); break;
        case PORT_IRQ_DMA_LATCH: s.irqDmaLatch = value; break;  // the line comes from settings
        case PORT_TIMER_CONTROL: s.timerIndex = value; break;
        case PORT_TIMER_DATA: s.WriteTimerData(value); break;
        case PORT_VOICE_SELECT: s.voiceSelect = value; break;
        case PORT_REGISTER_SELECT:
            s.registerSelect = value;
            s.dataLatch = 0;
            break;
        case PORT_DATA_LOW: s.dataLatch = (s.dataLatch & 0xFF00) | value; break;
        case PORT_DATA_HIGH:
            s.dataLatch = static_cast<uint16_t>((s.dataLatch & 0x00FF) | (value << 8));
            s.WriteRegister(onEnterReset);
            break;
        case PORT_DRAM_DATA:
            // The byte may be one a voice is playing: the frames due so far use the old one.
            if (s.clock.now >= s.quietUntil || s.frames.renderedSinceAnchor != s.due) [[unlikely]] {
                s.RenderThenPoke(value);
            } else {
                s.memory.Poke(s.dramAddress, value);
            }
            break;
        default: break;
    }
}

uint16_t Gf1::Read16(uint16_t port) {
    if (port == state_->settings.basePort + PORT_DATA_LOW) return state_->ReadRegister();
    const uint8_t low = Read8(port);
    return static_cast<uint16_t>(low | (Read8(static_cast<uint16_t>(port + 1)) << 8));
}

void Gf1::Write16(uint16_t port, uint16_t value) {
    if (port == state_->settings.basePort + PORT_DATA_LOW) {
        state_->dataLatch = value;
        state_->WriteRegister(onEnterReset);
        return;
    }
    Write8(port, static_cast<uint8_t>(value));
    Write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace machine
