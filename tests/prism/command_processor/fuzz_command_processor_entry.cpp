// Fuzz entry for the command processor; shared by the libFuzzer target and
// the replay test.
#include <cstdlib>

#include "fuzz_input.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/command_stream.h"

namespace prism::gx::test {

std::vector<uint8_t> sanitize_fuzz_input(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    for (size_t i = 0; i + 2 < out.size(); ++i) {
        if (out[i] == cmd::kPrismExtension && out[i + 1] == 0 && out[i + 2] >= 0x1C && out[i + 2] <= 0x1F)
            out[i + 2] = 0x10;
    }
    return out;
}

void decode_fuzz_input(const uint8_t* data, size_t size) {
    // Enough errors allowed for the largest input (each one costs at least
    // nine bytes), so only a fault of the processor ends the run.
    setenv("PRISM_FIFO_ERROR_LIMIT", "4096", 1);
    fifo::detail::reset_errors();
    reset_register_state();
    reset_recorded_viewport();
    detail::clear_state_slots();
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t r = fifo::process(data + pos, uint32_t(size - pos), pos);
        const uint32_t consumed = uint32_t(r);
        if (consumed == 0) std::abort();  // the FIFO treats no progress as fatal
        pos += consumed;
    }
}

}  // namespace prism::gx::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > prism::gx::test::kMaxFuzzInput) return 0;
    const std::vector<uint8_t> bytes = prism::gx::test::sanitize_fuzz_input(data, size);
    prism::gx::test::decode_fuzz_input(bytes.data(), bytes.size());
    return 0;
}
