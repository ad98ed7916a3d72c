// The host services DOS reaches on a POSIX host: the console (code page 437 shown as UTF-8),
// DOS names on the file system, the current directory, and running a program with the emulated
// PC going on meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/dos_names.h"
#include "platform/binding.h"

namespace host {

class PosixHost final : public platform::HostServices {
  public:
    void ConsoleWrite(const char* bytes, size_t length) override;
    std::string ResolvePath(const std::string& dosName) override;
    std::FILE* OpenFile(const std::string& hostPath) override;
    std::vector<platform::HostDirectoryEntry> ListDirectory(
        const std::string& hostDirectory) override;
    std::vector<platform::HostDirectoryEntry> ListMatching(
        const std::string& hostDirectory,
        const std::function<bool(const std::string&)>& wanted) override;
    int RunProgram(const std::string& path, const std::function<void()>& pump) override;
    bool ChangeDirectory(const std::string& hostPath) override;
    std::string CurrentDirectory() override;
    void FileOpened(const std::string& hostPath, bool text, bool opened) override;

    // Called before console text is written (the renderer gives the console back first).
    std::function<void()> beforeConsoleOutput;
    // Around a child program: the terminal goes back to its normal state and is taken back after.
    std::function<void()> beforeChild;
    std::function<void()> afterChild;
    // The environment a child inherits; the program's own (EnvironmentSnapshot) when unset.
    std::function<std::vector<std::string>()> environment;
    // Told of each file the program opens (or tries to): its host path and whether in text mode.
    std::function<void(const std::string& hostPath, bool text, bool opened)> fileOpened;
    // How often the emulated PC is pumped while a child runs.
    int pumpIntervalMs = 2;
    // Where console text goes: standard error when the sound goes to standard output.
    std::FILE* console = stdout;
    // Host files left out of directory listings (device and inode): the emulated PC's own
    // temporary files, which a wildcard must not find.
    std::vector<std::pair<dev_t, ino_t>> hiddenFiles;
    // Drive letters mapped to host directories (for names too long to give the program whole).
    DosDrives drives;
};

// `text` in single quotes, as a POSIX shell reads it back.
std::string ShellQuoted(const std::string& text);

// "COMMAND.COM" in any case, with or without a drive and directory.
bool IsCommandInterpreter(const std::string& path);
// The user's shell: $SHELL, else /bin/sh.
std::string UserShell();

// The DOS prompt language ($P path, $G >, $L <, $_ line end, $$ dollar, $N drive, $D date,
// $T time, $Q =, $B |, $A &, $C (, $F ), $E escape, $H backspace) in the PS1 dialect of a shell.
enum class ShellDialect { POSIX, BASH, ZSH };
ShellDialect DialectOf(const std::string& shellPath);
std::string PromptToPs1(const std::string& prompt, ShellDialect dialect);

// A child's environment: the program's, with PS1 made from its PROMPT entry when it has one.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& programEnvironment,
                                          ShellDialect dialect);

}  // namespace host
