/*
 * Turns a MOD file, read through a FileReader cursor, into the engine's Module. The signature is
 * looked up first, because it settles the channel count and the number of sample slots, and with
 * them the header layout and the pattern size. Header, patterns and sample data are then read in
 * file order, each step starting where the previous one left the cursor. lastError is set ahead of
 * the steps that can fail, so a bare return of false already names the failure. Patterns,
 * instruments and samples are attached to the Module as they are allocated, which lets the caller
 * release a half-loaded one.
 */
#include "module/mod_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "driver/errors.h"
#include "module/file_reader.h"
#include "module/loader.h"
#include "module/module_memory.h"
#include "module/sample_loop.h"

namespace zirk {

ModSignature LookUpModSignature(std::span<const uint8_t, 4> bytes) {
    // The four bytes carry no terminating NUL, so the view takes its length from the span.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const ModSignature& signature : modSignatures) {
        if (signature.text == text) return signature;
    }
    return MOD_NO_SIGNATURE;
}

namespace {

// The header as read: title, sample headers, song length, restart byte and order table sit at
// the same places relative to the end of the sample headers in both layouts.
struct ModHeader {
    // Sized for the 31-slot layout; with fewer slots the tail is not read from the file.
    uint8_t bytes[MOD_HEADER_SIZE_31];
    uint16_t slots;
    // With the format's 30-byte sample headers, the song data starts at byte 470 for 15 slots and
    // at byte 950 for 31.
    const uint8_t* SongData() const { return bytes + 20 + slots * MOD_SAMPLE_HEADER_SIZE; }
    uint8_t SongLength() const { return SongData()[0]; }
    uint8_t RestartByte() const { return SongData()[1]; }
    const uint8_t* Orders() const { return SongData() + 2; }
    // The span points into bytes, so it must not outlive this header.
    std::span<const ModSampleHeader> SampleHeaders() const {
        return {reinterpret_cast<const ModSampleHeader*>(bytes + 20), slots};
    }
};
static_assert(sizeof(ModSampleHeader) == MOD_SAMPLE_HEADER_SIZE);

bool ReadHeader(FileReader& file, ModHeader& header) {
    lastError = ERR_READ_HEADER;
    if (header.slots == 31) return file.Read(header.bytes, MOD_HEADER_SIZE_31);
    // The short layout has no signature after its order table, so reading stops there; going
    // further would swallow the start of the first pattern.
    const uint32_t sampleHeadersEnd = 20 + 15 * MOD_SAMPLE_HEADER_SIZE;
    return file.Read(header.bytes, sampleHeadersEnd) &&
           file.Read(header.bytes + sampleHeadersEnd, 2 + MOD_ORDER_TABLE_SIZE);
}

bool LoadPatterns(FileReader& file, Module& module, const ModHeader& header) {
    const uint32_t rawSize = ROWS_PER_PATTERN * module.channelCount * MOD_CELL_SIZE;
    // lastPattern is an index, not a count: at 0 one pattern is still loaded.
    for (unsigned p = 0; p <= module.lastPattern; ++p) {
        lastError = ERR_ALLOC_PATTERNS;
        module.patterns[p] = AllocatePattern(module.rowStride);
        std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[rawSize]);
        if (module.patterns[p] == nullptr || raw == nullptr) return false;
        lastError = ERR_READ_PATTERNS;
        if (!file.Read(raw.get(), rawSize)) return false;
        ConvertModPattern(module.patterns[p], raw.get(), module.channelCount,
                          header.SampleHeaders());
        module.patternRows[p] = ROWS_PER_PATTERN;
    }
    return true;
}

