#include "port/boot/boot.h"

#include "recomp/dispatch.h"
#include "recomp/log.h"
#include "recomp/memory.h"
#include "recomp/os/os.h"
#include "recomp/sched/sched.h"
#include "recomp/vi/vi.h"

namespace port {

namespace {
constexpr recomp::u32 kInterruptStack = 0x10000;
}

void bootThreadMain() {
    using namespace recomp;
    const u32 record = hleAlloc(sched::kThreadRecordSize, 32);
    const u32 irqStack = hleAlloc(kInterruptStack, 32);
    Ctx boot;
    boot.r[1] = os::initialStackTop() - 8;
    wr32(boot.r[1], 0);  // end of the back chain
    GuestThread* t = sched::registerBootThread(record, boot);
    Ctx& c = *sched::threadCtx(t);
    sched::setTemplateCtx(c, irqStack + kInterruptStack - 8);
    callGuest(c, guestSymbol("OSInit"));
    vi::startRetraceThread();
    callGuest(c, guestSymbol("__init_user"));
    logf("[boot] entering main");
    const u32 result = callGuest(c, guestSymbol("main"));
    logf("[boot] main returned %d", static_cast<int>(result));
}

}  // namespace port
