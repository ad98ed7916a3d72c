#include "machine/gf1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "hw/gf1.h"
#include "machine/gf1_mixer.h"
#include "machine/io_bus.h"

namespace machine {

using namespace hw::gf1;
using gf1::FOREVER_AGO;
using gf1::LAZY_FRAMES;
using gf1::OPEN_BUS;
using gf1::Voice;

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

Gf1::Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine)
    : clock_(clock),
      memory_(settings.dramKilobytes),
      settings_(settings),
      irqLine_(std::move(irqLine)) {
    StartFrames(OUTPUT_RATE_NUMERATOR / activeVoices_);
}

Gf1::~Gf1() = default;

void Gf1::Attach(IoBus& bus) {
    bus.Attach(settings_.basePort, 0x10, this);
    bus.Attach(static_cast<uint16_t>(settings_.basePort + 0x100), 0x10, this);
    bus.OpenWindow(settings_.basePort);  // which opens the door
}

void Gf1::SetAudioSink(AudioSink* sink) {
    const Checked checked(*this);
    Render();
    WritePending();
    sink_ = sink;
}

void Gf1::RunEvents(Nanoseconds time) {
    const Checked checked(*this);
    for (;;) {
        const size_t t = timers_[1].next < timers_[0].next ? 1 : 0;
        if (timers_[t].next > time || timers_[t].next == NEVER) return;
        Expire(t);
    }
}

void Gf1::CatchUp() {
    const Checked checked(*this);
    Render();
    WritePending();
}

// --- The bus's ways in -----------------------------------------------------------------------

uint8_t Gf1::Read8(uint16_t port) {
    const Checked checked(*this);
    uint8_t value = OPEN_BUS;
    InAt8(static_cast<uint16_t>(port - settings_.basePort), value);
    return value;
}

void Gf1::Write8(uint16_t port, uint8_t value) {
    const Checked checked(*this);
    OutAt8(static_cast<uint16_t>(port - settings_.basePort), value);
}

uint16_t Gf1::Read16(uint16_t port) {
    const Checked checked(*this);
    uint16_t value = 0xFFFF;
    InAt16(static_cast<uint16_t>(port - settings_.basePort), value);
    return value;
}

void Gf1::Write16(uint16_t port, uint16_t value) {
    const Checked checked(*this);
    OutAt16(static_cast<uint16_t>(port - settings_.basePort), value);
}

// --- The decode by offset -------------------------------------------------------------------

gf1::Access Gf1::InAt8(uint32_t offset, uint8_t& value) {
    if (!gf1::IsCardOffset(offset))
        return gf1::Access::NOT_MINE;  // first: the bus passes others on
    const Nanoseconds now = clock_.now;
    switch (offset) {
        case PORT_DATA_HIGH: return ReadRegister(value, now);
        case PORT_MIX_CONTROL: return ReadMixControl(value);
        case PORT_DRAM_DATA: return PeekDram(value);
        case PORT_IRQ_STATUS:
            Bring(Sight::OUTPUT);
            value = IrqStatus();
            break;
        case PORT_TIMER_CONTROL:
            Bring(Sight::NOTHING);
            value = ReadTimerStatus();
            break;
        case PORT_VOICE_SELECT:
            Bring(Sight::NOTHING);
            value = static_cast<uint8_t>(voiceSelect_);
            break;
        case PORT_REGISTER_SELECT:
            Bring(Sight::NOTHING);
            value = SelectedRegister();
            break;
        case PORT_DATA_LOW: {
            uint16_t word = 0;
            ReadRegister(word, now);
            value = static_cast<uint8_t>(word);
            break;
        }
        default:
            Bring(Sight::NOTHING);
            value = OPEN_BUS;
            break;
    }
    return gf1::Access::BUSY;
}

