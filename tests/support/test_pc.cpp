#include "support/test_pc.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zirk::testkit {

namespace fs = std::filesystem;

namespace {

bool SameWithoutCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Both slashes separate, a drive letter is dropped, and each part matches exactly first, then
// without regard to case.
std::string TestHost::ResolvePath(const std::string& dosName) {
    std::string name = dosName;
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return ".";
    fs::path resolved = name.front() == '/' ? fs::path("/") : fs::path();
    std::string part;
    auto step = [&resolved](const std::string& piece) {
        if (piece.empty() || piece == ".") return;
        fs::path exact = resolved / piece;
        std::error_code ec;
        if (fs::exists(exact, ec) || piece == "..") {
            resolved = exact;
            return;
        }
        const fs::path directory = resolved.empty() ? fs::path(".") : resolved;
        for (const auto& entry : fs::directory_iterator(directory, ec)) {
            if (SameWithoutCase(entry.path().filename().string(), piece)) {
                resolved = resolved / entry.path().filename();
                return;
            }
        }
        resolved = exact;
    };
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const size_t end = slash == std::string::npos ? name.size() : slash;
        step(name.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return resolved.empty() ? "." : resolved.string();
}

std::vector<platform::HostDirectoryEntry> TestHost::ListDirectory(const std::string& hostDirectory) {
    std::vector<platform::HostDirectoryEntry> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(hostDirectory, ec)) {
        const bool regular = entry.is_regular_file(ec);
        entries.push_back({entry.path().filename().string(), regular,
                           regular ? static_cast<uint32_t>(entry.file_size(ec)) : 0});
    }
    return entries;
}

int TestHost::RunProgram(const std::string& path, const std::function<void()>& pump) {
    programsRun.push_back(path);
    return runProgram ? runProgram(path, pump) : -1;
}

bool TestHost::ChangeDirectory(const std::string& hostPath) {
    return ::chdir(hostPath.c_str()) == 0;
}

std::string TestHost::CurrentDirectory() { return fs::current_path().string(); }

void ScriptedKeys::Poll(machine::Keyboard& keyboard) {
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

TestPc::~TestPc() { platform::Bind(nullptr, nullptr, {}); }

int TestPc::Run(int (*entry)(int, char**), const std::vector<std::string>& arguments) {
    std::vector<std::string> storage;
    storage.push_back("ZIRK");
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return platform::RunProgram(entry, static_cast<int>(storage.size()), argv.data());
}

}  // namespace zirk::testkit
