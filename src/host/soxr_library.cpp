#include "host/soxr_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "host/dynamic_symbols.h"

namespace host {

namespace {

bool Bind(void* handle, SoxrLibrary& soxr, std::string& error) {
    return BindOne(handle, "soxr_io_spec", soxr.ioSpec, error) &&
           BindOne(handle, "soxr_quality_spec", soxr.qualitySpec, error) &&
           BindOne(handle, "soxr_runtime_spec", soxr.runtimeSpec, error) &&
           BindOne(handle, "soxr_create", soxr.create, error) &&
           BindOne(handle, "soxr_process", soxr.process, error) &&
           BindOne(handle, "soxr_delete", soxr.destroy, error);
}

// The libraries loaded so far, by name; only complete ones are kept, so a failure is retried.
std::mutex loadLock;
std::map<std::string, SoxrLibrary>& LoadedLibraries() {
    static std::map<std::string, SoxrLibrary> loaded;
    return loaded;
}

}  // namespace

const SoxrLibrary* LoadSoxrLibrary(const std::string& name, std::string& error) {
    const std::lock_guard lock(loadLock);
    std::map<std::string, SoxrLibrary>& loaded = LoadedLibraries();
    if (const auto found = loaded.find(name); found != loaded.end()) return &found->second;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = LoaderError();
        return nullptr;
    }
    SoxrLibrary soxr;
    if (!Bind(handle, soxr, error)) {
        dlclose(handle);
        return nullptr;
    }
    // The handle of a complete library is never closed: it stays mapped for the process.
    return &loaded.emplace(name, soxr).first->second;
}

}  // namespace host
