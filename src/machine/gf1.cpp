#include "machine/gf1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "hw/gf1.h"
#include "machine/gf1_mixer.h"

namespace machine {

using namespace hw::gf1;

namespace gf1 {

namespace {

uint32_t ActiveVoiceCount(uint8_t value) {
    return std::clamp<uint32_t>((value & 0x1F) + 1u, MIN_ACTIVE_VOICES, MAX_VOICES);
}

uint32_t VoiceMask(uint32_t count) {
    return count >= 32 ? ~0u : (1u << count) - 1;
}

constexpr std::array<uint8_t, 2> TIMER_IRQ_ENABLE = {TIMER1_IRQ_ENABLE, TIMER2_IRQ_ENABLE};
constexpr std::array<uint8_t, 2> TIMER_IRQ_STATUS = {IRQ_STATUS_TIMER1, IRQ_STATUS_TIMER2};

}  // namespace

CardState::CardState(const CardSettings& cardSettings, const Clock& cardClock,
                     std::function<void(bool)> line)
    : settings(cardSettings),
      clock(cardClock),
      irqLine(std::move(line)),
      memory(cardSettings.dramKilobytes) {
    StartFrames(OUTPUT_RATE_NUMERATOR / activeVoices);
}

// --- Output -------------------------------------------------------------------------------

bool CardState::Audible() const {
    return Running() && (reset & RESET_DAC_ENABLE) && !(mixControl & MIX_LINE_OUT_OFF);
}

uint64_t CardState::Due() {
    if (clock.now >= quietUntil) {
        const uint64_t now = frames.DueSinceAnchor(clock.now);
        quietUntil = frames.DueTime(now + 1);
        // No voice is ever played beyond `due`: a new count leaves every active voice behind.
        if (now != due) VoicesChanged(VoiceMask(activeVoices));
        due = now;
        CountsChanged();
    }
    return due;
}

void CardState::RunVoiceTo(uint32_t v, uint64_t target) {
    if (voiceAt[v] >= target) return;
    const auto count = static_cast<uint32_t>(target - voiceAt[v]);
    if (Running()) {
        const size_t offset = voiceAt[v] - frames.renderedSinceAnchor;
        const bool audible = Audible();
        const IrqBits raised =
            RunVoice(voices[v], memory.Data(), count, audible ? left.data() + offset : nullptr,
                     audible ? right.data() + offset : nullptr);
        if (raised != 0) flaggedVoices |= 1u << v;
        raisedSinceLine |= raised;
    }
    voiceAt[v] = target;
    const uint32_t bit = 1u << v;
    VoicesChanged(target == due ? behindVoices & ~bit : behindVoices | bit);
}

void CardState::RenderVoiceDue(uint32_t v) {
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

void CardState::RenderDue() {
    const uint64_t target = Due();
    while (frames.renderedSinceAnchor < target) {
        // No voice runs past `due` beyond LAZY_FRAMES, so this stretch takes them all.
        const uint64_t end = std::min(target, frames.renderedSinceAnchor + LAZY_FRAMES);
        for (uint32_t v = 0; v < activeVoices; ++v) RunVoiceTo(v, end);
        const auto count = static_cast<uint32_t>(end - frames.renderedSinceAnchor);
        DrainMix(left.data(), right.data(), count, pending.data() + pendingSamples);
        pendingSamples += 2 * size_t{count};
        frames.renderedSinceAnchor = end;
        CountsChanged();
        if (raisedSinceLine != 0) {
            raisedSinceLine = 0;
            UpdateLine();
        }
        if (pendingSamples >= 2 * SINK_BATCH_FRAMES) WritePending();
    }
}

void CardState::StartFrames(uint32_t rate) {
    frames.ChangeRate(rate, clock.now);
    ForgetSteadyControls();  // they count frames from the old anchor
    voiceAt.fill(0);
    due = 0;
    quietUntil = frames.DueTime(1);
    CountsChanged();
    VoicesChanged(0);
}

void CardState::WritePending() {
    if (pendingSamples > 0 && sink != nullptr) {
        sink->Write(std::span<const int16_t>(pending.data(), pendingSamples), frames.rate);
    }
    pendingSamples = 0;
}

void CardState::RenderThenPoke(uint8_t value) {
    RenderDue();
    memory.Poke(dramAddress, value);
}

void CardState::WriteMixControl(uint8_t value) {
    Render();
    mixControl = value;
    UpdateLine();
}

void CardState::SetActiveVoices(uint8_t value) {
    const uint32_t count = ActiveVoiceCount(value);
    if (count == activeVoices) return;
    Render();
    WritePending();  // those frames belong to the old rate
    activeVoices = count;
    StartFrames(OUTPUT_RATE_NUMERATOR / count);
}

// --- Interrupts ---------------------------------------------------------------------------

uint8_t CardState::IrqStatus() const {
    uint8_t status = timerStatus;
    for (uint32_t mask = flaggedVoices; mask != 0; mask &= mask - 1) {
        const Voice& voice = voices[std::countr_zero(mask)];
        if (voice.waveIrq) status |= IRQ_STATUS_WAVE;
        if (voice.rampIrq) status |= IRQ_STATUS_RAMP;
    }
    return status;
}

// The line is asserted while an enabled source is pending and the latches pass it. The master
// IRQ enable (0x4C bit 2) gates the voice sources only, never the timers.
void CardState::UpdateLine() {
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
uint8_t CardState::AcknowledgeVoiceIrq() {
    Render();
    uint8_t value = 0xE0;
    for (uint32_t mask = flaggedVoices; mask != 0; mask &= mask - 1) {
        const auto v = static_cast<uint32_t>(std::countr_zero(mask));
        Voice& voice = voices[v];
        if (!voice.waveIrq && !voice.rampIrq) continue;
        value = static_cast<uint8_t>(0x20 | v);
        if (!voice.waveIrq) value |= 0x80;
        if (!voice.rampIrq) value |= 0x40;
        voice.waveIrq = false;
        voice.rampIrq = false;
        steadyUntil[v] = FOREVER_AGO;
        flaggedVoices &= ~(1u << v);
        UpdateLine();
        break;
    }
    return value;
}

// --- Timers -------------------------------------------------------------------------------

void CardState::WriteTimerData(uint8_t value) {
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
    TimersChanged();
}

uint8_t CardState::ReadTimerStatus() const {
    uint8_t value = 0;
    if (timers[0].expired) value |= TIMER_STATUS_TIMER1;
    if (timers[1].expired) value |= TIMER_STATUS_TIMER2;
    if (value != 0) value |= TIMER_STATUS_ANY;
    return value;
}

void CardState::WriteTimerControl(uint8_t value) {
    timerControl = value;
    // Clearing an enable bit clears its status: that is how a handler acknowledges.
    for (size_t t = 0; t < 2; ++t) {
        if (!(value & TIMER_IRQ_ENABLE[t])) timerStatus &= ~TIMER_IRQ_STATUS[t];
    }
    UpdateLine();
}

void CardState::Expire(size_t t) {
    timers[t].Expire();
    TimersChanged();
    if (timerControl & TIMER_IRQ_ENABLE[t]) timerStatus |= TIMER_IRQ_STATUS[t];
    UpdateLine();
}

// --- Reset --------------------------------------------------------------------------------

void CardState::WriteReset(uint8_t value, const std::function<void()>& onEnterReset) {
    const bool wasRunning = Running();
    const bool run = (value & RESET_RUN) != 0;
    if (wasRunning && !run && onEnterReset) onEnterReset();
    Render();
    ForgetSteadyControls();  // reset stops every voice; running or not decides whether they play
    reset = value;
    if (wasRunning && !run) EnterReset();
    if (!wasRunning && run) runningSince = clock.now;
    UpdateLine();
}

// Holding the chip in reset stops every voice and ramp and cancels the timers and their
// interrupts.
void CardState::EnterReset() {
    for (Voice& voice : voices) {
        voice.control |= STOPPED_BITS;
        voice.rampControl |= STOPPED_BITS;
        voice.waveIrq = false;
        voice.rampIrq = false;
    }
    flaggedVoices = 0;
    for (Timer& timer : timers) {
        timer.Stop();
        timer.expired = false;
    }
    TimersChanged();
    timerControl = 0;
    timerStatus = 0;
}

// --- Registers ----------------------------------------------------------------------------

void CardState::WriteVoice(uint32_t v, uint8_t reg, uint16_t data) {
    WriteVoiceRegister(voices[v], reg, data);
    steadyUntil[v] = FOREVER_AGO;
    // Only the two control registers hold a voice's interrupt bits: the other writes leave the
    // interrupt records and the line as the catch-up before the write left them.
    if (reg == REG_VOICE_CONTROL || reg == REG_RAMP_CONTROL) ControlWritten(v);
}

// The voice registers come first and, when their voice has nothing due, call nothing before the
// write: that path saves no registers.
void CardState::WriteOtherRegister(const std::function<void()>& onEnterReset) {
    const uint8_t reg = registerSelect;
    if (!IsVoiceRegister(reg)) return WriteChipRegister(onEnterReset);
    const uint32_t v = voiceSelect & 0x1F;
    if (!Current(v, clock.now)) return RenderThenWriteVoice(v, reg, dataLatch);
    WriteVoice(v, reg, dataLatch);
}

void CardState::RenderThenWriteVoice(uint32_t v, uint8_t reg, uint16_t data) {
    RenderVoiceDue(v);
    WriteVoice(v, reg, data);
}

void CardState::WriteChipRegister(const std::function<void()>& onEnterReset) {
    const uint8_t reg = registerSelect;
    const auto byte = static_cast<uint8_t>(dataLatch >> 8);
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

void CardState::ControlWritten(uint32_t v) {
    const Voice& voice = voices[v];
    const bool interrupts =
        (voice.control & VOICE_IRQ_ENABLE) != 0 || (voice.rampControl & RAMP_IRQ_ENABLE) != 0;
    irqVoices = interrupts ? irqVoices | (1u << v) : irqVoices & ~(1u << v);
    if (irqVoices != 0) ForgetSteadyControls();
    VoicesChanged(behindVoices);
    const bool pending = voice.waveIrq || voice.rampIrq;
    if (pending) flaggedVoices |= 1u << v;
    // The line follows the pending bits only; a write that changes none of this voice's leaves
    // it where it is.
    if (pending || (flaggedVoices >> v) & 1) UpdateLine();
}

uint16_t CardState::ReadControl(uint8_t reg) {
    const uint32_t v = voiceSelect & 0x1F;
    if (clock.now < steadyUntil[v]) return ReadVoiceRegister(voices[v], reg);
    RenderVoice(v);
    // Up to date now: how long its bits hold. A voice that may raise an interrupt is never left
    // behind, so it keeps no record.
    if (irqVoices == 0 && v < activeVoices && voiceAt[v] == due) {
        const uint32_t steady = FramesWithSteadyControls(voices[v], LAZY_FRAMES);
        steadyUntil[v] = frames.DueTime(due + steady + 1);
    }
    return ReadVoiceRegister(voices[v], reg);
}

uint16_t CardState::ReadOtherRegister() {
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

}  // namespace gf1

Gf1::Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine)
    : state_(std::make_unique<gf1::CardState>(settings, clock, std::move(irqLine))) {}

Gf1::~Gf1() = default;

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

void Gf1::RunEvents(Nanoseconds time) {
    gf1::CardState& s = *state_;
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

uint8_t Gf1::ReadOther8(uint32_t offset) {
    gf1::CardState& s = *state_;
    switch (offset) {
        case PORT_IRQ_STATUS: s.Render(); return s.IrqStatus();
        case PORT_TIMER_CONTROL: return s.ReadTimerStatus();
        case PORT_VOICE_SELECT: return s.voiceSelect;
        case PORT_REGISTER_SELECT: return s.registerSelect;
        case PORT_DATA_LOW: return static_cast<uint8_t>(s.ReadRegister());
        case PORT_DATA_HIGH: return static_cast<uint8_t>(s.ReadRegister() >> 8);
        case PORT_DRAM_DATA: return s.memory.Peek(s.dramAddress);
        default: return gf1::OPEN_BUS;  // the mix control port among them: reads only pass time
    }
}

void Gf1::WriteOther8(uint32_t offset, uint8_t value) {
    gf1::CardState& s = *state_;
    switch (offset) {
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
        case PORT_DRAM_DATA: s.PokeDram(value); break;
        default: break;
    }
}

}  // namespace machine
