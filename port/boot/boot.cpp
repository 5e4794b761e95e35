/*
 * Builds the register state that the guest's entry code would set up and runs the guest's start-up
 * functions on it in order. bootThreadMain fills a local context through loadInitRegisters,
 * registers it as a thread, and from then on passes guest calls the context the scheduler holds
 * for that thread. The stack pointer has to be read first, because the thread record's stack
 * bounds are derived from it.
 */
#include "port/boot/boot.h"

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/console/vi/vi.h"

namespace port::boot {

namespace {
constexpr recomp::u32 kInterruptStack = 0x10000;
constexpr recomp::u32 kBootStackSize = 0x10000;
}  // namespace

int loadInitRegisters(recomp::Ctx& ctx) {
    using recomp::u32;
    const u32 fn = recomp::guestSymbol("__init_registers");
    int set = 0;
    for (u32 offset = 0; offset <= 16; offset += 8) {
        const u32 hi = recomp::rd32(fn + offset);
        const u32 lo = recomp::rd32(fn + offset + 4);
        const u32 reg = (hi >> 21) & 31;
        // lis rD,imm (addis with rA 0), then ori rD,rD,imm on the same register.
        const bool lis = (hi >> 26) == 15 && ((hi >> 16) & 31) == 0;
        const bool ori = (lo >> 26) == 24 && ((lo >> 21) & 31) == reg && ((lo >> 16) & 31) == reg;
        if (!lis || !ori) break;
        // ori does not sign-extend its immediate, so the halves join without a carry: 0x8040 and
        // 0x1234 give 0x80401234.
        ctx.r[reg] = (hi & 0xFFFFu) << 16 | (lo & 0xFFFFu);
        ++set;
    }
    return set;
}

void bootThreadMain() {
    using namespace recomp;
    Ctx boot;
    boot.msr = 0x8000;
    loadInitRegisters(boot);
    const u32 stackTop = boot.r[1];
    // The first frame starts 8 bytes below the top, while the thread record keeps the top itself
    // as its stack base.
    boot.r[1] = stackTop - 8;
    wr32(boot.r[1], 0);  // end of the back chain
    const u32 record = hleAlloc(sched::kThreadRecordSize, 32);
    GuestThread* t = sched::registerBootThread(record, boot);
    wr32(record + sched::kOffStackBase, stackTop);
    wr32(record + sched::kOffStackEnd, stackTop - kBootStackSize);
    Ctx& c = *sched::threadCtx(t);
    const u32 irqStack = hleAlloc(kInterruptStack, 32);
    sched::setTemplateCtx(c, irqStack + kInterruptStack - 8);
    callGuest(c, guestSymbol("OSInit"));
    vi::startRetraceThread();
    callGuest(c, guestSymbol("__init_user"));
    logf("[boot] entering main");
    const u32 result = callGuest(c, guestSymbol("main"));
    logf("[boot] main returned %d", static_cast<int>(result));
}

}  // namespace port::boot
