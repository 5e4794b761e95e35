// libFuzzer target: the PNG loader.
#include "prism/base/log.h"
#include "tests/prism/texture/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every bad input logs a line: keep the run fast and its output readable.
    static const bool quiet = (prism::set_log_min_level(prism::kLogFatal), true);
    (void)quiet;
    return fuzz_png(data, size);
}
