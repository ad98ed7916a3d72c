/*
 * Prints one text block per module file: format, title, counts, song length and ending, or the
 * error that stopped the load. ShowModuleInfo binds a machine and host services for the whole run,
 * then takes each file through name mapping, CompleteName, the loader, the signature lookup and
 * the song analysis. The globals moduleName and lastError carry state between these steps, so
 * files go strictly one after another. The block builders only format what they are handed.
 */
#include "host/module_info.h"

#include <cinttypes>
#include <cstring>
#include <fstream>

#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/module_source.h"
#include "host/cp437.h"
#include "host/host_services.h"
#include "host/playlist.h"
#include "machine/machine.h"
#include "module/loader.h"
#include "module/mod_loader.h"
#include "platform/binding.h"
#include "platform/dos.h"

namespace host {
namespace {

using zirk::analysis::SongEnd;

// Title bytes as the screen shows them, trailing blanks and NULs dropped.
std::string TitleText(const char* title, size_t size) {
    // strnlen stops at the field's size, so a title that fills its field without a NUL is not read
    // past the end.
    size_t length = strnlen(title, size);
    while (length > 0 && title[length - 1] == ' ') --length;
    std::string text;
    // The cast keeps character codes above 127 from turning negative where char is signed.
    for (size_t i = 0; i < length; ++i) AppendCp437(text, static_cast<uint8_t>(title[i]));
    return text;
}

bool IsS3m(const zirk::Module& module) {
    // The last dot counts and the match is exact: "A.B.S3M" passes, "A.s3m" does not.
    const char* dot = std::strrchr(module.fileName, '.');
    return dot != nullptr && std::strcmp(dot, ".S3M") == 0;
}

std::string FormatText(const zirk::Module& module, const std::string& modSignature) {
    if (IsS3m(module)) return "S3M (Scream Tracker 3)";
    if (modSignature.empty()) return "MOD (no signature, 15 instruments)";
    return "MOD (signature \"" + modSignature + "\")";
}

std::string EndText(const zirk::analysis::SongLength& song) {
    switch (song.end) {
        case SongEnd::ENDS: return "ends";
        case SongEnd::LOOPS:
            return "loops back to order " + std::to_string(song.loopOrder) + ", row " +
                   std::to_string(song.loopRow) + " (at " + FormatSongTime(song.loopTime) + ")";
        case SongEnd::UNSETTLED: break;
    }
    return "not found (no tempo, or longer than the analysis follows)";
}

// The four signature bytes of a MOD file as its loader read them; empty when the file has none
// the loader knows.
std::string ReadModSignature(const std::string& hostPath) {
    std::ifstream file(hostPath, std::ios::binary);
    uint8_t bytes[4] = {};
    // Seeking past the end of a short file can succeed, and then the read fails, so both results
    // are tested.
    if (!file.seekg(zirk::MOD_SIGNATURE_OFFSET) || !file.read(reinterpret_cast<char*>(bytes), 4)) {
        return "";
    }
    return std::string(zirk::LookUpModSignature(bytes).text);
}

// The program's name handling for one file: the name must fit its buffer, and a name without
// an extension gets ".MOD" or ".S3M" when such a file exists. ERR_OK or the code it fails with.
zirk::ErrorCode CompleteName(const std::string& file) {
    // Equality is refused too, because the terminating NUL needs the last place.
    if (file.size() >= zirk::MODULE_NAME_SIZE) return zirk::ERR_OPEN_FILE;
    std::memcpy(zirk::moduleName, file.c_str(), file.size() + 1);
    char drive[platform::MAX_DRIVE], directory[platform::MAX_DIR], name[platform::MAX_FNAME],
        extension[platform::MAX_EXT];
    platform::SplitPath(zirk::moduleName, drive, directory, name, extension);
    // Leaves room for four more characters and the NUL before CompleteModuleName may append an
    // extension: an eight-letter name needs a buffer of at least 13.
    if (extension[0] != '.' && file.size() + 4 >= zirk::MODULE_NAME_SIZE) {
        return zirk::ERR_OPEN_FILE;
    }
    zirk::CompleteModuleName();
    return zirk::ERR_OK;
}

}  // namespace

std::string FormatSongTime(int64_t nanoseconds) {
    // 83,456,789,000 ns becomes 83456 ms and prints as "1:23.456". Minutes are not folded into
    // hours, so one hour prints as "60:00.000".
    const int64_t ms = nanoseconds / 1'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60000,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

std::string ModuleInfoBlock(const std::string& file, const zirk::Module& module,
                            const std::string& modSignature,
                            const zirk::analysis::SongLength& song) {
    std::string block = "file: " + file + "\n";
    block += "format: " + FormatText(module, modSignature) + "\n";
    block += "title: " + TitleText(module.title, sizeof module.title) + "\n";
    block += "channels: " + std::to_string(module.channelCount) + "\n";
    block += "instruments: " + std::to_string(module.instrumentCount) + "\n";
    block += "orders: " + std::to_string(module.orderCount) + "\n";
    // lastPattern is an index, so the count is one higher.
    block += "patterns: " + std::to_string(module.lastPattern + 1) + "\n";
    block +=
        "length: " +
        (song.end == SongEnd::UNSETTLED ? std::string("unknown") : FormatSongTime(song.length)) +
        "\n";
    block += "end: " + EndText(song) + "\n";
    return block;
}

std::string FailedInfoBlock(const std::string& file, int32_t errorCode) {
    return "file: " + file + "\nerror: ERROR" + zirk::ErrorMessage(errorCode) + ".\n";
}

int ShowModuleInfo(const std::vector<std::string>& files, std::FILE* out) {
    machine::Machine machine;
    PosixHost hostServices;
    DosDrives drives;
    // Both pointers refer to locals of this function, which is why they are unbound again before
    // it returns.
    platform::Bind(&machine, &hostServices, {});
    int status = 0;
    bool first = true;
    for (const std::string& file : files) {
        if (!first) std::fputc('\n', out);
        first = false;
        // A name the program cannot take as it is reaches it as its DOS name, as when playing.
        const std::string name = ProgramName(file, false, drives);
        // Handed over after ProgramName has worked with the drives and before LoadModule and
        // ResolvePath need them.
        hostServices.drives = drives;
        // Assigned for each file, so a failure of the previous one does not linger; the loader
        // runs only after ERR_OK.
        zirk::lastError = CompleteName(name);
        zirk::Module* module =
            zirk::lastError == zirk::ERR_OK ? zirk::LoadModule(zirk::moduleName) : nullptr;
        // A rejected name and a failed load both arrive here as null. The status keeps the failure
        // even if later files load.
        if (module == nullptr) {
            std::fputs(FailedInfoBlock(file, zirk::lastError).c_str(), out);
            status = EXIT_INFO_FAILED;
            continue;
        }
        // The file is opened again for its signature only when it is not an S3M and has 31
        // instruments. The path comes from moduleName, which may have gained an extension since
        // the user typed it.
        const std::string signature =
            IsS3m(*module) || module->instrumentCount != 31
                ? std::string()
                : ReadModSignature(hostServices.ResolvePath(zirk::moduleName));
        std::fputs(
            ModuleInfoBlock(file, *module, signature, zirk::analysis::AnalyseSong(*module)).c_str(),
            out);
        // Freed only now, since the analysis and the block both read the module.
        zirk::FreeModule(module);
    }
    zirk::moduleName[0] = '\0';
    platform::Bind(nullptr, nullptr, {});
    std::fflush(out);
    return status;
}

}  // namespace host
