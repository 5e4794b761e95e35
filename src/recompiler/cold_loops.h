// Cold copies of loops that keep float copies of their registers.
//
// A loop of single arithmetic keeps its values in float copies whose flags
// the optimiser can follow as constants, so that no flag is tested and no
// double kept, until the interrupt poll reloads the registers and clears the
// flags. The poll of such a loop keeps the copies instead where service_irq
// gives the registers back as they were written (it runs interrupt handlers
// on a context of their own and parks the thread with its context untouched:
// docs/RECOMPILER.md), and where one came back changed it reloads them and
// goes on in a copy of the loop, whose code tests the flags as the loop's
// did before. The copy leaves the loop where the loop does.
#pragma once

#include "src/recompiler/stmt.h"

namespace qvrc {

// Adds the cold copies to a body whose polls are decided: for each
// innermost loop whose polls reload a register with a float copy, with no
// call, return, fatal path or unknown way out, its statements from its head
// to its back-edge copied to the end of the body, with labels of their own.
void addColdCopies(Body& body);

}  // namespace qvrc
