// One instruction word as binutils' objdump prints it (simplified mnemonics,
// named registers, signed offsets, branch targets as addresses), for the
// comment on each generated line. Words it does not know print as ".long".
#pragma once

#include <string>

#include "src/recompiler/inputs.h"

namespace qvrc {

// "mr r22,r3", "lwz r0,20(r1)", "bne cr7,80003248"; pc places branch targets.
std::string disassemble(u32 w, u32 pc);

}  // namespace qvrc
