#include "gus/voice.h"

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

// A note on a sounding voice first falls to the quietest volume and stops, so that cutting the
// old sample does not click.
void StopSounding() {
    if (Stopped(Gf1Read8(gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET))) return;
    RampVolume(volumeTable[0]);
    for (uint32_t polls = 0; polls < MAX_RAMP_POLLS && !IsRampDone(); ++polls) {
    }
    WriteTwice8(gf1::REG_VOICE_CONTROL, STOPPED_BITS);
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
