#pragma once
// How the viewer calls the game: on the caller's context, whose registers are
// copied aside and put back around the call, by canonical name (each name
// looked up once and kept).

#include <initializer_list>

#include "src/recomp/ctx.h"

namespace recomp::viewer {

// Integer arguments go to r3 upward; f1 (with its paired-single copy) when
// given. Returns r3.
u32 guestCall(Ctx& c, const char* name, std::initializer_list<u32> ints = {});
u32 guestCallF1(Ctx& c, const char* name, std::initializer_list<u32> ints, double f1);
// Floats to f1 upward.
u32 guestCallFloats(Ctx& c, const char* name, std::initializer_list<u32> ints, std::initializer_list<double> floats);

}  // namespace recomp::viewer
