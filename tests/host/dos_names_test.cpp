#include "host/dos_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "host/host_services.h"
#include "host/playlist.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing_support::TempDir;

class DosNames : public testing::Test {
  protected:
    void SetUp() override {
        dir.File("Songs/Intro.MOD");
        dir.File("Songs/deep/Tune.s3m");
        dir.File("upper.MOD");
    }
    std::string Resolve(const std::string& name) {
        return ResolveDosName(name, dir.Path().string());
    }
    std::string In(const std::string& relative) { return dir / relative; }

    TempDir dir;
};

TEST_F(DosNames, BothSeparatorsAndCaseBlindParts) {
    EXPECT_EQ(Resolve("Songs/Intro.MOD"), In("Songs/Intro.MOD"));
    EXPECT_EQ(Resolve("SONGS\\INTRO.MOD"), In("Songs/Intro.MOD"));
    EXPECT_EQ(Resolve("songs/DEEP\\tune.S3M"), In("Songs/deep/Tune.s3m"));
    EXPECT_EQ(Resolve("SONGS\\\\INTRO.MOD"), In("Songs/Intro.MOD"));  // doubled separators
    EXPECT_EQ(Resolve("UPPER.MOD"), In("upper.MOD"));
}

TEST_F(DosNames, DriveLetterIsDropped) {
    EXPECT_EQ(Resolve("C:UPPER.MOD"), In("upper.MOD"));
    EXPECT_EQ(Resolve("c:Songs\\INTRO.MOD"), In("Songs/Intro.MOD"));
    // An absolute DOS name: the host's root with every part matched.
    std::string dosAbsolute = "C:" + dir.Path().string() + "\\SONGS\\INTRO.MOD";
    std::replace(dosAbsolute.begin(), dosAbsolute.end(), '/', '\\');
    EXPECT_EQ(ResolveDosName(dosAbsolute, "/nonexistent"), In("Songs/Intro.MOD"));
}

TEST_F(DosNames, ExactMatchIsPreferred) {
    dir.File("Songs/INTRO.MOD", "other");
    dir.File("Mix.mod");
    dir.File("MIX.MOD");
    EXPECT_EQ(Resolve("Songs/INTRO.MOD"), In("Songs/INTRO.MOD"));
    EXPECT_EQ(Resolve("Songs/Intro.MOD"), In("Songs/Intro.MOD"));
    EXPECT_EQ(Resolve("MIX.MOD"), In("MIX.MOD"));
    EXPECT_EQ(Resolve("Mix.mod"), In("Mix.mod"));
}

TEST_F(DosNames, MissingPartsAreKeptAsWritten) {
    EXPECT_EQ(Resolve("MISSING.MOD"), In("MISSING.MOD"));
    EXPECT_EQ(Resolve("SONGS\\NOPE\\X.MOD"), In("Songs/NOPE/X.MOD"));
    EXPECT_FALSE(std::filesystem::exists(Resolve("MISSING.MOD")));
}

TEST_F(DosNames, DirectoriesAndDots) {
    EXPECT_EQ(Resolve("SONGS\\"), In("Songs/"));
    EXPECT_EQ(Resolve("SONGS\\DEEP\\..\\INTRO.MOD"), In("Songs/deep/../Intro.MOD"));
    EXPECT_EQ(Resolve(""), dir.Path().string());
    EXPECT_EQ(ResolveDosName("C:", "."), ".");
    EXPECT_EQ(ResolveDosName("\\", "."), "/");
}

TEST_F(DosNames, RelativeToTheCurrentDirectory) {
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(ResolveDosName("SONGS\\INTRO.MOD"), "Songs/Intro.MOD");
    PosixHost host;
    EXPECT_EQ(host.ResolvePath("songs\\deep\\TUNE.S3M"), "Songs/deep/Tune.s3m");
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(DosNames, ListingHasRegularFilesMarkedAndSizes) {
    dir.File("Songs/Big.mod", std::string(1234, 'x'));
    std::filesystem::create_symlink(In("Songs/Big.mod"), In("Songs/Link.mod"));
    auto entries = ListHostDirectory(In("Songs"));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "Big.mod");
    EXPECT_TRUE(entries[0].regularFile);
    EXPECT_EQ(entries[0].size, 1234u);
    EXPECT_EQ(entries[1].name, "Intro.MOD");
    EXPECT_TRUE(entries[1].regularFile);
    EXPECT_EQ(entries[2].name, "Link.mod");
    EXPECT_TRUE(entries[2].regularFile);
    EXPECT_EQ(entries[3].name, "deep");
    EXPECT_FALSE(entries[3].regularFile);
    EXPECT_TRUE(ListHostDirectory(In("nothing-here")).empty());
}

