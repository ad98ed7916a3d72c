#include "host/launcher.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "driver/driver_state.h"
#include "driver/zirk_main.h"
#include "host/audio_output.h"
#include "host/host_services.h"
#include "host/key_source.h"
#include "host/module_info.h"
#include "host/options.h"
#include "host/progress.h"
#include "host/screen_renderer.h"
#include "host/screen_text.h"
#include "host/song_watch.h"
#include "host/start_skip.h"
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

    if (options.info) {
        if (options.programArguments.empty()) {
            std::fprintf(stderr, "%s: --info needs the modules to describe (try --help)\n",
                         self.c_str());
            return EXIT_BAD_OPTIONS;
        }
        return ShowModuleInfo(options.programArguments, stdout);
    }

    // Everything that can refuse to start does so before the program prints its banner.
    const bool offline = !options.output.empty();
    // A command line the player will only answer with its usage text needs no sound device.
    AudioOptions audio{options.output, options.rate, options.audio, options.latencyMs};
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
    SongWatch songWatch(machine.clock, machine.gf1);
    StartSkip startSkip(*sink, songWatch, options.start);
    machine.SetAudioSink(&startSkip);

    InstallTerminal();
    TerminalKeySource terminalKeys;
    // A module ends by --length when it is given; else, offline or with --loops, a looping song
    // ends after its loops and only a song the analysis cannot settle meets the offline cap.
    const bool loopEnds = options.length == 0 && (offline || options.loops >= 0);
    const auto loops = static_cast<uint32_t>(std::max(options.loops, 0));
    // --length counts the music heard: a skipped start comes on top.
    MusicLengthLimit lengthLimit(&terminalKeys, machine.clock, machine.gf1,
                                 options.length > 0 ? options.length + options.start : 0);
    SongEndKeys songEnd(&terminalKeys, songWatch, loops, offline ? OFFLINE_LIMIT : 0,
                        machine.clock);
    machine.SetKeySource(options.length > 0 ? static_cast<machine::KeySource*>(&lengthLimit)
                         : loopEnds         ? static_cast<machine::KeySource*>(&songEnd)
                                            : &terminalKeys);
    // The music a module will play in this run, from its card start; -1 when not known.
    auto plannedMusic = [&]() -> machine::Nanoseconds {
        const zirk::analysis::SongLength& song = songWatch.Song();
        machine::Nanoseconds music = -1;
        const machine::Nanoseconds offset = songWatch.FirstTickOffset();
        switch (song.end) {
            case zirk::analysis::SongEnd::ENDS: music = offset + song.length; break;
            case zirk::analysis::SongEnd::LOOPS:
                music = offset + (loopEnds ? song.LengthWith(loops) : song.length);
                break;
            case zirk::analysis::SongEnd::UNSETTLED:
                if (loopEnds && offline) music = OFFLINE_LIMIT;
                break;
        }
        if (options.length > 0) {
            const machine::Nanoseconds heard = options.length + options.start;
            music = music < 0 ? heard : std::min(music, heard);
        }
        return music;
    };

    // Offline runs as fast as it can and draws no status screen; its progress goes to stderr.
    std::optional<ScreenRenderer> renderer;
    if (!offline) renderer.emplace(machine, STDOUT_FILENO);
    std::optional<ProgressReport> progress;
    if (offline && isatty(STDERR_FILENO)) {
        progress.emplace(stderr, machine.clock, machine.gf1, [&] {
            ProgressFigures figures;
            figures.module = zirk::moduleName;
            figures.number = songWatch.ModuleNumber();
            figures.length = plannedMusic();
            return figures;
        });
    }
    // A signal's restore leaves the alternate screen only while the text screen is up on it.
    bool restoreShowsScreen = false;
    auto followScreen = [&] {
        const bool showing = renderer && renderer->ShowingTextScreen();
        if (showing == restoreShowsScreen) return;
        restoreShowsScreen = showing;
        SetTerminalRestoreText(showing ? ScreenRenderer::RESTORE_SEQUENCE.data() : "");
    };

    machine.onHalt = [&] {
        // While a child program has the terminal, the screen stays as the child leaves it.
        if (renderer && !TerminalSuspended() && !startSkip.Dropping()) {
            renderer->Refresh();
            followScreen();
        }
        songWatch.Update();
        if (progress) progress->Update();
    };
    machine.gf1.onEnterReset = [&] {
        if (!ModuleWasPlaying(machine)) return;
        if (screenDump.is_open()) {
            screenDump << ScreenText(machine);
            screenDump.flush();
        }
        if (progress) {
            LimitNote note = LimitNote::NONE;
            if (options.length > 0 && lengthLimit.Reached()) note = LimitNote::LENGTH_OPTION;
            if (songEnd.CapReached()) note = LimitNote::OFFLINE_LIMIT;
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
    if (!soundFailure.empty()) {
        std::fprintf(stderr, "%s: %s\n", self.c_str(), soundFailure.c_str());
        return status == 0 ? EXIT_NO_START : status;
    }
    return status;
}

}  // namespace host
