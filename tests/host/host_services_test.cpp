/*
 * Checks the step from DOS conventions to a POSIX host: console text, interpreter names, prompts,
 * environment blocks, child programs and the current directory. The first tests compare pure
 * conversions with fixed results, and one hands translated prompts to real shells to see whether
 * the escaping survives them. The RunProgram fixture then runs small scripts through PosixHost,
 * whose callbacks supply the environment and log their order in one string. Tests that change the
 * process itself (SHELL, the SIGINT handler, the current directory) put the old value back,
 * because later tests share it.
 */
#include "host/host_services.h"
#include "host/cp437.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace host {
namespace {

using testing_support::TempDir;

TEST(ConsoleText, Cp437BecomesUtf8AndControlsStay) {
    // CP437 has glyphs for the low codes too, but on a console these must still act, so \n, \a, \t
    // and \r pass through as they are. The high bytes grow: 0xE1 becomes two bytes of UTF-8 and
    // 0xC4 three, so the output is longer than the input.
    const std::string text = "v1.01\xE1\n\a\t\r\xC4\xB3\xDB";
    EXPECT_EQ(Cp437ConsoleToUtf8(text.data(), text.size()),
              "v1.01\u00DF\n\a\t\r\u2500\u2502\u2588");
}

TEST(CommandInterpreter, AnyCaseAndAnyPath) {
    // Both kinds of slash end a directory part, and only the last part counts, compared without
    // regard to case.
    for (const char* name : {"COMMAND.COM", "command.com", "C:\\COMMAND.COM",
                             "C:\\DOS\\Command.Com", "/x/COMMAND.COM"}) {
        EXPECT_TRUE(IsCommandInterpreter(name)) << name;
    }
    // Near misses: XCOMMAND.COM would pass a test of the name's end, and COMMAND.COM\X would pass
    // a search anywhere in the path.
    for (const char* name : {"COMMAND.EXE", "4DOS.COM", "XCOMMAND.COM", "COMMAND.COM\\X", ""}) {
        EXPECT_FALSE(IsCommandInterpreter(name)) << name;
    }
}

TEST(ShellDialect, ByTheShellsName) {
    EXPECT_EQ(DialectOf("/bin/bash"), ShellDialect::BASH);
    EXPECT_EQ(DialectOf("/usr/bin/zsh"), ShellDialect::ZSH);
    EXPECT_EQ(DialectOf("/bin/sh"), ShellDialect::POSIX);
    EXPECT_EQ(DialectOf("dash"), ShellDialect::POSIX);
}

// One DOS prompt and the PS1 each dialect needs for it. The three differ because a POSIX shell
// only expands the string, bash first decodes backslash escapes and then expands, and zsh has
// percent escapes of its own. So for $P bash gets \044{PWD}: decoding makes it ${PWD}, and
// expansion then makes it the directory.
struct PromptCase {
    const char* prompt;
    const char* posix;
    const char* bash;
    const char* zsh;
};

class PromptTranslation : public testing::TestWithParam<PromptCase> {};

TEST_P(PromptTranslation, InEachDialect) {
    const PromptCase& c = GetParam();
    EXPECT_EQ(PromptToPs1(c.prompt, ShellDialect::POSIX), c.posix);
    EXPECT_EQ(PromptToPs1(c.prompt, ShellDialect::BASH), c.bash);
    EXPECT_EQ(PromptToPs1(c.prompt, ShellDialect::ZSH), c.zsh);
}

// A literal character must survive every pass of its shell: $$ is \$ for POSIX, but \\\044 for
// bash, which decodes to \$ and expands to $. In zsh a plain % is doubled. $H takes back the
// character before it, so ABC$H$HD gives AD, and at the start it does nothing. Escape sequences
// are bracketed for bash and zsh so that they don't count towards the prompt's width. Unknown
// codes and a lone $ at the end vanish.
INSTANTIATE_TEST_SUITE_P(
    Prompt, PromptTranslation,
    testing::Values(
        PromptCase{"$P$G", "${PWD}>", "\\044{PWD}>", "%/>"},
        PromptCase{"$p$g", "${PWD}>", "\\044{PWD}>", "%/>"},
        PromptCase{"Type EXIT to return to ZIRK$_$P$G", "Type EXIT to return to ZIRK\n${PWD}>",
                   "Type EXIT to return to ZIRK\n\\044{PWD}>", "Type EXIT to return to ZIRK\n%/>"},
        PromptCase{"$L$Q$B$A$C$F", "<=|&()", "<=|&()", "<=|&()"},
        PromptCase{"$$ 100%", "\\$ 100%", "\\\\\\044 100%", "$ 100%%"},
        PromptCase{"a\\b`c", "a\\\\b\\`c", "a\\\\\\\\b\\\\`c", "a\\b`c"},
        PromptCase{"$N:", "C:", "C:", "C:"},
        PromptCase{"$T", "$(date +%H:%M:%S)", "\\044(date +%H:%M:%S)", "%D{%H:%M:%S}"},
        PromptCase{"$D", "$(date '+%a %m/%d/%Y')", "\\044(date '+%a %m/%d/%Y')", "%D{%a %m/%d/%Y}"},
        PromptCase{"ABC$H$HD", "AD", "AD", "AD"}, PromptCase{"$H>", ">", ">", ">"},
        PromptCase{"$E[1;33mZ$E[0m", "\x1B[1;33mZ\x1B[0m", "\\[\x1B[1;33m\\]Z\\[\x1B[0m\\]",
                   "%{\x1B[1;33m%}Z%{\x1B[0m%}"},
        PromptCase{"$X$Yok$", "ok", "ok", "ok"}, PromptCase{"", "", "", ""}));

// What a real shell shows for the translated prompt: an interactive shell on a pipe writes its
// prompt to standard error.
std::string ShellShows(const std::string& shell, const std::string& ps1, const TempDir& dir,
                       const std::string& extra = "") {
    const std::string script = dir / "prompt.out";
    // The single quotes keep the outer shell from expanding ps1, so a ps1 that holds a single
    // quote itself, such as the one for $D, can't be passed here. env -i keeps the user's own
    // variables out, and the piped "exit" ends the shell after its first prompt.
    const std::string command = "cd '" + dir.Path().string() +
                                "' && echo exit | env -i PATH=/usr/bin:/bin PS1='" + ps1 + "' " +
                                shell + extra + " -i 2>" + script + " >/dev/null";
    // This text can't contain the expected prompt, so the caller's search fails and prints it as
    // the reason.
    if (std::system(command.c_str()) != 0) return "<shell failed>";
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PromptTranslation, RealShellsShowTheDosPrompt) {
    TempDir dir;
    const std::string prompt = "Type EXIT to return to ZIRK$_$P$G$$";
    const std::string expected = "Type EXIT to return to ZIRK\n" + dir.Path().string() + ">$";
    if (std::filesystem::exists("/bin/dash")) {
        const std::string shown =
            ShellShows("/bin/dash", PromptToPs1(prompt, ShellDialect::POSIX), dir);
        // A search and not a comparison, because an interactive shell may write more than its
        // prompt to standard error.
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
    // A shell that isn't installed is passed over. --norc keeps bash's startup files from
    // replacing the PS1 under test.
    if (std::filesystem::exists("/bin/bash")) {
        const std::string shown =
            ShellShows("/bin/bash", PromptToPs1(prompt, ShellDialect::BASH), dir, " --norc");
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
}

TEST(ChildEnvironment, Ps1FollowsThePrompt) {
    const std::vector<std::string> program = {"PATH=/bin", "PS1=old", "PROMPT=$P$G", "X=1"};
    // The old PS1 is gone and the new one stands at the end, so the child never sees two. The
    // other entries keep their order.
    EXPECT_EQ(ChildEnvironment(program, ShellDialect::POSIX),
              (std::vector<std::string>{"PATH=/bin", "PROMPT=$P$G", "X=1", "PS1=${PWD}>"}));
    // No PROMPT: the user's own PS1 is left alone.
    const std::vector<std::string> noPrompt = {"PATH=/bin", "PS1=old", "PROMPTX=1"};
    // PROMPTX begins like PROMPT but is another variable, so names must match up to the "=".
    EXPECT_EQ(ChildEnvironment(noPrompt, ShellDialect::POSIX), noPrompt);
}

// Runs programs through a PosixHost that logs its callbacks. One good run leaves "before after" in
// events; a missing, swapped or repeated call changes that text. The callbacks hold `this` and
// read the members when called, so a test may still change the environment before it runs a
// program.
class RunProgram : public testing::Test {
  protected:
    void SetUp() override {
        host.environment = [this] { return environment; };
        host.beforeChild = [this] { events += "before "; };
        host.afterChild = [this] { events += "after"; };
        host.pumpIntervalMs = 1;
    }
    // A shell script that records what it saw.
    std::string Script(const std::string& name, const std::string& body) {
        dir.File(name, "#!/bin/sh\n" + body);
        // Without the execute permission the system would refuse to start the script.
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        return dir / name;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir dir;
    PosixHost host;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "PROMPT=$P$G"};
    std::string events;
};

TEST_F(RunProgram, ReturnsTheStatusAndPumpsWhileItRuns) {
    // The script lasts 200 ms and the pump interval is 1 ms, so a bound of 10 leaves ample room
    // for a slow machine while still showing that the wait doesn't block pumping.
    const std::string program = Script("WAIT.SH", "sleep 0.2\nexit 7\n");
    int pumps = 0;
    EXPECT_EQ(host.RunProgram(program, [&] { ++pumps; }), 7);
    EXPECT_GT(pumps, 10);
    EXPECT_EQ(events, "before after");
}

TEST_F(RunProgram, ResolvesTheDosNameAndPassesTheEnvironment) {
    const std::string out = dir / "env.out";
    // The file is Show.sh but the program is asked for as \SHOW.SH, so the lookup has to accept a
    // backslash and ignore case. The script sees PROMPT unchanged, and a PS1 that can only come
    // from its translation.
    Script("Show.sh", "echo \"$PROMPT|$PS1\" > '" + out + "'\n");
    std::string dosName = dir.Path().string() + "\\SHOW.SH";
    EXPECT_EQ(host.RunProgram(dosName, [] {}), 0);
    EXPECT_EQ(Read("env.out"), "$P$G|${PWD}>\n");
}

TEST_F(RunProgram, CommandComRunsTheUsersShell) {
    const std::string out = dir / "shell.out";
    const std::string shell = Script("myshell", "echo \"shell $PS1\" > '" + out + "'\nexit 3\n");
    const char* saved = std::getenv("SHELL");
    // Copied before setenv, which may make the pointer from getenv invalid. A null pointer is kept
    // apart from an empty value, so a SHELL that was not set is removed again afterwards.
    const std::string savedShell = saved ? saved : "";
    setenv("SHELL", shell.c_str(), 1);
    const int status = host.RunProgram("C:\\COMMAND.COM", [] {});
    if (saved) {
        setenv("SHELL", savedShell.c_str(), 1);
    } else {
        unsetenv("SHELL");
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Read("shell.out"), "shell ${PWD}>\n");
}

TEST_F(RunProgram, AProgramThatCannotStartIsMinusOne) {
    EXPECT_EQ(host.RunProgram(dir / "NOT-THERE.EXE", [] {}), -1);
    dir.File("plain.txt", "not a program");
    EXPECT_EQ(host.RunProgram(dir / "plain.txt", [] {}), -1);
    // The log is not cleared between the two runs, hence "afterbefore". Both callbacks run even
    // when the program can't start, so whatever the first one sets up is undone.
    EXPECT_EQ(events, "before afterbefore after");
}

TEST_F(RunProgram, IgnoredSignalsAreNotPassedOn) {
    // The emulated PC ignores SIGINT; the child must get its normal handling back.
    const std::string out = dir / "sig.out";
    // An ignored signal stays ignored across exec. If the child did not reset it, the script would
    // outlive its own SIGINT and write the file.
    Script("sig.sh", "kill -INT $$\necho survived > '" + out + "'\n");
    void (*previous)(int) = signal(SIGINT, SIG_IGN);
    EXPECT_EQ(host.RunProgram(dir / "sig.sh", [] {}), -1);  // killed by the signal
    signal(SIGINT, previous);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Directories, ChangeAndCurrent) {
    TempDir dir;
    dir.Directory("Sub");
    PosixHost host;
    const std::string before = host.CurrentDirectory();
    ASSERT_TRUE(host.ChangeDirectory(dir / "Sub"));
    // The temporary path may lead through a symbolic link while the system reports the resolved
    // directory, so the expected side is resolved too.
    EXPECT_EQ(std::filesystem::path(host.CurrentDirectory()),
              std::filesystem::canonical(dir.Path() / "Sub"));
    EXPECT_FALSE(host.ChangeDirectory(dir / "missing"));
    ASSERT_TRUE(host.ChangeDirectory(before));
}

}  // namespace
}  // namespace host
