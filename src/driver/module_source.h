// Where module names come from: the one command-line argument is a file name, a wildcard pattern
// or "@" and a list file. Each name reaches the driver in `moduleName`.
#pragma once

#include <cstddef>
#include <functional>

namespace zirk {

inline constexpr size_t MODULE_NAME_SIZE = 128;  // `moduleName`, terminator included
inline constexpr size_t LIST_PIECE_SIZE = 129;   // one list read takes at most 128 characters

// Leaves the first name in `moduleName`, or ends the run with a report (ERR_OPEN_LIST,
// ERR_LIST_EMPTY, or ERR_OPEN_FILE for a name longer than the buffer).
void OpenModuleSource(const char* argument);
// The next name in `moduleName`; false when the source is exhausted or `quitAll` is set.
bool NextModuleName();
// Upper-cases `moduleName` and, when it has no extension, adds ".MOD" or ".S3M" if such a file
// exists. A name the extension would carry past the buffer ends the run with ERR_OPEN_FILE.
void CompleteModuleName();

// Forgets the search and closes a list left open (program start).
void ResetModuleSource();

// One entry of a list file. A line is read in pieces of at most 128 characters, the way
// FileGets hands them out (`readPiece` fills `buffer` of LIST_PIECE_SIZE bytes and returns false
// at the end of the text); the pieces of a long line stay one line, so the tail of a long comment
// never turns into a name.
enum class ListEntry { NAME, END, TOO_LONG };
using ListPieceReader = std::function<bool(char* buffer)>;
ListEntry ReadListEntry(const ListPieceReader& readPiece, char (&name)[MODULE_NAME_SIZE]);

}  // namespace zirk
