#include "host/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "host/cp437.h"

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

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::vector<std::string> ReadHostNames(const std::string& directory) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
    return names;
}

// One UTF-8 character from `text` at `at` (moved past it); 0xFFFD for a byte that starts none.
char32_t NextCharacter(const std::string& text, size_t& at) {
    const auto byte = static_cast<uint8_t>(text[at++]);
    if (byte < 0x80) return byte;
    const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (extra < 0 || byte >= 0xF8) return 0xFFFD;
    char32_t c = byte & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if (at >= text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (static_cast<uint8_t>(text[at++]) & 0x3F);
    }
    return c;
}

// The code page 437 byte of a character from 80h up, 0 when it has none.
uint8_t Cp437Code(char32_t c) {
    static const std::map<char32_t, uint8_t> codes = [] {
        std::map<char32_t, uint8_t> table;
        for (int code = 0x80; code <= 0xFF; ++code) table.emplace(cp437ToUnicode[code], code);
        return table;
    }();
    const auto found = codes.find(c);
    return found == codes.end() ? 0 : found->second;
}

// "NAME~N.EXT" for `dosName`.
std::string Alias(const std::string& dosName, int number) {
    const size_t dot = dosName.rfind('.');
    const std::string stem =
        dot == std::string::npos || dot == 0 ? dosName : dosName.substr(0, dot);
    const std::string extension = stem.size() == dosName.size() ? "" : dosName.substr(dot);
    return Upper(stem + "~" + std::to_string(number) + extension);
}

// A directory's names as read once: its host names in directory order and, made when first
// asked for, their DOS names (by host name, and upper-cased in host name order).
struct DirectoryNames {
    std::vector<std::string> hosts;
    bool dosMade = false;
    std::map<std::string, std::string> dos;
    std::vector<std::pair<const std::string*, std::string>> upperDos;
};

void MakeDosNames(DirectoryNames& names);
// How long a directory must have stood unchanged to be kept.
int settleSeconds = 3;

// The directories a run has read, each kept while it stays as it was read: the same directory
// (device and inode) with the same change and modification times and size. Any change to a
// directory's entries sets both times to the time of the change, so a directory is kept only
// when it had settled, its times well in the past, before it was read: a later change then
// cannot carry the same times, however coarse the file system's clock.
class DirectoryCache {
  public:
    // The names of `directory`, DOS names made.
    const DirectoryNames& DosNames(const std::string& directory) {
        return WithDosNames(Names(directory));
    }
    static const DirectoryNames& WithDosNames(DirectoryNames& names) {
        if (!names.dosMade) {
            names.dosMade = true;
            MakeDosNames(names);
        }
        return names;
    }

    // The names of `directory` when it is kept and unchanged since it was read (found with one
    // look at the directory); nullptr when it is not kept.
    DirectoryNames* Kept(const std::string& directory) {
        auto found = entries_.find(directory);
        if (found == entries_.end()) return nullptr;
        struct stat info {};
        if (stat(directory.c_str(), &info) != 0 || !Same(found->second.info, info)) {
            entries_.erase(found);
            return nullptr;
        }
        return &found->second.names;
    }

    // Read afresh unless the directory is one read before and unchanged since.
    DirectoryNames& Names(const std::string& directory) {
        struct stat info {};
        const bool known = stat(directory.c_str(), &info) == 0;
        auto found = entries_.find(directory);
        if (found != entries_.end()) {
            if (known && Same(found->second.info, info)) return found->second.names;
            entries_.erase(found);
        }
        DirectoryNames names;
        names.hosts = ReadHostNames(directory);
        if (!known || !Settled(info)) {
            fresh_ = std::move(names);
            return fresh_;
        }
        if (entries_.size() >= MAX_DIRECTORIES) entries_.clear();
        return entries_.emplace(directory, Entry{info, std::move(names)}).first->second.names;
    }

  private:
    static constexpr size_t MAX_DIRECTORIES = 256;

    struct Entry {
        struct stat info;
        DirectoryNames names;
    };

