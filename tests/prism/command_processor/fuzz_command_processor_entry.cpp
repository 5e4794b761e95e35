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

namespace prism::command_processor::test {

namespace {

// What our own array commands point at: the only host memory the processor
// may read for the game's indexed loads.
alignas(16) uint8_t g_matrices[4][1024];

void power_on() {
    // Enough errors allowed for the largest input (each one costs at least
    // nine bytes), so only a fault of the processor ends the run.
    setenv("PRISM_FIFO_ERROR_LIMIT", "4096", 1);
    command_processor::detail::reset_errors();
    reset_register_state();
    reset_recorded_viewport();
    detail::clear_state_slots();
}

}  // namespace

void decode_fuzz_input(const uint8_t* data, size_t size) {
    power_on();
    gx::fifo::detail::reinit(gx::fifo::Mode::Inline);
    command_processor::install_command_processor();
    gx::fifo::begin_frame();
    for (uint16_t i = 0; i < 4; ++i) {
        gx::fifo::HostCommand(uint16_t(gx::cmd::GX_PRISM_LOAD_ARRAYBASE + 12 + i))
            .u64(reinterpret_cast<uintptr_t>(g_matrices[i]))
            .u32(sizeof g_matrices[i])
            .u8(0)
            .append();
    }
    gx::fifo::append_list(data, uint32_t(size));
    gx::fifo::drain();
    gx::fifo::end_frame();
}

void decode_fuzz_block(const uint8_t* data, size_t size) {
    power_on();
    const command_processor::HostCommandCheck check = command_processor::set_host_command_check(nullptr);
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t r = command_processor::process(data + pos, uint32_t(size - pos), pos);
        const uint32_t consumed = uint32_t(r);
        if (consumed == 0) std::abort();  // the FIFO treats no progress as fatal
        pos += consumed;
    }
    command_processor::set_host_command_check(check);
}

}  // namespace prism::command_processor::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reports of malformed input are the expected output: not printed.
    static const bool quiet = (prism::set_log_min_level(prism::kLogFatal), true);
    (void)quiet;
    if (size > prism::command_processor::test::kMaxFuzzInput) return 0;
    prism::command_processor::test::decode_fuzz_input(data, size);
    return 0;
}