gf1::Access Gf1::OutAt8(uint32_t offset, uint8_t value) {
    if (!gf1::IsCardOffset(offset))
        return gf1::Access::NOT_MINE;  // first: the bus passes others on
    switch (offset) {
        case PORT_REGISTER_SELECT: return WriteRegisterSelect(value);
        case PORT_DATA_HIGH: return WriteHigh(value);
        case PORT_DRAM_DATA: return PokeDram(value, clock_.now);
        case PORT_VOICE_SELECT: return WriteVoiceSelect(value);
        case PORT_MIX_CONTROL:
            Bring(Sight::OUTPUT);
            WriteMixControl(value);
            break;
        case PORT_IRQ_DMA_LATCH:
            Bring(Sight::NOTHING);
            irqDmaLatch_ = value;  // the line comes from the settings
            break;
        case PORT_TIMER_CONTROL:
            Bring(Sight::NOTHING);
            timerIndex_ = value;
            break;
        case PORT_TIMER_DATA:
            Bring(Sight::NOTHING);
            WriteTimerData(value);
            break;
        case PORT_DATA_LOW:
            Bring(Sight::NOTHING);
            LatchLow(value);
            break;
        default: break;
    }
    return gf1::Access::BUSY;
}

// The card answers the second byte too when only the first is its own.
gf1::Access Gf1::InAt16(uint32_t offset, uint16_t& value) {
    if (offset == PORT_DATA_LOW) return ReadRegister(value, clock_.now);
    if (!gf1::IsCardOffset(offset)) return gf1::Access::NOT_MINE;
    uint8_t low = OPEN_BUS;
    uint8_t high = OPEN_BUS;
    InAt8(offset, low);
    InAt8(offset + 1, high);
    value = static_cast<uint16_t>(low | (high << 8));
    return gf1::Access::BUSY;
}

gf1::Access Gf1::OutAt16(uint32_t offset, uint16_t value) {
    if (offset == PORT_DATA_LOW) return WriteWord(value);
    if (!gf1::IsCardOffset(offset)) return gf1::Access::NOT_MINE;
    OutAt8(offset, static_cast<uint8_t>(value));
    OutAt8(offset + 1, static_cast<uint8_t>(value >> 8));
    return gf1::Access::BUSY;
}

// --- Registers ------------------------------------------------------------------------------

// The voice registers come first and, when their voice has nothing due, call nothing before the
// write.
void Gf1::WriteOtherRegister(uint8_t reg, uint16_t data) {
    if (!gf1::IsVoiceRegister(reg)) return WriteChipRegister(reg, static_cast<uint8_t>(data >> 8));
    Bring(Sight::VOICE);
    WriteVoice(voice_, reg, data);
}

void Gf1::WriteVoice(uint32_t v, uint8_t reg, uint16_t data) {
    WriteVoiceRegister(voices_[v], reg, data);
    steadyUntil_[v] = FOREVER_AGO;
    // Only the two control registers hold a voice's interrupt bits: the other writes leave the
    // interrupt records and the line as the catch-up before the write left them.
    if (reg == REG_VOICE_CONTROL || reg == REG_RAMP_CONTROL) ControlWritten(v);
}

void Gf1::WriteChipRegister(uint8_t reg, uint8_t byte) {
    switch (reg) {
        case REG_ACTIVE_VOICES: {
            // A new count starts a new rate: the frames so far are rendered at the old one.
            const uint32_t count = ActiveVoiceCount(byte);
            Bring(count != activeVoices_ ? Sight::OUTPUT : Sight::NOTHING);
            SetActiveVoices(count);
            break;
        }
        case REG_DMA_CONTROL:
            Bring(Sight::NOTHING);
            dmaControl_ = byte;
            break;
        case REG_TIMER_CONTROL:
            Bring(Sight::NOTHING);
            WriteTimerControl(byte);
            break;
        case REG_TIMER1_COUNT:
            Bring(Sight::NOTHING);
            timers_[0].count = byte;
            break;
        case REG_TIMER2_COUNT:
            Bring(Sight::NOTHING);
            timers_[1].count = byte;
            break;
        case REG_SAMPLING_CONTROL:
            Bring(Sight::NOTHING);
            samplingControl_ = byte;
            break;
        case REG_RESET:
            // The host sees the chip as it stood, before even the catch-up.
            if (Running() && (byte & RESET_RUN) == 0 && onEnterReset) onEnterReset();
            Bring(Sight::OUTPUT);
            WriteReset(byte);
            break;
        default: break;
    }
}

