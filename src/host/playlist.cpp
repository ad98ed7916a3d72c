/*
 * Translates between command-line names, names the DOS program can open, and host files.
 * ProgramName does the central work: it tries ever more indirect names and accepts one only when
 * ReachesFile finds that it leads to the same file. ProgramArgument serves a single argument;
 * ExpandModules builds the names for several, which WritePlaylist stores and PlaylistArgument
 * refers to. DriveFor adds letters to the caller's DosDrives, so a returned name may resolve only
 * with that same map. InputFiles goes the other way, to host files, and maps no drives.
 */
#include "host/playlist.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// Changes only a to z; bytes of accented letters pass through, whatever the locale.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Where the name part of a DOS path starts (after its last separator or drive).
size_t NameStart(const std::string& path) {
    // Both kinds of slash count. "C:\MODS\A.MOD" gives 8, "D:A.MOD" gives 2 and "A.MOD" gives 0.
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The entries of an @list, as the program reads them.
std::vector<std::string> ListEntries(const std::string& listName) {
    std::vector<std::string> entries;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(ResolveDosName(listName).c_str(), "rb"), std::fclose);
    // A list that cannot be opened counts as an empty one; no error is reported.
    if (!file) return entries;
    auto readPiece = [&](char* buffer) {
        if (std::fgets(buffer, static_cast<int>(zirk::LIST_PIECE_SIZE), file.get()) == nullptr) {
            return false;
        }
        return true;
    };
    char name[zirk::MODULE_NAME_SIZE];
    // The first result other than NAME ends the list; the entries before it are kept.
    while (zirk::ReadListEntry(readPiece, name) == zirk::ListEntry::NAME) {
        entries.emplace_back(name);
    }
    return entries;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string JoinHost(const std::string& directory, const std::string& name) {
    // Leaves out "." so that a match in the current directory is "A.MOD", not "./A.MOD".
    if (directory.empty() || directory == ".") return name;
    return directory + (directory.back() == '/' ? "" : "/") + name;
}

// The host files a pattern matches by their DOS names, as the program's search finds them.
std::vector<std::string> PatternMatches(const std::string& pattern) {
    // "MODS\*.S3M" splits into "MODS\" and "*.S3M"; only the second part is matched as a pattern.
    const size_t nameAt = NameStart(pattern);
    const std::string directory = pattern.substr(0, nameAt);
    const std::string hostDirectory = ResolveDosName(directory.empty() ? "." : directory);
    std::vector<std::string> matches;
    for (const auto& [host, dos] : DosNamesOf(hostDirectory)) {
        const std::string path = JoinHost(hostDirectory, host);
        // The DOS name is what must match, but the host path is what is returned, since the two
        // can differ.
        if (IsRegularFile(path) && platform::WildcardMatch(pattern.c_str() + nameAt, dos.c_str())) {
            matches.push_back(path);
        }
    }
    return matches;
}

bool PlainAscii(const std::string& text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Whether the program, given `name`, opens `file`: upper-cased and with room for the extension
// it adds to a name that has none.
bool ReachesFile(const std::string& name, const std::string& file, bool inList,
                 const DosDrives& drives) {
    const bool hasExtension = name.find('.', NameStart(name)) != std::string::npos;
    // One byte is kept for the terminating zero and four for an extension such as ".MOD". With a
    // 128-byte buffer that leaves 127 bytes for "SONG.MOD" but 123 for "SONG".
    const size_t room = zirk::MODULE_NAME_SIZE - 1 - (hasExtension ? 0 : 4);
    if (name.empty() || name.size() > room) return false;
    if (inList && name.find_first_of(" \t;") != std::string::npos) return false;
    struct stat wanted {
    }, reached{};
    const std::string path = ResolveDosName(Upper(name), ".", drives);
    // Compares device and inode rather than path text: the upper-cased name may resolve to another
    // file whose name differs only in case.
    return stat(file.c_str(), &wanted) == 0 && stat(path.c_str(), &reached) == 0 &&
           wanted.st_dev == reached.st_dev && wanted.st_ino == reached.st_ino;
}

// The drive mapped to `directory`, mapping the next free one; 0 when all are taken.
char DriveFor(const std::string& directory, DosDrives& drives) {
    // Directories are compared as text, so callers pass resolved absolute paths; otherwise one
    // directory could use up several letters.
    for (const auto& [letter, mapped] : drives) {
        if (mapped == directory) return letter;
    }
    // Hands out D to Z, 23 letters at most, skipping those already in the map.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (drives.count(letter) == 0) {
            drives[letter] = directory;
            return letter;
        }
    }
    return 0;
}

