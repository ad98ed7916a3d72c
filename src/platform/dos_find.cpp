// Find-first / find-next over a host directory: DOS wildcards, without regard to case, normal
// files only, in directory order.
#include <cctype>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

bool Report(FindRecord& record) {
    if (record.search < 0 || static_cast<size_t>(record.search) >= S().searches.size()) {
        return false;
    }
    detail::Search& search = S().searches[static_cast<size_t>(record.search)];
    if (search.next >= search.names.size()) return false;
    const std::string& name = search.names[search.next++];
    std::memset(record.name, 0, sizeof record.name);
    std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
    return true;
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
    for (;; ++pattern, ++name) {
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            if (*pattern == '\0') return true;
            for (; *name; ++name) {
                if (WildcardMatch(pattern, name)) return true;
            }
            return WildcardMatch(pattern, name);
        }
        if (*pattern == '\0') return *name == '\0';
        if (*name == '\0') {
            // "NAME.*" also matches a name without an extension, as on DOS.
            return std::strcmp(pattern, ".*") == 0 || std::strcmp(pattern, ".") == 0;
        }
        if (*pattern != '?' && std::toupper(static_cast<unsigned char>(*pattern)) !=
                                   std::toupper(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
}

bool FindFirst(const char* pattern, unsigned attributes, FindRecord& record) {
    char drive[MAX_DRIVE], dir[MAX_DIR], name[MAX_FNAME], ext[MAX_EXT];
    SplitPath(pattern, drive, dir, name, ext);
    const char* base = pattern;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '\\' || *p == '/' || (p == pattern + 1 && *p == ':')) base = p + 1;
    }
    const std::string directory =
        (drive[0] != '\0' || dir[0] != '\0') ? std::string(drive) + dir : std::string(".");
    // The host has no hidden or system files; every attribute set finds the normal files.
    (void)attributes;
    detail::Search search;
    const auto wanted = [&](const std::string& name) {
        return name.size() < sizeof record.name && WildcardMatch(base, name.c_str());
    };
    for (const HostDirectoryEntry& entry :
         S().host->ListMatching(detail::HostPathOf(directory), wanted)) {
        // Directories, devices: not normal files.
        if (entry.regularFile) search.names.push_back(entry.name);
    }
    record.search = static_cast<int32_t>(S().searches.size());
    S().searches.push_back(std::move(search));
    return Report(record);
}

bool FindNext(FindRecord& record) {
    return Report(record);
}

}  // namespace platform
