// libFuzzer's entry point, bound at build time to one body of fuzz_bodies.h.
#include "fuzz/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return SPINDLE_FUZZ_BODY(data, size);
}
