// The emulated PC in a web page. The page calls these functions: a run of the program on a
// module (played through the page's audio, or rendered into a WAV file), the keys it receives,
// and the screen it draws. A run returns to the page at each halt now and then (the program's
// one thread is the page's main thread, unwound and resumed by Asyncify), so the page stays live
// while the program thinks it runs alone.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver_state.h"
#include "driver/zirk_main.h"
#include "host/key_source.h"
#include "machine/machine.h"
#include "platform/binding.h"
#include "web/page_host.h"
#include "web/page_screen.h"
#include "web/page_sinks.h"

namespace web {
namespace {

// The name the program sees as its own.
constexpr const char* PROGRAM_NAME = "ZIRK";
// How far the music runs ahead of the page's loudspeaker: the page's timers are coarser than a
// sound device's callback.
constexpr double LATENCY_MS = 120;
// A render that is given no length stops after this much music of a song that never ends.
constexpr machine::Nanoseconds RENDER_LIMIT = 10 * 60 * machine::NS_PER_SECOND;

// The run in progress, for the page's screen; none between runs.
PageScreen* activeScreen = nullptr;

// The card's installer puts the card into the environment, as the POSIX host's start-up does.
std::vector<std::string> Environment(const machine::CardSettings& card) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "ULTRASND=%X,1,1,%u,7", card.basePort, card.irq);
    return {entry};
}

// One DOS run of the program with `argument` on a machine whose output goes to `sink`; each
// module ends after `limit` of music unless it is 0.
int Run(const char* argument, machine::AudioSink& sink, machine::Nanoseconds limit) {
    // The program's state is one set of globals: a second run while one is suspended would take
    // them over. The page waits for each run to end; one that does not is a fault of the page.
    if (activeScreen != nullptr) {
        std::fputs("ZIRK: a run was started while another one was in progress\n", stderr);
        std::abort();
    }
    const machine::MachineSettings settings{};
    machine::Machine machine(settings);
    machine.SetAudioSink(&sink);
    PageKeySource::Reset();
    PageKeySource keys;
    host::MusicLengthLimit lengthLimit(&keys, machine.clock, machine.gf1, limit);
    machine.SetKeySource(limit > 0 ? static_cast<machine::KeySource*>(&lengthLimit) : &keys);

    PageScreen screen(machine);
    PageHost hostServices(screen);
    activeScreen = &screen;
    platform::Bind(&machine, &hostServices, Environment(settings.card));

    std::string programName = PROGRAM_NAME;
    std::string programArgument = argument;
    char* argv[] = {programName.data(), programArgument.data(), nullptr};
    const int status = platform::RunProgram(zirk::ZirkMain, 2, argv);
    machine.Flush();
    const std::string soundFailure = sink.Finish();
    platform::Bind(nullptr, nullptr, {});
    activeScreen = nullptr;
    if (!soundFailure.empty()) {
        const std::string line = "ZIRK: " + soundFailure + "\n";
        hostServices.ConsoleWrite(line.data(), line.size());
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace
}  // namespace web

extern "C" {

// Plays `argument` (a module, a pattern or @LIST in the page's file system) in real time.
EMSCRIPTEN_KEEPALIVE int zirk_play(const char* argument) {
    web::PageAudioSink sink(web::LATENCY_MS);
    return web::Run(argument, sink, 0);
}

// Renders `argument` into a WAV file at `wavPath` as fast as the page can; `seconds` of music of
// each module when above 0. Returns the program's status, or 1 when the file is incomplete.
EMSCRIPTEN_KEEPALIVE int zirk_render(const char* argument, double seconds, const char* wavPath) {
    web::PageRenderSink sink(wavPath);
    const machine::Nanoseconds limit =
        seconds > 0 ? static_cast<machine::Nanoseconds>(seconds * machine::NS_PER_SECOND)
                    : web::RENDER_LIMIT;
    return web::Run(argument, sink, limit);
}

// A key pressed in the page: its DOS code (0 for an extended key, whose scan code follows as a
// second call), and whether Ctrl was held.
EMSCRIPTEN_KEEPALIVE void zirk_key(int code, int ctrl) {
    web::PageKeySource::Press({static_cast<uint8_t>(code), ctrl != 0});
}

// Ends the run: the rest of the list is stopped and the module ended, as Ctrl+Esc does.
EMSCRIPTEN_KEEPALIVE void zirk_stop() {
    web::PageKeySource::RequestStop();
}

// The screen of the run in progress: 0 rows between runs; whether the text screen is up (else the
// console); its cells (web::CELL_ATTRIBUTE_SHIFT).
EMSCRIPTEN_KEEPALIVE int zirk_screen_rows() {
    return web::activeScreen != nullptr ? web::activeScreen->Rows() : 0;
}

EMSCRIPTEN_KEEPALIVE int zirk_screen_text_mode() {
    return web::activeScreen != nullptr && web::activeScreen->ShowingTextScreen() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const uint32_t* zirk_screen_cells() {
    return web::activeScreen != nullptr ? web::activeScreen->Cells().data() : nullptr;
}

// The module the program is playing, as its DOS name.
EMSCRIPTEN_KEEPALIVE const char* zirk_module_name() {
    return zirk::moduleName;
}

}  // extern "C"
