// LoadModule on files in a temporary directory, through the emulated PC's DOS file services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "driver/errors.h"
#include "module/loader.h"
#include "support/module_builder.h"
#include "support/test_pc.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

ModSpec SmallMod() {
    ModSpec spec;
    spec.samples.push_back(SineSample(32));
    spec.orders = {0};
    spec.patterns.emplace_back(64, 4);
    spec.patterns[0].At(0, 0) = Note("C-2", 1);
    return spec;
}

S3mSpec SmallS3m() {
    S3mSpec spec;
    spec.instruments.push_back(SineSample(2000));
    spec.orders = {0};
    spec.patterns.emplace_back(64, 4);
    spec.patterns[0].At(0, 1) = Note("C-4", 1);
    return spec;
}

class FrontEnd : public testing::Test {
  protected:
    void SetUp() override {
        // Short: DOS directory parts hold 65 characters.
        dir_ = fs::temp_directory_path() / ("zl" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(WriteFile(dir_ / name, bytes));
        return Path(name);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    TestPc pc_;
};

struct Loaded {
    Module* module;
    ErrorCode error;
};

Loaded Load(const std::string& path) {
    lastError = ERR_UNKNOWN;
    Module* module = LoadModule(path.c_str());
    return {module, lastError};
}

struct NameCase {
    const char* name;      // the file on the host, or null for none
    const char* loadAs;    // the name given to LoadModule, relative to the directory
    const char* fileName;  // the Module's fileName on success, else null
    ErrorCode expected;
};

class FrontEndNames : public FrontEnd, public testing::WithParamInterface<NameCase> {};

TEST_P(FrontEndNames, SplitTheNameAndReportTheFailingStep) {
    const NameCase& c = GetParam();
    if (c.name != nullptr) {
        const std::string ext = fs::path(c.name).extension().string();
        Put(c.name, ext == ".s3m" || ext == ".S3M" ? BuildS3m(SmallS3m()) : BuildMod(SmallMod()));
    }
    Loaded r = Load(Path(c.loadAs));
    EXPECT_EQ(r.error, c.expected);
    if (c.fileName != nullptr) {
        ASSERT_NE(r.module, nullptr);
        EXPECT_STREQ(r.module->fileName, c.fileName);
    } else {
        EXPECT_EQ(r.module, nullptr);
    }
    FreeModule(r.module);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndNames,
    testing::Values(NameCase{"song.mod", "song.mod", "song.MOD", ERR_OK},
                    NameCase{"song.s3m", "song.s3m", "song.S3M", ERR_OK},
                    NameCase{"SONG", "SONG", nullptr, ERR_DETECT_TYPE},
                    NameCase{nullptr, "SONG", nullptr, ERR_DETECT_TYPE},
                    NameCase{"SONG.XM", "SONG.XM", nullptr, ERR_TYPE_NOT_SUPPORTED},
                    NameCase{nullptr, "SONG.XM", nullptr, ERR_OPEN_FILE},
                    NameCase{"SONG.", "SONG.", nullptr, ERR_TYPE_NOT_SUPPORTED},
                    NameCase{nullptr, "SONG.", nullptr, ERR_OPEN_FILE},
                    NameCase{"A.B.S3M", "A.B.S3M", "A.B.S3M", ERR_OK},
                    NameCase{"LONGFILENAME.MOD", "LONGFILENAME.MOD", "LONGFILE.MOD", ERR_OK},
                    NameCase{"SONG.MODX", "SONG.MODX", "SONG.MOD", ERR_OK},
                    NameCase{nullptr, "MISSING.MOD", nullptr, ERR_OPEN_FILE},
                    // The host matches without regard to case; the name keeps the given case.
                    NameCase{"Tune.Mod", "TUNE.MOD", "TUNE.MOD", ERR_OK}));

TEST_F(FrontEnd, DotInTheDirectoryIsNoExtension) {
    Loaded r = Load("C:\\MUSIC.DIR\\SONG");
    EXPECT_EQ(r.module, nullptr);
    EXPECT_EQ(r.error, ERR_DETECT_TYPE);
}

TEST_F(FrontEnd, TheExtensionAloneChoosesTheLoader) {
    // An S3M stored as .MOD is read by the MOD loader, which takes any signature.
    Loaded r = Load(Put("REALLY.MOD", BuildS3m(SmallS3m())));
    if (r.module != nullptr) {
        EXPECT_EQ(r.module->instrumentCount, 15);
    } else {
        EXPECT_TRUE(r.error == ERR_READ_PATTERNS || r.error == ERR_READ_SAMPLES ||
                    r.error == ERR_NOTHING_TO_PLAY)
            << r.error;
    }
    FreeModule(r.module);
    // A MOD stored as .S3M is refused by the S3M loader.
    r = Load(Put("REALLY.S3M", BuildMod(SmallMod())));
    EXPECT_EQ(r.module, nullptr);
    EXPECT_EQ(r.error, ERR_READ_IDENTITY);
}

TEST_F(FrontEnd, FailedLoaderReleasesWhatItAttachedAndTheFile) {
    // Cut inside the sample data: patterns and instruments were attached when it failed. The
    // sanitizer build checks the release; the repeated loads check that no file stays open.
    std::vector<uint8_t> bytes = BuildMod(SmallMod());
    bytes.pop_back();
    const std::string path = Put("CUT.MOD", bytes);
    for (int i = 0; i < 300; ++i) {
        Loaded r = Load(path);
        ASSERT_EQ(r.module, nullptr);
        ASSERT_EQ(r.error, ERR_READ_SAMPLES);
    }
    Loaded ok = Load(Put("OK.MOD", BuildMod(SmallMod())));
    EXPECT_NE(ok.module, nullptr);
    FreeModule(ok.module);
}

TEST_F(FrontEnd, AModFileTooShortForItsSignatureFailsReadingTheIdentity) {
    // The seek to the signature goes past the end of the file, which DOS allows; the read fails.
    const std::vector<uint8_t> whole = BuildMod(SmallMod());
    for (size_t size : {size_t{0}, size_t{500}, size_t{1079}, size_t{1080}, size_t{1083}}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        Loaded r = Load(Put("SHORT.MOD", cut));
        EXPECT_EQ(r.module, nullptr) << size;
        EXPECT_EQ(r.error, ERR_READ_IDENTITY) << size;
    }
}

TEST_F(FrontEnd, AModuleNameThatIsNoRegularFileFailsOpening) {
    fs::create_directories(dir_ / "FOLDER.MOD");
    ASSERT_EQ(::mkfifo((dir_ / "PIPE.S3M").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "ZERO.MOD");
    for (const char* name : {"FOLDER.MOD", "PIPE.S3M", "ZERO.MOD"}) {
        Loaded r = Load(Path(name));
        EXPECT_EQ(r.module, nullptr) << name;
        EXPECT_EQ(r.error, ERR_OPEN_FILE) << name;
    }
}

TEST_F(FrontEnd, LoadedModuleReadsTheSameAsFromMemory) {
    S3mSpec spec = SmallS3m();
    spec.patterns[0].At(7, 2) = Note("G-5", 1, 'D', 0x0F);
    Loaded r = Load(Put("SAME.S3M", BuildS3m(spec)));
    ASSERT_NE(r.module, nullptr);
    const PatternCell& c = r.module->patterns[0][7 * r.module->rowStride + 2];
    EXPECT_EQ(c.period, 1140 * 16 >> 5);  // G in octave 5
    EXPECT_EQ(c.effect, FX_FINE_VOLUME_UP);
    EXPECT_EQ(r.module->instruments[0]->samples[0]->length, 2000u);
    FreeModule(r.module);
}

}  // namespace
}  // namespace zirk::testkit
