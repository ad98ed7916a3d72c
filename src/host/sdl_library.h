// SDL2, loaded when a sound device is opened rather than when the process starts: the library
// and the dozens it pulls in (X11, Wayland, PulseAudio, D-Bus...) cost more than the rest of
// the start-up together, and rendering to a file or playing without sound needs none of them.
// The headers still give the types; the entry points come from the library loaded at run time.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>

namespace host {

// The runtime library's name (Debian: libsdl2-2.0-0).
inline constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

// SDL2's entry points that the sound device uses. One record is shared by all its holders; the
// last one to let go shuts SDL down, so that a later load starts afresh. The library itself
// stays mapped once loaded: the ones beneath it (ALSA, PulseAudio, D-Bus) keep global state that
// unloading them would lose without freeing it.
class SdlLibrary {
  public:
    // The library `name`, loaded if no holder has it open yet. nullptr and the loader's reason
    // in `error` when it cannot be loaded or lacks one of the functions.
    static std::shared_ptr<const SdlLibrary> Load(const std::string& name, std::string& error);
    ~SdlLibrary();
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;

    // Leaves SDL running when the last holder lets go: for a device left open because closing
    // it could hang (shutting SDL down would close it).
    void LeaveRunning() const;

    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_free) Free = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices = nullptr;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
    decltype(&SDL_GetAudioDeviceSpec) GetAudioDeviceSpec = nullptr;
    decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_CreateSemaphore) CreateSemaphore = nullptr;
    decltype(&SDL_DestroySemaphore) DestroySemaphore = nullptr;
    decltype(&SDL_SemPost) SemPost = nullptr;
    decltype(&SDL_SemWaitTimeout) SemWaitTimeout = nullptr;

  private:
    explicit SdlLibrary(void* handle) : handle_(handle) {}
    // False and the missing name in `error` when the library lacks a function.
    bool Bind(std::string& error);

    void* handle_;
    mutable std::atomic<bool> leaveRunning_{false};
};

}  // namespace host
