/*
 * Finds what the translator must emit for a game image: function names, host-replaced functions,
 * extra entry points, switch targets and constant base registers. The constructor does all but the
 * last in a fixed order, reading instruction words from dol and growing funcs and entries as it
 * goes. New entries are collected against a sorted snapshot of the starts and merged only after a
 * scan, so each pass sees one consistent set of functions. findConstantBases runs separately,
 * because it needs the patches to be filled in first.
 */
#include "src/recompiler/analysis.h"

#include <algorithm>
#include <stdexcept>

#include "src/recompiler/func_emitter.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {

bool isJumpTableName(const std::string& name) { return name.rfind("jumptable_", 0) == 0; }

// More entries than any switch the compiler turns into a table.
constexpr u32 kMaxJumpTableEntries = 1u << 16;

// lis rD,imm: opcode 15 with rA = 0.
bool isLis(u32 w) { return bits(w, 0, 5) == 15 && bits(w, 11, 15) == 0; }

// Remembered high halves per register, filled by lis.
struct HighHalves {
    // Tracks lis alone, in address order: other writes to a register do not clear its entry and
    // branches are not followed. The addresses built from it are therefore candidates, which the
    // callers filter.
    bool set[32] = {};
    u32 value[32] = {};
    void lis(u32 w) {
        const u32 d = bits(w, 6, 10);
        set[d] = true;
        value[d] = (w & 0xFFFFu) << 16;
    }
};

}  // namespace

// With a version map, names come from the map and the host-replaced set from each function's unit;
// without one, the address ranges decide.
Recompiler::Recompiler(const Dol& d, FuncMap f, const ObjectMap& objects, const std::vector<TuRange>& hleRanges,
                       const VersionMap* versionMap)
    : dol(d), funcs(std::move(f)) {
    if (versionMap) {
        std::set<std::string> canonical;
        std::set<u32> mapped;
        for (auto& [addr, fn] : funcs) {
            auto it = versionMap->find(addr);
            if (it == versionMap->end()) continue;
            fn.name = it->second.name;
            canonical.insert(fn.name);
            mapped.insert(addr);
            if (isHleTu(it->second.unit)) hle.insert(addr);
        }
        // Needs the complete set of canonical names, hence a second pass. An unmapped function
        // that shares a mapped one's name gets the prefix, so it is not taken for that function.
        for (auto& [addr, fn] : funcs)
            if (!mapped.count(addr) && canonical.count(fn.name)) fn.name = "pal_" + fn.name;
    } else {
        for (const auto& [addr, fn] : funcs)
            for (const TuRange& r : hleRanges)
                if (addr >= r.lo && addr < r.hi) {
                    hle.insert(addr);
                    break;
                }
    }
    // The check comes first because the later steps loop over the tables' claimed sizes and read
    // their words. The switch search comes last so that it also scans the added entries.
    checkJumpTables(objects);
    addAddressTakenEntries(objects);
    // An entry covers only the tail of its function, so a branch back to before its start now
    // leaves it. With a function at 0x100 and an entry at 0x180, a loop from there to 0x140 needs
    // another entry, found in the next round.
    while (addInteriorEntries()) {}
    findJumpTables(objects);
}

std::string Recompiler::fname(u32 addr) { return fmt("f_%08X", addr); }

std::string Recompiler::callExpr(u32 target) const {
    if (funcs.count(target)) return fname(target) + "(c)";
    return fmt("c.call(0x%08Xu)", target);
}

long Recompiler::containing(const std::vector<u32>& starts, u32 addr) {
    // The starts must be sorted. For {0x100, 0x200}, 0x1FC gives 0, 0x200 gives 1 and 0xFC gives
    // -1.
    auto it = std::upper_bound(starts.begin(), starts.end(), addr);
    return long(it - starts.begin()) - 1;
}

bool Recompiler::patchIn(u32 start, u32 end) const {
    auto p = patches.lower_bound(start);
    return p != patches.end() && p->first < end;
}

bool Recompiler::jumpTableIn(u32 start, u32 end) const {
    auto t = jumpTables.lower_bound(start);
    return t != jumpTables.end() && t->first < end;
}

bool Recompiler::entryInside(u32 start, u32 end) const {
    // upper_bound passes over start itself, where patchIn and jumpTableIn use lower_bound to
    // include it.
    auto e = entries.upper_bound(start);
    return e != entries.end() && *e < end;
}

std::vector<u32> Recompiler::starts() const {
    std::vector<u32> s;
    s.reserve(funcs.size());
    for (const auto& kv : funcs) s.push_back(kv.first);
    return s;
}

