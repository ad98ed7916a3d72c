// What the processor offers the mixer and the rate converter.
#pragma once

#if defined(__x86_64__) && defined(__GLIBC__)
#include <sys/platform/x86.h>
#endif

namespace machine {

// glibc has asked the processor once at start-up; reading its answer spares libgcc asking again,
// a dozen cpuid instructions that each leave a virtual machine for its host.
inline bool HasAvx2() {
#if defined(__x86_64__) && defined(__GLIBC__)
    return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace machine