    static bool SameTime(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
    static bool Same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
    }
    static bool Settled(const struct stat& info) {
        timespec now{};
        if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
        const time_t before = now.tv_sec - settleSeconds;
        return info.st_mtim.tv_sec < before && info.st_ctim.tv_sec < before;
    }

    std::map<std::string, Entry> entries_;
    DirectoryNames fresh_;  // the last directory read and not kept
};

std::mutex cacheMutex;
DirectoryCache& Cache() {
    static DirectoryCache cache;
    return cache;
}

std::string DirectoryOrCurrent(const std::string& directory) {
    return directory.empty() ? "." : directory;
}

// Whether only a host name that is `key` but for the case of its letters can have `key`, in
// upper case, for its DOS name: no character an alias or a replaced one brings ("~", "_", code
// page 437's upper half) and none that a DOS name never holds.
bool PlainKey(const std::string& key) {
    return std::all_of(key.begin(), key.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != ';' && c != '*' && c != '?' && c != '_' && c != '~';
    });
}

// Whether `name` is `key` (upper case) but for the case of its letters.
bool UpperEquals(const std::string& name, const std::string& key) {
    if (name.size() != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = name[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != key[i]) return false;
    }
    return true;
}

// The host name whose DOS name is the plain `key`, found without making the directory's DOS
// names: of the names that are `key` but for case (one group of names that would be one), the
// one that keeps its name as MakeDosNames chooses, the others being aliased; `part` when there
// is none, as no other name can match it either way.
std::string MatchPlainKey(const std::vector<std::string>& hosts, const std::string& key,
                          const std::string& part) {
    const std::string* keeper = nullptr;
    for (const std::string& host : hosts) {
        if (!UpperEquals(host, key)) continue;
        if (host == key) return host;
        if (keeper == nullptr || host < *keeper) keeper = &host;
    }
    return keeper != nullptr ? *keeper : part;
}

// The entry of `directory` that `part` names: itself, then the file whose DOS name it is, then
// a host name that differs only in case, in directory order; `part` itself when there is none.
// A kept directory tells from its names whether `part` is there as written, with no look at the
// part itself.
std::string MatchPart(const std::string& directory, const std::string& part) {
    if (part == "." || part == "..") return part;
    const std::lock_guard lock(cacheMutex);
    DirectoryNames* kept = Cache().Kept(DirectoryOrCurrent(directory));
    if (kept != nullptr
            ? std::find(kept->hosts.begin(), kept->hosts.end(), part) != kept->hosts.end()
            : Exists(Join(directory, part))) {
        return part;
    }
    const std::string key = Upper(part);
    DirectoryNames& read = kept != nullptr ? *kept : Cache().Names(DirectoryOrCurrent(directory));
    if (PlainKey(key)) return MatchPlainKey(read.hosts, key, part);
    const DirectoryNames& names = DirectoryCache::WithDosNames(read);
    for (const auto& [host, upper] : names.upperDos) {
        if (upper == key) return *host;
    }
    for (const std::string& name : names.hosts) {
        if (SameIgnoringCase(part, name.c_str())) return name;
    }
    return part;
}

