// INT 21h functions the program issues with registers: keyboard, drive, directory and the disk
// transfer area. Only drive C: exists; it is the host's file system.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_numbers.h"
#include "platform/state.h"

namespace platform::detail {

namespace {

constexpr size_t DOS_DIRECTORY_BUFFER = 64;

void SetAl(uint32_t& eax, uint8_t value) {
    eax = (eax & 0xFFFFFF00u) | value;
}
void SetAx(uint32_t& eax, uint16_t value) {
    eax = (eax & 0xFFFF0000u) | value;
}

// A host path as DOS shows it on drive C: "HOME\USER\MODS" (no drive, no leading backslash).
std::string DosFormOf(std::string path) {
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// DOS keeps a directory in 64 bytes with its terminating zero. A host directory whose path is
// longer is named by an alias that fits, which every DOS name of this PC resolves, so that the
// directory the program is given back is the very one it asked for, never a cut-off path.
constexpr std::string_view LONG_DIRECTORY_ALIAS = "~LONG~";

std::string DosCurrentDirectory() {
    const std::string host = S().host->CurrentDirectory();
    std::string dos = DosFormOf(host);
    if (dos.size() < DOS_DIRECTORY_BUFFER) return dos;
    std::vector<std::string>& known = S().longDirectories;
    auto it = std::find(known.begin(), known.end(), host);
    if (it == known.end()) it = known.insert(known.end(), host);
    return std::string(LONG_DIRECTORY_ALIAS) + std::to_string(it - known.begin() + 1);
}

// The alias number a DOS path's first part names, or 0 when it names none.
size_t AliasNumber(std::string_view part) {
    if (part.size() <= LONG_DIRECTORY_ALIAS.size()) return 0;
    for (size_t i = 0; i < LONG_DIRECTORY_ALIAS.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(part[i])) != LONG_DIRECTORY_ALIAS[i]) return 0;
    }
    size_t number = 0;
    for (char c : part.substr(LONG_DIRECTORY_ALIAS.size())) {
        if (c < '0' || c > '9' || number > S().longDirectories.size()) return 0;
        number = number * 10 + static_cast<size_t>(c - '0');
    }
    return number <= S().longDirectories.size() ? number : 0;
}

}  // namespace

std::string HostPathOf(const std::string& dosName) {
    std::string_view name = dosName;
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    if (!name.empty() && (name.front() == '\\' || name.front() == '/')) {
        name.remove_prefix(1);
        const size_t end = name.find_first_of("\\/");
        if (const size_t n = AliasNumber(name.substr(0, end))) {
            const std::string rest(end == std::string_view::npos ? "" : name.substr(end));
            return S().host->ResolvePath("\\" + DosFormOf(S().longDirectories[n - 1]) + rest);
        }
    }
    return S().host->ResolvePath(dosName);
}

void DosFunction(DosRegs& r) {
    r.carry = false;
    switch (static_cast<uint8_t>((r.eax >> 8) & 0xFF)) {
        case dos::CHAR_READY: SetAl(r.eax, DosCharReady() ? 0xFF : 0x00); return;
        case dos::READ_CHAR: SetAl(r.eax, DosReadChar()); return;
        case dos::GET_DRIVE: SetAl(r.eax, DRIVE_C); return;
        case dos::SELECT_DRIVE:
            SetAl(r.eax, DRIVE_C + 1);  // drives A: to C:
            return;
        case dos::GET_TRANSFER_AREA:
            r.es = S().dtaSegment;
            r.ebx = (r.ebx & 0xFFFF0000u) | S().dtaOffset;
            return;
        case dos::SET_TRANSFER_AREA:
            S().dtaSegment = r.ds;
            S().dtaOffset = static_cast<uint16_t>(r.edx & 0xFFFF);
            return;
        case dos::GET_DIRECTORY: {
            const uint8_t drive = static_cast<uint8_t>(r.edx & 0xFF);
            if ((drive != 0 && drive != DRIVE_C + 1) || !r.buffer) {
                r.carry = true;
                SetAx(r.eax, dos::ERROR_INVALID_DRIVE);
                return;
            }
            const std::string dir = DosCurrentDirectory();
            char* out = static_cast<char*>(r.buffer);
            const size_t n = std::min(dir.size(), DOS_DIRECTORY_BUFFER - 1);
            std::memcpy(out, dir.data(), n);
            out[n] = '\0';
            return;
        }
        case dos::CHANGE_DIRECTORY: {
            const char* path = static_cast<const char*>(r.buffer);
            if (!path || !S().host->ChangeDirectory(HostPathOf(path))) {
                r.carry = true;
                SetAx(r.eax, dos::ERROR_PATH_NOT_FOUND);
            }
            return;
        }
        default: r.carry = true; return;
    }
}

}  // namespace platform::detail
