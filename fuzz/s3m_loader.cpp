// libFuzzer target: the S3M loader on arbitrary bytes.
#include "loader_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zirk::fuzzing::FuzzLoader(zirk::LoadS3m, data, size);
}
