#include "tools/qvrun/boot_driver.h"

#include "recomp/dispatch.h"
#include "recomp/memory.h"

namespace qvrun {

// Until the shell's boot thread is available: main on this thread, with a
// guest stack from the HLE heap.
recomp::u32 runGuestMain() {
    constexpr recomp::u32 kStackSize = 256 * 1024;
    static recomp::Ctx ctx;
    const recomp::u32 stack = recomp::hleAlloc(kStackSize, 32);
    ctx.r[1] = stack + kStackSize - 8;
    return recomp::callGuest(ctx, recomp::guestSymbol("main"));
}

}  // namespace qvrun
