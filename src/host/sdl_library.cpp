#include "host/sdl_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "host/dynamic_symbols.h"

namespace host {

namespace {

// The records in use, by library name; a record leaves when its last holder lets go.
std::mutex openLock;
std::map<std::string, std::weak_ptr<const SdlLibrary>>& OpenLibraries() {
    static std::map<std::string, std::weak_ptr<const SdlLibrary>> open;
    return open;
}

}  // namespace

std::shared_ptr<const SdlLibrary> SdlLibrary::Load(const std::string& name, std::string& error) {
    const std::lock_guard lock(openLock);
    std::weak_ptr<const SdlLibrary>& entry = OpenLibraries()[name];
    if (std::shared_ptr<const SdlLibrary> shared = entry.lock()) return shared;
    // Lazy binding: SDL resolves its own imports only as far as the sound device uses them.
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        error = LoaderError();
        return nullptr;
    }
    std::shared_ptr<SdlLibrary> library(new SdlLibrary(handle));
    if (!library->Bind(error)) return nullptr;
    entry = library;
    return library;
}

bool SdlLibrary::Bind(std::string& error) {
    return BindOne(handle_, "SDL_SetHint", SetHint, error) &&
           BindOne(handle_, "SDL_GetError", GetError, error) &&
           BindOne(handle_, "SDL_free", Free, error) &&
           BindOne(handle_, "SDL_InitSubSystem", InitSubSystem, error) &&
           BindOne(handle_, "SDL_QuitSubSystem", QuitSubSystem, error) &&
           BindOne(handle_, "SDL_Quit", Quit, error) &&
           BindOne(handle_, "SDL_GetNumAudioDevices", GetNumAudioDevices, error) &&
           BindOne(handle_, "SDL_GetAudioDeviceName", GetAudioDeviceName, error) &&
           BindOne(handle_, "SDL_GetAudioDeviceSpec", GetAudioDeviceSpec, error) &&
           BindOne(handle_, "SDL_GetDefaultAudioInfo", GetDefaultAudioInfo, error) &&
           BindOne(handle_, "SDL_OpenAudioDevice", OpenAudioDevice, error) &&
           BindOne(handle_, "SDL_PauseAudioDevice", PauseAudioDevice, error) &&
           BindOne(handle_, "SDL_CloseAudioDevice", CloseAudioDevice, error) &&
           BindOne(handle_, "SDL_CreateSemaphore", CreateSemaphore, error) &&
           BindOne(handle_, "SDL_DestroySemaphore", DestroySemaphore, error) &&
           BindOne(handle_, "SDL_SemPost", SemPost, error) &&
           BindOne(handle_, "SDL_SemWaitTimeout", SemWaitTimeout, error);
}

void SdlLibrary::LeaveRunning() const {
    leaveRunning_.store(true, std::memory_order_relaxed);
}

SdlLibrary::~SdlLibrary() {
    // Quit also frees SDL's hints and the like; it does nothing when SDL was never started.
    if (Quit != nullptr && !leaveRunning_.load(std::memory_order_relaxed)) Quit();
    dlclose(handle_);
}

}  // namespace host
