#include "host/dos_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/host_services.h"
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

}  // namespace
}  // namespace host