std::string DirectoryPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The files a module name can open: as written, as the program upper-cases it, and with the
// extensions it adds to a name that has none.
void ModuleFiles(const std::string& name, std::vector<std::string>& files) {
    // A name the program opens as it is written is listed once.
    auto add = [&](const std::string& path) {
        // The comparison is of path text over everything gathered so far, also from earlier
        // arguments. One file reached by two spellings can thus appear twice.
        if (std::find(files.begin(), files.end(), path) == files.end() && Exists(path)) {
            files.push_back(path);
        }
    };
    add(name);
    const std::string upper = Upper(name);
    add(ResolveDosName(upper));
    // "song" adds "SONG.MOD" and "SONG.S3M" as far as they exist; both may be listed.
    if (upper.find('.', NameStart(upper)) == std::string::npos) {
        for (const char* extension : {".MOD", ".S3M"}) add(ResolveDosName(upper + extension));
    }
}

}  // namespace

bool IsWildcardPattern(const std::string& argument) {
    return argument.find_first_of("*?", NameStart(argument)) != std::string::npos;
}

std::string ProgramName(const std::string& name, bool inList, DosDrives& drives) {
    const bool named = IsRegularFile(name);
    // An existing host path wins over the DOS reading of the same text.
    const std::string file = named ? name : ResolveDosName(Upper(name), ".", drives);
    if (!named && !IsRegularFile(file)) return name;
    if (PlainAscii(name) && ReachesFile(name, file, inList, drives)) return name;
    const std::string hostDirectory = DirectoryPart(file);
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole of `file` is
    // taken.
    const std::string hostName = file.substr(file.rfind('/') + 1);
    const auto dosNames = DosNamesOf(hostDirectory);
    const auto found = dosNames.find(hostName);
    if (found == dosNames.end()) return name;
    const std::string& dosName = found->second;
    const std::string beside = name.substr(0, NameStart(name)) + dosName;
    // Only the directory part, kept as the user typed it, needs the ASCII test; the name after it
    // is already a DOS name.
    if (PlainAscii(name.substr(0, NameStart(name))) && ReachesFile(beside, file, inList, drives)) {
        return beside;
    }
    char resolved[PATH_MAX];
    if (realpath(hostDirectory.c_str(), resolved) == nullptr) return name;
    // The letter stays mapped even when the check below turns the new name down.
    const char drive = DriveFor(resolved, drives);
    if (drive == 0) return name;
    const std::string onDrive = std::string(1, drive) + ":\\" + dosName;
    return ReachesFile(onDrive, file, inList, drives) ? onDrive : name;
}

std::string ProgramArgument(const std::string& argument, DosDrives& drives) {
    if (argument.rfind('@', 0) == 0) {
        const std::string list = argument.substr(1);
        // A list name that fits the buffer is passed on as typed, and so is one that is no regular
        // file.
        if (list.size() < zirk::MODULE_NAME_SIZE || !IsRegularFile(list)) return argument;
        char resolved[PATH_MAX];
        if (realpath(list.c_str(), resolved) == nullptr) return argument;
        const std::string path = resolved;
        const char drive = DriveFor(DirectoryPart(path), drives);
        if (drive == 0) return argument;
        return "@" + std::string(1, drive) + ":\\" + path.substr(path.rfind('/') + 1);
    }
    if (IsWildcardPattern(argument)) {
        if (argument.size() < zirk::MODULE_NAME_SIZE) return argument;
        const size_t nameAt = NameStart(argument);
        char resolved[PATH_MAX];
        const std::string directory = ResolveDosName(argument.substr(0, nameAt));
        if (realpath(directory.c_str(), resolved) == nullptr) return argument;
        const char drive = DriveFor(resolved, drives);
        if (drive == 0) return argument;
        // Only the directory is replaced; the wildcards stay for the program to expand.
        return std::string(1, drive) + ":\\" + argument.substr(nameAt);
    }
    // A lone argument does not pass through a list line, so blanks and ";" are allowed in it.
    return ProgramName(argument, false, drives);
}

std::vector<std::string> ExpandModules(const std::vector<std::string>& arguments,
                                       DosDrives* drives) {
    auto named = [&](const std::string& name) {
        // The names are meant for list lines, hence `true` for inList.
        return drives != nullptr ? ProgramName(name, true, *drives) : name;
    };
    std::vector<std::string> modules;
    for (const std::string& argument : arguments) {
        if (argument.rfind('@', 0) == 0) {
            for (const std::string& entry : ListEntries(argument.substr(1))) {
                // An entry is neither expanded nor renamed, even if it holds a wildcard.
                modules.push_back(entry);
            }
        } else if (IsWildcardPattern(argument)) {
            for (const std::string& match : PatternMatches(argument)) {
                modules.push_back(named(match));
            }
        } else {
            modules.push_back(named(argument));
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
            // Matches were already found to be regular files, so they skip the existence test, and
            // also the check for duplicates.
            for (const std::string& match : PatternMatches(argument)) files.push_back(match);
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
        // write may take only part of the text; `done` marks where the next call goes on.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since repeating such a call could loop for ever.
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
    // Opening this path gives the reader its own position at the start of the file, although
    // WritePlaylist left the descriptor at the end. It names the list only inside this process and
    // while `fd` is open.
    return "@/proc/self/fd/" + std::to_string(fd);
}

}  // namespace host
