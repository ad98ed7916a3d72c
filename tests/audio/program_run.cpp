/*
 * Runs a program as a child process, reads back a sound file, and builds the small modules for
 * such a program to play. A test can make a TempDirectory, write a module into it, pass its path
 * to RunProgram and hand the file that comes out to ReadSoundFile. A directory, child or sound
 * file that cannot be had is reported as an empty path, status -1 or rate 0, so callers check
 * these before using the rest.
 */
#include "program_run.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "support/module_builder.h"

extern char** environ;

namespace audio_test {

namespace fs = std::filesystem;
using namespace zirk::testkit;

TempDirectory::TempDirectory(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("zirk-" + tag + ".XXXXXX")).string();
    // mkdtemp fills in the X's within pattern itself, so the name is kept only after it succeeds;
    // an empty path_ tells the destructor to remove nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& logFile) {
    RunResult result;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added: standard output must already be the log when it is
    // duplicated. The shared file offset keeps the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int failure = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal gives -1, the same as one that could not be started.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream log(logFile);
    result.output.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return result;
}

Recording ReadSoundFile(const std::string& path) {
    Recording recording;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return recording;
    recording.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, recording.samples.data(), info.frames);
    // Cut to the frames really read: after a short read the rest would be zeros that pass for
    // silence.
    recording.samples.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    sf_close(file);
    recording.rate = static_cast<uint32_t>(info.samplerate);
    recording.channels = info.channels;
    return recording;
}

std::vector<uint8_t> SineMod() {
    ModSpec spec;
    spec.samples.push_back(SineSample(32));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 4));
    // MOD channels 1 and 2 sit on opposite sides.
    spec.patterns[0].At(0, 0) = Note("C-3", 1);
    spec.patterns[0].At(0, 1) = Note("C-3", 1);
    return BuildMod(spec);
}

std::vector<uint8_t> SineS3m16() {
    S3mSpec spec;
    spec.channels = 16;
    spec.instruments.push_back(SineSample(32));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 16));
    // The song's channel count is its highest channel used; the builder puts channels left and
    // right in turn.
    spec.patterns[0].At(0, 14) = Note("C-5", 1);
    spec.patterns[0].At(0, 15) = Note("C-5", 1);
    return BuildS3m(spec);
}

// The effect value 0x60 is 96, too high for a speed (below 0x20), so F sets the tempo and the
// speed stays at the default 6.
std::vector<uint8_t> TenSecondMod() {
    ModSpec spec;
    spec.samples.push_back(SineSample(32));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 4));
    // 64 rows x 6 ticks x 2.5 / 96 s = 10 s.
    spec.patterns[0].At(0, 0) = Note("C-3", 1, 'F', 0x60);
    return BuildMod(spec);
}

}  // namespace audio_test
