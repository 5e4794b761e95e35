#pragma once
// Runs the loaded title's main and returns its result (guest r3).

#include "recomp/ctx.h"

namespace qvrun {

recomp::u32 runGuestMain();

}  // namespace qvrun
