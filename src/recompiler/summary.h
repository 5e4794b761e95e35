// Register summaries over the whole program's static call graph, so that a
// call writes back only what its callee may read and reloads only what it
// may change, and a return writes back only what a caller can observe.
//
// For each emitted function F, over its code and its callees':
//   reads(F)  registers that may be read before they are written;
//   mods(F)   registers whose context value may differ at F's return;
//   kept(F)   registers F saves to a fixed r1 slot and restores from it
//             before every return, in neither set for the caller;
//   seen(F)   registers a caller may read at F's return.
// Host code keeps the calling convention: a host replacement reads the
// arguments and gives back the results; a hook reads the arguments of the
// function it stands for and gives back the results, besides what the body
// reads and changes, and what it returns to reads what the convention keeps.
// A call through CTR or LR reaches code that keeps it too.
// A callee that is an interior entry, a tail call through a register, or
// code this pass does not follow reads and changes everything. The sets grow
// (kept shrinks) to a common fixpoint, so recursion needs nothing special.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "src/recompiler/dol.h"
#include "src/recompiler/register_locals.h"
#include "src/recompiler/stmt.h"

namespace qvrc {

struct FuncBody {
    u32 addr = 0;
    Body body;  // FuncEmitter::body(), its sites and polls decided here
    // Seen from callers as reading and changing every register, and returning
    // to code that may read every register: interior entries.
    bool opaque = false;
    // The host's hook stands in front of the body and may run it.
    bool hooked = false;
    // Its calls that pass a variadic callee no floats, and the stfd words of
    // its own prologue that skip f1-f8 when called so (float_varargs.h).
    std::set<u32> noFloatCalls, floatSaves;
};

// The registers a caller outside the known call sites may rely on at a
// return: the return values and what the calling convention keeps. A
// volatile register the function changes is not among them: a compiled
// caller keeps a value in a caller-saved register across a call only when
// the callee's code does not write it (gcc's interprocedural register
// allocation), and then the register is in no callee's changes either.
LocalSet conventionKept();

// Decides the call sites, returns, tail calls and polls of every body.
// Calls to `hostFunctions` (host replacements of SDK functions) read and
// change what the calling convention lets them; calls to any other address
// that is no body here read and change everything. Those also in
// `hostReadingSaved` read the caller's saved registers r14-r31 besides.
// The host replacements that read their caller's saved registers: the GX
// calls, whose caller's object and type registers key the records they leave
// for frame interpolation.
bool hostReadsSavedRegisters(const std::string& name);

void applySummaries(std::vector<FuncBody>& funcs, const std::set<u32>& hostFunctions,
                    const std::set<u32>& hostReadingSaved = {});

}  // namespace qvrc
