// The module file front end: picks a loader by the file name's extension, runs it on the open
// file and hands back the loaded Module, or null with lastError naming the step that failed.
#pragma once

#include <array>

#include "module/file_reader.h"
#include "module/model.h"

namespace zirk {

// Called with the file at its first byte and a zero-filled Module whose fileName is set. On
// failure it returns false with lastError set and leaves what it allocated attached to the Module.
using ModuleLoader = bool (*)(FileReader& file, Module& module);

struct ModuleLoaderEntry {
    const char* extension;  // upper case, without the dot; null ends the table
    ModuleLoader loader;
};

bool LoadMod(FileReader& file, Module& module);
bool LoadS3m(FileReader& file, Module& module);

inline constexpr std::array<ModuleLoaderEntry, 3> moduleLoaders = {{
    {"MOD", LoadMod},
    {"S3M", LoadS3m},
    {nullptr, nullptr},
}};

// `path` is a DOS name. The caller owns the result and gives it back through FreeModule.
Module* LoadModule(const char* path);
void FreeModule(Module* module);

// Releases every pattern block, instrument, sample and sample buffer attached to the Module
// (slots never filled are skipped) and clears those slots; the record itself stays. Used by the
// front end after a failed loader, and by the fuzzers, which run loaders on a Module of their own.
void ReleaseModuleParts(Module& module);

}  // namespace zirk
