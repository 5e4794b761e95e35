#pragma once
// The 14 game hooks of widescreen, registered by name at start-up. Each
// hook's body takes the game function's own body as `original`, so a test
// can run it around a stand-in.

#include <cstddef>

#include "src/recomp/ctx.h"

namespace recomp::widescreen {

struct Original {
    const char* name;
    void (*run)(Ctx& c, const char* name);
    void operator()(Ctx& c) const { run(c, name); }
};

struct HookDef {
    const char* name;
    void (*body)(Ctx& c, const Original& original);
};
// The hooks in registration order.
const HookDef* hookTable(std::size_t& count);

namespace detail {
// The portrait and result-screen memories back to their start.
void resetHooksForTest();
}  // namespace detail

}  // namespace recomp::widescreen