void Recompiler::addAddressTakenEntries(const ObjectMap& objects) {
    const std::vector<u32> snap = starts();
    std::vector<std::pair<u32, u64>> text;  // [addr, end)
    // The 64-bit end keeps a section that reaches the top of the address space from wrapping to 0.
    for (size_t i = 0; i < dol.textCount; i++)
        text.push_back({dol.sections[i].addr, u64(dol.sections[i].addr) + dol.sections[i].size});
    auto inText = [&](u32 a) {
        for (const auto& [lo, hi] : text)
            if (a >= lo && a < hi) return true;
        return false;
    };
    // These words are switch cases, which findJumpTables handles; left in, each case would become
    // an entry of its own.
    std::set<u32> tableWords;
    for (const auto& [name, obj] : objects) {
        if (!isJumpTableName(name)) continue;
        for (u64 a = obj.addr; a < u64(obj.addr) + obj.size; a += 4) tableWords.insert(u32(a));
    }

    std::set<u32> candidates;
    for (const auto& [start, fn] : funcs) {
        HighHalves hh;
        for (u64 a = start; a < u64(start) + fn.size; a += 4) {
            const u32 w = dol.word(u32(a));
            const u32 op = bits(w, 0, 5);
            const u32 ra = bits(w, 11, 15);
            if (isLis(w)) {
                hh.lis(w);
            } else if (op == 14 && hh.set[ra]) {
                // The low half is signed here: 0x80020000 with 0x8000 gives 0x80018000.
                candidates.insert(hh.value[ra] + u32(sext(w & 0xFFFF, 16)));
            } else if (op == 24 && hh.set[ra]) {
                candidates.insert(hh.value[ra] + (w & 0xFFFF));
            }
        }
    }
    for (const Section& s : dol.sections) {
        if (inText(s.addr)) continue;
        // Any whole word in a data section may be a function pointer. A number that merely looks
        // like one costs an extra entry.
        for (u32 off = 0; u64(off) + 3 < s.size; off += 4) {
            const u32 a = s.addr + off;
            if (tableWords.count(a)) continue;
            candidates.insert(dol.be(size_t(s.off) + off));
        }
    }

    FuncMap added;
    for (u32 t : candidates) {
        // Drops whatever cannot be an instruction address or already starts a function.
        if (t % 4 != 0 || !inText(t) || funcs.count(t)) continue;
        addEntryInside(snap, t, added);
    }
    for (auto& kv : added) {
        entries.insert(kv.first);
        funcs.insert(std::move(kv));
    }
    // Counts the entries of this step alone, not those addInteriorEntries adds later.
    addressEntries = added.size();
}

// An entry at `t` inside the function of `snap` that holds it, running to that
// function's end; none inside HLE functions or past the end of every function.
void Recompiler::addEntryInside(const std::vector<u32>& snap, u32 t, FuncMap& added) const {
    const long ci = containing(snap, t);
    if (ci < 0) return;
    const u32 cs = snap[size_t(ci)];
    const Func& c = funcs.at(cs);
    const u64 cend = u64(cs) + c.size;
    if (u64(t) >= cend || hle.count(cs)) return;
    // For a function at 0x1000 of size 0x100, an entry at 0x1040 gets size 0xC0. The holder may
    // itself be an earlier entry; the end stays the same, as entries run to their function's end.
    added[t] = Func{c.name + fmt("_entry_%08X", t), u32(cend - t)};
}

bool Recompiler::addInteriorEntries() {
    const std::vector<u32> snap = starts();
    FuncMap added;
    for (const auto& [start, fn] : funcs) {
        if (hle.count(start)) continue;
        const u64 end = u64(start) + fn.size;
        for (u64 a = start; a < end; a += 4) {
            u32 t = 0;
            if (!branchTarget(dol.word(u32(a)), u32(a), t)) continue;
            // A branch within the function's own range or to a known start already has somewhere
            // to land.
            if ((t >= start && u64(t) < end) || funcs.count(t)) continue;
            addEntryInside(snap, t, added);
        }
    }
    for (auto& kv : added) {
        entries.insert(kv.first);
        funcs.insert(std::move(kv));
    }
    return !added.empty();
}

// A jump table is a run of words inside one section of main.dol; anything
// else in the symbol map (a size from a damaged line) is refused by name
// before it can drive a loop over its claimed size.
void Recompiler::checkJumpTables(const ObjectMap& objects) const {
    // A table of no whole entry (size 0, or not a multiple of 4) would give
    // its switch no targets: the map is refused, naming each such line.
    std::vector<size_t> partial;
    for (const auto& [name, obj] : objects)
        if (isJumpTableName(name) && (obj.size == 0 || obj.size % 4 != 0)) partial.push_back(obj.line);
    if (!partial.empty()) {
        std::sort(partial.begin(), partial.end());
        std::string lines;
        // Names at most five lines, in file order, so a badly damaged map still gives a short
        // message.
        for (size_t i = 0; i < partial.size() && i < 5; ++i) lines += fmt("%s%zu", i ? ", " : "", partial[i]);
        if (partial.size() > 5) lines += ", ...";
        throw std::runtime_error(fmt("symbol map: %zu jump table%s of no whole number of 4-byte entries (line%s %s)",
                                     partial.size(), partial.size() == 1 ? "" : "s", partial.size() == 1 ? "" : "s",
                                     lines.c_str()));
    }
    for (const auto& [name, obj] : objects) {
        if (!isJumpTableName(name)) continue;
        bool inside = false;
        // Summed in 64 bits, or a huge claimed size could wrap round and seem to fit. A table may
        // end exactly at the section's end.
        for (const Section& s : dol.sections)
            if (obj.addr >= s.addr && u64(obj.addr) + obj.size <= u64(s.addr) + s.size) inside = true;
        if (!inside || obj.size / 4 > kMaxJumpTableEntries)
            throw std::runtime_error(
                fmt("jump table %s at %08X (size %08X) does not lie inside one section of main.dol "
                    "or has more than %u entries",
                    printable(name).c_str(), obj.addr, obj.size, kMaxJumpTableEntries));
    }
}

