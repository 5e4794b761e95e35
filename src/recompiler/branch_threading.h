// Jumps threaded through compare-and-branch runs.
//
// Compiled code often jumps to a run of integer compares and conditional
// branches with a register whose value the jump's own path has just set: a
// state machine's `state = 3; continue;` lands on the switch's compare chain
// again. Where every compare on the way reads registers of known value, the
// jump can run those compares (their CR fields are still written, as the
// guest would) and go straight to where the run ends. The optimiser folds the
// compares away; it cannot do this itself where the run is a loop header.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "src/recompiler/dol.h"

namespace qvrc {

// The word at pc, false where a path must stop before pc (outside the
// function, a word with patch switches).
using WordAt = std::function<bool(u32 pc, u32& word)>;
// The value register r holds at the jump, false where it is not known.
using KnownGpr = std::function<bool(u32 r, u32& value)>;

struct ThreadedJump {
    std::vector<u32> compares;  // the compares the path runs, in order
    u32 end = 0;                // the first word past the run, where the jump goes
};

// The path from target with the known registers, if it decides at least one
// conditional branch and ends elsewhere than target.
std::optional<ThreadedJump> threadJump(u32 target, const WordAt& word, const KnownGpr& known);

// Every end a path from target may reach, whatever the registers hold, where
// a run there holds a conditional branch; and the GPRs the run compares.
void threadEnds(u32 target, const WordAt& word, std::set<u32>& ends, u32& compared);

}  // namespace qvrc
