// What both loader fuzzers do with one input: load it from memory, check what a loaded module
// promises the engine, release everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "module/file_reader.h"
#include "module/loader.h"
#include "module/model.h"

namespace zirk::fuzzing {

inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Reads every cell and sample byte, so the sanitizers see any block that is too short.
inline void CheckLoadedModule(const Module& m) {
    Require(m.channelCount >= 1 && m.channelCount <= MAX_CHANNELS);
    Require(m.rowStride >= m.channelCount);
    Require(m.instrumentCount <= MAX_INSTRUMENTS && m.lastPattern < MAX_PATTERNS);
    // A MOD song may have no orders: it then plays order 0, which must name a stored pattern too.
    Require(m.orderCount <= MAX_ORDERS);
    for (unsigned o = 0; o < m.orderCount; ++o) Require(m.orders[o] <= m.lastPattern);
    Require(m.orders[0] <= m.lastPattern);
    Require(m.orders[m.restartOrder] <= m.lastPattern);
    unsigned sum = 0;
    for (unsigned p = 0; p <= m.lastPattern; ++p) {
        Require(m.patterns[p] != nullptr && m.patternRows[p] == ROWS_PER_PATTERN);
        for (int i = 0; i < ROWS_PER_PATTERN * m.rowStride; ++i) {
            const PatternCell& c = m.patterns[p][i];
            Require(c.effect < EFFECT_CODE_COUNT);
            Require(c.volume <= 64 || c.volume == NO_VOLUME);
            Require(c.instrument < m.instrumentCount || c.instrument == NO_INSTRUMENT);
        }
    }
    for (unsigned i = 0; i < m.instrumentCount; ++i) {
        Require(m.instruments[i] != nullptr && m.instruments[i]->sampleCount <= 1);
        if (m.instruments[i]->sampleCount == 0) continue;
        const Sample* s = m.instruments[i]->samples[0];
        Require(s != nullptr && s->data != nullptr && s->length > 0);
        Require(s->loopStart <= s->length && s->loopLength <= s->length - s->loopStart);
        Require(s->volume <= 64);
        for (uint32_t k = 0; k < s->length; ++k) sum += static_cast<uint8_t>(s->data[k]);
    }
    // Keeps the reads above from being optimised away.
    volatile unsigned sink = sum;
    (void)sink;
}

inline int FuzzLoader(ModuleLoader loader, const uint8_t* data, size_t size) {
    Module* module = new Module{};
    FileReader reader(std::span<const uint8_t>(data, size));
    if (loader(reader, *module)) CheckLoadedModule(*module);
    ReleaseModuleParts(*module);
    delete module;
    return 0;
}

}  // namespace zirk::fuzzing