void MakeDosNames(DirectoryNames& names) {
    // Names that would be one in upper case: the one already written so keeps it, else the
    // first in host order; the others are aliased. Their numbers sorted by that upper-case key,
    // stably, each group is a run in host order.
    struct Named {
        std::string key;
        std::string cp437;
        const std::string* host;
    };
    std::vector<const std::string*> hosts;
    hosts.reserve(names.hosts.size());
    for (const std::string& host : names.hosts) hosts.push_back(&host);
    std::sort(hosts.begin(), hosts.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    std::vector<Named> named;
    named.reserve(hosts.size());
    for (const std::string* host : hosts) {
        std::string cp437 = Cp437Name(*host);
        named.push_back({Upper(cp437), std::move(cp437), host});
    }
    std::vector<uint32_t> byKey(named.size());
    for (uint32_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](uint32_t a, uint32_t b) { return named[a].key < named[b].key; });
    const auto taken = [&](const std::string& key) {
        const auto at = std::lower_bound(
            byKey.begin(), byKey.end(), key,
            [&](uint32_t one, const std::string& k) { return named[one].key < k; });
        return at != byKey.end() && named[*at].key == key;
    };
    // Each name's DOS name and that in upper case, by its place in host order.
    std::vector<std::string> dos(named.size());
    std::vector<std::string> upper(named.size());
    for (auto group = byKey.begin(); group != byKey.end();) {
        const std::string& key = named[*group].key;
        auto groupEnd = group;
        while (groupEnd != byKey.end() && named[*groupEnd].key == key) ++groupEnd;
        auto keeper = std::find_if(
            group, groupEnd, [&](uint32_t one) { return named[one].cp437 == named[one].key; });
        if (keeper == groupEnd) keeper = group;
        int number = 1;
        for (auto one = group; one != groupEnd; ++one) {
            if (one == keeper) continue;
            while (taken(Alias(key, number))) ++number;
            dos[*one] = upper[*one] = Alias(key, number++);
        }
        dos[*keeper] = std::move(named[*keeper].cp437);
        upper[*keeper] = named[*keeper].key;  // the keys stay for taken()
        group = groupEnd;
    }
    // In host name order, as the look-ups go through them.
    names.upperDos.reserve(named.size());
    for (size_t i = 0; i < named.size(); ++i) {
        const auto entry =
            names.dos.emplace_hint(names.dos.end(), *named[i].host, std::move(dos[i]));
        names.upperDos.emplace_back(&entry->first, std::move(upper[i]));
    }
}

}  // namespace

std::string Cp437Name(const std::string& hostName) {
    std::string name;
    name.reserve(hostName.size());
    for (size_t at = 0; at < hostName.size();) {
        const char32_t c = NextCharacter(hostName, at);
        if (c < 0x80) {
            const bool usable = c > 0x20 && c != 0x7F && c != ';' && c != '*' && c != '?';
            name += usable ? static_cast<char>(c) : '_';
        } else {
            const uint8_t code = Cp437Code(c);
            name += code != 0 ? static_cast<char>(code) : '_';
        }
    }
    return name;
}

void SetDirectorySettleTime(int seconds) {
    const std::lock_guard lock(cacheMutex);
    settleSeconds = seconds;
}

std::map<std::string, std::string> DosNamesOf(const std::string& hostDirectory) {
    const std::lock_guard lock(cacheMutex);
    return Cache().DosNames(DirectoryOrCurrent(hostDirectory)).dos;
}

std::string ResolveDosName(const std::string& dosName, const std::string& base,
                           const DosDrives& drives) {
    std::string name = dosName;
    std::string root = "/";
    std::string start = base == "." ? "" : base;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const auto drive = drives.find(static_cast<char>(std::toupper(name[0])));
        if (drive != drives.end()) root = start = drive->second;
        name.erase(0, 2);
    }
    const bool absolute = !name.empty() && Separator(name[0]);
    std::string path = absolute ? root : start;

    size_t at = 0;
    while (at <= name.size()) {
        size_t end = at;
        while (end < name.size() && !Separator(name[end])) ++end;
        const std::string part = name.substr(at, end - at);
        if (!part.empty()) path = Join(path, MatchPart(path.empty() ? "." : path, part));
        at = end + 1;
    }
    if (path.empty()) return ".";
    // A trailing separator names a directory: keep it.
    if (!name.empty() && Separator(name.back()) && path.back() != '/') path += '/';
    return path;
}

std::vector<platform::HostDirectoryEntry> ListHostDirectory(
    const std::string& hostDirectory, const std::vector<std::pair<dev_t, ino_t>>& hidden,
    const std::function<bool(const std::string& dosName)>& wanted) {
    std::vector<platform::HostDirectoryEntry> entries;
    const std::string directory = DirectoryOrCurrent(hostDirectory);
    const std::lock_guard lock(cacheMutex);
    const DirectoryNames& names = Cache().DosNames(directory);
    for (const std::string& name : names.hosts) {
        const auto dos = names.dos.find(name);
        const std::string& dosName = dos != names.dos.end() ? dos->second : name;
        if (wanted && !wanted(dosName)) continue;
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
        entries.push_back({dosName, regular, size});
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