void Gf1::ControlWritten(uint32_t v) {
    const Voice& voice = voices_[v];
    const bool interrupts =
        (voice.control & VOICE_IRQ_ENABLE) != 0 || (voice.rampControl & RAMP_IRQ_ENABLE) != 0;
    irqVoices_ = interrupts ? irqVoices_ | (1u << v) : irqVoices_ & ~(1u << v);
    if (irqVoices_ != 0) ForgetSteadyControls();
    VoicesChanged(behindVoices_);
    const bool pending = voice.WaveIrq() || voice.RampIrq();
    if (pending) flaggedVoices_ |= 1u << v;
    // The line follows the pending bits only; a write that changes none of this voice's leaves
    // it where it is.
    if (pending || (flaggedVoices_ >> v) & 1) UpdateLine();
}

void Gf1::BringControls() {
    const uint32_t v = voice_;
    RenderVoiceDue();
    // Up to date now: how long its bits hold. A voice that may raise an interrupt is never left
    // behind, so it keeps no record.
    if (irqVoices_ == 0 && v < activeVoices_ && voiceAt_[v] == due_) {
        const uint32_t steady = gf1::FramesWithSteadyControls(voices_[v], LAZY_FRAMES);
        steadyUntil_[v] = frames_.DueTime(due_ + steady + 1);
    }
}

uint16_t Gf1::ReadOtherRegister(uint8_t reg) {
    const auto word = [](uint32_t byte) { return static_cast<uint16_t>(byte << 8); };
    if (reg >= READ_OFFSET && gf1::IsVoiceRegister(reg - READ_OFFSET)) {
        Bring(Sight::VOICE);  // its position, volume and stopped bits as of now
        return gf1::ReadVoiceRegister(voices_[voice_], reg - READ_OFFSET);
    }
    if (reg == REG_IRQ_SOURCE) {
        Bring(Sight::OUTPUT);
        return word(AcknowledgeVoiceIrq());
    }
    Bring(Sight::NOTHING);
    switch (reg) {
        case REG_ACTIVE_VOICES + READ_OFFSET:
            return word(ACTIVE_VOICES_FIXED_BITS | (activeVoices_ - 1));
        case REG_DMA_CONTROL: return word(dmaControl_);  // no DMA, so no terminal count
        case REG_DRAM_ADDRESS_LOW: return dramLow_;
        case REG_DRAM_ADDRESS_HIGH: return word(dramHigh_ >> 16);
        case REG_TIMER_CONTROL: return word(timerControl_);
        case REG_TIMER1_COUNT: return word(timers_[0].count);
        case REG_TIMER2_COUNT: return word(timers_[1].count);
        case REG_SAMPLING_CONTROL: return word(samplingControl_);
        case REG_RESET: return word(reset_);
        default: return 0;
    }
}

// --- Output ---------------------------------------------------------------------------------

bool Gf1::Audible() const {
    return Running() && (reset_ & RESET_DAC_ENABLE) && !(mixControl_ & MIX_LINE_OUT_OFF);
}

uint64_t Gf1::Due() {
    if (clock_.now >= quietUntil_) {
        const uint64_t now = frames_.DueSinceAnchor(clock_.now);
        quietUntil_ = frames_.DueTime(now + 1);
        // No voice is ever played beyond `due_`: a new count leaves every active voice behind.
        if (now != due_) VoicesChanged(VoiceMask(activeVoices_));
        due_ = now;
        CountsChanged();
    }
    return due_;
}

void Gf1::RunVoiceTo(uint32_t v, uint64_t target) {
    if (voiceAt_[v] >= target) return;
    const auto count = static_cast<uint32_t>(target - voiceAt_[v]);
    if (Running()) {
        const size_t offset = voiceAt_[v] - frames_.renderedSinceAnchor;
        const bool audible = Audible();
        const gf1::IrqBits raised = gf1::RunVoice(voices_[v], memory_.Data(), count,
                                                  audible ? left_.data() + offset : nullptr,
                                                  audible ? right_.data() + offset : nullptr);
        if (raised != 0) flaggedVoices_ |= 1u << v;
        raisedSinceLine_ |= raised;
    }
    voiceAt_[v] = target;
    const uint32_t bit = 1u << v;
    VoicesChanged(target == due_ ? behindVoices_ & ~bit : behindVoices_ | bit);
}

