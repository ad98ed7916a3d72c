#include "host/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/key_table.h"
#include "driver/zirk_main.h"
#include "engine/player.h"
#include "host/audio_output.h"
#include "host/file_sink.h"
#include "host/gain_stage.h"
#include "host/host_services.h"
#include "host/key_source.h"
#include "host/module_info.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/playlist.h"
#include "host/progress.h"
#include "host/screen_renderer.h"
#include "host/screen_text.h"
#include "host/shuffle.h"
#include "host/song_watch.h"
#include "host/start_skip.h"
#include "host/stop_request.h"
#include "host/terminal.h"
#include "host/terminal_title.h"
#include "machine/machine.h"
#include "platform/binding.h"
#include "platform/dos.h"

extern char** environ;

namespace host {
namespace {

// The exit status when the emulated PC cannot start (no sound device, a file it cannot write), and
// when the sound could not all be delivered (a render whose file ran out of room).
constexpr int EXIT_NO_START = 1;
// Offline, a song that never ends by itself stops after this much music.
constexpr machine::Nanoseconds OFFLINE_LIMIT = 10 * 60 * machine::NS_PER_SECOND;
// The host's own key in real time: it holds the whole PC until pressed again. The player's key
// table does not use it ("P" is its Down key).
constexpr uint8_t PAUSE_KEY = 'p';
static_assert(!zirk::FindKeyAction(PAUSE_KEY).has_value(), "the player has no action for it");
// How often a paused run looks at the terminal.
constexpr auto PAUSE_POLL = std::chrono::milliseconds(10);
// The name the program sees as its own.
constexpr const char* PROGRAM_NAME = "ZIRK";

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Say(const std::string& self, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", self.c_str(), text.c_str());
}

// A list file, a wildcard pattern or several modules: more than one module may play, so an error
// report alone does not tell which one failed.
bool PlaysSeveral(const std::vector<std::string>& programArguments) {
    if (programArguments.size() > 1) return true;
    if (programArguments.empty()) return false;
    const std::string& argument = programArguments[0];
    return argument.rfind('@', 0) == 0 || argument.find_first_of("*?") != std::string::npos;
}

// The song position the status screen shows, read from the player as it stands.
SongPosition PlayerPosition() {
    SongPosition position;
    position.module = platform::LastDataFileOpened();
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

// "1:23" for a number of seconds.
std::string MinutesAndSeconds(uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// The screen dump: gathered in memory and written whole at each module's end.
class ScreenDump {
  public:
    explicit ScreenDump(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
    void Add(const std::string& text) {
        if (!file_) return;
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(file_->Descriptor(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        written_ = true;
    }
    OutputFile* File() const { return file_.get(); }
    // Puts the dump in place when it holds anything; else the old file stays as it was.
    bool End(std::string& error) {
        if (!file_ || !written_) return true;
        return file_->Commit(error);
    }

  private:
    std::unique_ptr<OutputFile> file_;
    bool written_ = false;
};

// What one run of the program is given, checked before anything is opened.
struct Run {
    Options options;
    SoundFormat format = SoundFormat::WAV;
    std::string self;
    bool progress = true;  // a progress line on standard error when it is a terminal
};

int RunOnce(const Run& run) {
    const Options& options = run.options;
    const std::string& self = run.self;
    const bool offline = !options.output.empty();
    const bool toStandardOutput = options.output == STANDARD_OUTPUT_NAME;
    const std::vector<std::string>& modules = options.programArguments;
    std::string error;

    // The program's one argument: the module, pattern or list itself, or a list of the modules.
    // Names the program cannot take as they are (too long, in other characters, one of several
    // that differ only in case) reach it under DOS names, some on drives mapped to directories.
    DosDrives drives;
    std::vector<std::string> arguments = {PROGRAM_NAME};
    // --shuffle plays the modules the arguments stand for in an order of its own.
    std::vector<std::string> playlist;
    if (modules.size() > 1 || options.shuffle) playlist = ExpandModules(modules, &drives);
    if (options.shuffle) ShufflePlaylist(playlist, ShuffleSeed(options.shuffleSeed));
    const int moduleTotal = !playlist.empty() ? static_cast<int>(playlist.size())
                            : modules.size() == 1 && !PlaysSeveral(modules) ? 1
                                                                            : 0;
    if (modules.size() == 1 && !options.shuffle) {
        arguments.push_back(ProgramArgument(modules[0], drives));
    } else if (!playlist.empty()) {
        const int list = WritePlaylist(playlist, error);
        if (list < 0) {
            Say(self, error);
            return EXIT_NO_START;
        }
        arguments.push_back(PlaylistArgument(list));
    }

    // Everything that can refuse to start does so before the program prints its banner. A
    // command line the player will only answer with its usage text needs no sound device and
    // writes no file.
    std::unique_ptr<OutputFile> outputFile;
    std::unique_ptr<machine::AudioSink> sink;
    FileSink* fileSink = nullptr;
    if (offline && !modules.empty()) {
        outputFile = OutputFile::Create(options.output, error);
        if (outputFile) {
            const uint32_t rate = options.rateGiven ? options.rate : DefaultRate(run.format);
            auto file = FileSink::Open(outputFile->TakeDescriptor(), run.format, rate, error);
            fileSink = file.get();
            sink = std::move(file);
        }
        if (!sink) {
            Say(self, "cannot write " + options.output + ": " + error);
            return EXIT_NO_START;
        }
    } else {
        AudioOptions audio{"", options.rate, options.audio, options.latencyMs, options.record};
        if (modules.empty()) audio.device = NULL_DEVICE;
        sink = OpenAudioOutput(audio, error);
        if (!sink) {
            Say(self, error);
            return EXIT_NO_START;
        }
    }
    std::optional<GainStage> gain;
    if (options.gainDb != 0) gain.emplace(*sink, options.gainDb);
    machine::AudioSink& output = gain ? static_cast<machine::AudioSink&>(*gain) : *sink;

    std::unique_ptr<OutputFile> dumpFile;
    if (!options.screenDump.empty() && !modules.empty()) {
        dumpFile = OutputFile::Create(options.screenDump, error);
        if (!dumpFile) {
            Say(self, "cannot write the screen dump " + options.screenDump + ": " + error);
            return EXIT_NO_START;
        }
    }
    ScreenDump screenDump(std::move(dumpFile));

    machine::Machine machine({options.card});
    SongWatch songWatch(machine.clock, machine.gf1);
    StartSkip startSkip(output, songWatch, options.start);
    machine.SetAudioSink(&startSkip);

    InstallTerminal();
    if (offline) CatchStopSignals();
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
    if (offline && run.progress && isatty(STDERR_FILENO)) {
        progress.emplace(stderr, machine.clock, machine.gf1, [&] {
            ProgressFigures figures;
            figures.module = platform::LastDataFileOpened();
            figures.number = songWatch.ModuleNumber();
            figures.total = moduleTotal;
            figures.length = plannedMusic();
            return figures;
        });
    }
    // A terminal that cannot show the screen (TERM=dumb) gets a status line a second instead.
    std::optional<StatusLines> statusLines;
    if (renderer && !renderer->Draws() && isatty(STDOUT_FILENO)) {
        statusLines.emplace(stderr, machine.clock, machine.gf1, PlayerPosition);
    }
    // In real time the terminal's title tells the module, its time and a pause.
    std::optional<TerminalTitle> title;
    if (renderer && isatty(STDOUT_FILENO)) title.emplace(stdout);
    bool paused = false;
    auto showTitle = [&] {
        if (!title || !songWatch.Playing()) return;
        const std::string name = platform::LastDataFileOpened();
        title->Show(TitleText(name.substr(name.find_last_of("\\/:") + 1),
                              machine.clock.now - songWatch.Since(), plannedMusic(), paused));
    };
    // A signal's restore leaves the alternate screen only while the text screen is up on it, and
    // puts the terminal's title back once ZIRK has set one.
    bool restoreShowsScreen = false;
    bool restoreTitle = false;
    auto followScreen = [&] {
        const bool showing = renderer && renderer->ShowingTextScreen();
        const bool titled = title.has_value() && songWatch.ModuleNumber() > 0;
        if (showing == restoreShowsScreen && titled == restoreTitle) return;
        restoreShowsScreen = showing;
        restoreTitle = titled;
        const std::string text = (showing ? renderer->RestoreSequence() : std::string()) +
                                 (titled ? TerminalTitle::RESTORE_SEQUENCE : "");
        SetTerminalRestoreText(text.c_str());
    };
    if (renderer) renderer->onShowingChanged = followScreen;
    // Ctrl+Z (SIGTSTP): the whole PC stands still while the run is stopped, the sound device
    // holding what it has queued, and the terminal is the shell's. Continued, the screen is drawn
    // afresh once the run is in the foreground again.
    auto followTerminal = [&] {
        const TerminalEvents events = TakeTerminalEvents();
        if (events.stop && !ChildHasTerminal()) {
            output.Hold(true);
            if (renderer) {
                renderer->ReturnToConsole();
                followScreen();
            }
            StopUntilContinued();
            output.Hold(false);
            TakeTerminalEvents();  // the continue and any resize meanwhile: all is drawn anew
            return;
        }
        if ((events.continued || TerminalAway()) && TakeBackTerminal() && renderer) {
            renderer->Redraw(true);
        }
        if (events.resized && renderer) renderer->Redraw(false);
    };

    // The pause key, taken before the PC sees it.
    if (!offline) {
        terminalKeys.intercept = [&](const machine::KeyPress& key) {
            if (key.code != PAUSE_KEY) return false;
            paused = !paused;
            return true;
        };
    }
    // Paused, the whole PC stands still at this halt: the card, its timer and the screen stay as
    // they are and the sound device holds what it has queued; nothing is lost or skipped. Keys
    // typed meanwhile wait in the PC's keyboard; Ctrl+Z and resizes are still followed.
    auto holdWhilePaused = [&] {
        if (!paused) return;
        while (paused) {
            output.Hold(true);
            showTitle();
            followTerminal();
            terminalKeys.Poll(machine.keyboard);
            std::this_thread::sleep_for(PAUSE_POLL);
        }
        output.Hold(false);
        showTitle();
    };

    bool musicStarted = false;
    bool stopping = false;
    machine.onHalt = [&] {
        followTerminal();
        holdWhilePaused();
        // While a child program has the terminal, the screen stays as the child leaves it.
        if (renderer && !TerminalSuspended() && !startSkip.Dropping()) {
            renderer->Refresh();
            followScreen();
        }
        songWatch.Update();
        showTitle();
        if (progress) progress->Update();
        if (statusLines) statusLines->Update();
        if (machine.gf1.NextEvent() != machine::NEVER) musicStarted = true;
        // A stop (a signal, a full disk) ends the program where it is; the music made so far
        // is the render. Not while a child program runs: it is waited for first.
        if (fileSink != nullptr && !stopping && !TerminalSuspended() &&
            (StopSignal() != 0 || !fileSink->Error().empty())) {
            stopping = true;
            fileSink->StopTaking();
            platform::Exit(EXIT_NO_START);
        }
    };
    machine.gf1.onEnterReset = [&] {
        if (!ModuleWasPlaying(machine)) return;
        if (screenDump.File() != nullptr) screenDump.Add(ScreenText(machine));
        if (progress) {
            LimitNote note = LimitNote::NONE;
            if (options.length > 0 && lengthLimit.Reached()) note = LimitNote::LENGTH_OPTION;
            if (songEnd.CapReached()) note = LimitNote::OFFLINE_LIMIT;
            progress->Finish(note);
        }
    };

    PosixHost hostServices;
    hostServices.drives = drives;
    // Standard output carries the sound or the screen dump alone: the console goes to stderr.
    if (toStandardOutput || options.screenDump == STANDARD_OUTPUT_NAME) {
        hostServices.console = stderr;
    }
    for (const OutputFile* file : {outputFile.get(), screenDump.File()}) {
        if (file != nullptr && !file->IsStandardOutput()) {
            hostServices.hiddenFiles.emplace_back(file->Device(), file->Inode());
        }
    }
    // The module file the program opened (or tried to) last: the list file is opened as text.
    std::string moduleFile;
    hostServices.fileOpened = [&](const std::string& hostPath, bool text, bool) {
        if (!text) moduleFile = hostPath;
    };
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

    std::vector<char*> programArgv;
    for (std::string& argument : arguments) programArgv.push_back(argument.data());
    programArgv.push_back(nullptr);

    int status = platform::RunProgram(zirk::ZirkMain, static_cast<int>(arguments.size()),
                                      programArgv.data());
    machine.Flush();
    const std::string soundFailure = startSkip.Finish();
    std::fflush(stdout);
    machine.onHalt = nullptr;
    machine.gf1.onEnterReset = nullptr;
    if (renderer) renderer->ReturnToConsole();
    if (title) title->Restore();
    SetTerminalRestoreText("");
    platform::Bind(nullptr, nullptr, {});
    RestoreTerminal();
    if (status == zirk::EXIT_STATUS_ERROR && PlaysSeveral(options.programArguments) &&
        !moduleFile.empty()) {
        Say(self, "while loading " + moduleFile);
    }
    const int stopSignal = offline ? StopSignal() : 0;
    if (offline) ReleaseStopSignals();

    // The file is complete once its writer is gone (the header then matches what it holds).
    const uint64_t frames = fileSink != nullptr ? fileSink->FramesWritten() : 0;
    const uint32_t rate = fileSink != nullptr ? fileSink->Rate() : 1;
    const std::string clipNote =
        gain ? ClipNote(options.gainDb, gain->Clipped(), gain->Samples()) : "";
    gain.reset();
    sink.reset();
    if (!clipNote.empty()) Say(self, clipNote);

    std::string commitError;
    const bool keep = musicStarted && outputFile != nullptr;
    if (keep && !outputFile->Commit(commitError)) {
        Say(self, commitError);
        status = EXIT_NO_START;
    }
    outputFile.reset();  // removes a temporary file that was not kept
    if (!screenDump.End(commitError)) {
        Say(self, commitError);
        status = EXIT_NO_START;
    }

    const std::string where =
        toStandardOutput ? "" : (keep ? "; " + options.output + " holds what was made" : "");
    const std::string at = "stopped at " + MinutesAndSeconds(frames / rate) + " of music";
    if (stopSignal != 0) {
        Say(self, musicStarted
                      ? at + where
                      : "stopped before any music; " + options.output + " was left as it was");
        return StoppedStatus(stopSignal);
    }
    if (!soundFailure.empty()) {
        Say(self, soundFailure + (stopping ? "; " + at + where : ""));
        return status == 0 || stopping ? EXIT_NO_START : status;
    }
    return status;
}

// An output that names a directory: one file per module goes into it.
bool IsDirectoryOutput(const std::string& output) {
    struct stat info {};
    return output.back() == '/' || (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool ChooseFormat(const Options& options, SoundFormat& format, std::string& error) {
    const std::string& output = options.output;
    if (options.format) {
        format = *options.format;
    } else if (output == STANDARD_OUTPUT_NAME) {
        format = SoundFormat::WAV;
    } else if (auto named = FormatOfPath(output)) {
        format = *named;
    } else {
        const std::string extension = ExtensionOf(output);
        error = output + ": " +
                (extension.empty() ? std::string("a name without an extension")
                                   : "." + extension + " is not a sound file this writes") +
                "; name it " + FormatNames(".") + ", or choose with --format";
        return false;
    }
    if (output == STANDARD_OUTPUT_NAME && format != SoundFormat::WAV) {
        error = "standard output (-o -) takes WAV only";
        return false;
    }
    return true;
}

// The checks of the files a run writes, before any is opened: never an input, never a device.
bool CheckOutputs(const Options& options, bool batch, std::string& error) {
    const std::vector<std::string> inputs = InputFiles(options.programArguments);
    for (const auto& [what, path] :
         {std::pair<const char*, const std::string&>{"-o", options.output},
          {"--screen-dump", options.screenDump}}) {
        if (path.empty() || (batch && path == options.output)) continue;
        if (!OutputPathAllowed(path, error)) {
            error = "cannot write " + error;
            return false;
        }
        for (const std::string& input : inputs) {
            if (SameFile(path, input)) {
                error = std::string(what) + " " + path + " would overwrite the input " + input +
                        "; nothing was written";
                return false;
            }
        }
    }
    if (!options.screenDump.empty() && !options.output.empty() &&
        (options.screenDump == options.output || SameFile(options.screenDump, options.output))) {
        error = "the screen dump and the sound cannot go into the same file";
        return false;
    }
    if (options.screenDump == STANDARD_OUTPUT_NAME &&
        (options.output.empty() || options.output == STANDARD_OUTPUT_NAME)) {
        error =
            "--screen-dump - needs -o FILE: the status screen or the sound uses standard "
            "output";
        return false;
    }
    if (options.output == STANDARD_OUTPUT_NAME && isatty(STDOUT_FILENO)) {
        error = "-o - writes WAV to standard output, which is a terminal here; redirect it";
        return false;
    }
    return true;
}

// The file of a batch render for `module`: its name without its extension, in `directory`.
std::string BatchOutputName(const std::string& directory, const std::string& module,
                            SoundFormat format) {
    std::string name = module.substr(module.find_last_of("\\/:") + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    const std::string separator = directory.back() == '/' ? "" : "/";
    return directory + separator + name + "." + std::string(FormatInfo(format).name);
}

// -o DIR/: every module into its own file, `--jobs` of them at once, each in a process of its own.
int RunBatch(const Run& batch) {
    const Options& options = batch.options;
    const std::string& self = batch.self;
    const SoundFormat format = options.format.value_or(SoundFormat::WAV);
    if (!options.screenDump.empty()) {
        Say(self, "--screen-dump takes one render at a time, not -o DIR/");
        return EXIT_BAD_OPTIONS;
    }
    const std::vector<std::string> modules = ExpandModules(options.programArguments);
    if (modules.empty()) {
        Say(self, "-o " + options.output + " renders modules into a directory: name them");
        return EXIT_BAD_OPTIONS;
    }
    if (mkdir(options.output.c_str(), 0777) != 0 && errno != EEXIST) {
        Say(self, "cannot make the directory " + options.output + ": " + std::strerror(errno));
        return EXIT_NO_START;
    }
    // Each module's file, checked as a single render's would be, and never two modules into one.
    std::vector<Run> runs;
    std::map<std::string, std::string> written;  // file -> module
    for (const std::string& module : modules) {
        Run run = batch;
        run.progress = false;
        run.format = format;
        run.options.output = BatchOutputName(options.output, module, format);
        run.options.programArguments = {module};
        run.options.jobs = 0;
        auto [at, added] = written.emplace(run.options.output, module);
        std::string error;
        if (!added) {
            error = at->second + " and " + module + " would both go into " + run.options.output;
        }
        if (!error.empty() || !CheckOutputs(run.options, false, error)) {
            Say(self, error);
            return EXIT_BAD_OPTIONS;
        }
        runs.push_back(std::move(run));
    }

    const unsigned jobs =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    CatchStopSignals();
    std::map<pid_t, const Run*> running;
    size_t next = 0;
    int failures = 0;
    bool forwarded = false;
    while (next < runs.size() || !running.empty()) {
        while (StopSignal() == 0 && next < runs.size() && running.size() < jobs) {
            const Run& run = runs[next++];
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                ReleaseStopSignals();
                // A session of its own: no terminal to take keys from or to put into raw mode
                // beside the others; a stop reaches it from here.
                setsid();
                // The program's console text would mix with the others': only errors are told.
                const int null = open("/dev/null", O_RDWR);
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                std::_Exit(RunOnce(run));
            }
            if (pid < 0) {
                Say(self, std::string("cannot start a render: ") + std::strerror(errno));
                ++failures;
                continue;
            }
            running.emplace(pid, &run);
        }
        // A stop goes on to every render under way (each keeps what it made), once.
        if (StopSignal() != 0 && !forwarded) {
            forwarded = true;
            for (const auto& [pid, run] : running) kill(pid, StopSignal());
        }
        int status = 0;
        const pid_t done = waitpid(-1, &status, forwarded ? 0 : WNOHANG);
        if (done < 0) {
            if (errno != EINTR) break;
            continue;
        }
        if (done == 0) {  // none has ended: look again for a stop soon
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        auto found = running.find(done);
        if (found == running.end()) continue;
        const Run& run = *found->second;
        running.erase(found);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (code != 0) {
            ++failures;
            Say(self, run.options.programArguments[0] + " was not rendered into " +
                          run.options.output + " (status " + std::to_string(code) + ")");
        }
    }
    const int stop = StopSignal();
    ReleaseStopSignals();
    if (stop != 0) return StoppedStatus(stop);
    return failures == 0 ? 0 : EXIT_NO_START;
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
    Run run;
    run.self = BaseName(argc > 0 && argv[0] != nullptr ? argv[0] : "zirk");
    std::string error;
    if (!ParseOptions(argc, argv, run.options, error)) {
        Say(run.self, error);
        return EXIT_BAD_OPTIONS;
    }
    if (run.options.help) {
        std::fputs(UsageText(run.self).c_str(), stdout);
        return 0;
    }
    if (run.options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    const Options& options = run.options;
    if (options.info) {
        if (options.programArguments.empty()) {
            Say(run.self, "--info needs the modules to describe (try --help)");
            return EXIT_BAD_OPTIONS;
        }
        return ShowModuleInfo(ExpandModules(options.programArguments), stdout);
    }
    const bool batch = !options.output.empty() && options.output != STANDARD_OUTPUT_NAME &&
                       IsDirectoryOutput(options.output);
    if (options.jobs != 0 && !batch) {
        Say(run.self, "--jobs renders several modules into a directory: it needs -o DIR/");
        return EXIT_BAD_OPTIONS;
    }
    if (!options.output.empty() && !batch && !ChooseFormat(options, run.format, error)) {
        Say(run.self, error);
        return EXIT_BAD_OPTIONS;
    }
    if (!CheckOutputs(options, batch, error)) {
        Say(run.self, error);
        return EXIT_BAD_OPTIONS;
    }
    const int status = batch ? RunBatch(run) : RunOnce(run);
    if (run.options.programArguments.empty()) {
        Say(run.self, "to play a module: " + run.self + " MODULE...; " + run.self +
                          " --help lists the options");
    }
    return status;
}

}  // namespace host
