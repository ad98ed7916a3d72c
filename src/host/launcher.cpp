#include "host/launcher.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/zirk_main.h"
#include "engine/player.h"
#include "host/audio_output.h"
#include "host/host_services.h"
#include "host/key_source.h"
#include "host/options.h"
#include "host/progress.h"
#include "host/screen_renderer.h"
#include "host/screen_text.h"
#include "host/terminal.h"
#include "machine/machine.h"
#include "platform/binding.h"

extern char** environ;

namespace host {
namespace {

// The exit status when the emulated PC cannot start (no sound device, a file it cannot write), and
// when the sound could not all be delivered (a render whose file ran out of room).
constexpr int EXIT_NO_START = 1;
// Offline, a song that never ends by itself stops after this much music.
constexpr machine::Nanoseconds OFFLINE_LIMIT = 10 * 60 * machine::NS_PER_SECOND;
// The name the program sees as its own.
constexpr const char* PROGRAM_NAME = "ZIRK";

std::string BaseName(const char* path) {
    const std::string text = path != nullptr ? path : "zirk";
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A list file or a wildcard pattern: more than one module may play, so an error report alone does
// not tell which one failed.
bool PlaysSeveral(const std::vector<std::string>& programArguments) {
    if (programArguments.size() != 1) return false;
    const std::string& argument = programArguments[0];
    return argument.rfind('@', 0) == 0 || argument.find_first_of("*?") != std::string::npos;
}

// The song position the status screen shows, read from the player as it stands.
SongPosition PlayerPosition() {
    SongPosition position;
    position.module = zirk::moduleName;
    const zirk::Player& player = zirk::player;
    position.order = player.order;
    position.lastOrder = player.module != nullptr ? std::max(player.module->orderCount - 1, 0) : 0;
    position.row = player.row;
    position.lastRow = std::max(player.patternRowCount - 1, 0);
    return position;
}

// The card went into reset after playing a module, not during the driver's start-up (which
// resets the chip twice before the music starts, with no timer running).
bool ModuleWasPlaying(const machine::Machine& machine) {
    return machine.gf1.NextEvent() != machine::NEVER ||
           machine.clock.now - machine.gf1.RunningSince() >= machine::Machine::IDLE_BLOCK;
}

}  // namespace

std::vector<std::string> StartupEnvironment(const std::vector<std::string>& hostEnvironment,
                                            uint16_t cardPort, uint8_t cardIrq, bool noAutoexec) {
    std::vector<std::string> environment = hostEnvironment;
    if (noAutoexec) return environment;
    for (const std::string& entry : environment) {
        if (entry.rfind("ULTRASND=", 0) == 0) return environment;  // the user's own wins
    }
    char entry[64];
    std::snprintf(entry, sizeof entry, "ULTRASND=%X,1,1,%u,7", cardPort, cardIrq);
    environment.emplace_back(entry);
    return environment;
}

int RunZirk(int argc, char** argv) {
    const std::string self = BaseName(argc > 0 ? argv[0] : nullptr);
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", self.c_str(), error.c_str());
        return EXIT_BAD_OPTIONS;
    }
    if (options.help) {
        std::fputs(UsageText(self).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }

    // Everything that can refuse to start does so before the program prints its banner.
    const bool offline = !options.output.empty();
    // A command line the player will only answer with its usage text needs no sound device.
    AudioOptions audio{options.output, options.rate, options.audio, options.latencyMs,
                       offline ? std::string() : options.record};
    if (options.programArguments.size() != 1 && audio.outputFile.empty())
        audio.device = NULL_DEVICE;
    const std::unique_ptr<machine::AudioSink> sink = OpenAudioOutput(audio, error);
    if (!sink) {
        std::fprintf(stderr, "%s: %s\n", self.c_str(), error.c_str());
        return EXIT_NO_START;
    }
    std::ofstream screenDump;
    if (!options.screenDump.empty()) {
        screenDump.open(options.screenDump, std::ios::binary | std::ios::trunc);
        if (!screenDump) {
            std::fprintf(stderr, "%s: cannot write the screen dump %s\n", self.c_str(),
                         options.screenDump.c_str());
            return EXIT_NO_START;
        }
    }

    machine::Machine machine({options.card});
    machine.SetAudioSink(sink.get());

    InstallTerminal();
    TerminalKeySource terminalKeys;
    const machine::Nanoseconds limit =
        options.length > 0 ? options.length : (offline ? OFFLINE_LIMIT : 0);
    MusicLengthLimit lengthLimit(&terminalKeys, machine.clock, machine.gf1, limit);
    machine.SetKeySource(limit > 0 ? static_cast<machine::KeySource*>(&lengthLimit)
                                   : &terminalKeys);

    // Offline runs as fast as it can and draws no status screen; its progress goes to stderr.
    std::optional<ScreenRenderer> renderer;
    if (!offline) renderer.emplace(machine, STDOUT_FILENO);
    std::optional<ProgressReport> progress;
    if (offline && isatty(STDERR_FILENO)) {
        progress.emplace(stderr, machine.clock, machine.gf1,
                         [] { return std::string(zirk::moduleName); });
    }
    // A terminal that cannot show the screen (TERM=dumb) gets a status line a second instead.
    std::optional<StatusLines> statusLines;
    if (renderer && !renderer->Draws() && isatty(STDOUT_FILENO)) {
        statusLines.emplace(stderr, machine.clock, machine.gf1, PlayerPosition);
    }
    // A signal's restore leaves the alternate screen only while the text screen is up on it.
    bool restoreShowsScreen = false;
    auto followScreen = [&] {
        const bool showing = renderer && renderer->ShowingTextScreen();
        if (showing == restoreShowsScreen) return;
        restoreShowsScreen = showing;
        SetTerminalRestoreText(showing ? renderer->RestoreSequence().c_str() : "");
    };
    // Ctrl+Z (SIGTSTP): the whole PC stands still while the run is stopped, the sound device
    // holding what it has queued, and the terminal is the shell's. Continued, the screen is drawn
    // afresh once the run is in the foreground again.
    auto followTerminal = [&] {
        const TerminalEvents events = TakeTerminalEvents();
        if (events.stop && !ChildHasTerminal()) {
            sink->Hold(true);
            if (renderer) {
                renderer->ReturnToConsole();
                followScreen();
            }
            StopUntilContinued();
            sink->Hold(false);
            TakeTerminalEvents();  // the continue and any resize meanwhile: all is drawn anew
            return;
        }
        if ((events.continued || TerminalAway()) && TakeBackTerminal() && renderer) {
            renderer->Redraw(true);
        }
        if (events.resized && renderer) renderer->Redraw(false);
    };

    machine.onHalt = [&] {
        followTerminal();
        // While a child program has the terminal, the screen stays as the child leaves it.
        if (renderer && !TerminalSuspended()) {
            renderer->Refresh();
            followScreen();
        }
        if (progress) progress->Update();
        if (statusLines) statusLines->Update();
    };
    machine.gf1.onEnterReset = [&] {
        if (!ModuleWasPlaying(machine)) return;
        if (screenDump.is_open()) {
            screenDump << ScreenText(machine);
            screenDump.flush();
        }
        if (progress) {
            LimitNote note = LimitNote::NONE;
            if (limit > 0 && lengthLimit.Reached()) {
                note = options.length > 0 ? LimitNote::LENGTH_OPTION : LimitNote::OFFLINE_LIMIT;
            }
            progress->Finish(note);
        }
    };

    PosixHost hostServices;
    hostServices.beforeConsoleOutput = [&] {
        if (renderer) {
            renderer->BeforeConsoleOutput();
            followScreen();
        }
    };
    hostServices.beforeChild = [&] {
        if (renderer) {
            renderer->ReturnToConsole();
            followScreen();
        }
        SuspendTerminal();
    };
    hostServices.afterChild = [] { ResumeTerminal(); };
    // The module file the program opened (or tried to) last: the list file is opened as text.
    std::string moduleFile;
    hostServices.fileOpened = [&](const std::string& hostPath, bool text, bool) {
        if (!text) moduleFile = hostPath;
    };

    std::vector<std::string> hostEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) hostEnvironment.emplace_back(*entry);
    platform::Bind(&machine, &hostServices,
                   StartupEnvironment(hostEnvironment, options.card.basePort, options.card.irq,
                                      options.noAutoexec));

