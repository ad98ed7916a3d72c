#include "host/playlist.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/module_source.h"
#include "host/dos_names.h"
#include "platform/dos.h"

namespace host {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Where the name part of a DOS path starts (after its last separator or drive).
size_t NameStart(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The entries of an @list, as the program reads them.
std::vector<std::string> ListEntries(const std::string& listName) {
    std::vector<std::string> entries;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(ResolveDosName(listName).c_str(), "rb"), std::fclose);
    if (!file) return entries;
    auto readPiece = [&](char* buffer) {
        if (std::fgets(buffer, static_cast<int>(zirk::LIST_PIECE_SIZE), file.get()) == nullptr) {
            return false;
        }
        return true;
    };
    char name[zirk::MODULE_NAME_SIZE];
    while (zirk::ReadListEntry(readPiece, name) == zirk::ListEntry::NAME) {
        entries.emplace_back(name);
    }
    return entries;
}

struct Match {
    std::string programName;  // the pattern's directory and the entry's name
    std::string hostPath;
};

std::vector<Match> PatternMatches(const std::string& pattern) {
    const size_t nameAt = NameStart(pattern);
    const std::string directory = pattern.substr(0, nameAt);
    const std::string hostDirectory = ResolveDosName(directory.empty() ? "." : directory);
    std::vector<Match> matches;
    for (const platform::HostDirectoryEntry& entry : ListHostDirectory(hostDirectory)) {
        if (!entry.regularFile) continue;
        if (!platform::WildcardMatch(pattern.c_str() + nameAt, entry.name.c_str())) continue;
        const std::string separator =
            hostDirectory.empty() || hostDirectory.back() == '/' ? "" : "/";
        matches.push_back({directory + entry.name, hostDirectory + separator + entry.name});
    }
    return matches;
}

// The files a module name can open: as written, as the program upper-cases it, and with the
// extensions it adds to a name that has none.
void ModuleFiles(const std::string& name, std::vector<std::string>& files) {
    auto add = [&](const std::string& path) {
        if (Exists(path)) files.push_back(path);
    };
    add(name);
    const std::string upper = Upper(name);
    add(ResolveDosName(upper));
    if (upper.find('.', NameStart(upper)) == std::string::npos) {
        for (const char* extension : {".MOD", ".S3M"}) add(ResolveDosName(upper + extension));
    }
}

}  // namespace

bool IsWildcardPattern(const std::string& argument) {
    return argument.find_first_of("*?", NameStart(argument)) != std::string::npos;
}

std::vector<std::string> ExpandModules(const std::vector<std::string>& arguments) {
    std::vector<std::string> modules;
    for (const std::string& argument : arguments) {
        if (argument.rfind('@', 0) == 0) {
            for (const std::string& entry : ListEntries(argument.substr(1))) {
                modules.push_back(entry);
            }
        } else if (IsWildcardPattern(argument)) {
            for (const Match& match : PatternMatches(argument)) {
                modules.push_back(match.programName);
            }
        } else {
            modules.push_back(argument);
        }
    }
    return modules;
}

std::vector<std::string> InputFiles(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument.rfind('@', 0) == 0) {
            const std::string list = argument.substr(1);
            if (Exists(ResolveDosName(list))) files.push_back(ResolveDosName(list));
            for (const std::string& entry : ListEntries(list)) ModuleFiles(entry, files);
        } else if (IsWildcardPattern(argument)) {
            for (const Match& match : PatternMatches(argument)) files.push_back(match.hostPath);
        } else {
            ModuleFiles(argument, files);
        }
    }
    return files;
}

int WritePlaylist(const std::vector<std::string>& modules, std::string& error) {
    const int fd = memfd_create("zirk-playlist", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot make the playlist: ") + std::strerror(errno);
        return -1;
    }
    std::string text;
    for (const std::string& module : modules) text += module + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot make the playlist: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

std::string PlaylistArgument(int fd) {
    return "@/proc/self/fd/" + std::to_string(fd);
}

}  // namespace host
