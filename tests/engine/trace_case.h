// Table-driven effect traces: a column of cells on channel 0 (instrument 0 is a 2048-byte sample
// at volume 64 and 8363 Hz), one channel field read after every tick, the values expected.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "engine_fixture.h"

namespace zirk::enginetest {

enum class Field {
    PERIOD,
    OUTPUT_PERIOD,
    FREQUENCY,
    VOLUME,
    PAN,
    RETRIGGER,  // as the voice update received it
    SAMPLE_OFFSET,
    EFFECT,
    GLOBAL_VOLUME,
    SPEED,
    TEMPO,
};

struct TraceCase {
    const char* name;
    std::vector<PatternCell> column;
    Field field;
    std::vector<int64_t> expected;
    uint16_t speed = 6;
    std::function<void(Module&)> setUp = nullptr;
};

inline void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

class EffectTrace : public EngineTest, public ::testing::WithParamInterface<TraceCase> {
  protected:
    int64_t Read(Field field);
    void RunCase();
};

inline std::string CaseName(const ::testing::TestParamInfo<TraceCase>& info) {
    return info.param.name;
}

}  // namespace zirk::enginetest
