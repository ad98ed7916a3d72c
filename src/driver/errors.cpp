/*
 * Turns the shared error code into text and ends the run with the error status.
 */
#include "driver/errors.h"

#include "display/screen.h"
#include "platform/dos.h"

namespace zirk {

ErrorCode lastError = ERR_OK;

const char* ErrorMessage(int32_t code) {
    // Keeps the index inside the table: -1 or 24 reads as code 23.
    if (code < 0 || code >= ERROR_CODE_COUNT) code = ERR_UNKNOWN;
    return errorMessages[static_cast<size_t>(code)];
}

void ReportErrorAndExit() {
    // The screen goes first, so that the message lands on the text screen.
    if (screenActive) RestoreScreen();
    if (lastError < 0 || lastError >= ERROR_CODE_COUNT) lastError = ERR_UNKNOWN;
    platform::Print("\n\nERROR%s.\n\n\a", ErrorMessage(lastError));
    platform::Exit(EXIT_STATUS_ERROR);
}

void PrintUsageAndExit() {
    platform::Print(
        "Usage:  ZIRK32 module | @list\n"
        "               module ->  module to play\n"
        "               list   ->  ascii file with files to play (one module per line)\n\n");
    platform::Exit(EXIT_STATUS_ERROR);
}

}  // namespace zirk
