// libFuzzer: any bytes as a BTI file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/recomp/game/unused_content/bti.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> file(data, data + size);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const bool ok = recomp::gallery::decodeBti(file, &w, &h, &rgba);
    // A trap ends the process, so the fuzzer reports a successful decode whose buffer is not four
    // bytes a pixel or whose file btiImageFits refuses.
    if (ok && (rgba.size() != size_t(w) * h * 4 || !recomp::gallery::btiImageFits(file))) __builtin_trap();
    return 0;
}
