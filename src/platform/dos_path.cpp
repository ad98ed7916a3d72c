// The DOS path splitter of the run-time library.
#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace platform {

namespace {

// The capacity counts the terminating zero, so a capacity of 9 keeps at most 8 characters. A null
// output skips that part.
void CopyCut(char* out, size_t capacity, const char* from, size_t length) {
    if (!out) return;
    const size_t n = std::min(length, capacity - 1);
    std::memcpy(out, from, n);
    out[n] = '\0';
}

}  // namespace

void SplitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
    const char* p = path;
    if (p[0] != '\0' && p[1] == ':') {
        CopyCut(drive, MAX_DRIVE, p, 2);
        p += 2;
    } else {
        CopyCut(drive, MAX_DRIVE, p, 0);
    }
    const char* lastSeparator = nullptr;
    for (const char* q = p; *q; ++q) {
        if (*q == '\\' || *q == '/') lastSeparator = q;
    }
    // "C:\MODS\SONG.S3M" splits into "C:", "\MODS\", "SONG" and ".S3M".
    const char* base = lastSeparator ? lastSeparator + 1 : p;
    CopyCut(dir, MAX_DIR, p, static_cast<size_t>(base - p));
    // Searching from the base keeps a dot in a directory name from starting an extension. The last
    // dot counts: "A.B.C" gives "A.B" and ".C".
    const char* dot = std::strrchr(base, '.');
    const char* end = base + std::strlen(base);
    const char* nameEnd = dot ? dot : end;
    CopyCut(name, MAX_FNAME, base, static_cast<size_t>(nameEnd - base));
    CopyCut(ext, MAX_EXT, nameEnd, static_cast<size_t>(end - nameEnd));
}

}  // namespace platform
