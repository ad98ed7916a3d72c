#include "driver/module_source.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "driver/driver_state.h"
#include "driver/errors.h"
#include "platform/dos.h"

namespace zirk {
namespace {

uint8_t listMode = 0;
platform::DosFile* listFile = nullptr;
platform::FindRecord searchRecord;
bool searchActive = false;
char searchPattern[MODULE_NAME_SIZE] = {};

// A name that does not fit is refused, never cut: a cut name could open another file.
[[noreturn]] void RefuseName() {
    lastError = ERR_OPEN_FILE;
    ReportErrorAndExit();
}

// Sets `moduleName` to `prefix` followed by `name`, refusing what does not fit.
void SetModuleName(std::string_view prefix, std::string_view name) {
    if (prefix.size() + name.size() >= MODULE_NAME_SIZE) RefuseName();
    char* end = std::copy(prefix.begin(), prefix.end(), moduleName);
    *std::copy(name.begin(), name.end(), end) = '\0';
}

// The drive and directory of a DOS path, as the path splitter would give them joined, but
// without its cut of long directories: everything up to the last separator, else a drive.
std::string_view DriveAndDirectory(std::string_view path) {
    size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos) return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

bool FileExists(const char* name) {
    platform::DosFile* file = platform::FileOpen(name, "rb");
    if (file == nullptr) return false;
    platform::FileClose(file);
    return true;
}

// A list left open by Ctrl+Esc or an error is closed on the way out, as DOS closes a program's
// files when it ends.
void CloseList() {
    if (listFile != nullptr) platform::FileClose(listFile);
    listFile = nullptr;
}

bool ReadListPiece(char* buffer) {
    return platform::FileGets(buffer, static_cast<int>(LIST_PIECE_SIZE), listFile) != nullptr;
}

// The next list entry into `moduleName`; closes the list at its end.
bool NextListName() {
    if (listFile == nullptr) return false;
    switch (ReadListEntry(ReadListPiece, moduleName)) {
        case ListEntry::NAME: return true;
        case ListEntry::TOO_LONG: RefuseName();
        case ListEntry::END: break;
    }
    CloseList();
    return false;
}

void OpenList(const char* listName) {
    listMode = 1;
    lastError = ERR_OPEN_LIST;
    if (std::strlen(listName) >= MODULE_NAME_SIZE) ReportErrorAndExit();
    listFile = platform::FileOpen(listName, "rt");
    if (listFile == nullptr) ReportErrorAndExit();
    platform::AtExit(CloseList);
    if (!NextListName()) {
        lastError = ERR_LIST_EMPTY;
        ReportErrorAndExit();
    }
    lastError = ERR_OK;
}

void StartSearch(const char* argument) {
    listMode = 0;
    std::string_view pattern(argument);
    if (pattern.size() >= MODULE_NAME_SIZE) RefuseName();
    std::memcpy(searchPattern, argument, pattern.size() + 1);
    searchActive = platform::FindFirst(searchPattern, platform::FIND_NORMAL_FILES, searchRecord);
    if (searchActive) {
        SetModuleName(DriveAndDirectory(pattern), searchRecord.name);
    } else {
        SetModuleName(pattern, {});
    }
}

bool NextFoundName() {
    if (!searchActive) return false;
    if (!platform::FindNext(searchRecord)) {
        searchActive = false;
        return false;
    }
    // The directory is the pattern's, as the completion step upper-cased it.
    char directory[MODULE_NAME_SIZE];
    std::string_view prefix = DriveAndDirectory(moduleName);
    std::copy(prefix.begin(), prefix.end(), directory);  // a pattern without a directory: none
    SetModuleName(std::string_view(directory, prefix.size()), searchRecord.name);
    return true;
}

bool EndsName(char c) {
    return c == ' ' || c == '\t' || c == ';' || c == '\r';
}

}  // namespace

ListEntry ReadListEntry(const ListPieceReader& readPiece, char (&name)[MODULE_NAME_SIZE]) {
    enum class Scan { BLANKS, NAME, REST };
    char piece[LIST_PIECE_SIZE];
    for (;;) {
        Scan scan = Scan::BLANKS;
        size_t length = 0;
        bool tooLong = false;
        bool lineEnded = false;
        while (!lineEnded) {
            if (!readPiece(piece)) {
                if (length == 0 && !tooLong) return ListEntry::END;
                break;  // a last line without a line end
            }
            for (const char* p = piece; *p != '\0'; ++p) {
                char c = *p;
                if (c == '\n') {
                    lineEnded = true;
                    break;
                }
                switch (scan) {
                    case Scan::BLANKS:
                        if (c == ' ' || c == '\t') break;
                        if (EndsName(c)) {
                            scan = Scan::REST;
                            break;
                        }
                        scan = Scan::NAME;
                        [[fallthrough]];
                    case Scan::NAME:
                        if (EndsName(c)) {
                            scan = Scan::REST;
                        } else if (length + 1 < MODULE_NAME_SIZE) {
                            name[length++] = c;
                        } else {
                            tooLong = true;
                        }
                        break;
                    case Scan::REST: break;
                }
            }
        }
        if (tooLong) return ListEntry::TOO_LONG;
        if (length > 0) {
            name[length] = '\0';
            return ListEntry::NAME;
        }
    }
}

void OpenModuleSource(const char* argument) {
    if (argument[0] == '@') {
        OpenList(argument + 1);
    } else {
        StartSearch(argument);
    }
}

bool NextModuleName() {
    if (quitAll) return false;
    return listMode ? NextListName() : NextFoundName();
}

void CompleteModuleName() {
    for (char* p = moduleName; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    char drive[platform::MAX_DRIVE], directory[platform::MAX_DIR], name[platform::MAX_FNAME],
        extension[platform::MAX_EXT];
    platform::SplitPath(moduleName, drive, directory, name, extension);
    if (extension[0] == '.') return;

    size_t length = std::strlen(moduleName);
    if (length + 4 >= MODULE_NAME_SIZE) RefuseName();
    for (const char* added : {".MOD", ".S3M"}) {
        std::memcpy(moduleName + length, added, 5);
        if (FileExists(moduleName)) return;
    }
    moduleName[length] = '\0';  // the loader reports the missing extension
}

void ResetModuleSource() {
    listFile = nullptr;  // a list left open by an earlier run was closed by its exit
    listMode = 0;
    searchActive = false;
    searchRecord = {};
    searchPattern[0] = '\0';
}

}  // namespace zirk
