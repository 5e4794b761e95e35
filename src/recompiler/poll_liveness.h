// The interrupt poll of a back edge writes back and reloads only the
// registers live at its target. A register written on every path from the
// target before it is read (the CR field a loop's compare sets again, a
// scratch GPR) cannot be observed by the interrupt, so keeping it out of the
// slow path lets the optimiser drop the work that computes it in the loop.
#pragma once

#include <string>
#include <vector>

#include "recompiler/register_locals.h"

namespace qvrc {

// The poll as the branch emitters write it, with the whole frame's spill()
// and reload(); narrowPolls rewrites it in place.
inline constexpr const char* kPollText = "if (c.irqDue(mem)) { spill(); service_irq(c); reload(); }";

// Rewrites every poll of body (lines of one function, labels included) whose
// goto target is known. used: the function's register locals; written: those
// it changes (only they need writing back). Leaves body as it is when the function has patch
// switches, whose nested blocks this line-level flow does not follow.
void narrowPolls(std::vector<std::string>& body, const LocalSet& used, const LocalSet& written);

}  // namespace qvrc
