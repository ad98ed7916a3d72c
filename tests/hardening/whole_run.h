// One whole run of the program on a fresh emulated PC, as the hardening tests and the program
// fuzzer make it: the program's globals at their start values, sound counted and dropped, keys
// scripted in card time, and a check of how the run ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/screen.h"
#include "display/status.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/module_source.h"
#include "driver/zirk_main.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "gus/card.h"
#include "machine/audio_sink.h"
#include "platform/memory.h"
#include "support/test_pc.h"

namespace zirk::hardening {

// Offline output that keeps nothing: a long run holds no growing buffer.
class CountingSink : public machine::AudioSink {
  public:
    void Write(std::span<const int16_t> interleaved, uint32_t) override {
        frames += interleaved.size() / 2;
    }
    uint64_t frames = 0;
};

struct RunOutcome {
    int status = -1;
    std::string console;
    bool screenRestored = false;  // see ScreenRestored
    machine::Nanoseconds cardTime = 0;
    uint64_t frames = 0;
};

// Mode 03h as DOS left it: 25 rows, the ROM font, and (when the status screen was ever built)
// the text memory cleared. `screenActive` stays set once the screen was built.
inline bool ScreenRestored(const testkit::TestPc& pc) {
    const machine::Vga& vga = pc.machine.vga;
    if (vga.rows != 25 || vga.charHeight != 16) return false;
    for (bool user : vga.userGlyph) {
        if (user) return false;
    }
    if (!screenActive) return true;
    const uint8_t* cells = pc.machine.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    for (int i = 0; i < 80 * 25; ++i) {
        if (cells[2 * i] != ' ') return false;
    }
    return true;
}

// The texts a run may end with: the credits line, or one of the numbered error reports.
inline std::optional<std::string> EndingFault(const RunOutcome& run) {
    static const std::string credits =
        "ZIRK v1.01\xE1 (Zirkophone) by the ZIRK developers. Thanks for listening!\n";
    auto endsWith = [&](const std::string& tail) {
        return run.console.size() >= tail.size() &&
               run.console.compare(run.console.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (!run.screenRestored) return "the text screen was not restored";
    if (run.status == EXIT_STATUS_OK) {
        if (endsWith(credits)) return std::nullopt;
        return "status 0 without the credits line";
    }
    if (run.status != EXIT_STATUS_ERROR) return "status " + std::to_string(run.status);
    // Every code but ERR_OK has a report; an unknown code reads as ERR_UNKNOWN.
    for (int code = ERR_DETECT_TYPE; code < ERROR_CODE_COUNT; ++code) {
        if (endsWith(std::string("\n\nERROR") + ErrorMessage(code) + ".\n\n\a"))
            return std::nullopt;
    }
    return "status 255 without an error report";
}

// Runs the program on `argument` on a fresh PC: `script` adds keys (card time) before the run;
// Esc at `escAt` ends a module that would play on.
template <typename Script>
RunOutcome RunOnce(const std::string& argument, machine::Nanoseconds escAt, Script&& script) {
    ResetProgram();
    RunOutcome outcome;
    {
        CountingSink sink;  // outlives the machine that writes to it
        testkit::TestPc pc;
        pc.machine.SetAudioSink(&sink);
        script(pc);
        pc.keys.At(escAt, {27});
        outcome.status = pc.Run(ZirkMain, {argument});
        outcome.console = pc.host.console;
        outcome.screenRestored = ScreenRestored(pc);
        outcome.cardTime = pc.machine.clock.now;
        outcome.frames = sink.frames;
    }
    ResetProgram();
    return outcome;
}

inline RunOutcome RunOnce(const std::string& argument, machine::Nanoseconds escAt) {
    return RunOnce(argument, escAt, [](testkit::TestPc&) {});
}

}  // namespace zirk::hardening