void Recompiler::findJumpTables(const ObjectMap& objects) {
    // Keyed by address, since the code refers to a table by its address and not its name.
    std::map<u32, u32> tables;  // start -> size
    for (const auto& [name, obj] : objects)
        if (isJumpTableName(name)) tables[obj.addr] = obj.size;
    for (const auto& [start, fn] : funcs) {
        if (hle.count(start)) continue;
        HighHalves hh;
        std::vector<u32> targets;
        std::vector<u32> sites;
        for (u64 a = start; a < u64(start) + fn.size; a += 4) {
            const u32 w = dol.word(u32(a));
            const u32 op = bits(w, 0, 5);
            const u32 ra = bits(w, 11, 15);
            if (isLis(w)) {
                hh.lis(w);
            } else if (op == 14 && hh.set[ra]) {
                const u32 base = hh.value[ra] + u32(sext(w & 0xFFFF, 16));
                auto it = tables.find(base);
                // Only an exact table start matches. checkJumpTables has already proven that all
                // of its words lie in one section.
                if (it != tables.end())
                    for (u32 i = 0; i < it->second / 4; i++) targets.push_back(dol.word(base + 4 * i));
            } else if (op == 19 && bits(w, 21, 30) == 528 && (w & 1) == 0) {
                // A bcctr without the link bit, as a switch uses; bctrl is a call and is left out.
                sites.push_back(u32(a));
            }
        }
        if (targets.empty()) continue;
        // Sites are not paired with tables: in a function with two switches, each bctr gets the
        // targets of both, a superset of its own.
        for (u32 s : sites) jumpTables[s] = targets;
    }
}

// The boot sets what __init_registers would (its lis/ori pairs for r1, r2
// and r13) without running it, or the start-up code (__start) that calls
// it. A small-data base that no other translated word (patches included) may
// write keeps that value in every function, so its accesses (a game's
// globals and constants) are proven plain loads.
void Recompiler::findConstantBases() {
    constantBases.clear();
    auto init =
        std::find_if(funcs.begin(), funcs.end(), [](const auto& f) { return f.second.name == "__init_registers"; });
    if (init == funcs.end()) return;
    std::map<u32, u32> found;
    // Each pair takes 8 bytes, so 24 bytes allow three pairs; the first that is not lis/ori on one
    // register ends the search.
    for (u32 at = init->first; at + 8 <= init->first + 24 && dol.has(at) && dol.has(at + 4); at += 8) {
        const u32 hi = dol.word(at), lo = dol.word(at + 4), reg = bits(hi, 6, 10);
        const bool lis = isLis(hi),
                   ori = bits(lo, 0, 5) == op::kOri && bits(lo, 6, 10) == reg && bits(lo, 11, 15) == reg;
        if (!lis || !ori) break;
        // The r1 pair is read past but not kept, as the stack pointer changes while the game runs.
        // A pair of 0x8034 and 0x1230 gives 0x80341230.
        if (reg == 2 || reg == 13) found[reg] = (hi & 0xFFFFu) << 16 | (lo & 0xFFFFu);
    }
    for (const auto& [addr, f] : funcs) {
        // The start-up code the boot does not run sets them too.
        if (addr == init->first || hle.count(addr) || f.name == "__start" || f.name == "_start") continue;
        for (u32 at = addr; at < addr + f.size && !found.empty(); at += 4) {
            if (!dol.has(at)) break;
            // A patch can be switched on or off, so the original word and every replacement must
            // leave the base alone.
            std::vector<u32> words{dol.word(at)};
            if (auto p = patches.find(at); p != patches.end())
                for (const Patch& patch : p->second) words.push_back(patch.word);
            // One write anywhere drops the register for the whole program: a word that writes r13
            // has bit 13 set in gprWrites. Once both are gone the scan stops early.
            for (u32 w : words)
                for (auto it = found.begin(); it != found.end();)
                    it = ((useOf(w).gprWrites >> it->first) & 1u) ? found.erase(it) : std::next(it);
        }
    }
    // Published only after the full scan, so a base that is dropped midway is never seen as
    // constant.
    constantBases = found;
}

}  // namespace qvrc
