// DOS and run-time library services: files, directory search, paths, environment, program
// execution, keyboard, console output and program exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Files, opened with C modes: "rb" binary, "rt" text (CR LF reads as LF).
struct DosFile;
DosFile* FileOpen(const char* name, const char* mode);
void FileClose(DosFile* file);
size_t FileRead(void* buffer, size_t size, size_t count, DosFile* file);
// origin: SEEK_SET, SEEK_CUR or SEEK_END; returns 0 on success.
int FileSeek(DosFile* file, long offset, int origin);
long FileTell(DosFile* file);
// Reads up to n - 1 characters, stopping after a line end; null at end of file.
char* FileGets(char* buffer, int n, DosFile* file);

// Find-first / find-next. Attribute 0 finds normal files only; `name` holds the name as DOS
// reports it.
inline constexpr unsigned FIND_NORMAL_FILES = 0;
struct FindRecord {
    // Host file names are not held to 8.3, so the name field has room for a long one.
    char name[256] = {};
    uint32_t size = 0;
    uint8_t attributes = 0;
    int32_t search = -1;  // the host's search that find-next continues
};
bool FindFirst(const char* pattern, unsigned attributes, FindRecord& record);
// Whether a file name matches a DOS wildcard pattern ("*", "?"), without regard to case.
bool WildcardMatch(const char* pattern, const char* name);
bool FindNext(FindRecord& record);

// The DOS path splitter: drive "C:", directory with its trailing backslash, name cut to 8
// characters, extension cut to 4 with its dot. Buffers at least these sizes.
inline constexpr size_t MAX_DRIVE = 3;
inline constexpr size_t MAX_DIR = 66;
inline constexpr size_t MAX_FNAME = 9;
inline constexpr size_t MAX_EXT = 5;
void SplitPath(const char* path, char* drive, char* dir, char* name, char* ext);

// The program's environment. PutEnv keeps the pointer it is given ("NAME=value"), so the text
// must stay valid.
const char* GetEnv(const char* name);
int PutEnv(const char* entry);

// Program execution with wait; returns the program's status, or -1 if it could not be started.
// The emulated PC keeps running (interrupts, sound) while the program runs.
int SpawnWait(const char* path);

// DOS functions 0Bh and 08h; both raise interrupt 23h for Ctrl+C.
bool DosCharReady();
uint8_t DosReadChar();

// Console output (code page 437 text).
int Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Exit handlers run in reverse order of registration, on every exit.
int AtExit(void (*handler)());
[[noreturn]] void Exit(int status);

}  // namespace platform
