/*
 * Joins the platform layer to an emulated machine and to the real file system. The TestPc
 * constructor hooks the sound sink and scripted keys to the machine and binds the platform; Run
 * then calls a program entry through that binding, and the destructor removes it.
 */
#include "support/test_pc.h"

#include <unistd.h>

#include <filesystem>

#include "host/dos_names.h"

namespace zirk::testkit {

namespace fs = std::filesystem;

std::string TestHost::ResolvePath(const std::string& dosName) {
    return host::ResolveDosName(dosName);
}

std::FILE* TestHost::OpenFile(const std::string& hostPath) {
    return host::OpenHostFile(hostPath);
}

std::vector<platform::HostDirectoryEntry> TestHost::ListDirectory(
    const std::string& hostDirectory) {
    return host::ListHostDirectory(hostDirectory);
}

int TestHost::RunProgram(const std::string& path, const std::function<void()>& pump) {
    // The path is recorded before the outcome is known, so programs that fail to start are listed
    // too.
    programsRun.push_back(path);
    return runProgram ? runProgram(path, pump) : -1;
}

bool TestHost::ChangeDirectory(const std::string& hostPath) {
    // This moves the whole test process, and the new directory outlasts the TestPc.
    return ::chdir(hostPath.c_str()) == 0;
}

std::string TestHost::CurrentDirectory() {
    return fs::current_path().string();
}

void ScriptedKeys::Poll(machine::Keyboard& keyboard) {
    // Steps go out in the order they were added, not sorted by time: with steps at 100 and then
    // 50, nothing is pushed at time 60.
    while (next_ < steps_.size() && steps_[next_].at <= clock_.now) {
        keyboard.Push(steps_[next_++].key);
    }
}

TestPc::TestPc(const machine::MachineSettings& settings, std::vector<std::string> environment)
    : machine(settings), keys(machine.clock) {
    machine.SetAudioSink(&sink);
    machine.SetKeySource(&keys);
    platform::Bind(&machine, &host, std::move(environment));
}

TestPc::~TestPc() {
    // The destructor body runs before the members are destroyed, so the platform lets go of
    // machine and host while both still exist.
    platform::Bind(nullptr, nullptr, {});
}

int TestPc::Run(int (*entry)(int, char**), const std::vector<std::string>& arguments) {
    std::vector<std::string> storage;
    storage.push_back("ZIRK");
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete, since adding a string later could move the
    // others. One argument gives argc 2 and three argv entries, the last null.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return platform::RunProgram(entry, static_cast<int>(storage.size()), argv.data());
}

}  // namespace zirk::testkit
