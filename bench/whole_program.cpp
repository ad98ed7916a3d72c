// The whole program on the emulated PC, in-process: start-up to the first frame of sound for a
// 1 MB module, and the CPU that a second of music costs on busy songs of 8 to 32 channels (engine,
// card emulation, mixer and the status screen's text, without a terminal). And the zirk binary's
// cost per run that does not grow with the music: a whole process rendering 50 ms. With
// ZIRK_BENCH_FIXTURES=DIR the modules are also written there, for timing the zirk binary or
// comparing players:
//   /usr/bin/time zirk --audio null --length 20 DIR/BUSY32.S3M
//   bench/compare_players.sh DIR
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "busy_song.h"
#include "hardening/whole_run.h"
#include "support/module_builder.h"

namespace zirk::hardening {
namespace {

namespace fs = std::filesystem;
namespace kit = zirk::testkit;
using SteadyClock = std::chrono::steady_clock;

// About a megabyte of samples in 16 instruments, four channels playing them.
std::vector<uint8_t> Large() {
    kit::S3mSpec spec;
    spec.channels = 4;
    for (int i = 0; i < 16; ++i) spec.instruments.push_back(kit::SineSample(65000, 64, 100));
    spec.orders = {0};
    kit::Pattern pattern(64, 4);
    for (int row = 0; row < 64; row += 4) pattern.At(row, row % 4) = kit::Note("C-4", 1 + row / 4);
    spec.patterns.push_back(pattern);
    return kit::BuildS3m(spec);
}

class Fixtures {
  public:
    Fixtures() {
        char pattern[] = "/tmp/zirk-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        dir_ = pattern;
        Write(dir_);
        if (const char* keep = std::getenv("ZIRK_BENCH_FIXTURES")) {
            fs::create_directories(keep);
            Write(keep);
        }
    }
    ~Fixtures() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Busy(int channels) const { return (dir_ / bench::BusySongName(channels)).string(); }
    std::string Large() const { return (dir_ / "LARGE.S3M").string(); }

  private:
    static void Write(const fs::path& dir) {
        for (const int channels : bench::BUSY_CHANNELS) {
            if (!kit::WriteFile(dir / bench::BusySongName(channels), bench::BusySong(channels))) {
                std::abort();
            }
        }
        if (!kit::WriteFile(dir / "LARGE.S3M", hardening::Large())) std::abort();
    }
    fs::path dir_;
};

const Fixtures& TheFixtures() {
    static const Fixtures fixtures;
    return fixtures;
}

// Notes when the first frame of sound comes out.
class FirstFrameSink : public machine::AudioSink {
  public:
    void Write(std::span<const int16_t>, uint32_t) override {
        if (!seen) first = SteadyClock::now();
        seen = true;
    }
    bool seen = false;
    SteadyClock::time_point first;
};

void BM_StartUpToFirstFrame1MB(benchmark::State& state) {
    const std::string path = TheFixtures().Large();
    for (auto _ : state) {
        ResetProgram();
        FirstFrameSink sink;
        const auto start = SteadyClock::now();
        {
            kit::TestPc pc;
            pc.machine.SetAudioSink(&sink);
            pc.keys.At(50 * machine::NS_PER_MS, {27});
            pc.Run(ZirkMain, {path});
        }
        ResetProgram();
        if (!sink.seen) state.SkipWithError("no sound came out");
        state.SetIterationTime(std::chrono::duration<double>(sink.first - start).count());
    }
    state.counters["module_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_StartUpToFirstFrame1MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// The CPU (user and system) of one zirk process that renders 50 ms of the 8-channel busy song into
// a WAV file, from its exec to its exit: what every run pays beside the music it makes (the loader,
// the host's checks and name look-ups, the emulated PC's construction, the upload of the samples,
// the file's creation and putting in place).
void BM_ProcessFixedCost(benchmark::State& state) {
    const std::string module = TheFixtures().Busy(bench::BUSY_CHANNELS[0]);
    const std::string output = (fs::path(module).parent_path() / "fixed.wav").string();
    std::vector<std::string> arguments = {ZIRK_BINARY, "--length", "0.05", "-o", output, module};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start zirk");
            break;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("zirk failed");
            break;
        }
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_ProcessFixedCost)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU time per 20 s of music of a busy song of state.range(0) channels; "core_percent" is the
// share of one core that real time takes.
void BM_BusySongTwentySeconds(benchmark::State& state) {
    const std::string path = TheFixtures().Busy(static_cast<int>(state.range(0)));
    machine::Nanoseconds music = 0;
    for (auto _ : state) {
        const RunOutcome run = RunOnce(path, 20 * machine::NS_PER_SECOND);
        if (run.status != 0) state.SkipWithError(run.console.c_str());
        music += run.cardTime;
    }
    // CPU seconds over music seconds, in percent: a rate of (music / 100) per second, inverted.
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(music) / 1e9 / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BusySongTwentySeconds)
    ->ArgName("channels")
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int channels : bench::BUSY_CHANNELS) b->Arg(channels);
    })
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirk::hardening
