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

#include "src/recomp/console/core/guest_fault.h"

extern "C" void qv_guest_replay_entry();
extern "C" void qv_guest_replay(std::uint64_t* frame, std::uint64_t* vectors);
// Set where the system keeps the vector registers' upper halves: the
// trampoline then saves and restores all 256 bits (a service, through the C
// library's string functions, may clear them).
extern "C" {
__attribute__((visibility("hidden"))) bool qv_guest_replay_ymm = false;
}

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
        qv_guest_replay_ymm = __builtin_cpu_supports("avx");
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
// the trampoline returns through. vectors: xmm0-15, 32 bytes each (the upper
// 16 only saved, and restored, with qv_guest_replay_ymm).
extern "C" void qv_guest_replay(std::uint64_t* frame, std::uint64_t* vectors) {
    using namespace recomp::guest_fault;
    const Replay replay = t_replay;
    frame[17] = replay.resume;  // first: an unwind through here needs it
    const std::uint64_t value = replayedBytes(replay.address, replay.size);
    if (replay.xmm) {
        vectors[4 * replay.reg] = value;
        vectors[4 * replay.reg + 1] = 0;
    } else {
        frame[replay.reg] = value;  // a 32-bit move clears the upper half too
    }
}

// Entered where the load was, with its registers. Below the stack pointer it
// leaves the red zone (128 bytes a leaf function may use) alone, then the
// slot for the resume address; saves the flags, the sixteen general
// registers (rsp's slot only a placeholder) and xmm0-15 (ymm0-15 where the
// system keeps them), calls the replay on an aligned stack, restores all but
// the destination (which the replay wrote in its slot), and returns through
// the slot, dropping the red zone's gap.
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
    sub $512, %rsp
    and $-32, %rsp
    testb $1, qv_guest_replay_ymm(%rip)
    jz 1f
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    vmovdqu %ymm\i, 32*\i(%rsp)
    .endr
    jmp 2f
1:
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    movdqu %xmm\i, 32*\i(%rsp)
    .endr
2:
    mov %rbp, %rdi
    mov %rsp, %rsi
    call qv_guest_replay
    testb $1, qv_guest_replay_ymm(%rip)
    jz 3f
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    vmovdqu 32*\i(%rsp), %ymm\i
    .endr
    jmp 4f
3:
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    movdqu 32*\i(%rsp), %xmm\i
    .endr
4:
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
