#include "module/s3m_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/errors.h"
#include "module/file_reader.h"
#include "module/loader.h"
#include "module/module_memory.h"
#include "module/sample_loop.h"

namespace zirk {

uint8_t maxChannelSeen = 0;

void ConvertUnsignedSamples(int8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        data[i] = static_cast<int8_t>(static_cast<uint8_t>(data[i]) ^ 0x80);
    }
}

namespace {

constexpr uint16_t FLAG_ZERO_VOLUME_OPTIMIZE = 0x08;
constexpr uint16_t FLAG_AMIGA_LIMITS = 0x10;
constexpr uint16_t FLAG_FAST_VOLUME_SLIDES = 0x40;
constexpr uint16_t TRACKER_WITH_FAST_SLIDES = 0x1300;
constexpr uint16_t SIGNED_SAMPLES = 1;
constexpr uint8_t PAN_BYTE_VALID = 0x20;
constexpr uint8_t SAMPLE_INSTRUMENT = 1;
constexpr uint8_t SAMPLE_LOOPED = 0x01;
constexpr uint8_t SAMPLE_16BIT = 0x04;
constexpr uint32_t WORDS_PER_READ = 2048;

struct S3mHeader {
    uint8_t bytes[S3M_HEADER_SIZE];
    uint16_t OrderCount() const { return Le16(bytes + 0x20); }
    uint16_t InstrumentCount() const { return Le16(bytes + 0x22); }
    uint16_t PatternCount() const { return Le16(bytes + 0x24); }
    uint16_t Flags() const { return Le16(bytes + 0x26); }
    uint16_t TrackerVersion() const { return Le16(bytes + 0x28); }
    uint16_t SampleFormat() const { return Le16(bytes + 0x2A); }
    const uint8_t* ChannelSettings() const { return bytes + 0x40; }
};

// The 80-byte instrument header as stored in the file (numbers little-endian).
struct S3mSampleHeader {
    uint8_t bytes[S3M_INSTRUMENT_HEADER_SIZE];
    uint8_t Type() const { return bytes[0x00]; }
    // The data's place in 16-byte paragraphs is 24 bits: byte 0Dh holds its high part, for files
    // above 1 MiB.
    uint32_t DataOffset() const {
        return ((static_cast<uint32_t>(bytes[0x0D]) << 16) | Le16(bytes + 0x0E)) * 16;
    }
    uint32_t Length() const { return Le32(bytes + 0x10); }
    uint32_t LoopStart() const { return Le32(bytes + 0x14); }
    uint32_t LoopEnd() const { return Le32(bytes + 0x18); }
    uint8_t Volume() const { return bytes[0x1C]; }
    uint8_t SampleFlags() const { return bytes[0x1F]; }
    uint32_t C2Speed() const { return Le32(bytes + 0x20); }
    const uint8_t* Name() const { return bytes + 0x30; }
    bool HasSignature() const { return std::memcmp(bytes + 0x4C, "SCRS", 4) == 0; }
};
static_assert(sizeof(S3mSampleHeader) == S3M_INSTRUMENT_HEADER_SIZE);

bool ReadIdentity(FileReader& file, S3mHeader& header) {
    lastError = ERR_READ_HEADER;
    if (!file.Read(header.bytes, S3M_HEADER_SIZE)) return false;
    lastError = ERR_READ_IDENTITY;
    return header.bytes[0x1C] == 0x1A && std::memcmp(header.bytes + 0x2C, "SCRM", 4) == 0 &&
           header.bytes[0x1D] == 16;
}

void TakeSongSettings(const S3mHeader& header, Module& module) {
    std::memcpy(module.title, header.bytes, 28);
    module.instrumentCount = header.InstrumentCount();
    module.lastPattern = static_cast<uint16_t>(header.PatternCount() - 1);
    module.globalVolume = header.bytes[0x30];
    module.initialSpeed = header.bytes[0x31];
    module.initialTempo = header.bytes[0x32];
    const uint16_t flags = header.Flags();
    module.fastVolumeSlides =
        (header.TrackerVersion() == TRACKER_WITH_FAST_SLIDES || (flags & FLAG_FAST_VOLUME_SLIDES))
            ? 1
            : 0;
    module.zeroVolumeOptimize = (flags & FLAG_ZERO_VOLUME_OPTIMIZE) ? 1 : 0;
    module.amigaLimits = (flags & FLAG_AMIGA_LIMITS) ? 1 : 0;
    module.restartOrder = 0;
}

// The pans of the 32 slots as the channel settings give them: left channels to the left, right
// ones to the right, the others in the middle; a disabled slot has pan 0.
void TakeSlotPans(const S3mHeader& header, uint8_t* slotPans) {
    for (unsigned slot = 0; slot < S3M_CHANNEL_SLOTS; ++slot) {
        const uint8_t setting = header.ChannelSettings()[slot];
        const uint8_t kind = setting & 0x1F;
        slotPans[slot] = (setting & S3M_SLOT_DISABLED) ? 0 : kind < 8 ? 48 : kind < 16 ? 192 : 127;
    }
}

// Each channel takes the pan of its slot.
void TakeChannelPans(const S3mChannelMap& channels, const uint8_t* slotPans, Module& module) {
    for (unsigned slot = 0; slot < S3M_CHANNEL_SLOTS; ++slot) {
        const uint8_t channel = channels.channelOfSlot[slot];
        if (channel != S3M_NO_CHANNEL) module.channelPan[channel] = slotPans[slot];
    }
}

bool ReadParapointers(FileReader& file, std::vector<uint16_t>& pointers) {
    std::vector<uint8_t> raw(pointers.size() * 2);
    if (!file.Read(raw.data(), static_cast<uint32_t>(raw.size()))) return false;
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = Le16(&raw[i * 2]);
    return true;
}

bool ReadPanTable(FileReader& file, uint8_t* slotPans) {
    uint8_t pans[S3M_CHANNEL_SLOTS];
    if (!file.Read(pans, S3M_CHANNEL_SLOTS)) return false;
    for (unsigned slot = 0; slot < S3M_CHANNEL_SLOTS; ++slot) {
        if (pans[slot] & PAN_BYTE_VALID) slotPans[slot] = (pans[slot] & 0x0F) * 16;
    }
    return true;
}

// 16-bit data keeps its high byte: the model and the upload play 8-bit data, and reading the words
// as bytes would play noise at twice the pitch (pinned by S3mLoader.SixteenBitSamples...).
bool ReadHighBytes(FileReader& file, int8_t* data, uint32_t length) {
    uint8_t words[2 * WORDS_PER_READ];
    for (uint32_t done = 0; done < length;) {
        const uint32_t count = std::min(WORDS_PER_READ, length - done);
        if (!file.Read(words, 2 * count)) return false;
        for (uint32_t i = 0; i < count; ++i) data[done + i] = static_cast<int8_t>(words[2 * i + 1]);
        done += count;
    }
    return true;
}

bool LoadSample(FileReader& file, Instrument& instrument, const S3mSampleHeader& h,
                bool signedSamples) {
    const uint32_t length = h.Length();
    if (length == 0 || h.Type() != SAMPLE_INSTRUMENT || !h.HasSignature()) return true;
    const SampleLoop loop =
        RepairS3mLoop(length, h.LoopStart(), h.LoopEnd(), (h.SampleFlags() & SAMPLE_LOOPED) != 0);
    const uint32_t dataOffset = h.DataOffset();

    instrument.sampleCount = 1;
    lastError = ERR_ALLOC_SAMPLES;
    Sample* sample = AllocateSample();
    instrument.samples[0] = sample;
    if (sample == nullptr) return false;
    const bool sixteenBit = (h.SampleFlags() & SAMPLE_16BIT) != 0;
    // Data that the file does not hold is refused before anything is allocated for it.
    if (!file.Fits(dataOffset, length) || (sixteenBit && !file.Fits(dataOffset + length, length))) {
        lastError = ERR_READ_SAMPLES;
        return false;
    }
    sample->data = AllocateSampleData(length);
    if (sample->data == nullptr) return false;

    sample->volume = std::min<uint8_t>(h.Volume(), 64);
    std::memcpy(sample->name, h.Name(), 28);
    sample->length = length;
    sample->loopStart = loop.start;
    sample->loopLength = loop.length;
    sample->c2Speed = h.C2Speed() & 0xFFFF;
    // A loop of no length is no loop: the card would otherwise stand on one sample point.
    sample->loopMode = loop.length > 0 ? 1 : 0;
    sample->is16Bit = 0;

    lastError = ERR_READ_SAMPLES;
    if (!file.Seek(dataOffset)) return false;
    if (!(sixteenBit ? ReadHighBytes(file, sample->data, length)
                     : file.Read(sample->data, length))) {
        return false;
    }
    if (!signedSamples) ConvertUnsignedSamples(sample->data, length);
    return true;
}

bool LoadInstruments(FileReader& file, Module& module, const std::vector<uint16_t>& pointers,
                     bool signedSamples) {
    S3mSampleHeader h;
    for (size_t i = 0; i < pointers.size(); ++i) {
        // A pointer of 0 would name the song header: such a slot holds no instrument.
        const bool present = pointers[i] != 0;
        if (present && (!file.Seek(pointers[i] * 16u) || !file.Read(h.bytes, sizeof h.bytes)))
            return false;
        lastError = ERR_ALLOC_INSTRUMENTS;
        Instrument* instrument = AllocateInstrument();
        module.instruments[i] = instrument;
        if (instrument == nullptr) return false;
        if (present && !LoadSample(file, *instrument, h, signedSamples)) return false;
    }
    return true;
}

bool LoadPattern(FileReader& file, Module& module, const S3mChannelMap& channels, unsigned p,
                 uint16_t pointer) {
    uint8_t lengthBytes[2] = {0, 0};
    // A pointer of 0 would name the song header: such a pattern is stored empty.
    if (pointer != 0 && (!file.Seek(pointer * 16u) || !file.Read(lengthBytes, 2))) return false;
    const uint16_t length = Le16(lengthBytes);

    lastError = ERR_ALLOC_PATTERNS;
    if (module.rowStride == 0) return false;
    module.patterns[p] = AllocatePattern(module.rowStride);
    if (module.patterns[p] == nullptr) return false;
    module.patternRows[p] = ROWS_PER_PATTERN;
    if (pointer == 0) return true;
    if (length == 0) return false;

    lastError = ERR_READ_PATTERNS;
    if (length > file.Remaining()) return false;
    lastError = ERR_ALLOC_PATTERNS;
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[length]);
    if (packed == nullptr) return false;
    lastError = ERR_READ_PATTERNS;
    if (!file.Read(packed.get(), length)) return false;
    DecodeS3mPattern(module.patterns[p], packed.get(), length, module.rowStride, channels, module);
    return true;
}