void Gf1::RenderVoiceDue() {
    const uint32_t v = voice_;
    const uint64_t target = Due();
    if (target - frames_.renderedSinceAnchor > LAZY_FRAMES) return Render();
    if (v < activeVoices_) RunVoiceTo(v, target);
    for (uint32_t mask = irqVoices_; mask != 0; mask &= mask - 1) {
        const auto w = static_cast<uint32_t>(std::countr_zero(mask));
        if (w < activeVoices_) RunVoiceTo(w, target);
    }
    if (raisedSinceLine_ != 0) {
        raisedSinceLine_ = 0;
        UpdateLine();
    }
}

void Gf1::RenderDue() {
    const uint64_t target = Due();
    while (frames_.renderedSinceAnchor < target) {
        // No voice runs past `due_` beyond LAZY_FRAMES, so this stretch takes them all.
        const uint64_t end = std::min(target, frames_.renderedSinceAnchor + LAZY_FRAMES);
        for (uint32_t v = 0; v < activeVoices_; ++v) RunVoiceTo(v, end);
        const auto count = static_cast<uint32_t>(end - frames_.renderedSinceAnchor);
        gf1::DrainMix(left_.data(), right_.data(), count, pending_.data() + pendingSamples_);
        pendingSamples_ += 2 * size_t{count};
        frames_.renderedSinceAnchor = end;
        CountsChanged();
        if (raisedSinceLine_ != 0) {
            raisedSinceLine_ = 0;
            UpdateLine();
        }
        if (pendingSamples_ >= 2 * gf1::SINK_BATCH_FRAMES) WritePending();
    }
}

void Gf1::StartFrames(uint32_t rate) {
    frames_.ChangeRate(rate, clock_.now);
    ForgetSteadyControls();  // they count frames from the old anchor
    voiceAt_.fill(0);
    due_ = 0;
    quietUntil_ = frames_.DueTime(1);
    CountsChanged();
    VoicesChanged(0);
}

void Gf1::WritePending() {
    if (pendingSamples_ > 0 && sink_ != nullptr) {
        sink_->Write(std::span<const int16_t>(pending_.data(), pendingSamples_), frames_.rate);
    }
    pendingSamples_ = 0;
}

void Gf1::WriteMixControl(uint8_t value) {
    mixControl_ = value;
    UpdateLine();
}

void Gf1::SetActiveVoices(uint32_t count) {
    if (count == activeVoices_) return;
    WritePending();  // those frames belong to the old rate
    activeVoices_ = count;
    StartFrames(OUTPUT_RATE_NUMERATOR / count);
}

// --- Interrupts -----------------------------------------------------------------------------

uint8_t Gf1::IrqStatus() const {
    uint8_t status = timerStatus_;
    for (uint32_t mask = flaggedVoices_; mask != 0; mask &= mask - 1) {
        const Voice& voice = voices_[std::countr_zero(mask)];
        if (voice.WaveIrq()) status |= IRQ_STATUS_WAVE;
        if (voice.RampIrq()) status |= IRQ_STATUS_RAMP;
    }
    return status;
}

// The line is asserted while an enabled source is pending and the latches pass it. The master
// IRQ enable (0x4C bit 2) gates the voice sources only, never the timers.
bool Gf1::LineLevel(uint8_t status) const {
    uint8_t sources = status & (IRQ_STATUS_TIMER1 | IRQ_STATUS_TIMER2);
    if (reset_ & RESET_IRQ_ENABLE) sources |= status & (IRQ_STATUS_WAVE | IRQ_STATUS_RAMP);
    return sources != 0 && (mixControl_ & MIX_LATCHES_ENABLE) != 0;
}

