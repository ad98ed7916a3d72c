// Writes the demo song, composed here, as DEMO.MOD (4 channels) and DEMO.S3M (10 channels) into
// the directory given as the only argument. Every sample is synthesized; the arrangement is one
// score rendered into each format's own channels and effects.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/module_builder.h"

namespace {

using namespace zirk::testkit;

constexpr double PI = 3.14159265358979323846;
constexpr double DRUM_RATE = 16726.0;  // drums play at MOD C-3 / S3M C-5

// ---- instruments ----

enum Instrument { KICK = 1, SNARE, HAT, BASS, PAD, LEAD };

uint32_t noiseState = 0x1234567;
double Noise() {
    noiseState = noiseState * 1664525u + 1013904223u;
    return static_cast<double>(noiseState >> 8) / static_cast<double>(1u << 23) - 1.0;
}

int8_t Clip(double v) {
    const long s = std::lround(v * 127.0);
    return static_cast<int8_t>(s > 127 ? 127 : s < -127 ? -127 : s);
}

SampleSpec OneShot(const char* name, int volume, std::vector<double> wave) {
    SampleSpec s;
    s.name = name;
    s.volume = volume;
    if (wave.size() % 2 != 0) wave.push_back(0.0);
    for (double v : wave) s.data.push_back(Clip(v));
    return s;
}

SampleSpec Kick() {
    std::vector<double> w(4200);
    double phase = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = i / DRUM_RATE;
        phase += 2 * PI * (48 + 170 * std::exp(-t / 0.035)) / DRUM_RATE;
        w[i] = std::sin(phase) * std::exp(-t / 0.14) * 0.98;
    }
    return OneShot("kick", 64, w);
}

SampleSpec Snare() {
    std::vector<double> w(3400);
    double lp = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = i / DRUM_RATE;
        lp += (Noise() - lp) * 0.6;
        w[i] = lp * std::exp(-t / 0.06) * 0.75 +
               std::sin(2 * PI * 190 * t) * std::exp(-t / 0.03) * 0.5;
    }
    return OneShot("snare", 56, w);
}

SampleSpec Hat() {
    std::vector<double> w(900);
    double last = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = i / DRUM_RATE;
        const double n = Noise();
        w[i] = (n - last) * 0.5 * std::exp(-t / 0.012);
        last = n;
    }
    return OneShot("hat", 40, w);
}

// A looped single cycle from harmonic amplitudes; `cycle` samples long.
SampleSpec Cycle(const char* name, int volume, int cycle, std::vector<double> harmonics) {
    std::vector<double> w(static_cast<size_t>(cycle), 0.0);
    double peak = 0;
    for (int i = 0; i < cycle; ++i) {
        for (size_t h = 0; h < harmonics.size(); ++h) {
            w[i] += harmonics[h] * std::sin(2 * PI * (h + 1) * i / cycle);
        }
        peak = std::max(peak, std::fabs(w[i]));
    }
    for (double& v : w) v = v / peak * 0.9;
    return Looped(OneShot(name, volume, w), 0, static_cast<uint32_t>(cycle));
}

// A saw with its upper partials rolled off: round and heavy in the low octaves.
SampleSpec Bass() {
    return Cycle("bass", 60, 64, {1.0, 0.5, 0.30, 0.2, 0.12, 0.08, 0.05, 0.03});
}
// Odd partials only: a soft square for the chords.
SampleSpec Pad() {
    return Cycle("pad", 34, 32, {1.0, 0.0, 0.33, 0.0, 0.16, 0.0, 0.07});
}
// A narrow pulse: bright enough to sing over the rest.
SampleSpec Lead() {
    return Cycle("lead", 46, 32, {1.0, 0.80, 0.55, 0.35, 0.25, 0.14, 0.10, 0.05, 0.03});
}

std::vector<SampleSpec> Instruments() {
    return {Kick(), Snare(), Hat(), Bass(), Pad(), Lead()};
}

// ---- the score, in MOD octaves (C-2 = middle C on the 32-sample cycles) ----

enum class Fx {
    NONE,
    ARPEGGIO,
    SLIDE_UP,
    SLIDE_DOWN,
    PORTA,
    VIBRATO,
    VOLUME,
    VOLUME_SLIDE,
    BREAK,
    SPEED,
    TEMPO
};

struct Event {
    int note = NO_NOTE;  // octave * 12 + semitone
    int instrument = 0;
    Fx fx = Fx::NONE;
    int param = 0;
    int volume = -1;  // set on the note's row (MOD: effect C when the row has no other effect)
};

