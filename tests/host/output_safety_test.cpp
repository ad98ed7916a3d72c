// Files are never lost by surprise: what a run that makes no music leaves, what is refused before
// anything is opened, and what a stopped render keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "zirk_process.h"

namespace host {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string OLD = "the bytes that were here before";

// The names in `dir` that a run left behind: its temporary files start with a dot.
std::vector<std::string> Leftovers(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".zirk-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// A WAV file whose header's sizes match what it holds.
void ExpectWholeWav(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(WavFrames(bytes), static_cast<int64_t>(bytes.size() - 44) / 4);
    uint32_t riff = 0;
    for (int i = 3; i >= 0; --i) riff = riff << 8 | static_cast<uint8_t>(bytes[4 + i]);
    EXPECT_EQ(riff, bytes.size() - 8);
}

struct NoMusicCase {
    const char* name;
    std::vector<std::string> args;
    int status;
};

class RunWithoutMusic : public testing::TestWithParam<NoMusicCase> {};

// An existing output and screen dump keep their bytes when the run makes no music.
TEST_P(RunWithoutMusic, LeavesTheExistingFilesAsTheyWere) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    dir.File("BROKEN.MOD", std::string(600, 'x'));
    dir.File("keep.wav", OLD);
    dir.File("keep.txt", OLD);
    const Outcome run = Zirk(dir, GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_EQ(ReadText(dir / "keep.wav"), OLD);
    EXPECT_EQ(ReadText(dir / "keep.txt"), OLD);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

const std::vector<std::string> TO_KEEP = {"-o", "keep.wav", "--screen-dump", "keep.txt"};

std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), TO_KEEP.begin(), TO_KEEP.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWithoutMusic,
    testing::Values(NoMusicCase{"UsageText", With({}), 255},
                    NoMusicCase{"MissingModule", With({"nosuch.mod"}), 255},
                    NoMusicCase{"BadOption", With({"--bogus", "SONG.MOD"}), 2},
                    NoMusicCase{"BadValue", With({"--rate", "9", "SONG.MOD"}), 2},
                    NoMusicCase{"LoadError", With({"BROKEN.MOD"}), 255},
                    NoMusicCase{"NoCard", With({"--no-autoexec", "SONG.MOD"}), 255}),
    [](const testing::TestParamInfo<NoMusicCase>& info) { return info.param.name; });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // a part of the one line on standard error
};

class RefusedOutput : public testing::TestWithParam<RefusedCase> {};

