// The analysed game: which functions are emitted, which are host-replaced,
// extra entry points and jump-table targets. The generator walks it and the
// function translator consults it for every instruction.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/recompiler/dol.h"
#include "src/recompiler/inputs.h"

namespace qvrc {

class Recompiler {
public:
    // versionMap may be null; hleRanges are used only without a version map.
    Recompiler(const Dol& dol, FuncMap funcs, const ObjectMap& objects, const std::vector<TuRange>& hleRanges,
               const VersionMap* versionMap);

    const Dol& dol;
    FuncMap funcs;                               // every function to emit, entries included
    std::set<u32> hle;                           // replaced by host code: stubs only
    std::set<std::string> hooks;                 // hook names of this release
    PatchMap patches;                            // instruction address -> switchable patches
    std::map<std::string, u32> unsupported;      // untranslated reason -> count
    std::map<u32, std::vector<u32>> jumpTables;  // bctr address -> targets
    size_t addressEntries = 0;
    // GPRs every function sees as constants: the small-data bases r2 and
    // r13 where __init_registers sets them and no translated word may write
    // them (findConstantBases).
    std::map<u32, u32> constantBases;
    // Leaf functions up to this many words are translated into their direct
    // callers (FuncEmitter::inlineCall); 0 keeps every call a call.
    u32 inlineWords = 16;
    std::set<u32> entries;  // entries inside other functions, added by the analysis

    // "f_%08X"
    static std::string fname(u32 addr);
    // Direct call when a function starts at target, else the runtime dispatcher.
    std::string callExpr(u32 target) const;
    // Index of the greatest start not above addr, or -1.
    static long containing(const std::vector<u32>& starts, u32 addr);
    // Whether the words [start, end) hold a patch switch, a jump table's
    // bctr, or an entry other than start: ways in or translations that the
    // function's own branches do not show.
    bool patchIn(u32 start, u32 end) const;
    bool jumpTableIn(u32 start, u32 end) const;
    bool entryInside(u32 start, u32 end) const;

    // Writes the 34 files into out and sets out.functions.
    void run(Output& out, const std::string& version);
    // Sets constantBases (run does, once the patches are known).
    void findConstantBases();

private:
    void addAddressTakenEntries(const ObjectMap& objects);
    bool addInteriorEntries();
    void addEntryInside(const std::vector<u32>& snap, u32 t, FuncMap& added) const;
    void checkJumpTables(const ObjectMap& objects) const;
    void findJumpTables(const ObjectMap& objects);
    std::vector<u32> starts() const;
};

}  // namespace qvrc
