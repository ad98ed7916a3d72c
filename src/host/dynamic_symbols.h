// Looking up a function in a library loaded at run time, with dlerror's reason on failure.
#pragma once

#include <dlfcn.h>

#include <string>

namespace host {

inline std::string LoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "no reason given";
}

// Sets `function` to `symbol` in `handle`; false, with the loader's reason in `error`, when the
// library has no such symbol.
template <typename Function>
bool BindOne(void* handle, const char* symbol, Function& function, std::string& error) {
    dlerror();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        error = LoaderError();
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace host