void Gf1::UpdateLine() {
    const bool level = LineLevel(IrqStatus());
    if (level == lineLevel_) return;
    lineLevel_ = level;
    if (irqLine_) irqLine_(level);
}

// The interrupt source register (read 0x8F): the lowest voice with an IRQ pending, its bits
// 7 (wave) and 6 (ramp) clear for what is pending; reading acknowledges that voice.
uint8_t Gf1::AcknowledgeVoiceIrq() {
    uint8_t value = 0xE0;
    for (uint32_t mask = flaggedVoices_; mask != 0; mask &= mask - 1) {
        const auto v = static_cast<uint32_t>(std::countr_zero(mask));
        Voice& voice = voices_[v];
        if (!voice.WaveIrq() && !voice.RampIrq()) continue;
        value = static_cast<uint8_t>(0x20 | v);
        if (!voice.WaveIrq()) value |= 0x80;
        if (!voice.RampIrq()) value |= 0x40;
        voice.ClearIrqs();
        steadyUntil_[v] = FOREVER_AGO;
        flaggedVoices_ &= ~(1u << v);
        UpdateLine();
        break;
    }
    return value;
}

// --- Timers ---------------------------------------------------------------------------------

void Gf1::WriteTimerData(uint8_t value) {
    if (timerIndex_ != TIMER_INDEX_CONTROL) return;
    if (value & TIMER_DATA_RESET_FLAGS) {
        timers_[0].expired = false;
        timers_[1].expired = false;
        return;
    }
    timers_[0].masked = (value & TIMER_DATA_MASK_TIMER1) != 0;
    timers_[1].masked = (value & TIMER_DATA_MASK_TIMER2) != 0;
    const std::array<bool, 2> start = {(value & TIMER_DATA_START_TIMER1) != 0,
                                       (value & TIMER_DATA_START_TIMER2) != 0};
    for (size_t t = 0; t < 2; ++t) {
        // A chip held in reset runs no timer.
        if (start[t] && Running()) {
            timers_[t].Start(clock_.now);
        } else {
            timers_[t].Stop();
        }
    }
    TimersChanged();
}

uint8_t Gf1::ReadTimerStatus() const {
    uint8_t value = 0;
    if (timers_[0].expired) value |= TIMER_STATUS_TIMER1;
    if (timers_[1].expired) value |= TIMER_STATUS_TIMER2;
    if (value != 0) value |= TIMER_STATUS_ANY;
    return value;
}

void Gf1::WriteTimerControl(uint8_t value) {
    timerControl_ = value;
    // Clearing an enable bit clears its status: that is how a handler acknowledges.
    for (size_t t = 0; t < 2; ++t) {
        if (!(value & TIMER_IRQ_ENABLE[t])) timerStatus_ &= ~TIMER_IRQ_STATUS[t];
    }
    UpdateLine();
}

void Gf1::Expire(size_t t) {
    timers_[t].Expire();
    TimersChanged();
    if (timerControl_ & TIMER_IRQ_ENABLE[t]) timerStatus_ |= TIMER_IRQ_STATUS[t];
    UpdateLine();
}

// --- Reset ----------------------------------------------------------------------------------

void Gf1::WriteReset(uint8_t value) {
    const bool wasRunning = Running();
    const bool run = (value & RESET_RUN) != 0;
    ForgetSteadyControls();  // reset stops every voice; running or not decides whether they play
    reset_ = value;
    if (wasRunning && !run) EnterReset();
    if (!wasRunning && run) runningSince_ = clock_.now;
    UpdateLine();
}

// Holding the chip in reset stops every voice and ramp and cancels the timers and their
// interrupts.
void Gf1::EnterReset() {
    for (Voice& voice : voices_) {
        voice.control |= gf1::STOPPED_BITS;
        voice.rampControl |= gf1::STOPPED_BITS;
        voice.ClearIrqs();
    }
    flaggedVoices_ = 0;
    for (gf1::Timer& timer : timers_) {
        timer.Stop();
        timer.expired = false;
    }
    TimersChanged();
    timerControl_ = 0;
    timerStatus_ = 0;
}

}  // namespace machine
