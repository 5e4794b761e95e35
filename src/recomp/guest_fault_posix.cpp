// SIGSEGV for the guest space's loads. Other faults, and signals sent rather
// than raised by a fault, go to the handler that was in place before.
#include <ucontext.h>
#include <csignal>
#include <mutex>

#include "recomp/guest_fault.h"

namespace recomp::guest_fault {

namespace {

struct sigaction s_previous;

// glibc's register slots, in encoding order.
constexpr int kSlots[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

void passOn(int sig, siginfo_t* info, void* context) {
    if (s_previous.sa_flags & SA_SIGINFO) {
        s_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(sig);
        return;
    }
    // The default action: a fault comes back at once and ends the process
    // where it happened; a sent signal is sent again.
    std::signal(sig, SIG_DFL);
    if (info->si_code <= 0) std::raise(sig);
}

void onFault(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (info->si_code > 0) {
        Regs regs;
        for (int i = 0; i < 16; ++i) regs.gpr[i] = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[kSlots[i]]);
        regs.rip = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
        if (replayLoad(regs)) {
            for (int i = 0; i < 16; ++i) uc->uc_mcontext.gregs[kSlots[i]] = static_cast<greg_t>(regs.gpr[i]);
            uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(regs.rip);
            return;
        }
    }
    passOn(sig, info, context);
}

}  // namespace

bool install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGSEGV, &action, &s_previous) == 0;
    });
    return installed;
}

}  // namespace recomp::guest_fault
