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
    ScreenDump() = default;  // none asked for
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

// The program's command line, and the DOS drives its names need.
struct ProgramCommand {
    DosDrives drives;
    std::vector<std::string> arguments = {PROGRAM_NAME};
    int moduleTotal = 0;  // the modules the run plays; 0 when that is not known beforehand
};

// The program's one argument: the module, pattern or list itself, or a list of the modules.
// Names the program cannot take as they are (too long, in other characters, one of several that
// differ only in case) reach it under DOS names, some on drives mapped to directories. Says why
// when the list cannot be written.
bool PrepareCommand(const Run& run, ProgramCommand& command) {
    const Options& options = run.options;
    const std::vector<std::string>& modules = options.programArguments;
    // --shuffle plays the modules the arguments stand for in an order of its own.
    std::vector<std::string> playlist;
    if (modules.size() > 1 || options.shuffle) playlist = ExpandModules(modules, &command.drives);
    if (options.shuffle) ShufflePlaylist(playlist, ShuffleSeed(options.shuffleSeed));
    command.moduleTotal = !playlist.empty() ? static_cast<int>(playlist.size())
                          : modules.size() == 1 && !PlaysSeveral(modules) ? 1
                                                                          : 0;
    if (modules.size() == 1 && !options.shuffle) {
        command.arguments.push_back(ProgramArgument(modules[0], command.drives));
    } else if (!playlist.empty()) {
        std::string error;
        const int list = WritePlaylist(playlist, error);
        if (list < 0) {
            Say(run.self, error);
            return false;
        }
        command.arguments.push_back(PlaylistArgument(list));
    }
    return true;
}

// Where a run's sound and screen dump go.
struct Outputs {
    Outputs() = default;
    Outputs(const Outputs&) = delete;  // the gain stage refers to the sink
    Outputs& operator=(const Outputs&) = delete;
    machine::AudioSink& Sound() { return gain ? static_cast<machine::AudioSink&>(*gain) : *sink; }

    std::unique_ptr<OutputFile> outputFile;  // offline: the sound file, until it is put in place
    std::unique_ptr<machine::AudioSink> sink;
    FileSink* fileSink = nullptr;  // the sink, when it writes a file
    std::optional<GainStage> gain;
    ScreenDump screenDump;
};

// Everything that can refuse to start does so before the program prints its banner. A command
// line the player will only answer with its usage text needs no sound device and writes no file.
// Says why an output cannot be opened.
bool OpenOutputs(const Run& run, Outputs& outputs) {
    const Options& options = run.options;
    const bool offline = !options.output.empty();
    const bool noModules = options.programArguments.empty();
    std::string error;
    if (offline && !noModules) {
        outputs.outputFile = OutputFile::Create(options.output, error);
        if (outputs.outputFile) {
            const uint32_t rate = options.rateGiven ? options.rate : DefaultRate(run.format);
            auto file =
                FileSink::Open(outputs.outputFile->TakeDescriptor(), run.format, rate, error);
            outputs.fileSink = file.get();
            outputs.sink = std::move(file);
            // --length says how much music the file takes (each module's: at least that).
            if (outputs.fileSink != nullptr && options.length > 0) {
                const auto seconds =
                    static_cast<uint64_t>(options.length / machine::NS_PER_SECOND) + 1;
                outputs.fileSink->ExpectFrames(seconds * rate);
            }
        }
        if (!outputs.sink) {
            Say(run.self, "cannot write " + options.output + ": " + error);
            return false;
        }
    } else {
        AudioOptions audio{"", options.rate, options.audio, options.latencyMs, options.record};
        if (noModules) audio.device = NULL_DEVICE;
        outputs.sink = OpenAudioOutput(audio, error);
        if (!outputs.sink) {
            Say(run.self, error);
            return false;
        }
    }
    if (options.gainDb != 0) outputs.gain.emplace(*outputs.sink, options.gainDb);

    if (!options.screenDump.empty() && !noModules) {
        std::unique_ptr<OutputFile> dumpFile = OutputFile::Create(options.screenDump, error);
        if (!dumpFile) {
            Say(run.self, "cannot write the screen dump " + options.screenDump + ": " + error);
            return false;
        }
        outputs.screenDump = ScreenDump(std::move(dumpFile));
    }
    return true;
}

