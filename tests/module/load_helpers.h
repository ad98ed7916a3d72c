// Running a loader on bytes built in the test, and the model's invariants every loaded module
// must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "driver/errors.h"
#include "module/file_reader.h"
#include "module/loader.h"
#include "module/model.h"

namespace zirk::testkit {

struct ModuleDeleter {
    void operator()(Module* module) const {
        ReleaseModuleParts(*module);
        delete module;
    }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

struct LoadResult {
    ModulePtr module;  // null when the loader failed
    ErrorCode error;
};

// Runs the loader on the bytes as the front end would: a zero-filled Module, the reader at 0.
inline LoadResult LoadBytes(ModuleLoader loader, std::span<const uint8_t> bytes) {
    ModulePtr module(new Module{});
    FileReader reader(bytes);
    lastError = ERR_UNKNOWN;
    const bool ok = loader(reader, *module);
    const ErrorCode error = lastError;
    if (!ok) module.reset();
    return {std::move(module), error};
}

inline const PatternCell& CellAt(const Module& module, int pattern, int row, int channel) {
    return module.patterns[pattern][row * module.rowStride + channel];
}

inline void ExpectCell(const PatternCell& c, PatternCell e) {
    EXPECT_EQ(c.period, e.period);
    EXPECT_EQ(c.instrument, e.instrument);
    EXPECT_EQ(c.volume, e.volume);
    EXPECT_EQ(c.effect, e.effect);
    EXPECT_EQ(c.param, e.param);
}

// Checks what the engine, the card upload and the display rely on.
inline void ExpectModelInvariants(const Module& m, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_GE(m.channelCount, 1);
    EXPECT_LE(m.channelCount, MAX_CHANNELS);
    EXPECT_GE(m.rowStride, m.channelCount);
    EXPECT_LE(m.instrumentCount, MAX_INSTRUMENTS);
    EXPECT_LE(m.orderCount, MAX_ORDERS);
    EXPECT_LT(m.lastPattern, MAX_PATTERNS);
    for (unsigned p = 0; p <= m.lastPattern && p < MAX_PATTERNS; ++p) {
        ASSERT_NE(m.patterns[p], nullptr) << "pattern " << p;
        EXPECT_EQ(m.patternRows[p], ROWS_PER_PATTERN) << "pattern " << p;
    }
    for (unsigned o = 0; o < m.orderCount; ++o) {
        ASSERT_LE(m.orders[o], m.lastPattern) << "order " << o;
    }
    // The first order and the restart order are reached even when the song is short.
    EXPECT_LE(m.orders[0], m.lastPattern);
    EXPECT_LE(m.orders[m.restartOrder], m.lastPattern);
    for (unsigned i = 0; i < m.instrumentCount; ++i) {
        ASSERT_NE(m.instruments[i], nullptr) << "instrument " << i;
        const Instrument& instrument = *m.instruments[i];
        ASSERT_LE(instrument.sampleCount, 1);
        if (instrument.sampleCount == 0) continue;
        const Sample* s = instrument.samples[0];
        ASSERT_NE(s, nullptr);
        EXPECT_GT(s->length, 0u) << "instrument " << i;
        EXPECT_NE(s->data, nullptr);
        EXPECT_LE(s->loopStart, s->length) << "instrument " << i;
        EXPECT_LE(s->loopLength, s->length - s->loopStart) << "instrument " << i;
        EXPECT_EQ(s->loopMode, s->loopLength > 0 ? 1 : 0) << "instrument " << i;
        EXPECT_LE(s->volume, 64);
        EXPECT_EQ(s->is16Bit, 0);
    }
    for (unsigned p = 0; p <= m.lastPattern && p < MAX_PATTERNS; ++p) {
        if (m.patterns[p] == nullptr) continue;
        for (int i = 0; i < ROWS_PER_PATTERN * m.rowStride; ++i) {
            const PatternCell& c = m.patterns[p][i];
            ASSERT_LT(c.effect, EFFECT_CODE_COUNT) << "pattern " << p << " cell " << i;
            ASSERT_TRUE(c.volume <= 64 || c.volume == NO_VOLUME)
                << "pattern " << p << " cell " << i;
            ASSERT_TRUE(c.instrument < m.instrumentCount || c.instrument == NO_INSTRUMENT)
                << "pattern " << p << " cell " << i;
        }
    }
}

}  // namespace zirk::testkit