    std::vector<std::string> arguments = {PROGRAM_NAME};
    arguments.insert(arguments.end(), options.programArguments.begin(),
                     options.programArguments.end());
    std::vector<char*> programArgv;
    for (std::string& argument : arguments) programArgv.push_back(argument.data());
    programArgv.push_back(nullptr);

    const int status = platform::RunProgram(zirk::ZirkMain, static_cast<int>(arguments.size()),
                                            programArgv.data());
    machine.Flush();
    const std::string soundFailure = sink->Finish();
    std::fflush(stdout);
    machine.onHalt = nullptr;
    machine.gf1.onEnterReset = nullptr;
    if (renderer) renderer->ReturnToConsole();
    SetTerminalRestoreText("");
    platform::Bind(nullptr, nullptr, {});
    RestoreTerminal();
    if (status == zirk::EXIT_STATUS_ERROR && PlaysSeveral(options.programArguments) &&
        !moduleFile.empty()) {
        std::fprintf(stderr, "%s: while loading %s\n", self.c_str(), moduleFile.c_str());
    }
    if (!soundFailure.empty()) {
        std::fprintf(stderr, "%s: %s\n", self.c_str(), soundFailure.c_str());
        return status == 0 ? EXIT_NO_START : status;
    }
    return status;
}

}  // namespace host