// How a run ended, as far as its closing report needs to know.
struct Outcome {
    int status = 0;             // the program's exit status, or EXIT_NO_START for a lost file
    int stopSignal = 0;         // offline: the signal that stopped the run, else 0
    bool musicStarted = false;  // the card's timer ran: some module began to play
    bool stopping = false;      // the run was ended at a halt (a signal, a full disk)
    std::string soundFailure;   // why not all of the sound was delivered; empty when it was
    bool keptFile = false;      // music was made into a sound file, which is to be kept
    uint64_t musicSeconds = 0;  // what the sound file holds
};

// The emulated PC for one run, with what watches, feeds and draws it: built around the run's
// outputs, it runs the program once.
class PlayingPc {
  public:
    PlayingPc(const Run& run, Outputs& outputs, int moduleTotal);
    PlayingPc(const PlayingPc&) = delete;  // the machine's hooks refer back to it
    PlayingPc& operator=(const PlayingPc&) = delete;

    // Runs the program to its end and gives the terminal back; fills in how it went.
    void RunProgram(ProgramCommand& command, Outcome& outcome);

  private:
    machine::Nanoseconds PlannedMusic() const;
    void ShowTitle();
    void FollowScreen();
    void FollowTerminal();
    void HoldWhilePaused();
    void OnHalt();
    void OnEnterReset();

    const Run& run_;
    const Options& options_;
    Outputs& outputs_;
    const int moduleTotal_;
    const bool offline_;
    machine::Machine machine_;
    SongWatch songWatch_;
    StartSkip startSkip_;
    TerminalKeySource terminalKeys_;
    // A module ends by --length when it is given; else, offline or with --loops, a looping song
    // ends after its loops and only a song the analysis cannot settle meets the offline cap.
    const bool loopEnds_;
    const uint32_t loops_;
    MusicLengthLimit lengthLimit_;
    SongEndKeys songEnd_;
    std::optional<ScreenRenderer> renderer_;
    std::optional<ProgressReport> progress_;
    std::optional<StatusLines> statusLines_;
    std::optional<TerminalTitle> title_;
    bool paused_ = false;
    // A signal's restore leaves the alternate screen only while the text screen is up on it, and
    // puts the terminal's title back once ZIRK has set one.
    bool restoreShowsScreen_ = false;
    bool restoreTitle_ = false;
    bool musicStarted_ = false;
    bool stopping_ = false;
    // The module file the program opened (or tried to) last: the list file is opened as text.
    std::string moduleFile_;
};

