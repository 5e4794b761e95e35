#pragma once
// Guest loads outside mapped memory (I/O, far mirrors) fault; the handler
// replays them through the slow path and resumes after the load.

#include <cstdint>

namespace recomp::guest_fault {

// A thread's integer registers in x86-64 encoding order (rax, rcx, rdx, rbx,
// rsp, rbp, rsi, rdi, r8-r15) and its instruction pointer.
struct Regs {
    std::uint64_t gpr[16];
    std::uint64_t rip;
};

// One of the guest space's load moves (see spaceRaw* in ctx.h), decoded.
struct Load {
    int size = 0;      // bytes: 1, 2, 4 or 8
    int reg = 0;       // destination register
    bool xmm = false;  // reg is a vector register (the double's move), not a general one
    int length = 0;    // of the instruction, in bytes
    std::uint64_t address = 0;
};

// Decodes the instruction at code as one of those moves, given the registers
// its address is made of. False for any other instruction.
bool decodeLoad(const std::uint8_t* code, const Regs& regs, Load& out);

// What a faulting load asks: the guest address, the access size, the
// destination register and where the thread goes on after the load.
struct Replay {
    std::uint32_t address = 0;
    int size = 0;
    int reg = 0;
    bool xmm = false;
    std::uint64_t resume = 0;
};

// True when the instruction at regs.rip is such a load of the guest space
// (its destination not rsp), with what to replay; false leaves the fault alone.
bool planReplay(const Regs& regs, Replay& out);
// The bytes the move would have read, taken through the slow path (I/O reads
// reach their services). A move to a vector register writes them to its low
// 64 bits and clears bits 64-127; the SSE form leaves the rest (the upper
// half of a 256-bit register) as it was, and so must the replay.
std::uint64_t replayedBytes(std::uint32_t address, int size);

// Puts the handler in place (once; it passes every other fault on to the
// handler that was there before). False when the system refuses.
bool install();

}  // namespace recomp::guest_fault
