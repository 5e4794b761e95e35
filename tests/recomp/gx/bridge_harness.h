#pragma once
// Where the graphics bridge's tests and benchmarks start: the host GX API on
// an inline FIFO whose processor reads nothing, its buffer empty, and the
// bridge's own state back at its start. Guest memory is the caller's.

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/gx/bridge/bridge.h"

namespace bridge_harness {

inline void startBridge() {
    prism::gx::fifo::set_processor({});
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    GXInit(nullptr, 0);
    prism::gx::fifo::clear_buffer();
    recomp::gx::detail::resetForTest();
}

}  // namespace bridge_harness
