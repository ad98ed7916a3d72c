/*
 * Plays one table case and compares a single value tick by tick. RunCase builds the song from the
 * case's column and starts it, then Trace calls Read for as many ticks as the case has expected
 * values.
 */
#include "trace_case.h"

namespace zirk::enginetest {

int64_t EffectTrace::Read(Field field) {
    const Channel& ch = Ch(0);
    switch (field) {
        case Field::PERIOD: return ch.period;
        case Field::OUTPUT_PERIOD: return ch.outputPeriod;
        case Field::FREQUENCY: return ch.frequency;
        case Field::VOLUME: return ch.volume;
        case Field::PAN: return ch.pan;
        case Field::RETRIGGER: return LastUpdateStarted(0);
        case Field::SAMPLE_OFFSET: return ch.sampleOffset;
        case Field::EFFECT: return ch.effect;
        case Field::GLOBAL_VOLUME: return player.globalVolume;
        case Field::SPEED: return player.speed;
        case Field::TEMPO: return player.tempo;
    }
    // Reached only by a value outside the enum.
    return -1;
}

void EffectTrace::RunCase() {
    const TraceCase& c = GetParam();
    ModuleFixture song(1);
    song.AddSample();
    song.Column(0, c.column);
    song.module().initialSpeed = c.speed;
    // Runs after the speed is set, so a case can override it, and before Start, so playback begins
    // with its changes.
    if (c.setUp) c.setUp(song.module());
    Start(song);
    const Field field = c.field;
    EXPECT_EQ(Trace(static_cast<int>(c.expected.size()), [this, field] { return Read(field); }),
              c.expected);
    StopPlaying();
}

}  // namespace zirk::enginetest
