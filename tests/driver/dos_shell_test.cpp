// The DOS shell: the interpreter chosen, the prompt entry, the break keys inside the shell, and
// the drive, directory, transfer area and screen put back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/screen.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_fixture.h"
#include "driver/driver_state.h"
#include "engine/player.h"
#include "platform/binding.h"
#include "platform/interrupts.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

// What the test double of the host saw while the "shell" ran.
struct ShellVisit {
    std::string path;
    uint8_t inShell;
    // The whole entry with its name; nullopt means there is no PROMPT at all, which differs from
    // an empty one.
    std::optional<std::string> prompt;
    uint32_t vector1B;
    uint32_t vector23;
};

std::optional<std::string> PromptEntry() {
    for (const std::string& entry : platform::EnvironmentSnapshot()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (entry.rfind("PROMPT=", 0) == 0) return entry;
    }
    return std::nullopt;
}

struct TransferArea {
    uint16_t segment;
    uint16_t offset;
};

// DOS 2Fh and 1Ah as any program would issue them through DPMI.
TransferArea GetTransferArea() {
    // Two sets of registers are in play: regs asks DPMI to simulate a real-mode interrupt
    // (function 0300h, the interrupt number in BL), and call holds what DOS itself gets and gives
    // back.
    platform::RealModeCall call{};
    call.eax = 0x2F00;
    platform::Regs regs;
    regs.eax = 0x0300;
    regs.ebx = platform::DOS_INTERRUPT;
    regs.buffer = &call;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
    // DOS answers in ES:BX of the simulated call, not in regs; the cast keeps the low 16 bits of
    // EBX.
    return {call.es, static_cast<uint16_t>(call.ebx)};
}

void SetTransferArea(TransferArea area) {
    platform::RealModeCall call{};
    call.eax = 0x1A00;
    // Function 1Ah takes the address in DS:DX, so the pair goes in by other registers than 2Fh
    // returns it in.
    call.ds = area.segment;
    call.edx = area.offset;
    platform::Regs regs;
    regs.eax = 0x0300;
    regs.ebx = platform::DOS_INTERRUPT;
    regs.buffer = &call;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

// Run takes a plain function, which cannot capture anything, so the tests and StartAndRunShells
// exchange their values through these globals.
int shellsToRun = 1;
TransferArea areaBefore;
TransferArea areaAfter;

// Runs as the program under test, with currentModule already set. The blocks come first because
// the guard's Ctrl+C vector points into iretBlock, and the transfer area is read only after the
// set-up, so that a difference can come from the shells alone.
int StartAndRunShells(int, char**) {
    AllocateDosBlocks();
    InstallBreakGuard();
    SetupScreen(currentModule->channelCount);
    areaBefore = GetTransferArea();
    for (int i = 0; i < shellsToRun; ++i) RunDosShell();
    areaAfter = GetTransferArea();
    EXPECT_TRUE(screenActive) << "the status screen is back";
    // The shell runs with the usual Ctrl+C vector, so finding iretBlock here means the guard was
    // put back after the last one.
    EXPECT_EQ(GetRealModeVector(CTRL_C_VECTOR), RealModeAddressOf(iretBlock));
    return 0;
}

class DosShellTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        module = std::make_unique<Module>();
        module->channelCount = 4;
        // currentModule is a bare pointer; the fixture keeps the module alive for the whole test.
        currentModule = module.get();
        shellsToRun = 1;
        visits.clear();
        UseShellDouble();
    }
    void UseShellDouble() {
        // The lambda holds the fixture, not copies, so a test may set changeDirectoryTo after
        // SetUp and it still counts. The visit is recorded before anything is disturbed.
        pc->host.runProgram = [this](const std::string& path, const std::function<void()>&) {
            visits.push_back({path, player.inShell, PromptEntry(),
                              GetRealModeVector(CTRL_BREAK_VECTOR),
                              GetRealModeVector(CTRL_C_VECTOR)});
            if (changeDirectoryTo) fs::current_path(*changeDirectoryTo);
            // Each shell leaves the transfer area at 2345:0010, as a program that sets its own and
            // never restores it would.
            SetTransferArea({0x2345, 0x0010});
            return 0;
        };
    }
    // The double is a hook in pc->host, so it has to be installed again after MakePc.
    void MakePcWith(std::vector<std::string> environment) {
        MakePc(std::move(environment));
        UseShellDouble();
    }

    std::unique_ptr<Module> module;
    std::vector<ShellVisit> visits;
    std::optional<fs::path> changeDirectoryTo;
};