TEST_F(DosNames, ListingIsInDirectoryOrder) {
    // The host's readdir order, whatever it is, is the DOS search order.
    std::vector<std::string> expected;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        expected.push_back(entry.path().filename().string());
    }
    std::vector<std::string> listed;
    for (const auto& entry : ListHostDirectory(dir.Path().string())) listed.push_back(entry.name);
    EXPECT_EQ(listed, expected);
}

TEST_F(DosNames, ListingTakesOnlyTheWantedNames) {
    dir.File("Songs/Other.s3m");
    const auto entries = ListHostDirectory(In("Songs"), {}, [](const std::string& dosName) {
        return dosName.find(".MOD") != std::string::npos || dosName == "deep";
    });
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Intro.MOD", "deep"}));
}

// A directory read once is kept while it is unchanged: every change to it after a read (a file
// added, renamed, removed, a name that now differs only in case) is seen by the next look.
TEST_F(DosNames, KeptDirectoriesFollowTheirChanges) {
    SetDirectorySettleTime(-1);  // keep every directory, however fresh
    // Past the file system clock's step: a change made now carries a later time than the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& entry : ListHostDirectory(In("Songs"))) names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(Resolve("SONGS\\NEW.MOD"), In("Songs/NEW.MOD"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Intro.MOD", "deep"}));
    EXPECT_EQ(DosNamesOf(In("Songs")).size(), 2u);

    dir.File("Songs/new.mod");
    EXPECT_EQ(Resolve("SONGS\\NEW.MOD"), In("Songs/new.mod"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Intro.MOD", "deep", "new.mod"}));
    EXPECT_EQ(DosNamesOf(In("Songs")).at("new.mod"), "new.mod");

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    dir.File("Songs/NEW.mod");  // now two names for NEW.MOD: the one already in capitals keeps it
    EXPECT_EQ(DosNamesOf(In("Songs")).at("new.mod"), "NEW~1.MOD");
    EXPECT_EQ(Resolve("SONGS\\NEW~1.MOD"), In("Songs/new.mod"));

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::filesystem::rename(In("Songs/new.mod"), In("Songs/Renamed.mod"));
    std::filesystem::remove(In("Songs/NEW.mod"));
    EXPECT_EQ(Resolve("SONGS\\RENAMED.MOD"), In("Songs/Renamed.mod"));
    EXPECT_EQ(Resolve("SONGS\\NEW~1.MOD"), In("Songs/NEW~1.MOD"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Intro.MOD", "Renamed.mod", "deep"}));
    SetDirectorySettleTime(3);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(DosNameView, HostNamesInCodePage437) {
    struct Case {
        const char* host;
        const char* dos;
    };
    for (const Case& c : {Case{"song.mod", "song.mod"}, Case{"caf\xC3\xA9.mod", "caf\x82.mod"},
                          Case{"\xC3\xBC\xC3\xB1\xC3\x9F.s3m", "\x81\xA4\xE1.s3m"},
                          Case{"my song;2.mod", "my_song_2.mod"},
                          Case{"\xE6\x97\xA5\xE6\x9C\xAC.mod", "__.mod"},  // no such characters
                          Case{"bad\xFF\xC3.mod", "bad__.mod"},            // not UTF-8
                          Case{"star*?.mod", "star__.mod"}}) {
        EXPECT_EQ(Cp437Name(c.host), c.dos) << c.host;
    }
}

// Names that differ only in case: the one already in upper case keeps its name (else the first
// in host order), the others get aliases that name no other file; each resolves to its own file.
TEST(DosNameView, NamesThatDifferInCaseGetAliases) {
    TempDir dir;
    for (const char* name : {"a.mod", "A.MOD", "A.mod", "A~1.MOD", "b.mod", "B.Mod",
                             "caf\xC3\xA9.s3m", "CAF\xC3\xA9.S3M", "solo.mod"}) {
        dir.File(name, name);
    }
    const auto names = DosNamesOf(dir.Path().string());
    const std::map<std::string, std::string> expected = {{"A.MOD", "A.MOD"},
                                                         {"A.mod", "A~2.MOD"},
                                                         {"a.mod", "A~3.MOD"},
                                                         {"A~1.MOD", "A~1.MOD"},
                                                         {"B.Mod", "B.Mod"},
                                                         {"b.mod", "B~1.MOD"},
                                                         {"CAF\xC3\xA9.S3M", "CAF\x82.S3M"},
                                                         {"caf\xC3\xA9.s3m", "CAF\x82~1.S3M"},
                                                         {"solo.mod", "solo.mod"}};
    EXPECT_EQ(names, expected);
    for (const auto& [host, dos] : names) {
        std::string upper = dos;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        EXPECT_EQ(ResolveDosName(upper, dir.Path().string()), dir / host) << dos;
    }
    // A listing gives the DOS names, so a search finds each file once under a name that opens it.
    std::set<std::string> listed;
    for (const auto& entry : ListHostDirectory(dir.Path().string())) listed.insert(entry.name);
    std::set<std::string> wanted;
    for (const auto& [host, dos] : expected) wanted.insert(dos);
    EXPECT_EQ(listed, wanted);
}

// A name in upper case reaches the one file that holds it as its DOS name, in every directory of
// the path: the same answer whether the directory's DOS names are made or not.
TEST(DosNameView, UpperCaseNamesReachTheirDosNamesHolder) {
    TempDir dir;
    for (const char* name : {"dIR/x.mod", "Dir/x.mod", "dir/x.mod", "Dir/Tune.mod", "Dir/tUNE.mod",
                             "Dir/TUNE.MOD", "Dir/deep/tune.s3m", "Dir/z-1.mod"}) {
        dir.File(name, name);
    }
    const std::string base = dir.Path().string();
    struct Case {
        const char* name;
        const char* host;  // what it resolves to; a missing name is kept as written
    };
    for (const Case& c :
         {Case{"DIR", "Dir"}, Case{"DIR\\X.MOD", "Dir/x.mod"},
          Case{"DIR\\TUNE.MOD", "Dir/TUNE.MOD"}, Case{"DIR\\DEEP\\TUNE.S3M", "Dir/deep/tune.s3m"},
          Case{"DIR\\Z-1.MOD", "Dir/z-1.mod"}, Case{"DIR\\NONE.MOD", "Dir/NONE.MOD"}}) {
        EXPECT_EQ(ResolveDosName(c.name, base), dir / c.host) << c.name;
    }
    // Each directory's own DOS names agree: the name resolved is the one holding the plain name.
    for (const std::string& directory : {base, dir / "Dir"}) {
        for (const auto& [host, dos] : DosNamesOf(directory)) {
            std::string upper = dos;
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            EXPECT_EQ(ResolveDosName(upper, directory), directory + "/" + host) << dos;
        }
    }
}

TEST(DosNameView, MappedDrivesNameTheirDirectories) {
    TempDir dir;
    dir.File("deep/Song.mod");
    const DosDrives drives = {{'D', dir / "deep"}};
    EXPECT_EQ(ResolveDosName("D:\\SONG.MOD", "/elsewhere", drives), dir / "deep/Song.mod");
    EXPECT_EQ(ResolveDosName("d:SONG.MOD", "/elsewhere", drives), dir / "deep/Song.mod");
    // An unmapped drive is dropped, as before.
    EXPECT_EQ(ResolveDosName("E:SONG.MOD", dir / "deep", drives), dir / "deep/Song.mod");
}

// The name the program is given reaches the file the user named: as typed where it can, else
// under its DOS name, else on a drive mapped to its directory.
TEST(ProgramNames, ReachTheFileTheUserNamed) {
    TempDir dir;
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    dir.File("a.mod");
    dir.File("A.MOD");
    dir.File("plain.mod");
    dir.File("caf\xC3\xA9.mod");
    dir.File("my song.mod");
    const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e');
    dir.File(deep + "/Long.mod");
    struct Case {
        std::string typed;
        bool inList;
        std::string given;
    };
    DosDrives drives;
    for (const Case& c :
         {Case{"plain.mod", false, "plain.mod"}, Case{"A.MOD", false, "A.MOD"},
          Case{"a.mod", false, "A~1.MOD"}, Case{"caf\xC3\xA9.mod", false, "caf\x82.mod"},
          Case{"my song.mod", false, "my song.mod"}, Case{"my song.mod", true, "my_song.mod"},
          Case{"missing.mod", false, "missing.mod"},
          Case{dir / (deep + "/Long.mod"), false, "D:\\Long.mod"},
          Case{deep + "/Long.mod", true, "D:\\Long.mod"}}) {
        EXPECT_EQ(ProgramName(c.typed, c.inList, drives), c.given) << c.typed;
    }
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives.at('D'), std::filesystem::canonical(dir / deep).string());
    ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace host
