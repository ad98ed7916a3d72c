#include "gus/voice.h"

#include <bit>

#include "engine/player.h"
#include "gus/gus.h"
#include "gus/registers.h"
#include "gus/upload.h"

namespace zirk {

namespace gf1 = hw::gf1;

namespace {

constexpr uint8_t STOPPED_BITS = 0x03;  // stopped + stop request, for both voice and ramp control

bool Stopped(uint8_t control) {
    return (control & STOPPED_BITS) != 0;
}

// Some GF1 writes are repeated after a delay, so that they take on a chip still busy with the
// previous access.
void WriteTwice8(uint8_t reg, uint8_t value) {
    Gf1Write8(reg, value);
    Delay(VOICE_DELAY_READS);
    Gf1Write8(reg, value);
}

void WriteAddress(uint8_t highReg, uint8_t lowReg, VoiceAddress address) {
    Gf1Write16(highReg, address.high);
    Gf1Write16(lowReg, address.low);
}

// An instrument the module does not have keeps a record from an earlier module: play silence.
CardSample SampleOfInstrument(uint8_t instrument) {
    if (player.module == nullptr || instrument >= player.module->instrumentCount) {
        return SilentCardSample();
    }
    return gusCard.cardSamples[instrument];
}

bool Sounding() {
    return !Stopped(Gf1Read8(gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET));
}

void StopVoice() {
    WriteTwice8(gf1::REG_VOICE_CONTROL, STOPPED_BITS);
}

// A note on a sounding voice first falls to the quietest volume and stops, so that cutting the
// old sample does not click. StopVoicesForNewNotes has normally done so already for the whole
// tick; this stops a voice that is still sounding when it is updated on its own.
void StopSounding() {
    if (!Sounding()) return;
    RampVolume(volumeTable[0]);
    for (uint32_t polls = 0; polls < MAX_RAMP_POLLS && !IsRampDone(); ++polls) {
    }
    StopVoice();
}

void StartVoice(const Channel& channel, uint16_t fc) {
    StopSounding();
    Gf1Write16(gf1::REG_FREQUENCY, fc);
    const CardSample sample = SampleOfInstrument(channel.instrument);
    const bool sixteenBit = (sample.voiceMode & gf1::VOICE_16BIT) != 0;
    const VoiceAddress position =
        AddressForm(sample.startAddress + channel.sampleOffset, sixteenBit);
    WriteAddress(gf1::REG_CURRENT_HIGH, gf1::REG_CURRENT_LOW, position);
    Delay(VOICE_DELAY_READS);
    WriteAddress(gf1::REG_CURRENT_HIGH, gf1::REG_CURRENT_LOW, position);
    WriteAddress(gf1::REG_START_HIGH, gf1::REG_START_LOW,
                 AddressForm(sample.loopStartAddress, sixteenBit));
    WriteAddress(gf1::REG_END_HIGH, gf1::REG_END_LOW, AddressForm(sample.endAddress, sixteenBit));
    WriteTwice8(gf1::REG_VOICE_CONTROL, sample.voiceMode);
}

}  // namespace

bool RampVolume(uint16_t target) {
    WriteTwice8(gf1::REG_RAMP_CONTROL, STOPPED_BITS);
    const uint8_t current = Gf1Read16(gf1::REG_CURRENT_VOLUME + gf1::READ_OFFSET) >> 8;
    const uint8_t wanted = target >> 8;
    if (current == wanted) {
        Gf1Write16(gf1::REG_CURRENT_VOLUME, target);
        return false;
    }
    Gf1Write8(gf1::REG_RAMP_START, std::min(current, wanted));
    Gf1Write8(gf1::REG_RAMP_END, std::max(current, wanted));
    Gf1Write8(gf1::REG_RAMP_CONTROL, current > wanted ? gf1::RAMP_DECREASING : 0x00);
    return true;
}

bool IsRampDone() {
    if (Stopped(Gf1Read8(gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET))) return true;
    return Stopped(Gf1Read8(gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET));
}

// The falls of all voices run side by side on the card, so the tick waits for one fall however
// many notes start on it: waiting for each voice in turn would hold the interrupt off for longer
// than a tick once a dozen or so notes start together.
void StopVoicesForNewNotes(Channel* const* channels, uint32_t count) {
    uint32_t falling = 0;  // one bit per voice whose ramp down has not ended yet
    for (uint32_t voice = 0; voice < count && voice < MAX_CHANNELS; ++voice) {
        if (channels[voice]->retrigger != 1) continue;
        SelectVoice(static_cast<uint8_t>(voice));
        if (!Sounding()) continue;
        RampVolume(volumeTable[0]);
        falling |= 1u << voice;
    }
    // Each voice stops as soon as its own fall has ended; one that never reports the end is
    // stopped after the polls run out.
    for (uint32_t polls = 0; polls < MAX_RAMP_POLLS && falling != 0; ++polls) {
        for (uint32_t rest = falling; rest != 0; rest &= rest - 1) {
            const auto voice = static_cast<uint8_t>(std::countr_zero(rest));
            SelectVoice(voice);
            if (!IsRampDone()) continue;
            StopVoice();
            falling &= ~(1u << voice);
        }
    }
    for (; falling != 0; falling &= falling - 1) {
        SelectVoice(static_cast<uint8_t>(std::countr_zero(falling)));
        StopVoice();
    }
}

void UpdateVoice(uint32_t voice, Channel& channel) {
    const uint16_t fc =
        FrequencyControl(channel.frequency, channel.period, gusCard.outputFrequency);
    SelectVoice(static_cast<uint8_t>(voice));
    if (channel.retrigger == 1) {
        StartVoice(channel, fc);
    } else {
        // Position and loop stay: a new instrument or offset waits for the next note.
        Gf1Write16(gf1::REG_FREQUENCY, fc);
    }
    // A muted voice stands still on whatever sample value it reached (its frequency is 0): at
    // its volume that would hold an offset in the mix, so it falls to the quietest volume too.
    const uint32_t index =
        channel.muted != 0 ? 0 : VolumeIndex(player.masterVolume, channel.volume);
    RampVolume(volumeTable[index]);
    Gf1Write8(gf1::REG_PAN, PanRegister(channel.pan));
    channel.retrigger = 0;
}

}  // namespace zirk