PlayingPc::PlayingPc(const Run& run, Outputs& outputs, int moduleTotal)
    : run_(run),
      options_(run.options),
      outputs_(outputs),
      moduleTotal_(moduleTotal),
      offline_(!options_.output.empty()),
      machine_({options_.card}),
      songWatch_(machine_.clock, machine_.gf1),
      startSkip_(outputs.Sound(), songWatch_, options_.start),
      loopEnds_(options_.length == 0 && (offline_ || options_.loops >= 0)),
      loops_(static_cast<uint32_t>(std::max(options_.loops, 0))),
      // --length counts the music heard: a skipped start comes on top.
      lengthLimit_(&terminalKeys_, machine_.clock, machine_.gf1,
                   options_.length > 0 ? options_.length + options_.start : 0),
      songEnd_(&terminalKeys_, songWatch_, loops_, offline_ ? OFFLINE_LIMIT : 0, machine_.clock) {
    machine_.SetAudioSink(&startSkip_);
    InstallTerminal();
    if (offline_) CatchStopSignals();
    machine::KeySource* const keys = options_.length > 0
                                         ? static_cast<machine::KeySource*>(&lengthLimit_)
                                     : loopEnds_ ? static_cast<machine::KeySource*>(&songEnd_)
                                                 : &terminalKeys_;
    machine_.SetKeySource(keys);

    // Offline runs as fast as it can and draws no status screen; its progress goes to stderr.
    if (!offline_) renderer_.emplace(machine_, STDOUT_FILENO);
    if (offline_ && run_.progress && isatty(STDERR_FILENO)) {
        progress_.emplace(stderr, machine_.clock, machine_.gf1, [this] {
            ProgressFigures figures;
            figures.module = platform::LastDataFileOpened();
            figures.number = songWatch_.ModuleNumber();
            figures.total = moduleTotal_;
            figures.length = PlannedMusic();
            return figures;
        });
    }
    // A terminal that cannot show the screen (TERM=dumb) gets a status line a second instead.
    if (renderer_ && !renderer_->Draws() && isatty(STDOUT_FILENO)) {
        statusLines_.emplace(stderr, machine_.clock, machine_.gf1, PlayerPosition);
    }
    // In real time the terminal's title tells the module, its time and a pause.
    if (renderer_ && isatty(STDOUT_FILENO)) title_.emplace(stdout);
    if (renderer_) renderer_->onShowingChanged = [this] { FollowScreen(); };

    // The pause key, taken before the PC sees it.
    if (!offline_) {
        terminalKeys_.intercept = [this](const machine::KeyPress& key) {
            if (key.code != PAUSE_KEY) return false;
            paused_ = !paused_;
            return true;
        };
    }
    machine_.onHalt = [this] { OnHalt(); };
    machine_.gf1.onEnterReset = [this] { OnEnterReset(); };
    // The song-length analysis serves the song's end, the progress line and the title alone.
    songWatch_.SetAnalysing(keys == &songEnd_ || progress_.has_value() || title_.has_value());
}

// The music a module will play in this run, from its card start; -1 when not known.
machine::Nanoseconds PlayingPc::PlannedMusic() const {
    const zirk::analysis::SongLength& song = songWatch_.Song();
    machine::Nanoseconds music = -1;
    const machine::Nanoseconds offset = songWatch_.FirstTickOffset();
    switch (song.end) {
        case zirk::analysis::SongEnd::ENDS: music = offset + song.length; break;
        case zirk::analysis::SongEnd::LOOPS:
            music = offset + (loopEnds_ ? song.LengthWith(loops_) : song.length);
            break;
        case zirk::analysis::SongEnd::UNSETTLED:
            if (loopEnds_ && offline_) music = OFFLINE_LIMIT;
            break;
    }
    if (options_.length > 0) {
        const machine::Nanoseconds heard = options_.length + options_.start;
        music = music < 0 ? heard : std::min(music, heard);
    }
    return music;
}

void PlayingPc::ShowTitle() {
    if (!title_ || !songWatch_.Playing()) return;
    const std::string name = platform::LastDataFileOpened();
    title_->Show(TitleText(name.substr(name.find_last_of("\\/:") + 1),
                           machine_.clock.now - songWatch_.Since(), PlannedMusic(), paused_));
}

void PlayingPc::FollowScreen() {
    const bool showing = renderer_ && renderer_->ShowingTextScreen();
    const bool titled = title_.has_value() && songWatch_.ModuleNumber() > 0;
    if (showing == restoreShowsScreen_ && titled == restoreTitle_) return;
    restoreShowsScreen_ = showing;
    restoreTitle_ = titled;
    const std::string text = (showing ? renderer_->RestoreSequence() : std::string()) +
                             (titled ? TerminalTitle::RESTORE_SEQUENCE : "");
    SetTerminalRestoreText(text.c_str());
}

// Ctrl+Z (SIGTSTP): the whole PC stands still while the run is stopped, the sound device holding
// what it has queued, and the terminal is the shell's. Continued, the screen is drawn afresh once
// the run is in the foreground again.
void PlayingPc::FollowTerminal() {
    const TerminalEvents events = TakeTerminalEvents();
    machine::AudioSink& output = outputs_.Sound();
    if (events.stop && !ChildHasTerminal()) {
        output.Hold(true);
        if (renderer_) {
            renderer_->ReturnToConsole();
            FollowScreen();
        }
        StopUntilContinued();
        output.Hold(false);
        TakeTerminalEvents();  // the continue and any resize meanwhile: all is drawn anew
        return;
    }
    if ((events.continued || TerminalAway()) && TakeBackTerminal() && renderer_) {
        renderer_->Redraw(true);
    }
    if (events.resized && renderer_) renderer_->Redraw(false);
}

