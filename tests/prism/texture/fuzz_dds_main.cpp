// libFuzzer target: the DDS parser and loaders.
#include "tests/prism/texture/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_dds(data, size); }
