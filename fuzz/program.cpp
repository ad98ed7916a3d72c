// libFuzzer target: the whole program on arbitrary bytes. The input is a small key script and a
// module file; the program loads the file from disk, plays it on the emulated card and handles
// the keys as a user would type them, until Esc after a few seconds of card time.
//
//   byte 0        bit 0: the file is an .S3M (else .MOD); bits 1-4: number of keys K (0..15)
//   2K bytes      per key: its code (see KeyCode), then its instant (bit 7: Ctrl held;
//                 bits 0-6: multiples of 32 ms of card time)
//   the rest      the module file
//
// A plain module file with a 0 byte in front is a valid input, which is how the seeds are made.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "driver/key_table.h"
#include "hardening/whole_run.h"
#include "support/module_builder.h"

namespace {

using machine::NS_PER_MS;

// Enough card time for a few hundred ticks at the usual tempos.
constexpr machine::Nanoseconds STOP_AT = 4000 * NS_PER_MS;
constexpr machine::Nanoseconds KEY_STEP = 32 * NS_PER_MS;

// Most codes are the main loop's own keys, so that the fuzzer reaches their actions often; the
// rest go through as they are (0 starts an extended key, the next code is its scan code).
uint8_t KeyCode(uint8_t byte) {
    if (byte < 0xC0) return zirk::keyTable[byte % zirk::keyTable.size()].code;
    return static_cast<uint8_t>(byte - 0xC0);
}

const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        char pattern[] = "/tmp/zirk-fuzz-program-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        return std::string(pattern);
    }();
    return directory;
}

struct Input {
    bool s3m = false;
    std::vector<zirk::testkit::ScriptedKeys::Step> keys;
    std::span<const uint8_t> file;
};

Input Parse(std::span<const uint8_t> data) {
    Input input;
    if (data.empty()) return input;
    input.s3m = (data[0] & 1) != 0;
    size_t keyCount = (data[0] >> 1) & 0x0F;
    keyCount = std::min(keyCount, (data.size() - 1) / 2);
    for (size_t k = 0; k < keyCount; ++k) {
        const uint8_t code = data[1 + 2 * k];
        const uint8_t when = data[2 + 2 * k];
        input.keys.push_back({(when & 0x7F) * KEY_STEP, {KeyCode(code), (when & 0x80) != 0}});
    }
    // The script presses keys in time order.
    std::stable_sort(input.keys.begin(), input.keys.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    input.file = data.subspan(1 + 2 * keyCount);
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input input = Parse(std::span<const uint8_t>(data, size));
    const std::string path = ScratchDirectory() + (input.s3m ? "/song.s3m" : "/song.mod");
    if (!zirk::testkit::WriteFile(path, input.file)) std::abort();

    const zirk::hardening::RunOutcome run =
        zirk::hardening::RunOnce(path, STOP_AT, [&](zirk::testkit::TestPc& pc) {
            for (const auto& step : input.keys) pc.keys.At(step.at, step.key);
        });
    if (const auto fault = zirk::hardening::EndingFault(run)) {
        std::fprintf(stderr, "bad end of run: %s\n%s\n", fault->c_str(), run.console.c_str());
        std::abort();
    }
    // Esc stops every module by then, whatever the song does; the card's own timer may run on a
    // little while the main loop gets to the key.
    if (run.cardTime > STOP_AT + 1000 * NS_PER_MS) {
        std::fprintf(stderr, "the run went on to %lld ns of card time\n",
                     static_cast<long long>(run.cardTime));
        std::abort();
    }
    return 0;
}
