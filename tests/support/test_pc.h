// An emulated PC for in-process tests: a machine, host services over the real file system with
// captured console output, the platform bound to both, scripted keys and an in-memory sound sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/machine.h"
#include "platform/binding.h"

namespace zirk::testkit {

class TestHost : public platform::HostServices {
  public:
    void ConsoleWrite(const char* bytes, size_t length) override { console.append(bytes, length); }
    std::string ResolvePath(const std::string& dosName) override;
    std::FILE* OpenFile(const std::string& hostPath) override;
    std::vector<platform::HostDirectoryEntry> ListDirectory(
        const std::string& hostDirectory) override;
    int RunProgram(const std::string& path, const std::function<void()>& pump) override;
    bool ChangeDirectory(const std::string& hostPath) override;
    std::string CurrentDirectory() override;

    std::string console;  // what the program printed, as code page 437 bytes
    // What running a program does; by default it fails to start. `pump` keeps the PC going.
    std::function<int(const std::string& path, const std::function<void()>& pump)> runProgram;
    std::vector<std::string> programsRun;
};

// Presses keys when card time reaches the given instants.
class ScriptedKeys : public machine::KeySource {
  public:
    struct Step {
        machine::Nanoseconds at;
        machine::KeyPress key;
    };
    explicit ScriptedKeys(const machine::Clock& clock) : clock_(clock) {}
    void At(machine::Nanoseconds at, machine::KeyPress key) { steps_.push_back({at, key}); }
    void AtExtended(machine::Nanoseconds at, uint8_t scanCode) {
        At(at, {0});
        At(at, {scanCode});
    }
    void Poll(machine::Keyboard& keyboard) override;

  private:
    const machine::Clock& clock_;
    std::vector<Step> steps_;
    size_t next_ = 0;
};

inline constexpr const char* DEFAULT_ULTRASND = "ULTRASND=220,1,1,11,7";

class TestPc {
  public:
    explicit TestPc(const machine::MachineSettings& settings = {},
                    std::vector<std::string> environment = {DEFAULT_ULTRASND});
    ~TestPc();

    // Runs a program entry (e.g. zirk::ZirkMain) with argv[0] = "ZIRK" and the given arguments;
    // returns its exit status.
    int Run(int (*entry)(int, char**), const std::vector<std::string>& arguments);

    machine::Machine machine;
    TestHost host;
    machine::MemorySink sink;
    ScriptedKeys keys;
};

}  // namespace zirk::testkit
