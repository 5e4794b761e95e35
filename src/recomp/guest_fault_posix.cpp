// SIGSEGV for the guest space's loads. The handler itself only decodes the
// load: it sends the thread to a trampoline that saves every register and
// the flags, does the access in the thread's own context (an I/O service may
// lock, allocate, log or fault in turn, none of which a signal handler may),
// writes the destination and resumes after the load. Other faults, and
// signals sent rather than raised by a fault, go to the handler that was in
// place before.
#include <ucontext.h>
#include <csignal>
#include <mutex>

#include "recomp/guest_fault.h"

extern "C" void qv_guest_replay_entry();
extern "C" void qv_guest_replay(std::uint64_t* frame);

namespace recomp::guest_fault {

namespace {

struct sigaction s_previous;
thread_local Replay t_replay;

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
        if (planReplay(regs, t_replay)) {
            uc->uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(&qv_guest_replay_entry);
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

// frame: the saved registers in encoding order, then the flags, then the slot
// the trampoline returns through.
extern "C" void qv_guest_replay(std::uint64_t* frame) {
    using namespace recomp::guest_fault;
    const Replay replay = t_replay;
    frame[17] = replay.resume;  // first: an unwind through here needs it
    frame[replay.reg] = replayedBytes(replay.address, replay.size);
}

// Entered where the load was, with its registers. Below the stack pointer it
// leaves the red zone (128 bytes a leaf function may use) alone, then the
// slot for the resume address; saves the flags, the sixteen general
// registers (rsp's slot only a placeholder) and xmm0-15, calls the replay on
// an aligned stack, restores all but the destination (which the replay wrote
// in its slot), and returns through the slot, dropping the red zone's gap.
// Its unwind rules name the load's function as the caller, so that a guest
// thread's exit unwinds through it from inside an I/O service.
__asm__(R"(
    .text
    .p2align 4
    .globl qv_guest_replay_entry
    .hidden qv_guest_replay_entry
    .type qv_guest_replay_entry, @function
qv_guest_replay_entry:
    .cfi_startproc
    .cfi_signal_frame
    lea -136(%rsp), %rsp
    pushfq
    push %r15
    push %r14
    push %r13
    push %r12
    push %r11
    push %r10
    push %r9
    push %r8
    push %rdi
    push %rsi
    push %rbp
    push %rsp
    push %rbx
    push %rdx
    push %rcx
    push %rax
    mov %rsp, %rbp
    .cfi_def_cfa %rbp, 272
    .cfi_offset %rip, -136
    .cfi_offset %rbx, -248
    .cfi_offset %rbp, -232
    .cfi_offset %r12, -176
    .cfi_offset %r13, -168
    .cfi_offset %r14, -160
    .cfi_offset %r15, -152
    sub $256, %rsp
    and $-16, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movdqu %xmm8, 128(%rsp)
    movdqu %xmm9, 144(%rsp)
    movdqu %xmm10, 160(%rsp)
    movdqu %xmm11, 176(%rsp)
    movdqu %xmm12, 192(%rsp)
    movdqu %xmm13, 208(%rsp)
    movdqu %xmm14, 224(%rsp)
    movdqu %xmm15, 240(%rsp)
    mov %rbp, %rdi
    call qv_guest_replay
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    movdqu 128(%rsp), %xmm8
    movdqu 144(%rsp), %xmm9
    movdqu 160(%rsp), %xmm10
    movdqu 176(%rsp), %xmm11
    movdqu 192(%rsp), %xmm12
    movdqu 208(%rsp), %xmm13
    movdqu 224(%rsp), %xmm14
    movdqu 240(%rsp), %xmm15
    mov %rbp, %rsp
    pop %rax
    pop %rcx
    pop %rdx
    pop %rbx
    lea 8(%rsp), %rsp
    pop %rbp
    pop %rsi
    pop %rdi
    pop %r8
    pop %r9
    pop %r10
    pop %r11
    pop %r12
    pop %r13
    pop %r14
    pop %r15
    popfq
    ret $128
    .cfi_endproc
    .size qv_guest_replay_entry, .-qv_guest_replay_entry
)");