// An output that would destroy an input, or is no file to write, is refused before anything is
// opened: the inputs keep their bytes, nothing is created.
TEST_P(RefusedOutput, BeforeAnythingIsOpened) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    const std::string module = ReadText(dir / "SONG.MOD");
    dir.File("list.txt", "SONG.MOD\n");
    dir.File("other.mod", module);
    ASSERT_EQ(symlink("SONG.MOD", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(link((dir / "SONG.MOD").c_str(), (dir / "hard.wav").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    const Outcome run = Zirk(dir, GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");  // not even the banner: the program never started
    EXPECT_EQ(ReadText(dir / "SONG.MOD"), module);
    EXPECT_EQ(ReadText(dir / "list.txt"), "SONG.MOD\n");
    EXPECT_EQ(ReadText(dir / "other.mod"), module);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "new.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutput,
    testing::Values(
        // The output name forgotten: the module would have been the output.
        RefusedCase{"ForgottenOutputName", {"-o", "SONG.MOD"}, ".MOD is not a sound file"},
        RefusedCase{"SameName", {"--format", "wav", "-o", "SONG.MOD", "SONG.MOD"}, "input"},
        RefusedCase{"OtherCase", {"--format", "wav", "-o", "SONG.MOD", "song"}, "input"},
        RefusedCase{"ThroughALink", {"-o", "link.wav", "song.mod"}, "input"},
        RefusedCase{"HardLink", {"-o", "hard.wav", "SONG.MOD"}, "input"},
        RefusedCase{
            "SecondModule", {"--format=wav", "-o", "other.mod", "SONG.MOD", "other.mod"}, "input"},
        RefusedCase{"ListFile", {"--format", "wav", "-o", "list.txt", "@list.txt"}, "input"},
        RefusedCase{"ListEntry", {"-o", "hard.wav", "@list.txt"}, "input"},
        RefusedCase{"WildcardMatch", {"-o", "hard.wav", "*.WAV"}, "input"},
        RefusedCase{"ScreenDumpOnInput",
                    {"-o", "new.wav", "--screen-dump", "SONG.MOD", "SONG.MOD"},
                    "input"},
        RefusedCase{"SoundAndDumpTogether",
                    {"-o", "new.wav", "--screen-dump", "new.wav", "SONG.MOD"},
                    "same file"},
        RefusedCase{"Fifo", {"-o", "fifo.wav", "SONG.MOD"}, "not a regular file"},
        RefusedCase{
            "Device", {"-o", "/dev/null", "--format", "wav", "SONG.MOD"}, "not a regular file"},
        RefusedCase{
            "DumpIntoADevice", {"--screen-dump", "/dev/null", "SONG.MOD"}, "not a regular file"},
        RefusedCase{"UnknownExtension", {"-o", "new.xyz", "SONG.MOD"}, ".xyz is not"},
        RefusedCase{"NoExtension", {"-o", "new", "SONG.MOD"}, "without an extension"},
        RefusedCase{
            "NotWavToStandardOutput", {"-o", "-", "--format", "flac", "SONG.MOD"}, "WAV only"},
        RefusedCase{
            "JobsWithoutDirectory", {"-o", "new.wav", "--jobs", "2", "SONG.MOD"}, "-o DIR/"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Waits until the render's temporary file beside `name` holds more than `bytes`.
bool RenderUnderWay(const TempDir& dir, const std::string& name, uintmax_t bytes) {
    const fs::path path = dir.Path() / name;
    const std::string prefix = "." + path.filename().string() + ".zirk-";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(path.parent_path(), missing)) {
            const std::string file = entry.path().filename().string();
            std::error_code ignored;
            if (file.rfind(prefix, 0) == 0 && fs::file_size(entry.path(), ignored) > bytes) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A MOD of ten minutes of one held note (the slowest speed and tempo, eight orders), so that a
// render is stopped long before it ends.
void WriteEndlessSong(const TempDir& dir, const std::string& name) {
    kit::ModSpec spec;
    spec.samples.push_back(kit::Looped(kit::SineSample(32), 0, 32));
    spec.orders = {0, 0, 0, 0, 0, 0, 0, 0};
    spec.patterns.push_back(kit::Pattern(64, 4));
    spec.patterns[0].At(0, 0) = kit::Note("C-2", 1, 'F', 0x1F);
    spec.patterns[0].At(0, 1) = kit::Note("---", 0, 'F', 0x20);
    ASSERT_TRUE(kit::WriteFile(dir.Path() / name, kit::BuildMod(spec)));
}

struct StopCase {
    int signal;
    int status;
};

class StoppedRender : public testing::TestWithParam<StopCase> {};

// A render stopped by a signal keeps what it made under the real name, with a header that
// matches it, and says where it stopped.
TEST_P(StoppedRender, KeepsWhatItMadeWithAMatchingHeader) {
    TempDir dir;
    WriteEndlessSong(dir, "SONG.MOD");
    dir.File("out.wav", OLD);
    const pid_t pid = StartZirk(dir, {"-o", "out.wav", "SONG.MOD", "--length", "3000"});
    ASSERT_TRUE(RenderUnderWay(dir, "out.wav", 1 << 20));
    // The real name is not touched while the render runs.
    EXPECT_EQ(ReadText(dir / "out.wav"), OLD);
    kill(pid, GetParam().signal);
    const Outcome run = FinishZirk(dir, pid);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find("stopped at "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of music; out.wav holds what was made"), std::string::npos) << run.err;
    const std::string wav = ReadText(dir / "out.wav");
    ExpectWholeWav(wav);
    EXPECT_GT(wav.size(), 1u << 20);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRender,
                         testing::Values(StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.signal == SIGINT ? "Sigint" : "Sigterm");
                         });

// A batch render stopped by a signal passes the stop on: every render under way keeps what it
// made, none is started after, and the run ends with the signal's status.
TEST(StoppedRender, ABatchPassesTheStopOnToEachRender) {
    TempDir dir;
    for (const char* name : {"a.mod", "b.mod", "c.mod"}) WriteEndlessSong(dir, name);
    const pid_t pid = StartZirk(
        dir, {"-o", "out/", "--jobs", "2", "--length", "3000", "a.mod", "b.mod", "c.mod"});
    ASSERT_TRUE(RenderUnderWay(dir, "out/a.wav", 1 << 20));
    ASSERT_TRUE(RenderUnderWay(dir, "out/b.wav", 1 << 20));
    kill(pid, SIGTERM);
    const Outcome run = FinishZirk(dir, pid);
    EXPECT_EQ(run.status, 143) << run.err;
    for (const char* name : {"out/a.wav", "out/b.wav"}) {
        const std::string wav = ReadText(dir / name);
        ExpectWholeWav(wav);
        EXPECT_GT(wav.size(), 1u << 20) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "out/c.wav"));
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

// A full disk stops the render at once: what fit is kept with its header, and the run fails.
TEST(StoppedRender, AFullDiskKeepsWhatFit) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    dir.File("full.wav", OLD);
    constexpr rlim_t LIMIT = 64 * 1024;
    const Outcome run = Zirk(dir, {"-o", "full.wav", "--length", "3000", "SONG.MOD"}, {}, LIMIT);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("writing the sound file failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stopped at 0:00 of music; full.wav holds what was made"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    const std::string wav = ReadText(dir / "full.wav");
    EXPECT_LE(wav.size(), LIMIT);
    EXPECT_GT(wav.size(), 44u);
    ExpectWholeWav(wav);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

// The finished file replaces the old one with the permissions a new file gets; a link to a file
// stays a link, and the file it names gets the render.
TEST(FinishedRender, ReplacesTheFileAndFollowsALink) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    dir.Directory("renders");
    dir.File("renders/real.wav", OLD);
    ASSERT_EQ(symlink("renders/real.wav", (dir / "link.wav").c_str()), 0);
    const mode_t mask = umask(022);
    const Outcome run = Zirk(dir, {"-o", "link.wav", "--length", "0.5", "SONG.MOD"});
    umask(mask);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    const std::string wav = ReadText(dir / "renders/real.wav");
    ExpectWholeWav(wav);
    EXPECT_GE(WavFrames(wav), 44100 / 2);
    struct stat info {};
    ASSERT_EQ(stat((dir / "renders/real.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace host
