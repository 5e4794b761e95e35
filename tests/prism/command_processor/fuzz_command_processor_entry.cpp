// Fuzz entry for the command processor; shared by the libFuzzer target and
// the replay test.
#include <cstdlib>

#include "fuzz_input.h"
#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"

namespace prism::gx::test {

namespace {

// What our own array commands point at: the only host memory the processor
// may read for the game's indexed loads.
alignas(16) uint8_t g_matrices[4][1024];

void power_on() {
    // Enough errors allowed for the largest input (each one costs at least
    // nine bytes), so only a fault of the processor ends the run.
    setenv("PRISM_FIFO_ERROR_LIMIT", "4096", 1);
    fifo::detail::reset_errors();
    reset_register_state();
    reset_recorded_viewport();
    detail::clear_state_slots();
}

}  // namespace

void decode_fuzz_input(const uint8_t* data, size_t size) {
    power_on();
    fifo::detail::reinit(fifo::Mode::Inline);
    fifo::install_command_processor();
    fifo::begin_frame();
    for (uint16_t i = 0; i < 4; ++i) {
        fifo::HostCommand(uint16_t(cmd::GX_PRISM_LOAD_ARRAYBASE + 12 + i))
            .u64(reinterpret_cast<uintptr_t>(g_matrices[i]))
            .u32(sizeof g_matrices[i])
            .u8(0)
            .append();
    }
    fifo::append_list(data, uint32_t(size));
    fifo::drain();
    fifo::end_frame();
}

void decode_fuzz_block(const uint8_t* data, size_t size) {
    power_on();
    const fifo::HostCommandCheck check = fifo::set_host_command_check(nullptr);
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t r = fifo::process(data + pos, uint32_t(size - pos), pos);
        const uint32_t consumed = uint32_t(r);
        if (consumed == 0) std::abort();  // the FIFO treats no progress as fatal
        pos += consumed;
    }
    fifo::set_host_command_check(check);
}

}  // namespace prism::gx::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reports of malformed input are the expected output: not printed.
    static const bool quiet = (prism::set_log_min_level(prism::kLogFatal), true);
    (void)quiet;
    if (size > prism::gx::test::kMaxFuzzInput) return 0;
    prism::gx::test::decode_fuzz_input(data, size);
    return 0;
}
