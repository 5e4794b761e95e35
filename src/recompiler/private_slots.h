// The double slots of a function's own stack frame that nothing but its own
// stfd and lfd of that slot reach: the callee-saved FPRs (f14-f31) a
// prologue stores at the frame's top and an epilogue loads back. Such a slot
// needs no guest bytes; a C++ local of the function stands in for it, which
// saves a byte-swapped store and load a register a call.
//
// The rule: the function calls nothing (a callee's frame links to this one,
// and code walking the chain could read the slots); r1 is moved only by one
// frame size (stwu r1,-N(r1) in, addi r1,r1,N or lwz r1,0(r1) out) and its
// value never taken (no address into the frame is made, stored or passed
// on), so only the function reaches its frame's bytes; interrupts and the
// code after return work below or above it. Every path must agree on
// whether the frame is made at each word, every access through r1 must lie
// inside the frame or above it, and every access that touches a slot's bytes
// must be an stfd or lfd of exactly that slot while the frame is made. The
// slots run down from the frame's top with no gap: below them lie the locals
// and the outgoing arguments.
#pragma once

#include <map>

#include "src/recompiler/dol.h"
#include "src/recompiler/stmt.h"

namespace qvrc {

// The stfd and lfd words of the function of words [start, end) that reach a
// private slot, each with the slot's offset from the frame's r1 (none where
// the rule cannot be proved). The caller keeps out functions with patch
// switches, jump tables or entries inside them.
std::map<u32, s32> privateSlots(const Dol& dol, u32 start, u32 end);

// The frame's words that only the function's own word and double accesses
// reach, so that a C++ local stands for each: the scratch words of integer
// and float conversions (stw/stw/lfd, stfiwx/lwz) and small locals. The
// rule is privateSlots', but an address into the frame may be made by
// addi rD,r1,k for the accesses of the same straight run that follow as
// their base, read nowhere else and dead where the run ends (at a return it
// may stay, the frame gone). The back chain's word stays in guest
// memory (a walk of the chain from an interrupt reads it), and so does any
// word that a byte, half, multiple, update or paired-single access touches.
// Each access word that reaches such words, with its frame offset; none of
// the slots' (privateSlots) words.
std::map<u32, s32> privateWords(const Dol& dol, u32 start, u32 end, const std::map<u32, s32>& slots);

// Of the FPRs with private slots (slots, from privateSlots), those that hold
// their value from the entry wherever the function returns: on every path
// each store to the register's slot stores the entry value, and each return
// finds the register unchanged since the entry or last loaded from its slot
// after such a store. None for a function that calls (a callee may break
// the calling convention), leaves by a tail branch or a system call.
u32 restoredFprs(const Dol& dol, u32 start, u32 end, const std::map<u32, s32>& slots);

// A register of fprs (restoredFprs) that no site or edge of the body writes
// to the context keeps in the context the value it came with, which is the
// value it returns with: its returns write it back no more. A poll may write
// it for the interrupt to see; it then puts the context's word back after
// service_irq (Transfer::putBack), the register's value living on in its
// local (a handler that changes it changes the local: the return restores it
// from its slot all the same).
void keepRestoredOut(Body& body, u32 fprs);

}  // namespace qvrc
