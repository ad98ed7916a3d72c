// The real zirk binary run as a user runs it, from tests: its status, what it printed, the
// files it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/module_builder.h"
#include "temp_dir.h"

namespace host::testing_support {

namespace kit = zirk::testkit;

inline const std::string BANNER = "\nZIRK v1.01\u00DF (Zirkophone)\n";
inline const std::string USAGE =
    "Usage:  ZIRK32 module | @list\n"
    "               module ->  module to play\n"
    "               list   ->  ascii file with files to play (one module per line)\n\n";

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts zirk in `dir` with `args`, standard input from /dev/null, output into files (standard
// output into `stdoutPath` when given). `fileSizeLimit` caps the size of every file it writes, as a
// full disk would.
inline pid_t StartZirk(const TempDir& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {},
                       rlim_t fileSizeLimit = RLIM_INFINITY) {
    const std::string outPath = dir / ".stdout";
    const std::string errPath = dir / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own: no controlling terminal to take keys from.
        setsid();
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        unsetenv("ULTRASND");
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        std::vector<char*> argv = {const_cast<char*>(ZIRK_EXECUTABLE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ZIRK_EXECUTABLE, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a zirk started with StartZirk and collects what it printed.
inline Outcome FinishZirk(const TempDir& dir, pid_t pid) {
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    Outcome run;
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    run.out = ReadText(dir / ".stdout");
    run.err = ReadText(dir / ".stderr");
    return run;
}

// Runs zirk to its end.
inline Outcome Zirk(const TempDir& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {},
                    rlim_t fileSizeLimit = RLIM_INFINITY) {
    return FinishZirk(dir, StartZirk(dir, args, environment, fileSizeLimit));
}

// A 4-channel MOD of one looped sine note at `speed`, whose song ends after `rows` rows.
inline void WriteSong(const TempDir& dir, const std::string& name, int speed, int rows) {
    kit::ModSpec spec;
    spec.samples.push_back(kit::Looped(kit::SineSample(32), 0, 32));
    spec.orders = {0};
    spec.patterns.push_back(kit::Pattern(64, 4));
    spec.patterns[0].At(0, 0) = kit::Note("C-2", 1, 'F', speed);
    if (rows < 64) spec.patterns[0].At(rows - 1, 1) = kit::Fx('D', 0);
    ASSERT_TRUE(kit::WriteFile(dir.Path() / name, kit::BuildMod(spec)));
}

// The note holds for a whole pattern at speed 31 (about 40 seconds), so that only a key or
// --length ends it early.
inline void WriteLongSong(const TempDir& dir, const std::string& name) {
    WriteSong(dir, name, 0x1F, 64);
}

// A short song that ends by itself (16 rows at speed 1).
inline void WriteShortSong(const TempDir& dir, const std::string& name) {
    WriteSong(dir, name, 1, 16);
}

// Frames in a 16-bit stereo WAV as libsndfile writes it (the "data" chunk's size).
inline int64_t WavFrames(const std::string& bytes) {
    const size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return -1;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[data + 4 + i]);
    return size / 4;
}

}  // namespace host::testing_support
