#include <cstdio>
#include <cstring>
#include <new>

#include "driver/errors.h"
#include "module/loader.h"
#include "module/module_memory.h"
#include "platform/dos.h"

namespace zirk {
namespace {

void UpperCase(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

// Closes the file on every way out of LoadModule.
struct OpenFile {
    platform::DosFile* file;
    ~OpenFile() {
        if (file != nullptr) platform::FileClose(file);
    }
};

}  // namespace

Module* LoadModule(const char* path) {
    char drive[platform::MAX_DRIVE] = {};
    char dir[platform::MAX_DIR] = {};
    char name[platform::MAX_FNAME] = {};
    char ext[platform::MAX_EXT] = {};
    platform::SplitPath(path, drive, dir, name, ext);

    lastError = ERR_DETECT_TYPE;
    UpperCase(ext);
    if (ext[0] != '.') return nullptr;

    // The file is opened before its type is looked up, so a missing file always reports the open.
    lastError = ERR_OPEN_FILE;
    OpenFile open{platform::FileOpen(path, "rb")};
    if (open.file == nullptr) return nullptr;

    lastError = ERR_ALLOC_MODULE;
    Module* module = new (std::nothrow) Module{};
    if (module == nullptr) return nullptr;

    // The splitter already cut the name to 8 and the extension to 4: both fit with the NUL.
    std::snprintf(module->fileName, sizeof module->fileName, "%s%s", name, ext);

    lastError = ERR_TYPE_NOT_SUPPORTED;
    for (const ModuleLoaderEntry& entry : moduleLoaders) {
        if (entry.extension == nullptr) break;
        if (std::strcmp(entry.extension, ext + 1) != 0) continue;
        FileReader reader(open.file);
        if (entry.loader(reader, *module)) {
            lastError = ERR_OK;
            return module;
        }
        break;
    }
    ReleaseModuleParts(*module);
    delete module;
    return nullptr;
}

void ReleaseModuleParts(Module& module) {
    for (Instrument*& instrument : module.instruments) {
        ReleaseInstrument(instrument);
        instrument = nullptr;
    }
    for (PatternCell*& cells : module.patterns) {
        ReleasePattern(cells);
        cells = nullptr;
    }
}

void FreeModule(Module* module) {
    if (module == nullptr) return;
    ReleaseModuleParts(*module);
    delete module;
}

}  // namespace zirk
