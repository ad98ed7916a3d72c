// Error codes, the one error variable every failable operation reports through, and the two ways
// the program ends on a failure or a wrong command line.
#pragma once

#include <array>
#include <cstdint>

namespace zirk {

enum ErrorCode : int32_t {
    ERR_OK = 0,
    ERR_DETECT_TYPE,
    ERR_OPEN_FILE,
    ERR_ALLOC_MODULE,
    ERR_TYPE_NOT_SUPPORTED,
    ERR_SEEK,
    ERR_READ_IDENTITY,
    ERR_READ_HEADER,
    ERR_ALLOC_PATTERNS,
    ERR_READ_PATTERNS,
    ERR_ALLOC_INSTRUMENTS,
    ERR_ALLOC_SAMPLES,
    ERR_READ_INSTRUMENTS,
    ERR_READ_SAMPLES,
    ERR_ALREADY_PLAYING,
    ERR_NOTHING_TO_PLAY,
    ERR_ALLOC_CHANNELS,
    ERR_NO_ULTRASND,
    ERR_BAD_ULTRASND,
    ERR_GUS_NOT_FOUND,
    ERR_NOTHING_TO_STOP,
    ERR_OPEN_LIST,
    ERR_LIST_EMPTY,
    ERR_UNKNOWN,  // the last code: the count below is taken from it
};
inline constexpr int ERROR_CODE_COUNT = ERR_UNKNOWN + 1;

// Each text follows the word "ERROR" directly: a failed step begins with a blank, a condition
// with a colon.
inline constexpr auto errorMessages = std::to_array<const char*>({
    ": all is OK (can believe?)",
    " detecting module type",
    " opening file",
    " allocating memory for module structure (not enough free memory)",
    ": module type not supported",
    " moving file pointer",
    " reading module identity",
    " reading header",
    " allocating memory for module patterns (not enough free memory)",
    " reading patterns",
    " allocating memory for instruments (not enough free memory)",
    " allocating memory for samples (not enough free memory)",
    " reading instruments",
    " reading samples",
    ": allready playing a module",
    ": nothing to play",
    " allocating memory for channels (not enough free memory)",
    ": environment variable ULTRASND not found",
    ": environment variable ULTRASND has bad format",
    ": Ultrasound (GUS) not found at port specified by ULTRASND variable",
    ": nothing to stop",
    " opening module list file",
    ": module list file is empty",
    " unknown, please report",
});
// One text per code, no more and no fewer: the report indexes it with any code up to the last.
static_assert(errorMessages.size() == ERROR_CODE_COUNT, "every error code has its text");

inline constexpr int EXIT_STATUS_ERROR = 255;

extern ErrorCode lastError;

// Restores the text screen if the status screen was built, prints "\n\nERROR<text>.\n\n\a" and
// ends the program with status 255.
[[noreturn]] void ReportErrorAndExit();
[[noreturn]] void PrintUsageAndExit();

// The message of a code; codes outside the table read as ERR_UNKNOWN.
const char* ErrorMessage(int32_t code);

}  // namespace zirk
