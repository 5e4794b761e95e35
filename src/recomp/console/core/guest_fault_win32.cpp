// A vectored handler for the guest space's loads: it runs before any frame's
// own handler, and passes every other exception on. It runs on the thread's
// own stack in its ordinary context, not a signal's, so it does the access
// itself.
#include <windows.h>

#include <mutex>

#include "src/recomp/console/core/guest_fault.h"

namespace recomp::guest_fault {

namespace {

DWORD64* slot(CONTEXT& c, int i) {
    DWORD64* const slots[16] = {&c.Rax, &c.Rcx, &c.Rdx, &c.Rbx, &c.Rsp, &c.Rbp, &c.Rsi, &c.Rdi,
                                &c.R8,  &c.R9,  &c.R10, &c.R11, &c.R12, &c.R13, &c.R14, &c.R15};
    return slots[i];
}

LONG CALLBACK onException(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& record = *e->ExceptionRecord;
    // ExceptionInformation[0] is 0 for a read.
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 ||
        record.ExceptionInformation[0] != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& c = *e->ContextRecord;
    Regs regs;
    for (int i = 0; i < 16; ++i) regs.gpr[i] = *slot(c, i);
    regs.rip = c.Rip;
    Replay replay;
    if (!planReplay(regs, replay)) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD64 value = replayedBytes(replay.address, replay.size);
    if (replay.xmm) {
        // Bits 128 up are in the record's extended state, which continuing restores.
        M128A& x = c.FltSave.XmmRegisters[replay.reg];
        x.Low = value;
        x.High = 0;
    } else {
        *slot(c, replay.reg) = value;  // a 32-bit move clears the upper half too
    }
    c.Rip = replay.resume;
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = AddVectoredExceptionHandler(1, onException) != nullptr; });
    return installed;
}

}  // namespace recomp::guest_fault
