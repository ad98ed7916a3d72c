// The program run as a whole on the emulated PC: the command line, the first loading line and the
// reports, and the break guard from start-up to exit.
#include <gtest/gtest.h>

#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/driver_fixture.h"
#include "driver/zirk_main.h"
#include "platform/binding.h"
#include "platform/dos.h"

namespace zirk::testkit {
namespace {

using ProgramTest = DriverTest;

// No argument and two arguments are the two sides of the one accepted count, and both must end
// alike. The machine is made anew inside the loop because the console is compared as a whole, so
// the second run's text must stand alone.
TEST_F(ProgramTest, WithoutOneArgumentItPrintsTheBannerAndTheUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"a.mod", "b.mod"}}) {
        MakePc({DEFAULT_ULTRASND});
        EXPECT_EQ(Run(ZirkMain, arguments), 255);
        EXPECT_EQ(pc->host.console, BANNER + USAGE);
    }
}

// One failing load: `argument` goes on the command line, `loading` is the name expected after
// "Loading ", and `message` is the text given to ErrorReport.
struct LoadFailure {
    const char* file;  // written before the run when not null
    const char* argument;
    const char* loading;
    const char* message;
};

class LoadFailureTest : public ProgramTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, ReportsAfterTheLoadingLine) {
    if (GetParam().file != nullptr) WriteFile(GetParam().file, "not a module");
    EXPECT_EQ(Run(ZirkMain, {GetParam().argument}), 255);
    EXPECT_EQ(pc->host.console,
              BANNER + "Loading " + GetParam().loading + "\n" + ErrorReport(GetParam().message));
}

// The list case shows where its name comes from: the file holds "not a module", so the entry read
// from it is "not", printed as NOT. Like "song" it has no extension, so it fails at type
// detection, while missing.mod gets as far as opening the file.
INSTANTIATE_TEST_SUITE_P(
    Names, LoadFailureTest,
    ::testing::Values(LoadFailure{nullptr, "missing.mod", "MISSING.MOD", " opening file"},
                      LoadFailure{nullptr, "song", "SONG", " detecting module type"},
                      LoadFailure{"tune.xm", "tune.xm", "TUNE.XM", ": module type not supported"},
                      LoadFailure{"list.lst", "@list.lst", "NOT", " detecting module type"}));

// Run takes a plain function of the form int(int, char**), which can't capture locals, so what it
// sees is passed to the test through these globals.
uint32_t vectorsSeen[2];
uint32_t iretAddress;

// Leaves the guard in place on return, so the restored vectors that the test finds afterwards are
// the work of the exit path.
int StartAndLookAtTheVectors(int, char**) {
    AllocateDosBlocks();
    InstallBreakGuard();
    vectorsSeen[0] = GetRealModeVector(CTRL_BREAK_VECTOR);
    vectorsSeen[1] = GetRealModeVector(CTRL_C_VECTOR);
    // Taken while the program still runs, since the test compares it only after the exit.
    iretAddress = RealModeAddressOf(iretBlock);
    return 0;
}

TEST_F(ProgramTest, TheGuardPointsBothVectorsAtTheIretAndPutsThemBackAtExit) {
    uint32_t before1B = GetRealModeVector(CTRL_BREAK_VECTOR);
    uint32_t before23 = GetRealModeVector(CTRL_C_VECTOR);
    ASSERT_EQ(Run(StartAndLookAtTheVectors, {}), 0);
    EXPECT_EQ(vectorsSeen[0], iretAddress);
    EXPECT_EQ(vectorsSeen[1], iretAddress);
    // If the vectors had already pointed at the IRET before the run, the two equalities above
    // would prove nothing.
    EXPECT_NE(iretAddress, before1B);
    EXPECT_EQ(savedVector1B, before1B);
    EXPECT_EQ(savedVector23, before23);
    EXPECT_EQ(GetRealModeVector(CTRL_BREAK_VECTOR), before1B);
    EXPECT_EQ(GetRealModeVector(CTRL_C_VECTOR), before23);
}

TEST_F(ProgramTest, TheVectorsAreBackAfterTheUsageExitToo) {
    uint32_t before1B = GetRealModeVector(CTRL_BREAK_VECTOR);
    uint32_t before23 = GetRealModeVector(CTRL_C_VECTOR);
    ASSERT_EQ(Run(ZirkMain, {}), 255);
    EXPECT_EQ(GetRealModeVector(CTRL_BREAK_VECTOR), before1B);
    EXPECT_EQ(GetRealModeVector(CTRL_C_VECTOR), before23);
}

int BreakKeysUnderTheGuard(int, char**) {
    AllocateDosBlocks();
    InstallBreakGuard();
    platform::PressCtrlBreak();
    platform::CurrentMachine().keyboard.Push({3});  // Ctrl+C as DOS reads it
    EXPECT_FALSE(platform::DosCharReady()) << "the Ctrl+C was taken and ignored";
    // The same key is pressed with and without the guard. The second press ends the program, so
    // the return below isn't reached.
    RemoveBreakGuard();
    platform::PressCtrlBreak();  // DOS's own handler ends the program
    return 0;
}

// The exit code tells which way the program ended: 130 comes from the break after the guard was
// removed, where a normal return would give 0.
TEST_F(ProgramTest, CtrlCAndCtrlBreakDoNothingWhileTheGuardIsInPlace) {
    EXPECT_EQ(Run(BreakKeysUnderTheGuard, {}), 130);
    EXPECT_EQ(pc->host.console, "^C\n");
}

}  // namespace
}  // namespace zirk::testkit
