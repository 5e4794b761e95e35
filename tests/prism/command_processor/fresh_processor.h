#pragma once
// The GX state and an inline command processor as at start-up: the
// registers, the recorded viewport, the state slots and the FIFO's errors.
#include <gtest/gtest.h>

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace prism::command_processor {

inline void fresh_inline_processor() {
    reset_register_state();
    reset_recorded_viewport();
    detail::clear_state_slots();
    command_processor::detail::reset_errors();
    gx::fifo::detail::reinit(gx::fifo::Mode::Inline);
    command_processor::install_command_processor();
}

// Host GX calls through the inline FIFO into the processor, from GXInit on;
// whatever the test did must decode without errors.
class ProcessorOnFifo : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_inline_processor();
        gx::fifo::begin_frame();
        GXInit(nullptr, 0);
        decode();
        errors_before_ = command_processor::error_count();
    }
    void TearDown() override {
        EXPECT_EQ(command_processor::error_count(), errors_before_) << "the commands must decode cleanly";
        gx::fifo::end_frame();
        command_processor::uninstall_command_processor();
        gx::fifo::shutdown();
    }
    // Sends the dirty API state and runs the processor over everything.
    void decode() {
        GXFlush();
        gx::fifo::drain();
    }
    RegisterState& gx() { return g_register_state; }
    uint32_t errors_before_ = 0;
};

}  // namespace prism::command_processor
