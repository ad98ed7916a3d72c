#include "host/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace host {
namespace {

bool Separator(char c) {
    return c == '\\' || c == '/';
}

bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string Join(const std::string& directory, const std::string& part) {
    if (directory.empty()) return part;
    if (directory.back() == '/') return directory + part;
    return directory + "/" + part;
}

// The entry of `directory` that is `part` without regard to case, in directory order; `part`
// itself when there is none.
std::string MatchPart(const std::string& directory, const std::string& part) {
    if (part == "." || part == ".." || Exists(Join(directory, part))) return part;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()),
                                            closedir);
    if (!dir) return part;
    while (const dirent* entry = readdir(dir.get())) {
        if (SameIgnoringCase(part, entry->d_name)) return entry->d_name;
    }
    return part;
}

}  // namespace

std::string ResolveDosName(const std::string& dosName, const std::string& base) {
    std::string name = dosName;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        name.erase(0, 2);
    }
    const bool absolute = !name.empty() && Separator(name[0]);
    std::string path = absolute ? "/" : (base == "." ? "" : base);

    size_t at = 0;
    while (at <= name.size()) {
        size_t end = at;
        while (end < name.size() && !Separator(name[end])) ++end;
        const std::string part = name.substr(at, end - at);
        if (!part.empty()) path = Join(path, MatchPart(path.empty() ? "." : path, part));
        at = end + 1;
    }
    if (path.empty()) return absolute ? "/" : ".";
    // A trailing separator names a directory: keep it.
    if (!name.empty() && Separator(name.back()) && path.back() != '/') path += '/';
    return path;
}

std::vector<platform::HostDirectoryEntry> ListHostDirectory(
    const std::string& hostDirectory, const std::vector<std::pair<dev_t, ino_t>>& hidden) {
    std::vector<platform::HostDirectoryEntry> entries;
    const std::string directory = hostDirectory.empty() ? "." : hostDirectory;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) return entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // A link to a file counts as that file, as DOS knows no links.
        const bool found = stat(Join(directory, name).c_str(), &info) == 0;
        if (found && std::find(hidden.begin(), hidden.end(),
                               std::make_pair(info.st_dev, info.st_ino)) != hidden.end()) {
            continue;
        }
        const bool regular = found && S_ISREG(info.st_mode);
        uint32_t size = 0;
        if (regular) {
            size = info.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
        }
        entries.push_back({name, regular, size});
    }
    return entries;
}

std::FILE* OpenHostFile(const std::string& hostPath) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

}  // namespace host