// In MOD channel order: the Amiga pans put drums and chords left, bass and lead right.
enum Track { DRUMS, BASS_TRACK, MELODY, CHORDS, TRACK_COUNT };

struct Section {
    std::array<std::array<Event, 64>, TRACK_COUNT> tracks{};
    std::array<int, 4> chordAt{};  // chord of each bar, index into chords
    bool sparkle = false;          // the S3M's extra arpeggio voice plays
};

struct Chord {
    int root;   // in octave 1
    int third;  // semitones above the root
};
constexpr std::array<Chord, 4> chords = {{{9, 3}, {5, 4}, {12, 4}, {7, 4}}};  // Am F C G

int N(const char* name) {
    return ParseNote(name);
}

// A bar of melody: 16 tokens, a note name, "..." holds, "~X-n" slides into the note.
void Melody(Section& s, int bar, const char* line, int vibrato = 0x34) {
    int row = bar * 16;
    int held = 0;
    for (const char* p = line; *p && row < bar * 16 + 16;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const bool slide = *p == '~';
        if (slide) ++p;
        const std::string token(p, 3);
        p += 3;
        Event& e = s.tracks[MELODY][row];
        if (token == "...") {
            // Long notes start to sing after a beat.
            if (++held >= 2) e = {NO_NOTE, 0, Fx::VIBRATO, vibrato};
        } else {
            held = 0;
            e = slide ? Event{N(token.c_str()), 0, Fx::PORTA, 0x20}
                      : Event{N(token.c_str()), LEAD, Fx::NONE, 0};
        }
        ++row;
    }
}

void Drums(Section& s, int bar, const char* line) {
    for (int i = 0; i < 16 && line[i]; ++i) {
        Event& e = s.tracks[DRUMS][bar * 16 + i];
        switch (line[i]) {
            case 'K': e = {N("C-3"), KICK}; break;
            case 'S': e = {N("C-3"), SNARE}; break;
            case 's': e = {N("C-3"), SNARE, Fx::VOLUME, 0, 24}; break;  // ghost note
            case 'H': e = {N("C-3"), HAT}; break;
            case 'h': e = {N("C-3"), HAT, Fx::VOLUME, 0, 20}; break;
            default: break;
        }
    }
}

// Root, root, octave, fifth: a walking eighth-note line over the bar's chord.
void BassBar(Section& s, int bar, bool busy) {
    const int root = chords[s.chordAt[bar]].root + 12;
    const int steps[8] = {0, -1, 0, 12, -1, 7, 0, busy ? 12 : -1};
    for (int i = 0; i < 8; ++i) {
        if (steps[i] < 0) continue;
        s.tracks[BASS_TRACK][bar * 16 + i * 2] = {root + steps[i], BASS};
    }
}

// The chord sounds as an arpeggio: struck at the bar, held through it.
void ChordBar(Section& s, int bar, int volume = -1) {
    const Chord& c = chords[s.chordAt[bar]];
    const int param = (c.third << 4) | 7;
    for (int i = 0; i < 16; ++i) {
        Event& e = s.tracks[CHORDS][bar * 16 + i];
        e = {NO_NOTE, 0, Fx::ARPEGGIO, param};
        if (i == 0) e = {c.root + 12, PAD, Fx::ARPEGGIO, param, volume};
    }
}

