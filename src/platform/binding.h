// What sits under the platform: the emulated machine the program runs on and the host services
// DOS reaches (files, the console, running a program). Not for the program's own code: the host
// launcher and tests use this to set up and run the program.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace machine {
class Machine;
}

namespace platform {

struct HostDirectoryEntry {
    std::string name;  // as stored on the host
    bool regularFile;
    uint32_t size;
};

class HostServices {
  public:
    virtual ~HostServices() = default;
    // Console output, code page 437 bytes.
    virtual void ConsoleWrite(const char* bytes, size_t length) = 0;
    // The host path of a DOS name (both slashes, drive letter accepted, case-blind match of each
    // part when the exact one is missing); the name itself when nothing matches.
    virtual std::string ResolvePath(const std::string& dosName) = 0;
    // Opens a host file for reading; nullptr when it cannot be opened or is not a regular file.
    virtual std::FILE* OpenFile(const std::string& hostPath) = 0;
    // The entries of a host directory in directory order.
    virtual std::vector<HostDirectoryEntry> ListDirectory(const std::string& hostDirectory) = 0;
    // The entries whose names `wanted` takes, in directory order: a host may skip looking at the
    // others (a search for one name need not examine a whole directory's files).
    virtual std::vector<HostDirectoryEntry> ListMatching(
        const std::string& hostDirectory, const std::function<bool(const std::string&)>& wanted) {
        std::vector<HostDirectoryEntry> entries = ListDirectory(hostDirectory);
        std::erase_if(entries,
                      [&](const HostDirectoryEntry& entry) { return !wanted(entry.name); });
        return entries;
    }
    // Runs a program and waits; `pump` must be called often while it runs so that the emulated PC
    // goes on. Returns its status or -1.
    virtual int RunProgram(const std::string& path, const std::function<void()>& pump) = 0;
    // Called when the program asks for the host's current directory to change (DOS 3Bh).
    virtual bool ChangeDirectory(const std::string& hostPath) = 0;
    virtual std::string CurrentDirectory() = 0;
    // Told of every file the program asks DOS to open: its host path, whether it was asked for in
    // text mode, and whether it opened. Lets the host say which file a run was working on.
    virtual void FileOpened(const std::string& /*hostPath*/, bool /*text*/, bool /*opened*/) {}
};

// The machine and host the program runs on. Binding resets every DOS, DPMI and BIOS state of the
// platform (environment, exit handlers, vectors, memory blocks).
void Bind(machine::Machine* machine, HostServices* host, std::vector<std::string> environment);
machine::Machine& CurrentMachine();
HostServices& CurrentHost();

// The program's environment as it stands (a program the host runs inherits it).
std::vector<std::string> EnvironmentSnapshot();

// Ctrl+Break as the BIOS would raise it (the host's SIGINT): interrupt 1Bh through the real-mode
// vector table.
void PressCtrlBreak();

// Raised by Exit after the exit handlers ran; RunProgram turns it into the program's status.
struct ProgramExit {
    int status;
};

// The DOS name, as the program gave it, of the last file it opened in binary mode (the data it
// reads, where its lists are read as text); empty before the first. Lets the host name what the
// program is working on without looking into the program.
const std::string& LastDataFileOpened();

// Runs a program entry on the bound machine and returns its exit status.
int RunProgram(int (*entry)(int, char**), int argc, char** argv);

}  // namespace platform