// Paused, the whole PC stands still at this halt: the card, its timer and the screen stay as they
// are and the sound device holds what it has queued; nothing is lost or skipped. Keys typed
// meanwhile wait in the PC's keyboard; Ctrl+Z and resizes are still followed.
void PlayingPc::HoldWhilePaused() {
    if (!paused_) return;
    machine::AudioSink& output = outputs_.Sound();
    while (paused_) {
        output.Hold(true);
        ShowTitle();
        FollowTerminal();
        terminalKeys_.Poll(machine_.keyboard);
        std::this_thread::sleep_for(PAUSE_POLL);
    }
    output.Hold(false);
    ShowTitle();
}

void PlayingPc::OnHalt() {
    FollowTerminal();
    HoldWhilePaused();
    // While a child program has the terminal, the screen stays as the child leaves it.
    if (renderer_ && !TerminalSuspended() && !startSkip_.Dropping()) {
        renderer_->Refresh();
        FollowScreen();
    }
    songWatch_.Update();
    ShowTitle();
    if (progress_) progress_->Update();
    if (statusLines_) statusLines_->Update();
    if (machine_.gf1.NextEvent() != machine::NEVER) musicStarted_ = true;
    // A stop (a signal, a full disk) ends the program where it is; the music made so far is the
    // render. Not while a child program runs: it is waited for first.
    FileSink* fileSink = outputs_.fileSink;
    if (fileSink != nullptr && !stopping_ && !TerminalSuspended() &&
        (StopSignal() != 0 || !fileSink->Error().empty())) {
        stopping_ = true;
        fileSink->StopTaking();
        platform::Exit(EXIT_NO_START);
    }
}

void PlayingPc::OnEnterReset() {
    if (!ModuleWasPlaying(machine_)) return;
    if (outputs_.screenDump.File() != nullptr) outputs_.screenDump.Add(ScreenText(machine_));
    if (progress_) {
        LimitNote note = LimitNote::NONE;
        if (options_.length > 0 && lengthLimit_.Reached()) note = LimitNote::LENGTH_OPTION;
        if (songEnd_.CapReached()) note = LimitNote::OFFLINE_LIMIT;
        progress_->Finish(note);
    }
}

void PlayingPc::RunProgram(ProgramCommand& command, Outcome& outcome) {
    PosixHost hostServices;
    hostServices.drives = command.drives;
    // Standard output carries the sound or the screen dump alone: the console goes to stderr.
    if (options_.output == STANDARD_OUTPUT_NAME || options_.screenDump == STANDARD_OUTPUT_NAME) {
        hostServices.console = stderr;
    }
    for (const OutputFile* file : {outputs_.outputFile.get(), outputs_.screenDump.File()}) {
        if (file != nullptr && !file->IsStandardOutput()) {
            hostServices.hiddenFiles.emplace_back(file->Device(), file->Inode());
        }
    }
    hostServices.fileOpened = [this](const std::string& hostPath, bool text, bool) {
        if (!text) moduleFile_ = hostPath;
    };
    hostServices.beforeConsoleOutput = [this] {
        if (renderer_) {
            renderer_->BeforeConsoleOutput();
            FollowScreen();
        }
    };
    hostServices.beforeChild = [this] {
        if (renderer_) {
            renderer_->ReturnToConsole();
            FollowScreen();
        }
        SuspendTerminal();
    };
    hostServices.afterChild = [] { ResumeTerminal(); };

    std::vector<std::string> hostEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) hostEnvironment.emplace_back(*entry);
    platform::Bind(&machine_, &hostServices,
                   StartupEnvironment(hostEnvironment, options_.card.basePort, options_.card.irq,
                                      options_.noAutoexec));

    std::vector<char*> programArgv;
    for (std::string& argument : command.arguments) programArgv.push_back(argument.data());
    programArgv.push_back(nullptr);

    outcome.status = platform::RunProgram(
        zirk::ZirkMain, static_cast<int>(command.arguments.size()), programArgv.data());
    machine_.Flush();
    outcome.soundFailure = startSkip_.Finish();
    std::fflush(stdout);
    machine_.onHalt = nullptr;
    machine_.gf1.onEnterReset = nullptr;
    if (renderer_) renderer_->ReturnToConsole();
    if (title_) title_->Restore();
    SetTerminalRestoreText("");
    platform::Bind(nullptr, nullptr, {});
    RestoreTerminal();
    outcome.musicStarted = musicStarted_;
    outcome.stopping = stopping_;
    if (outcome.status == zirk::EXIT_STATUS_ERROR && PlaysSeveral(options_.programArguments) &&
        !moduleFile_.empty()) {
        Say(run_.self, "while loading " + moduleFile_);
    }
    outcome.stopSignal = offline_ ? StopSignal() : 0;
    if (offline_) ReleaseStopSignals();
}

