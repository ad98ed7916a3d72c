// The host services DOS reaches in a web page: the console goes to the page, files are the
// page's own (modules it was given, in its in-memory file system), and no program can be run.
// The keys the page's keyboard events send.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "platform/binding.h"

namespace web {

class PageScreen;

class PageHost final : public platform::HostServices {
  public:
    explicit PageHost(PageScreen& screen) : screen_(screen) {}

    void ConsoleWrite(const char* bytes, size_t length) override;
    std::string ResolvePath(const std::string& dosName) override;
    std::FILE* OpenFile(const std::string& hostPath) override;
    std::vector<platform::HostDirectoryEntry> ListDirectory(
        const std::string& hostDirectory) override;
    // There is no shell or other program in a page: says so, and the start fails at once.
    int RunProgram(const std::string& path, const std::function<void()>& pump) override;
    bool ChangeDirectory(const std::string& hostPath) override;
    std::string CurrentDirectory() override;

  private:
    PageScreen& screen_;
};

// Keys from the page, in the order they were pressed; and the page's request to end the run,
// which presses Ctrl+Esc (stop the list) until the program has ended.
class PageKeySource : public machine::KeySource {
  public:
    void Poll(machine::Keyboard& keyboard) override;

    static void Press(machine::KeyPress key);
    static void RequestStop();
    // A new run starts with no keys waiting and no stop asked for.
    static void Reset();
};

}  // namespace web