std::vector<Section> Score() {
    std::vector<Section> song(5);
    for (Section& s : song) s.chordAt = {0, 1, 2, 3};

    // 0: intro. Bass and kick, then the hats, then the chords creep in.
    Section& intro = song[0];
    for (int bar = 0; bar < 4; ++bar) {
        Drums(intro, bar, bar < 2 ? "K.......K......." : "K.h.h.h.K.h.hhH.");
        BassBar(intro, bar, false);
    }
    ChordBar(intro, 2, 20);
    ChordBar(intro, 3, 28);
    intro.tracks[BASS_TRACK][0].fx = Fx::SPEED;
    intro.tracks[BASS_TRACK][0].param = 6;
    intro.tracks[CHORDS][0] = {NO_NOTE, 0, Fx::TEMPO, 125};
    intro.tracks[MELODY][56] = {N("E-2"), LEAD, Fx::NONE, 0, 30};
    intro.tracks[MELODY][60] = {N("A-2"), 0, Fx::PORTA, 0x18};

    // 1: the groove, with a bass drop into the melody.
    Section& groove = song[1];
    for (int bar = 0; bar < 4; ++bar) {
        Drums(groove, bar, bar == 3 ? "K.H.S.HsK.K.SSSS" : "K.H.S.HsK.KHS.H.");
        BassBar(groove, bar, true);
        ChordBar(groove, bar);
    }
    groove.tracks[BASS_TRACK][62] = {NO_NOTE, 0, Fx::SLIDE_DOWN, 0x08};
    groove.tracks[BASS_TRACK][63] = {NO_NOTE, 0, Fx::SLIDE_DOWN, 0x08};

    // 2 and 3: the tune, in two halves.
    for (int part = 2; part <= 3; ++part) {
        Section& s = song[part];
        s.sparkle = true;
        for (int bar = 0; bar < 4; ++bar) {
            Drums(s, bar, bar == 3 && part == 3 ? "K.H.S.HsK.S.SsSS" : "K.H.S.HsK.KHS.Hh");
            BassBar(s, bar, true);
            ChordBar(s, bar, 26);
        }
    }
    Melody(song[2], 0, "E-3 ... ... ... D-3 ... C-3 ... D-3 ... E-3 ... ... ... A-2 ...");
    Melody(song[2], 1, "C-3 ... ... ... A-2 ... ... ... C-3 ... D-3 ... C-3 ... A-2 ...");
    Melody(song[2], 2, "G-2 ... ... ... C-3 ... ... ... E-3 ... G-3 ... E-3 ... D-3 ...");
    Melody(song[2], 3, "D-3 ... ... ... ... ... B-2 ... D-3 ... ... ... G-2 ... ... ...");
    Melody(song[3], 0, "A-3 ... ... ... G-3 ... E-3 ... G-3 ... A-3 ... ... ... E-3 ...");
    Melody(song[3], 1, "F-3 ... ... ... E-3 ... C-3 ... A-2 ... C-3 ... F-3 ... E-3 ...");
    Melody(song[3], 2, "E-3 ... ... ... D-3 ... C-3 ... D-3 ... E-3 ... G-3 ... ... ...");
    Melody(song[3], 3, "~A-3 ... ... ... G-3 ... ... ... B-2 ... D-3 ... G-3 ... ... ...");

    // 4: outro. Two bars that slow down and fade, then a break ends the song.
    Section& outro = song[4];
    Drums(outro, 0, "K.h.....K.h.....");
    Drums(outro, 1, "K...............");
    BassBar(outro, 0, false);
    outro.tracks[BASS_TRACK][16] = {chords[0].root + 12, BASS};
    ChordBar(outro, 0, 24);
    ChordBar(outro, 1, 20);
    Melody(outro, 0, "C-3 ... ... ... B-2 ... ... ... A-2 ... ... ... ... ... ... ...", 0x44);
    Melody(outro, 1, "A-2 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...", 0x46);
    outro.tracks[DRUMS][16].fx = Fx::SPEED;
    outro.tracks[DRUMS][16].param = 8;
    for (int row = 20; row < 31; ++row) {
        outro.tracks[BASS_TRACK][row] = {NO_NOTE, 0, Fx::VOLUME_SLIDE, 0x02};
        outro.tracks[MELODY][row] = {NO_NOTE, 0, Fx::VOLUME_SLIDE, 0x03};
    }
    outro.tracks[DRUMS][31] = {NO_NOTE, 0, Fx::BREAK, 0};
    return song;
}

constexpr std::array<int, 6> songOrder = {0, 1, 2, 3, 2, 4};

// ---- rendering into each format ----

Cell ModCell(const Event& e) {
    static constexpr std::array<char, 11> letters = {0,   '0', '1', '2', '3', '4',
                                                     'C', 'A', 'D', 'F', 'F'};
    Cell c;
    c.note = e.note;
    c.instrument = e.instrument;
    c.effect = letters[static_cast<size_t>(e.fx)];
    c.param = e.param;
    if (e.fx == Fx::VOLUME || (e.volume >= 0 && e.fx == Fx::NONE)) {
        c.effect = 'C';
        c.param = e.volume;
    }
    // The arpeggio of a struck chord waits a row when the row sets its volume.
    if (e.volume >= 0 && e.fx == Fx::ARPEGGIO) {
        c.effect = 'C';
        c.param = e.volume;
    }
    return c;
}

Cell S3mCell(Event e, int transpose) {
    static constexpr std::array<char, 11> letters = {0, 'J', 'F', 'E', 'G', 'H',
                                                     0, 'D', 'C', 'A', 'T'};
    Cell c;
    c.note = e.note == NO_NOTE ? NO_NOTE : e.note + 24 + transpose;
    c.instrument = e.instrument;
    c.effect = letters[static_cast<size_t>(e.fx)];
    c.param = e.param;
    c.volume = e.volume;
    return c;
}

