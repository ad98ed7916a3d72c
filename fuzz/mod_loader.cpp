// libFuzzer target: the MOD loader on arbitrary bytes.
#include "loader_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zirk::fuzzing::FuzzLoader(zirk::LoadMod, data, size);
}
