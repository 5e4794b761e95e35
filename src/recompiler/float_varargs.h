// Variadic calls that pass no floats. The calling convention flags a call
// to a variadic function with CR bit 6 (cr1's eq): set (creqv 6,6,6) when
// float arguments are in f1-f8, clear (crxor 6,6,6) when none are. A
// variadic function's prologue stores f1-f8 into its register save area only
// when the bit is set (bne cr1 over the stfd words), so where the call clears
// it those registers are no argument of the callee: the caller need not
// write them back for it.
#pragma once

#include <set>

#include "src/recompiler/dol.h"

namespace qvrc {

// The calls (bl) of the function of words [start, end) that directly follow
// crxor 6,6,6 and that no branch of the function lands on, so that CR bit 6
// is clear on every way into them. The caller keeps out functions with
// jump tables or entries inside them.
std::set<u32> callsPassingNoFloats(const Dol& dol, u32 start, u32 end);

// The stfd words of f1-f8 that the function's prologue skips when CR bit 6
// is clear at entry: a bne cr1 (bc 4,6) over a run of nothing but stfd of
// f1-f8, before which the function writes no CR field and branches nowhere,
// and into which no branch of the function lands. None where the function
// does not start so.
std::set<u32> floatArgumentSaves(const Dol& dol, u32 start, u32 end);

}  // namespace qvrc
