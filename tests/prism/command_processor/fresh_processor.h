#pragma once
// The GX state and an inline command processor as at start-up: the
// registers, the recorded viewport, the state slots and the FIFO's errors.
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/fifo.h"

namespace prism::gx {

inline void fresh_inline_processor() {
    reset_register_state();
    reset_recorded_viewport();
    detail::clear_state_slots();
    fifo::detail::reset_errors();
    fifo::detail::reinit(fifo::Mode::Inline);
    fifo::install_command_processor();
}

}  // namespace prism::gx
