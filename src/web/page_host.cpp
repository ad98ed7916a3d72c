/*
 * Carries console text from the emulated DOS out to the page, and key presses from the page into
 * the emulated keyboard. Text is turned from code page 437 into UTF-8 before it crosses into
 * JavaScript. Keys wait in one queue for the whole process, filled by Press and emptied by Poll,
 * so Reset has to come before a run or that run inherits the keys and stop request of the last
 * one.
 */
#include "web/page_host.h"

#include <emscripten.h>

#include <unistd.h>

#include <array>
#include <climits>
#include <deque>

#include "host/cp437.h"
#include "host/dos_names.h"
#include "host/key_decoder.h"
#include "web/page_screen.h"

namespace web {

namespace {

EM_JS(void, PageConsoleWrite, (const char* text, size_t length),
      { Module.zirkPage.consoleWrite(UTF8ToString(text, length)); });
EM_JS(void, PageNotice, (const char* text), { Module.zirkPage.notice(UTF8ToString(text)); });

std::deque<machine::KeyPress> pressed;
bool stopRequested = false;

}  // namespace

void PageHost::ConsoleWrite(const char* bytes, size_t length) {
    screen_.BeforeConsoleOutput();
    const std::string text = host::Cp437ConsoleToUtf8(bytes, length);
    PageConsoleWrite(text.data(), text.size());
}

// The page's modules are in emscripten's in-memory file system, which has the POSIX calls.
std::string PageHost::ResolvePath(const std::string& dosName) {
    return host::ResolveDosName(dosName);
}

std::FILE* PageHost::OpenFile(const std::string& hostPath) {
    return host::OpenHostFile(hostPath);
}

std::vector<platform::HostDirectoryEntry> PageHost::ListDirectory(
    const std::string& hostDirectory) {
    return host::ListHostDirectory(hostDirectory);
}

bool PageHost::ChangeDirectory(const std::string& hostPath) {
    return chdir(hostPath.c_str()) == 0;
}

std::string PageHost::CurrentDirectory() {
    std::array<char, PATH_MAX> buffer{};
    // When the name cannot be had, "." still stands for the current directory in a path.
    return getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : ".";
}

int PageHost::RunProgram(const std::string& path, const std::function<void()>& /*pump*/) {
    const std::string notice = "There is no DOS shell in a browser: " + path + " cannot run.";
    PageNotice(notice.c_str());
    return -1;
}

void PageKeySource::Poll(machine::Keyboard& keyboard) {
    while (!pressed.empty()) {
        keyboard.Push(pressed.front());
        pressed.pop_front();
    }
    // The flag stays set, so a fresh Ctrl+Esc follows once the last one is read. Waiting for an
    // empty keyboard keeps repeated polls from piling up copies behind it.
    if (stopRequested && keyboard.Empty()) keyboard.Push({host::KEY_ESC, true});
}

void PageKeySource::Press(machine::KeyPress key) {
    pressed.push_back(key);
}

void PageKeySource::RequestStop() {
    stopRequested = true;
}

void PageKeySource::Reset() {
    pressed.clear();
    stopRequested = false;
}

}  // namespace web
