/*
 * Opens a shared library at run time and resolves the libpulse functions into typed pointers, so
 * callers reach them through a PulseLibrary object. Load looks in a process-wide table keyed by
 * name, and on a miss opens the library, has Bind fill the pointers and publishes the object only
 * if every lookup succeeded. Later calls with the same name share that object.
 */
#include "host/pulse_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "host/dynamic_symbols.h"

namespace host {

std::shared_ptr<const PulseLibrary> PulseLibrary::Load(const std::string& name,
                                                       std::string& error) {
    // Held through the open and the binding, so two threads asking for the same name cannot both
    // load it.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const PulseLibrary>> loaded;
    const std::lock_guard guard(lock);
    // Indexing inserts a null entry for a new name. A failed load leaves it null, so the next call
    // tries again instead of remembering the failure.
    std::shared_ptr<const PulseLibrary>& entry = loaded[name];
    if (entry != nullptr) return entry;
    // RTLD_LOCAL keeps the library's symbols out of global lookup, so they are found through this
    // handle. With RTLD_NODELETE even the dlclose below leaves the code mapped.
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        error = LoaderError();
        return nullptr;
    }
    // Not const yet, because Bind still writes the pointers; make_shared could not reach the
    // private constructor.
    std::shared_ptr<PulseLibrary> library(new PulseLibrary(handle));
    if (!library->Bind(error)) {
        // The class has no destructor that closes the handle, so this path must do it.
        dlclose(handle);
        return nullptr;
    }
    entry = library;
    return entry;
}

bool PulseLibrary::Bind(std::string& error) {
    // The chain stops at the first failed lookup, leaving the later pointers null; Load then
    // discards the object.
    return BindOne(handle_, "pa_strerror", StrError, error) &&
           BindOne(handle_, "pa_mainloop_new", MainloopNew, error) &&
           BindOne(handle_, "pa_mainloop_free", MainloopFree, error) &&
           BindOne(handle_, "pa_mainloop_get_api", MainloopGetApi, error) &&
           BindOne(handle_, "pa_mainloop_prepare", MainloopPrepare, error) &&
           BindOne(handle_, "pa_mainloop_poll", MainloopPoll, error) &&
           BindOne(handle_, "pa_mainloop_dispatch", MainloopDispatch, error) &&
           BindOne(handle_, "pa_context_new", ContextNew, error) &&
           BindOne(handle_, "pa_context_unref", ContextUnref, error) &&
           BindOne(handle_, "pa_context_connect", ContextConnect, error) &&
           BindOne(handle_, "pa_context_disconnect", ContextDisconnect, error) &&
           BindOne(handle_, "pa_context_get_state", ContextGetState, error) &&
           BindOne(handle_, "pa_context_errno", ContextErrno, error) &&
           BindOne(handle_, "pa_context_get_sink_info_by_name", ContextGetSinkInfoByName, error) &&
           BindOne(handle_, "pa_context_get_sink_info_list", ContextGetSinkInfoList, error) &&
           BindOne(handle_, "pa_operation_get_state", OperationGetState, error) &&
           BindOne(handle_, "pa_operation_unref", OperationUnref, error) &&
           BindOne(handle_, "pa_stream_new", StreamNew, error) &&
           BindOne(handle_, "pa_stream_unref", StreamUnref, error) &&
           BindOne(handle_, "pa_stream_connect_playback", StreamConnectPlayback, error) &&
           BindOne(handle_, "pa_stream_disconnect", StreamDisconnect, error) &&
           BindOne(handle_, "pa_stream_get_state", StreamGetState, error) &&
           BindOne(handle_, "pa_stream_get_buffer_attr", StreamGetBufferAttr, error) &&
           BindOne(handle_, "pa_stream_writable_size", StreamWritableSize, error) &&
           BindOne(handle_, "pa_stream_write", StreamWrite, error) &&
           BindOne(handle_, "pa_stream_cork", StreamCork, error) &&
           BindOne(handle_, "pa_stream_drain", StreamDrain, error) &&
           BindOne(handle_, "pa_stream_set_underflow_callback", StreamSetUnderflowCallback,
                   error) &&
           BindOne(handle_, "pa_stream_update_timing_info", StreamUpdateTimingInfo, error) &&
           BindOne(handle_, "pa_stream_get_latency", StreamGetLatency, error);
}

}  // namespace host
