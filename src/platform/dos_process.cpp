// Console output, the environment, exit handlers, program exit and execution.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/state.h"

namespace platform {

using detail::S;

// Formats twice: the first pass only measures, the second fills a buffer of that size. The
// measuring pass uses up its argument list, hence the copy. A negative length is a format error;
// it is returned and nothing is written.
int Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        S().host->ConsoleWrite(text.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return length;
}

namespace {

// Length of the name in "NAME=value", or 0 when the entry has no '='.
size_t NameLength(const char* entry) {
    const char* equals = std::strchr(entry, '=');
    return equals ? static_cast<size_t>(equals - entry) : 0;
}

}  // namespace

const char* GetEnv(const char* name) {
    const size_t length = std::strlen(name);
    for (const char* entry : S().environment) {
        // Comparing the lengths first keeps "PATH" from matching "PATHS=1". The comparison is
        // case-sensitive.
        if (NameLength(entry) == length && std::strncmp(entry, name, length) == 0) {
            return entry + length + 1;
        }
    }
    return nullptr;
}

int PutEnv(const char* entry) {
    const size_t length = NameLength(entry);
    // An entry with no '=' or with nothing before it has no name to store under.
    if (length == 0) return -1;
    std::vector<const char*>& environment = S().environment;
    for (const char*& existing : environment) {
        if (NameLength(existing) == length && std::strncmp(existing, entry, length) == 0) {
            // Only the pointer is swapped; the old text is not freed, since the list does not own
            // it.
            existing = entry;
            return 0;
        }
    }
    environment.push_back(entry);
    return 0;
}

int AtExit(void (*handler)()) {
    S().exitHandlers.push_back(handler);
    return 0;
}

void Exit(int status) {
    detail::State& s = S();
    if (!s.exiting) {
        // Set before the handlers run, so that an Exit called from inside one goes straight to the
        // throw and does not start this loop again.
        s.exiting = true;
        while (!s.exitHandlers.empty()) {
            void (*handler)() = s.exitHandlers.back();
            // Removed before it is called, so no registration runs twice; a handler registered
            // meanwhile by AtExit runs next.
            s.exitHandlers.pop_back();
            handler();
        }
    }
    throw ProgramExit{status};
}

int SpawnWait(const char* path) {
    // The music goes on while the program runs: the host calls back here between its checks.
    return S().host->RunProgram(path, [] { Halt(); });
}

}  // namespace platform
