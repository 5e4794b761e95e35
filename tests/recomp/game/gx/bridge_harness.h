#pragma once
// Where the graphics bridge's tests and benchmarks start: the host GX API on
// an inline FIFO whose processor reads nothing, its buffer empty, and the
// bridge's own state back at its start. Guest memory is the caller's.

#include <initializer_list>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/gx/bridge.h"

namespace bridge_harness {

inline void startBridge() {
    prism::gx::fifo::set_processor({});
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    GXInit(nullptr, 0);
    prism::gx::fifo::clear_buffer();
    recomp::gx::detail::resetForTest();
}

// A GX call by its SDK name the way recompiled code makes it: integer
// arguments in r3 upward, floats in f1 upward; returns r3.
inline recomp::u32 call(recomp::Ctx& c, const char* name, std::initializer_list<recomp::u32> args = {},
                        std::initializer_list<double> fargs = {}) {
    int i = 3;
    for (recomp::u32 a : args) c.r[i++] = a;
    i = 1;
    for (double f : fargs) c.f[i++] = f;
    const recomp::HleFn fn = recomp::hleLookup(name);
    if (!fn) recomp::fatal("test: no replacement named %s", name);
    fn(c);
    return c.r[3];
}

}  // namespace bridge_harness
