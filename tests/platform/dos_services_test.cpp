// DOS and run-time services on the emulated PC: paths, files, search, environment, exit handlers,
// drive and directory, the transfer area and the break interrupts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/binding.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using zirk::testkit::TestPc;

// Checks the emulated DOS services against real host files and compares the results with what a
// DOS program would see. Path splitting runs as a table of string cases; the other tests share a
// fixture that makes a fresh host directory current, so relative names given to the platform calls
// resolve there. Services called through Int386 take the function number in the high byte of AX
// and report failure in the carry flag. Tests of program exit pass a small function to TestPc's
// Run and check the status it returns.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

// Lets the test framework name a failing case by its path instead of dumping the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.path;
}

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsLikeDos) {
    const SplitCase& c = GetParam();
    char drive[platform::MAX_DRIVE], dir[platform::MAX_DIR], name[platform::MAX_FNAME],
        ext[platform::MAX_EXT];
    platform::SplitPath(c.path, drive, dir, name, ext);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(ext, c.ext);
}

// The drive keeps its colon, the directory its closing separator and the extension its dot, so the
// parts join back to the path unless one was clipped. The last dot splits name from extension, but
// a dot before a separator, as in MUSIC.DIR, belongs to the directory. Names are cut to eight
// characters (LONGFILENAME gives LONGFILE) and extensions to a dot and three (.MODX gives .MOD).
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    testing::Values(SplitCase{"song.mod", "", "", "song", ".mod"},
                    SplitCase{"C:\\MODS\\*.MOD", "C:", "\\MODS\\", "*", ".MOD"},
                    SplitCase{"C:\\MUSIC.DIR\\SONG", "C:", "\\MUSIC.DIR\\", "SONG", ""},
                    SplitCase{"SONG.", "", "", "SONG", "."},
                    SplitCase{"A.B.S3M", "", "", "A.B", ".S3M"},
                    SplitCase{"LONGFILENAME.MOD", "", "", "LONGFILE", ".MOD"},
                    SplitCase{"SONG.MODX", "", "", "SONG", ".MOD"},
                    SplitCase{"mods/sub/x.s3m", "", "mods/sub/", "x", ".s3m"}));

class DosServices : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() /
               ("zirk-dos-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    // The process leaves the directory before it is deleted; otherwise the next test's SetUp would
    // ask for a current directory that no longer exists.
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // Binary mode writes line ends exactly as given, which the text-mode test depends on.
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    fs::path dir_, previous_;
    // Built with the fixture, so the machine already exists when SetUp changes the directory.
    TestPc pc;
};