// An order entry may name a pattern the file does not store. Each such number gets an empty
// pattern, and so does every number below it, so that the order list keeps its shape (position
// jumps count orders) and the engine only ever meets stored patterns.
bool StoreMissingPatterns(Module& module) {
    const uint8_t* song = module.orders;
    const uint16_t highest = *std::max_element(song, song + module.orderCount);
    lastError = ERR_ALLOC_PATTERNS;
    for (unsigned p = module.lastPattern + 1u; p <= highest; ++p) {
        module.patterns[p] = AllocatePattern(module.rowStride);
        if (module.patterns[p] == nullptr) return false;
        module.patternRows[p] = ROWS_PER_PATTERN;
        module.lastPattern = static_cast<uint16_t>(p);
    }
    return true;
}

}  // namespace

bool LoadS3m(FileReader& file, Module& module) {
    S3mHeader header;
    if (!ReadIdentity(file, header)) return false;
    const uint16_t orderCount = header.OrderCount();
    const uint16_t instrumentCount = header.InstrumentCount();
    const uint16_t patternCount = header.PatternCount();
    // Counts beyond what the Module holds are refused before anything is stored.
    lastError = ERR_READ_HEADER;
    if (orderCount > MAX_ORDERS || instrumentCount > MAX_INSTRUMENTS ||
        patternCount > MAX_PATTERNS) {
        return false;
    }
    lastError = ERR_READ_IDENTITY;
    TakeSongSettings(header, module);
    const S3mChannelMap channels = MapS3mChannels(header.ChannelSettings());
    module.channelCount = channels.enabledCount;
    uint8_t slotPans[S3M_CHANNEL_SLOTS];
    TakeSlotPans(header, slotPans);
    const bool signedSamples = header.SampleFormat() == SIGNED_SAMPLES;

    if (!file.Read(module.orders, orderCount)) return false;
    module.orderCount = CleanUpS3mOrders(module.orders, orderCount);

    if (instrumentCount == 0 || patternCount == 0) return false;
    std::vector<uint16_t> instrumentPointers(instrumentCount);
    std::vector<uint16_t> patternPointers(patternCount);
    if (!ReadParapointers(file, instrumentPointers) || !ReadParapointers(file, patternPointers)) {
        return false;
    }
    if (header.bytes[0x35] == S3M_PAN_TABLE_PRESENT && !ReadPanTable(file, slotPans)) return false;
    TakeChannelPans(channels, slotPans, module);
    // A song of no orders would leave the player nothing to play; refuse it with that message.
    if (module.orderCount == 0) {
        lastError = ERR_NOTHING_TO_PLAY;
        return false;
    }

    if (!LoadInstruments(file, module, instrumentPointers, signedSamples)) return false;

    module.rowStride = module.channelCount;
    maxChannelSeen = 0;
    for (unsigned p = 0; p < patternCount; ++p) {
        if (!LoadPattern(file, module, channels, p, patternPointers[p])) return false;
        lastError = ERR_READ_PATTERNS;
    }
    if (!StoreMissingPatterns(module)) return false;
    module.channelCount = static_cast<uint16_t>(maxChannelSeen + 1);
    return true;
}

}  // namespace zirk