bool LoadSample(FileReader& file, Instrument& instrument, const ModSampleHeader& header) {
    const uint32_t length = header.LengthWords() * 2u;
    // An empty slot succeeds without a Sample and without moving the cursor.
    if (length == 0) return true;
    const SampleLoop loop =
        RepairModLoop(length, header.LoopStartWords() * 2u, header.LoopLengthWords() * 2u);

    instrument.sampleCount = 1;
    lastError = ERR_ALLOC_SAMPLES;
    Sample* sample = AllocateSample();
    instrument.samples[0] = sample;
    if (sample == nullptr) return false;
    sample->data = AllocateSampleData(length);
    if (sample->data == nullptr) return false;

    lastError = ERR_READ_SAMPLES;
    // Read is all or nothing, so a file cut off inside a sample fails the whole load.
    if (!file.Read(sample->data, length)) return false;

    std::memcpy(sample->name, header.bytes, 22);
    sample->length = length;
    sample->loopStart = loop.start;
    sample->loopLength = loop.length;
    // A header volume of 80, for example, becomes 64.
    sample->volume = std::min<uint8_t>(header.Volume(), 64);
    sample->c2Speed = C2SpeedFromFinetune(header.Finetune());
    sample->loopMode = loop.length > 0 ? 1 : 0;
    sample->is16Bit = 0;
    return true;
}

bool LoadSamples(FileReader& file, Module& module, const ModHeader& header) {
    const std::span<const ModSampleHeader> headers = header.SampleHeaders();
    // Empty slots get an instrument too, which keeps instrument numbers in step with header slots.
    // Sample data has no offsets in the file, so slots must be loaded in order.
    for (unsigned i = 0; i < module.instrumentCount; ++i) {
        lastError = ERR_ALLOC_INSTRUMENTS;
        Instrument* instrument = AllocateInstrument();
        module.instruments[i] = instrument;
        if (instrument == nullptr) return false;
        std::memcpy(instrument->name, headers[i].bytes, 22);
        if (!LoadSample(file, *instrument, headers[i])) return false;
    }
    return true;
}

}  // namespace

bool LoadMod(FileReader& file, Module& module) {
    uint8_t signatureBytes[4];
    lastError = ERR_SEEK;
    // Seeking past the end succeeds, so a file too short for a signature fails at the read below.
    if (!file.Seek(MOD_SIGNATURE_OFFSET)) return false;
    lastError = ERR_READ_IDENTITY;
    if (!file.Read(signatureBytes, 4)) return false;
    lastError = ERR_SEEK;
    if (!file.Seek(0)) return false;

    const ModSignature signature = LookUpModSignature(signatureBytes);
    module.channelCount = signature.channels;
    module.instrumentCount = signature.sampleSlots;

    auto header = std::make_unique<ModHeader>();
    header->slots = signature.sampleSlots;
    if (!ReadHeader(file, *header)) return false;

    std::memcpy(module.title, header->bytes, 20);
    // A song length of 0 is kept: the player starts on order 0 and the song ends after it.
    module.orderCount = header->SongLength();
    const uint8_t* orders = header->Orders();
    // Every entry of the table counts, also those past the song length: the patterns are stored
    // up to the highest number named anywhere.
    module.lastPattern = *std::max_element(orders, orders + MOD_ORDER_TABLE_SIZE);
    module.restartOrder = header->RestartByte() <= module.lastPattern ? header->RestartByte() : 0;
    std::memcpy(module.orders, orders, MOD_ORDER_TABLE_SIZE);
    module.initialSpeed = 6;
    module.initialTempo = 125;
    // Rows are packed without spare cells; LoadPatterns needs this set before it allocates.
    module.rowStride = module.channelCount;
    module.fastVolumeSlides = 0;
    module.amigaLimits = 1;
    module.zeroVolumeOptimize = 0;

    if (!LoadPatterns(file, module, *header)) return false;
    if (!LoadSamples(file, module, *header)) return false;

    for (unsigned c = 0; c < module.channelCount; ++c) {
        // Channels 0, 3, 4 and 7 get 48 and channels 1, 2, 5 and 6 get 192, the Amiga's fixed
        // pairing of outer and inner voices.
        module.channelPan[c] = (c % 4 == 0 || c % 4 == 3) ? 48 : 192;
    }
    module.globalVolume = 64;
    lastError = ERR_OK;
    return true;
}

}  // namespace zirk
