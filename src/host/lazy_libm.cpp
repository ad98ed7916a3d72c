// The few functions of the C maths library that ZIRK calls, standing in for it in the zirk binary:
// each finds the library's own function the first time it is called and hands the call on, so a
// run that needs none of them (no --gain, the usual rate filter) never loads the library; the
// loader has one library less to map and relocate at every start. The answers are the library's
// own, as the same functions compute them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* MathLibrary() {
    static void* const library = [] {
        void* opened = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        if (opened == nullptr) {
            std::fprintf(stderr, "zirk: cannot load the maths library: %s\n", dlerror());
            std::abort();
        }
        return opened;
    }();
    return library;
}

template <typename Function>
Function* MathFunction(const char* name) {
    void* const found = dlsym(MathLibrary(), name);
    if (found == nullptr) {
        std::fprintf(stderr, "zirk: the maths library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

}  // namespace

extern "C" {

double pow(double x, double y) {
    static auto* const real = MathFunction<double(double, double)>("pow");
    return real(x, y);
}

double sqrt(double x) {
    static auto* const real = MathFunction<double(double)>("sqrt");
    return real(x);
}

void sincos(double x, double* sine, double* cosine) {
    static auto* const real = MathFunction<void(double, double*, double*)>("sincos");
    real(x, sine, cosine);
}

long long llround(double x) {
    static auto* const real = MathFunction<long long(double)>("llround");
    return real(x);
}

int fegetround() {
    static auto* const real = MathFunction<int()>("fegetround");
    return real();
}

int fesetround(int mode) {
    static auto* const real = MathFunction<int(int)>("fesetround");
    return real(mode);
}

}  // extern "C"
