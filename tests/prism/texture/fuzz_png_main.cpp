// libFuzzer target: the PNG loader.
#include "tests/prism/texture/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_png(data, size); }