// The sound file is complete once its writer is gone (the header then matches what it holds). It
// is put in place once some music was made, the screen dump once it holds a screen; a file that
// cannot be makes the run fail.
void FinishOutputs(const Run& run, Outputs& outputs, Outcome& outcome) {
    const uint64_t frames = outputs.fileSink != nullptr ? outputs.fileSink->FramesWritten() : 0;
    const uint32_t rate = outputs.fileSink != nullptr ? outputs.fileSink->Rate() : 1;
    outcome.musicSeconds = frames / rate;
    const std::string clipNote =
        outputs.gain
            ? ClipNote(run.options.gainDb, outputs.gain->Clipped(), outputs.gain->Samples())
            : "";
    outputs.gain.reset();
    outputs.fileSink = nullptr;
    outputs.sink.reset();
    if (!clipNote.empty()) Say(run.self, clipNote);

    std::string commitError;
    outcome.keptFile = outcome.musicStarted && outputs.outputFile != nullptr;
    if (outcome.keptFile && !outputs.outputFile->Commit(commitError)) {
        Say(run.self, commitError);
        outcome.status = EXIT_NO_START;
    }
    outputs.outputFile.reset();  // removes a temporary file that was not kept
    if (!outputs.screenDump.End(commitError)) {
        Say(run.self, commitError);
        outcome.status = EXIT_NO_START;
    }
}

// The run's last word on a stop or on sound that was not all delivered; its exit status.
int Report(const Run& run, const Outcome& outcome) {
    const Options& options = run.options;
    const std::string where =
        options.output == STANDARD_OUTPUT_NAME
            ? ""
            : (outcome.keptFile ? "; " + options.output + " holds what was made" : "");
    const std::string at = "stopped at " + MinutesAndSeconds(outcome.musicSeconds) + " of music";
    if (outcome.stopSignal != 0) {
        Say(run.self, outcome.musicStarted
                          ? at + where
                          : "stopped before any music; " + options.output + " was left as it was");
        return StoppedStatus(outcome.stopSignal);
    }
    if (!outcome.soundFailure.empty()) {
        Say(run.self, outcome.soundFailure + (outcome.stopping ? "; " + at + where : ""));
        return outcome.status == 0 || outcome.stopping ? EXIT_NO_START : outcome.status;
    }
    return outcome.status;
}

int RunOnce(const Run& run) {
    ProgramCommand command;
    if (!PrepareCommand(run, command)) return EXIT_NO_START;
    Outputs outputs;
    if (!OpenOutputs(run, outputs)) return EXIT_NO_START;
    PlayingPc pc(run, outputs, command.moduleTotal);
    Outcome outcome;
    pc.RunProgram(command, outcome);
    FinishOutputs(run, outputs, outcome);
    return Report(run, outcome);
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
