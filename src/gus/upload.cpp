#include "gus/upload.h"

#include "engine/player.h"
#include "gus/dram.h"
#include "hw/gf1.h"

namespace zirk {

namespace gf1 = hw::gf1;

uint32_t silenceBlock;

namespace {

const Sample* FirstSample(const Module& module, uint32_t instrument) {
    const Instrument* ins = module.instruments[instrument];
    if (ins == nullptr || ins->sampleCount == 0) return nullptr;
    const Sample* sample = ins->samples[0];
    if (sample == nullptr || sample->data == nullptr || sample->length == 0) return nullptr;
    return sample;
}

bool Loops(const CardSample& record) {
    return (record.voiceMode & gf1::VOICE_LOOP) != 0;
}

// The bytes after the end that the voice's interpolation reads: the loop's first byte for a loop,
// the last byte twice for a one-shot sample.
void WriteFixUpBytes(const CardSample& record) {
    if (Loops(record)) {
        DramPoke(record.endAddress, DramPeek(record.loopStartAddress));
    } else {
        DramPoke(record.endAddress, DramPeek(record.endAddress - 1));
        DramPoke(record.endAddress + 1, DramPeek(record.endAddress));
    }
}

// Where `sample` goes when its block starts at `startAddress`: loop and end addresses and mode.
CardSample PlaceSample(const Sample& sample, uint32_t startAddress) {
    CardSample record{startAddress, startAddress, startAddress + sample.length, 0x00};
    // The loaders repair loops; a loop that still starts or ends outside the data is played
    // without it, so neither the voice nor the fix-up byte ever leaves the sample's block.
    const bool loopFits = sample.loopLength > 0 && sample.loopStart < sample.length &&
                          sample.loopLength <= sample.length - sample.loopStart;
    if (loopFits && (sample.loopMode == 1 || sample.loopMode == 2)) {
        record.loopStartAddress = startAddress + sample.loopStart;
        record.endAddress = record.loopStartAddress + sample.loopLength;
        record.voiceMode =
            sample.loopMode == 1 ? gf1::VOICE_LOOP : gf1::VOICE_LOOP | gf1::VOICE_BIDIRECTIONAL;
    }
    if (sample.is16Bit != 0) record.voiceMode |= gf1::VOICE_16BIT;
    return record;
}

}  // namespace

void UploadSamples() {
    silenceBlock = DramAlloc(SILENCE_BLOCK_BYTES);
    for (uint32_t i = 0; i < SILENCE_BLOCK_BYTES; ++i) DramPoke(silenceBlock + i, SILENCE_BYTE);

    const Module* module = player.module;
    if (module == nullptr) return;
    for (uint32_t k = 0; k < module->instrumentCount && k < MAX_INSTRUMENTS; ++k) {
        CardSample& record = gusCard.cardSamples[k];
        const Sample* sample = FirstSample(*module, k);
        const uint32_t start =
            sample != nullptr ? DramAlloc(sample->length + SAMPLE_TAIL_BYTES) : 0;
        // No sample, or no block in any bank large enough: the instrument plays silence.
        if (start == 0) {
            record = SilentCardSample();
            continue;
        }
        record = PlaceSample(*sample, start);
        for (uint32_t i = 0; i < sample->length; ++i) {
            DramPoke(start + i, static_cast<uint8_t>(sample->data[i]));
        }
        WriteFixUpBytes(record);
    }
}

}  // namespace zirk