TEST_F(DosServices, TextModeReadsCrLfAsLineEnd) {
    Write("LIST.TXT", "one\r\ntwo\nthree");
    // The lower-case name must find LIST.TXT even on a host that tells case apart.
    platform::DosFile* f = platform::FileOpen("list.txt", "rt");
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(platform::FileGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    ASSERT_NE(platform::FileGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "two\n");
    ASSERT_NE(platform::FileGets(line, sizeof line, f), nullptr);
    // The last line has no line end and comes back without one; only the next read returns null.
    EXPECT_STREQ(line, "three");
    EXPECT_EQ(platform::FileGets(line, sizeof line, f), nullptr);
    platform::FileClose(f);
}

TEST_F(DosServices, BinaryModeKeepsBytesAndSeeks) {
    // The explicit length 4 is needed because the zero byte would otherwise end the string after
    // two characters.
    Write("a.bin", std::string("\r\n\0x", 4));
    platform::DosFile* f = platform::FileOpen("A.BIN", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(platform::FileSeek(f, 0, SEEK_END), 0);
    EXPECT_EQ(platform::FileTell(f), 4);
    ASSERT_EQ(platform::FileSeek(f, 0, SEEK_SET), 0);
    char bytes[4];
    EXPECT_EQ(platform::FileRead(bytes, 1, 4, f), 4u);
    EXPECT_EQ(std::string(bytes, 4), std::string("\r\n\0x", 4));
    platform::FileClose(f);
    EXPECT_EQ(platform::FileOpen("missing.bin", "rb"), nullptr);
}

TEST_F(DosServices, FindMatchesWildcardsWithoutCaseNormalFilesOnly) {
    Write("one.mod", "x");
    Write("TWO.MOD", "x");
    Write("three.s3m", "x");
    // This name matches *.MOD too, but a search with attribute 0 must pass over directories.
    fs::create_directory(dir_ / "dir.mod");
    platform::FindRecord record;
    std::vector<std::string> found;
    for (bool ok = platform::FindFirst("*.MOD", 0, record); ok; ok = platform::FindNext(record)) {
        found.push_back(record.name);
    }
    // The host lists files in no fixed order. Sorting is by byte value, so upper-case TWO.MOD
    // comes before one.mod.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"TWO.MOD", "one.mod"}));
    EXPECT_FALSE(platform::FindFirst("*.XM", 0, record));
    // After a search that found nothing, asking for the next match must fail too, not resume the
    // earlier *.MOD search.
    EXPECT_FALSE(platform::FindNext(record));
    EXPECT_TRUE(platform::FindFirst("T?REE.*", 0, record));
    EXPECT_STREQ(record.name, "three.s3m");
}

TEST_F(DosServices, EnvironmentLookupAndUpdateKeepTheEntry) {
    EXPECT_STREQ(platform::GetEnv("ULTRASND"), "220,1,1,11,7");
    EXPECT_EQ(platform::GetEnv("PROMPT"), nullptr);
    // The entry is static because the environment keeps this pointer, not a copy: the lookup below
    // must return the address just past the seven characters of "PROMPT=".
    static const char entry[] = "PROMPT=$P$G";
    platform::PutEnv(entry);
    EXPECT_EQ(platform::GetEnv("PROMPT"), entry + 7);
    static const char replaced[] = "PROMPT=x";
    platform::PutEnv(replaced);
    EXPECT_STREQ(platform::GetEnv("PROMPT"), "x");
    // A name that is only the start of an existing one must not match.
    EXPECT_EQ(platform::GetEnv("PROMP"), nullptr);
}

// Global because the exit handlers capture nothing; each program clears it first, so it holds the
// handlers of one run only.
std::vector<int> exitOrder;

int ProgramThatExits(int, char**) {
    exitOrder.clear();
    platform::AtExit([] { exitOrder.push_back(1); });
    platform::AtExit([] { exitOrder.push_back(2); });
    platform::Exit(7);
}

int ProgramThatReturns(int, char**) {
    exitOrder.clear();
    platform::AtExit([] { exitOrder.push_back(1); });
    return 3;
}

TEST_F(DosServices, ExitRunsHandlersInReverseAndReportsStatus) {
    EXPECT_EQ(pc.Run(ProgramThatExits, {}), 7);
    EXPECT_EQ(exitOrder, (std::vector<int>{2, 1}));
    // A second machine shows that handlers do not carry over: had the first run's handler 2 stayed
    // registered, it would appear in the list again.
    TestPc second;
    EXPECT_EQ(second.Run(ProgramThatReturns, {}), 3);
    EXPECT_EQ(exitOrder, (std::vector<int>{1}));
}

TEST_F(DosServices, DirectoryAndDriveRoundTrip) {
    platform::Regs r;
    r.eax = 0x1900;
    platform::Int386(0x21, r);
    // Function 19h counts drives from A: as 0, so C: is 2.
    EXPECT_EQ(r.eax & 0xFF, 2u) << "drive C:";
    // Three characters of "C:\" plus the 64 bytes DOS may fill. Function 47h returns the path
    // without drive or leading backslash, so writing it at offset 3 completes a full path.
    char saved[67] = "C:\\";
    r = {};
    r.eax = 0x4700;
    r.buffer = saved + 3;
    platform::Int386(0x21, r);
    EXPECT_FALSE(r.carry);
    fs::create_directory(dir_ / "Sub");
    // Clearing the registers keeps a carry flag from one call from passing as the result of the
    // next.
    r = {};
    r.eax = 0x3B00;
    r.buffer = const_cast<char*>("SUB");
    platform::Int386(0x21, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(fs::current_path(), dir_ / "Sub");
    r = {};
    r.eax = 0x3B00;
    r.buffer = saved;
    platform::Int386(0x21, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(fs::current_path(), dir_);
    r = {};
    r.eax = 0x3B00;
    r.buffer = const_cast<char*>("NOWHERE");
    platform::Int386(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.eax & 0xFFFF, 3u) << "path not found";
    EXPECT_EQ(fs::current_path(), dir_);
}

// Function 47h counts drives from 1 for A:, with 0 for the current one, unlike 19h, which starts
// at 0.
TEST_F(DosServices, CurrentDirectoryOfAnotherDriveIsAnInvalidDrive) {
    char directory[64] = {};
    for (const uint32_t drive : {1u, 2u, 4u}) {  // A:, B: and D: (0 and 3 name C:)
        platform::Regs r;
        r.eax = 0x4700;
        r.edx = drive;
        r.buffer = directory;
        platform::Int386(0x21, r);
        EXPECT_TRUE(r.carry) << drive;
        EXPECT_EQ(r.eax & 0xFFFF, 15u) << "invalid drive " << drive;
    }
}

TEST_F(DosServices, TheLastDataFileOpenedIsNamedAsTheProgramGaveIt) {
    Write("SONG.MOD", "m");
    Write("LIST.TXT", "SONG.MOD\n");
    EXPECT_EQ(platform::LastDataFileOpened(), "");
    platform::DosFile* song = platform::FileOpen("song.mod", "rb");
    ASSERT_NE(song, nullptr);
    platform::FileClose(song);
    // The name keeps the program's spelling, song.mod, not the host's SONG.MOD.
    EXPECT_EQ(platform::LastDataFileOpened(), "song.mod");
    // A list read as text, and a file that is not there, leave it as it was.
    platform::DosFile* list = platform::FileOpen("LIST.TXT", "rt");
    ASSERT_NE(list, nullptr);
    platform::FileClose(list);
    EXPECT_EQ(platform::FileOpen("OTHER.MOD", "rb"), nullptr);
    EXPECT_EQ(platform::LastDataFileOpened(), "song.mod");
}

// "tmp" for /tmp.
std::string DosForm(const fs::path& path) {
    // Dropping the root leaves the form function 47h returns, without a leading separator.
    std::string text = path.relative_path().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// DOS 47h into the 64 bytes DOS has for a directory, behind "C:\\".
std::string GetDirectory() {
    char saved[67] = "C:\\";
    platform::Regs r;
    r.eax = 0x4700;
    r.buffer = saved + 3;
    platform::Int386(0x21, r);
    EXPECT_FALSE(r.carry);
    // At most 63 characters, since the terminating zero must fit in the 64 bytes as well.
    EXPECT_LT(std::strlen(saved + 3), 64u);
    return saved;
}

// Returns the outcome instead of checking it, so a caller can stop its test when the change fails.
bool ChangeDirectory(const std::string& path) {
    platform::Regs r;
    r.eax = 0x3B00;
    r.buffer = const_cast<char*>(path.c_str());
    platform::Int386(0x21, r);
    return !r.carry;
}

TEST_F(DosServices, ADirectoryTooLongForDosComesBackWholeThroughItsAlias) {
    // These two names and their separator alone take 81 characters, past the 63 that fit.
    const fs::path deep = dir_ / std::string(40, 'a') / std::string(40, 'b');
    const fs::path deeper = deep / "c";
    fs::create_directories(deeper);
    std::ofstream(deep / "SONG.MOD") << "song";
    fs::current_path(deep);
    const std::string saved = GetDirectory();
    // Moving to the root first proves that the saved name leads back, rather than that the
    // directory never changed.
    ASSERT_TRUE(ChangeDirectory("C:\\"));
    ASSERT_TRUE(ChangeDirectory(saved)) << saved;
    EXPECT_EQ(fs::current_path(), deep) << saved;
    // The alias is a DOS name like any other: files and folders below it are found, in any case.
    platform::DosFile* file = platform::FileOpen((saved + "\\song.mod").c_str(), "rb");
    ASSERT_NE(file, nullptr) << saved;
    char text[5] = {};
    EXPECT_EQ(platform::FileRead(text, 1, 4, file), 4u);
    EXPECT_STREQ(text, "song");
    platform::FileClose(file);
    ASSERT_TRUE(ChangeDirectory(saved + "\\C"));
    EXPECT_EQ(fs::current_path(), deeper);
    // Each long directory has an alias of its own, the same one each time it is asked for.
    const std::string other = GetDirectory();
    EXPECT_NE(other, saved);
    ASSERT_TRUE(ChangeDirectory(saved));
    EXPECT_EQ(GetDirectory(), saved);
    // A directory that fits is shown as it is.
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(GetDirectory(), "C:\\" + DosForm(fs::current_path()));
}

// DPMI function 0300h runs the interrupt named in BL with the registers held in the call
// structure. Only that structure is reset between steps; the outer registers are reused. DOS
// function 2Fh returns the transfer area in ES:BX and 1Ah sets it from DS:DX, so the last query
// must give back 1234:0056.
TEST_F(DosServices, TransferAreaThroughRealModeCalls) {
    platform::RealModeCall call{};
    platform::Regs r;
    r.eax = 0x0300;
    r.ebx = 0x21;
    r.buffer = &call;
    call.eax = 0x2F00;
    platform::Int386(0x31, r);
    const uint16_t segment = call.es, offset = static_cast<uint16_t>(call.ebx);
    EXPECT_NE(segment, 0);
    call = {};
    call.eax = 0x1A00;
    call.ds = 0x1234;
    call.edx = 0x0056;
    platform::Int386(0x31, r);
    call = {};
    call.eax = 0x2F00;
    platform::Int386(0x31, r);
    EXPECT_EQ(call.es, 0x1234);
    EXPECT_EQ(call.ebx & 0xFFFF, 0x0056u);
    (void)offset;
}

// The exit status tells the test whether a key was waiting.
int ProgramReadingCtrlC(int, char**) {
    return platform::DosCharReady() ? 1 : 0;
}

TEST_F(DosServices, CtrlCEndsProgramUnlessVectorPointsAtIret) {
    pc.machine.keyboard.Push({3});
    EXPECT_EQ(pc.Run(ProgramReadingCtrlC, {}), 130);
    EXPECT_NE(pc.host.console.find("^C"), std::string::npos);

    // The memory and vector writes below name no machine, so this one is created before them for
    // its run to see them.
    TestPc guarded;
    *platform::Linear(0x20000) = 0xCF;
    // Points real-mode vector 23h at 2000:0000, which is linear 0x2000 * 16 = 0x20000, where the
    // IRET opcode 0xCF was just stored.
    platform::Regs r;
    r.eax = 0x0201;
    r.ebx = 0x23;
    r.ecx = 0x2000;
    r.edx = 0x0000;
    platform::Int386(0x31, r);
    guarded.machine.keyboard.Push({3});
    guarded.machine.keyboard.Push({'a'});
    EXPECT_EQ(guarded.Run(ProgramReadingCtrlC, {}), 1) << "Ctrl+C swallowed, 'a' still waiting";
    EXPECT_EQ(guarded.machine.keyboard.Front().code, 'a');
}

TEST_F(DosServices, ReadCharSetsCtrlBitForThatKey) {
    pc.machine.keyboard.Push({27, true});
    pc.machine.keyboard.Push({27, false});
    EXPECT_EQ(platform::DosReadChar(), 27);
    // Address 0x417 holds the BIOS keyboard flags, with Ctrl in bit 2. Both keys have code 27, so
    // only this bit tells them apart, and the second read must clear it.
    EXPECT_EQ(*platform::Linear(0x417) & 4, 4);
    EXPECT_EQ(platform::DosReadChar(), 27);
    EXPECT_EQ(*platform::Linear(0x417) & 4, 0);
}

}  // namespace