ModSpec BuildModSong(const std::vector<Section>& score) {
    ModSpec spec;
    spec.title = "ZIRK demo: Zirkophone";
    spec.channels = 4;
    spec.samples = Instruments();
    spec.orders.assign(songOrder.begin(), songOrder.end());
    for (const Section& s : score) {
        Pattern p(64, 4);
        for (int row = 0; row < 64; ++row) {
            for (int t = 0; t < TRACK_COUNT; ++t) p.At(row, t) = ModCell(s.tracks[t][row]);
        }
        spec.patterns.push_back(p);
    }
    return spec;
}

enum S3mChannel {
    S_KICK,
    S_SNARE,
    S_HAT,
    S_BASS,
    S_ROOT,
    S_THIRD,
    S_FIFTH,
    S_LEAD,
    S_ECHO,
    S_SPARKLE,
    S_CHANNELS
};

S3mSpec BuildS3mSong(const std::vector<Section>& score) {
    S3mSpec spec;
    spec.title = "ZIRK demo: Zirkophone";
    spec.channels = S_CHANNELS;
    spec.instruments = Instruments();
    spec.orders.assign(songOrder.begin(), songOrder.end());
    // Drums and bass in the middle, the chord spread across, lead and echo apart.
    std::array<uint8_t, 32> pans{};
    const uint8_t placed[S_CHANNELS] = {7, 5, 10, 7, 3, 8, 12, 6, 11, 2};
    for (int c = 0; c < S_CHANNELS; ++c) pans[c] = static_cast<uint8_t>(0x20 | placed[c]);
    spec.panTable = pans;

    for (const Section& s : score) {
        Pattern p(64, S_CHANNELS);
        for (int row = 0; row < 64; ++row) {
            const Event& drum = s.tracks[DRUMS][row];
            const int drumChannel = drum.instrument == KICK    ? S_KICK
                                    : drum.instrument == SNARE ? S_SNARE
                                                               : S_HAT;
            if (drum.instrument != 0 || drum.fx != Fx::NONE) {
                p.At(row, drum.instrument == 0 ? S_KICK : drumChannel) = S3mCell(drum, 0);
            }
            p.At(row, S_BASS) = S3mCell(s.tracks[BASS_TRACK][row], 0);
            p.At(row, S_LEAD) = S3mCell(s.tracks[MELODY][row], 0);

            // The chord as three held voices; its arpeggio moves to the sparkle voice.
            const Event& chord = s.tracks[CHORDS][row];
            if (chord.fx == Fx::TEMPO) p.At(row, S_ROOT) = S3mCell(chord, 0);
            if (chord.note != NO_NOTE) {
                const Chord& c = chords[s.chordAt[row / 16]];
                const int volume = chord.volume >= 0 ? chord.volume * 3 / 4 : 24;
                const int offsets[3] = {0, c.third, 7};
                for (int v = 0; v < 3; ++v) {
                    Event tone{chord.note, PAD, Fx::NONE, 0, volume};
                    p.At(row, S_ROOT + v) = S3mCell(tone, offsets[v]);
                }
                if (s.sparkle) {
                    Event sparkle{chord.note, PAD, Fx::ARPEGGIO, chord.param, 14};
                    p.At(row, S_SPARKLE) = S3mCell(sparkle, 12);
                }
            } else if (s.sparkle && chord.fx == Fx::ARPEGGIO) {
                p.At(row, S_SPARKLE) = S3mCell(chord, 0);
            }
        }
        // A quiet echo of the lead, three rows behind, on the other side.
        for (int row = 3; row < 64; ++row) {
            Event e = s.tracks[MELODY][row - 3];
            if (e.note == NO_NOTE) continue;
            e.instrument = LEAD;
            e.fx = Fx::NONE;
            e.volume = 16;
            p.At(row, S_ECHO) = S3mCell(e, 0);
        }
        // The snare roll at the end of the tune retriggers in the S3M.
        spec.patterns.push_back(p);
    }
    spec.patterns[3].At(60, S_SNARE).effect = 'Q';
    spec.patterns[3].At(60, S_SNARE).param = 0x03;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::vector<Section> score = Score();
    const bool ok = WriteFile(dir / "DEMO.MOD", BuildMod(BuildModSong(score))) &&
                    WriteFile(dir / "DEMO.S3M", BuildS3m(BuildS3mSong(score)));
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the demo into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
