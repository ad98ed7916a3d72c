// INT 21h functions the program issues with registers: keyboard, drive, directory and the disk
// transfer area. Only drive C: exists; it is the host's file system.
#include <cstring>
#include <string>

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

// The host's current directory as DOS shows it on drive C: "HOME\USER\MODS" (no drive, no
// leading backslash).
std::string DosCurrentDirectory() {
    std::string path = S().host->CurrentDirectory();
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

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
            if (!path || !S().host->ChangeDirectory(S().host->ResolvePath(path))) {
                r.carry = true;
                SetAx(r.eax, dos::ERROR_PATH_NOT_FOUND);
            }
            return;
        }
        default: r.carry = true; return;
    }
}

}  // namespace platform::detail
