// libpulse, the PulseAudio client library (also spoken by PipeWire's PulseAudio server), loaded
// when the sound device is opened, as SDL2 is: a program that renders to a file or plays
// without sound never maps it, and one on a machine without it falls back to SDL.
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <memory>
#include <string>

namespace host {

// The runtime library's name (Debian: libpulse0).
inline constexpr const char* PULSE_LIBRARY_NAME = "libpulse.so.0";

// The entry points of libpulse that the sound device uses. The library stays mapped once
// loaded (its global state, like SDL's libraries', is not freed by unloading).
class PulseLibrary {
  public:
    // The library `name`, loaded on the first call for that name. nullptr and the loader's
    // reason in `error` when it cannot be loaded or lacks one of the functions.
    static std::shared_ptr<const PulseLibrary> Load(const std::string& name, std::string& error);

    decltype(&pa_strerror) StrError = nullptr;
    decltype(&pa_mainloop_new) MainloopNew = nullptr;
    decltype(&pa_mainloop_free) MainloopFree = nullptr;
    decltype(&pa_mainloop_get_api) MainloopGetApi = nullptr;
    decltype(&pa_mainloop_prepare) MainloopPrepare = nullptr;
    decltype(&pa_mainloop_poll) MainloopPoll = nullptr;
    decltype(&pa_mainloop_dispatch) MainloopDispatch = nullptr;
    decltype(&pa_context_new) ContextNew = nullptr;
    decltype(&pa_context_unref) ContextUnref = nullptr;
    decltype(&pa_context_connect) ContextConnect = nullptr;
    decltype(&pa_context_disconnect) ContextDisconnect = nullptr;
    decltype(&pa_context_get_state) ContextGetState = nullptr;
    decltype(&pa_context_errno) ContextErrno = nullptr;
    decltype(&pa_context_get_sink_info_by_name) ContextGetSinkInfoByName = nullptr;
    decltype(&pa_context_get_sink_info_list) ContextGetSinkInfoList = nullptr;
    decltype(&pa_operation_get_state) OperationGetState = nullptr;
    decltype(&pa_operation_unref) OperationUnref = nullptr;
    decltype(&pa_stream_new) StreamNew = nullptr;
    decltype(&pa_stream_unref) StreamUnref = nullptr;
    decltype(&pa_stream_connect_playback) StreamConnectPlayback = nullptr;
    decltype(&pa_stream_disconnect) StreamDisconnect = nullptr;
    decltype(&pa_stream_get_state) StreamGetState = nullptr;
    decltype(&pa_stream_get_buffer_attr) StreamGetBufferAttr = nullptr;
    decltype(&pa_stream_writable_size) StreamWritableSize = nullptr;
    decltype(&pa_stream_write) StreamWrite = nullptr;
    decltype(&pa_stream_cork) StreamCork = nullptr;
    decltype(&pa_stream_drain) StreamDrain = nullptr;
    decltype(&pa_stream_set_underflow_callback) StreamSetUnderflowCallback = nullptr;
    decltype(&pa_stream_update_timing_info) StreamUpdateTimingInfo = nullptr;
    decltype(&pa_stream_get_latency) StreamGetLatency = nullptr;

  private:
    explicit PulseLibrary(void* handle) : handle_(handle) {}
    // False and the missing name in `error` when the library lacks a function.
    bool Bind(std::string& error);

    void* handle_;
};

}  // namespace host