TEST_F(DosShellTest, WithoutComspecOrPromptItRunsCommandComWithTheExitLine) {
    // Read before Run installs the guard, so this is the vector the shell should find.
    uint32_t before23 = GetRealModeVector(CTRL_C_VECTOR);
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].path, "COMMAND.COM");
    EXPECT_EQ(visits[0].inShell, 1);
    EXPECT_EQ(player.inShell, 0);
    // In DOS prompts $_ starts a new line and $P$G shows the path and ">"; that part stands in
    // when the user has no PROMPT.
    EXPECT_EQ(visits[0].prompt, "PROMPT=Type EXIT to return to ZIRK$_$P$G");
    EXPECT_EQ(visits[0].vector23, before23) << "Ctrl+C acts as usual in the shell";
    EXPECT_EQ(pc->host.console, "Executing: COMMAND.COM\n");
}

TEST_F(DosShellTest, TheUsersComspecAndPromptAreKept) {
    MakePcWith({DEFAULT_ULTRASND, "COMSPEC=C:\\DOS\\4DOS.COM", "PROMPT=$N$G"});
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].path, "C:\\DOS\\4DOS.COM");
    EXPECT_EQ(visits[0].prompt, "PROMPT=Type EXIT to return to ZIRK$_$N$G");
    EXPECT_EQ(pc->host.console, "Executing: C:\\DOS\\4DOS.COM\n");
}

TEST_F(DosShellTest, ThePromptEntryIsBuiltOncePerRun) {
    // If a later shell extended the entry the first one had built, the exit line would show up
    // twice or three times.
    shellsToRun = 3;
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 3u);
    for (const ShellVisit& visit : visits) {
        EXPECT_EQ(visit.prompt, "PROMPT=Type EXIT to return to ZIRK$_$P$G");
    }
}

TEST_F(DosShellTest, ValuesTooLongForTheirBuffersAreNotCut) {
    std::string longPrompt(100, 'p');
    // The COMSPEC value has 133 characters and the prompt 100. Each falls back by itself: the
    // interpreter to COMMAND.COM, the prompt to the user's entry without the exit line.
    MakePcWith({DEFAULT_ULTRASND, "COMSPEC=C:\\" + std::string(130, 'c'), "PROMPT=" + longPrompt});
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].path, "COMMAND.COM");
    EXPECT_EQ(visits[0].prompt, "PROMPT=" + longPrompt) << "the user's own prompt stays";
}

TEST_F(DosShellTest, DirectoryAndTransferAreaComeBackWhateverTheShellDid) {
    fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    changeDirectoryTo = elsewhere;
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(fs::current_path(), scratch);
    EXPECT_EQ(areaAfter.segment, areaBefore.segment);
    EXPECT_EQ(areaAfter.offset, areaBefore.offset);
    // Had the area been at 2345h from the start, the two comparisons above would hold even if
    // nothing were restored.
    EXPECT_NE(areaBefore.segment, 0x2345) << "the double really moved it";
}

TEST_F(DosShellTest, ADirectoryTooLongForDosIsTheOneComeBackTo) {
    // Longer than the 63 characters DOS has for it, with a directory beside it whose name is
    // what fits of it in those 63 (here "tmp\\zirk-driver-XXXXXX\\" and 40 of the letters).
    const std::string name(70, 'd');
    const fs::path deep = scratch / name;
    // The 1 is the separator before the name: "tmp/zirk-driver-XXXXXX" has 22 characters, which
    // leaves 63 - 22 - 1 = 40.
    const size_t fits = 63 - scratch.relative_path().string().size() - 1;
    // Also catches a scratch path of more than 62 characters, where the unsigned subtraction wraps
    // to a huge number.
    ASSERT_LT(fits, name.size());
    fs::create_directories(deep);
    // With this directory present, going back by a path cut at 63 characters would succeed and end
    // in the wrong place, instead of failing visibly.
    fs::create_directories(scratch / name.substr(0, fits));
    fs::current_path(deep);
    // The shell has to leave the deep directory, or the check at the end would pass without any
    // way back.
    changeDirectoryTo = scratch;
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(fs::current_path(), deep);
}

TEST_F(DosShellTest, AShellThatCannotStartReturnsAtOnce) {
    pc->host.runProgram = nullptr;  // the host cannot start anything
    ASSERT_EQ(Run(StartAndRunShells, {}), 0);
    // With the double gone no visit is recorded, so the attempt is read from the host's own list.
    EXPECT_EQ(pc->host.programsRun, std::vector<std::string>{"COMMAND.COM"});
    EXPECT_EQ(pc->host.console, "Executing: COMMAND.COM\n");
    // The flag must be cleared on the failing path too, not only after a shell that ran.
    EXPECT_EQ(player.inShell, 0);
}

}  // namespace
}  // namespace zirk::testkit
