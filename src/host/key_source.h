// Key sources of the emulated keyboard: the terminal, and the Esc that ends each module after a
// set length of music.
#pragma once

#include <functional>
#include <vector>

#include "host/key_decoder.h"
#include "host/song_watch.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/keyboard.h"

namespace host {

// Keys typed on the terminal (nothing when standard input is not one or is handed to a child).
class TerminalKeySource : public machine::KeySource {
  public:
    void Poll(machine::Keyboard& keyboard) override;
    // Sees each key first; a key it returns true for is the host's and never reaches the PC.
    std::function<bool(const machine::KeyPress&)> intercept;

  private:
    KeyDecoder decoder_;
    std::vector<machine::KeyPress> keys_;
};

// Presses Esc once per module when `length` of music has played: music time runs from the card
// time the chip last left reset (each module's start resets it). Other keys come from `inner`.
class MusicLengthLimit : public machine::KeySource {
  public:
    MusicLengthLimit(machine::KeySource* inner, const machine::Clock& clock,
                     const machine::Gf1& gf1, machine::Nanoseconds length)
        : inner_(inner), clock_(clock), gf1_(gf1), length_(length) {}
    void Poll(machine::Keyboard& keyboard) override;
    // Whether the module now playing was (or the last one was) ended by the limit.
    bool Reached() const { return pressedFor_ == gf1_.RunningSince() && pressed_; }
    machine::Nanoseconds Length() const { return length_; }

  private:
    machine::KeySource* inner_;
    const machine::Clock& clock_;
    const machine::Gf1& gf1_;
    machine::Nanoseconds length_;
    bool pressed_ = false;
    machine::Nanoseconds pressedFor_ = 0;  // RunningSince of the module the Esc was pressed for
};

// Ends each module where its song analysis says: a looping song once its repeated part has
// played `loops` more times after the first pass, with Esc pressed at the halt before the tick
// that would decode the repeated row again, so the program stops on that tick. A song that ends
// by itself is left to end; one the analysis cannot settle gets Esc after `unsettledCap` of music
// (0: never). Other keys come from `inner`.
class SongEndKeys : public machine::KeySource {
  public:
    SongEndKeys(machine::KeySource* inner, SongWatch& watch, uint32_t loops,
                machine::Nanoseconds unsettledCap, const machine::Clock& clock)
        : inner_(inner), watch_(watch), loops_(loops), cap_(unsettledCap), clock_(clock) {}
    void Poll(machine::Keyboard& keyboard) override;
    // The module now playing (or the last one) was ended by the cap.
    bool CapReached() const { return capFor_ == watch_.ModuleNumber() && capFor_ != 0; }
    // The tick at which a module of this song ends here (0: it is not ended here).
    uint64_t EndTick(const zirk::analysis::SongLength& song) const;

  private:
    machine::KeySource* inner_;
    SongWatch& watch_;
    uint32_t loops_;
    machine::Nanoseconds cap_;
    const machine::Clock& clock_;
    int pressedFor_ = 0;  // the module number Esc was pressed for
    int capFor_ = 0;
};

}  // namespace host
