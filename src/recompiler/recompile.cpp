// The recompile entry and the generated module sources.
#include <exception>
#include <stdexcept>

#include "src/recompiler/analysis.h"
#include "src/recompiler/float_varargs.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/summary.h"

namespace qvrc {

namespace {

constexpr const char* kHeading = "// Generated from the user's main.dol by the QV recompiler. Do not commit.\n";

// Opens namespace recomp and leaves it open: run must end each text started with this by a closing
// brace.
std::string chunkHead() { return std::string(kHeading) + "#include \"funcs.h\"\nnamespace recomp {\n"; }

}  // namespace

std::string chunkName(int i) { return fmt("funcs_%03d.cpp", i); }

// The order must match the order in which run pushes its files: header, chunks by number, table.
std::vector<std::string> outputFileNames() {
    std::vector<std::string> names{"funcs.h"};
    for (int i = 0; i < kChunks; i++) names.push_back(chunkName(i));
    names.push_back("func_table.cpp");
    return names;
}

// Works in two passes: all bodies are emitted and summarised first, then printed into the chunks.
// Throws when a map lookup with at() fails, which recompile turns into a failed result.
void Recompiler::run(Output& out, const std::string& version) {
    findConstantBases();
    std::vector<u32> addrs;
    std::vector<u32> hooked;
    for (const auto& [a, f] : funcs) {
        addrs.push_back(a);
        // HLE takes precedence: a function that is both HLE and hooked gets no _orig, since it has
        // no translated body to fall back on.
        if (!hle.count(a) && hooks.count(f.name)) hooked.push_back(a);
    }
    const std::set<u32> hookedSet(hooked.begin(), hooked.end());

    std::string h = "#pragma once\n";
    h += kHeading;
    h += "#define QV_GAME_MODULE 1\n#include \"recomp/ctx.h\"\nnamespace recomp {\n";
    for (u32 a : addrs) h += "void " + fname(a) + "(Ctx& c);\n";
    for (u32 a : hooked) h += "void " + fname(a) + "_orig(Ctx& c);\n";
    h += "}\n";
    out.files.push_back(OutputFile{"funcs.h", std::move(h)});

    // Every body first: what a call site may leave in locals depends on the
    // whole program's summaries.
    std::vector<FuncBody> bodies;
    // Maps a function's address to its index in bodies. HLE functions have no entry, so at() below
    // is reached only on the branch for translated ones.
    std::map<u32, size_t> bodyOf;
    for (u32 a : addrs) {
        if (hle.count(a)) continue;
        FuncEmitter fe(*this, a, funcs.at(a).size);
        FuncBody b;
        b.addr = a;
        b.body = fe.body();
        b.opaque = entries.count(a) > 0;
        b.hooked = hookedSet.count(a) > 0;
        const u32 end = a + funcs.at(a).size;
        // The two float scans run only for a function without a jump table and without an entry
        // inside its range; for the others both fields keep their defaults.
        if (!jumpTableIn(a, end) && !entryInside(a, end)) {
            b.noFloatCalls = callsPassingNoFloats(dol, a, end);
            b.floatSaves = floatArgumentSaves(dol, a, end);
        }
        bodyOf[a] = bodies.size();
        bodies.push_back(std::move(b));
    }
    std::set<u32> readingSaved;
    // The hle set may hold addresses that funcs lacks; the count test keeps at() from throwing on
    // them.
    for (u32 a : hle)
        if (funcs.count(a) && hostReadsSavedRegisters(funcs.at(a).name)) readingSaved.insert(a);
    // Must come after the last body is collected and before the first is printed, because it
    // settles the transfers that print and bodyLocals read.
    applySummaries(bodies, hle, readingSaved);

    // A function weighs its instruction count plus a flat 8 for its wrapper, so many tiny
    // functions still fill a chunk: 0x40 bytes count as 16 + 8 = 24. The sum in the loop below
    // must use the same formula.
    u64 total = 0;
    for (u32 a : addrs) total += funcs.at(a).size / 4 + 8;
    u64 done = 0;
    size_t next = 0;
    for (int i = 0; i < kChunks; i++) {
        // Goals are cumulative, so an overshoot is taken off the next chunk. With a total of 3200
        // the goals are 100, 200 and so on: if the last function of chunk 0 brings done to 130,
        // chunk 1 has 70 left. A chunk whose goal is already met gets no functions but is still
        // written, which keeps the file count fixed.
        const u64 goal = total * u64(i + 1) / kChunks;
        std::string text = chunkHead();
        while (next < addrs.size() && (done < goal || i == kChunks - 1)) {
            const u32 a = addrs[next++];
            const Func& f = funcs.at(a);
            done += f.size / 4 + 8;
            // Names go into literals and comments escaped, so no name can end a
            // literal, continue a comment or break a line.
            const std::string name = cEscape(f.name);
            const std::string fn = fname(a);
            text += "// " + name + "\n";
            text += "void " + fn + "(Ctx& c) {\n";
            text += fmt("    c.enter(0x%08Xu);\n", a);
            if (hle.count(a)) {
                // The generated static is looked up once, on the first call of that function, and
                // its result is kept for later calls.
                text += "    static const HleFn s = hleLookup(\"" + name + "\");\n";
                text += "    if (s) { s(c); } else { hleMissing(\"" + name + fmt("\", 0x%08Xu, c); }\n", a);
            } else {
                // A hooked function becomes two: a wrapper that runs the hook or else calls _orig,
                // and _orig with the translated body. The wrapper is closed here, while the brace
                // after the branch closes _orig. Only the wrapper holds c.enter.
                if (hookedSet.count(a)) {
                    text += "    static const HleFn hook = hleLookup(\"" + name + "\");\n";
                    text += "    if (hook) { hook(c); return; }\n";
                    text += "    " + fn + "_orig(c);\n";
                    text += "}\n";
                    text += "void " + fn + "_orig(Ctx& c) {\n";
                }
                FuncBody& b = bodies[bodyOf.at(a)];
                LocalSet used, written;
                // Collects the locals named by the statements and by the transfers, so it is right
                // only after applySummaries.
                bodyLocals(b.body, used, written);
                for (const std::string& line : FuncEmitter::frameOf(b.body, used, written)) text += line + "\n";
                for (const Stmt& s : b.body.stmts) text += print(s, b.body) + "\n";
                // Several functions share a source, so one function's macros must not reach into
                // the next.
                text += "#undef spill\n#undef reload\n";
                // Swapping with an empty vector frees the memory, which clear() need not do; this
                // body is not read again.
                std::vector<Stmt>().swap(b.body.stmts);
            }
            text += "}\n";
        }
        text += "}\n";
        out.files.push_back(OutputFile{chunkName(i), std::move(text)});
    }

    // The table types and kGameModule's declaration live in the module ABI
    // header, which funcs.h does not pull in.
    std::string t = chunkHead();
    // Placed before the namespace line, as the header would otherwise be included inside namespace
    // recomp.
    t.insert(t.find("namespace recomp"), "#include \"recomp/module_abi.h\"\n");
    t += "extern const FuncEntry kFuncTable[] = {\n";
    for (u32 a : addrs) t += fmt("    {0x%08Xu, &", a) + fname(a) + "},\n";
    t += "};\n";
    t += "extern const SymEntry kSymTable[] = {\n";
    for (u32 a : addrs) t += "    {\"" + cEscape(funcs.at(a).name) + fmt("\", 0x%08Xu},\n", a);
    t += "};\n";
    t += "extern const FuncEntry kOrigTable[] = {\n";
    // C++ has no zero-length arrays, so an empty list gets one null row; the count written into
    // kGameModule is still 0.
    if (hooked.empty()) t += "    {0, nullptr},\n";
    for (u32 a : hooked) t += fmt("    {0x%08Xu, &", a) + fname(a) + "_orig},\n";
    t += "};\n";
    t += "extern const GameModule kGameModule = {\n";
    t += "    kModuleAbiVersion, \"" + cEscape(version) + "\",\n";
    // Each %zuu prints a count followed by a literal u suffix, such as 120u.
    t += fmt("    kFuncTable, %zuu, kSymTable, %zuu, kOrigTable, %zuu, &g_irqFlag,\n", addrs.size(), addrs.size(),
             hooked.size());
    t += "};\n}\n";
    out.files.push_back(OutputFile{"func_table.cpp", std::move(t)});
    out.functions = u32(addrs.size());
}

static support::Result<> recompileImpl(const Input& in, Output& out) {
    Dol dol(in.dol);
    FuncMap all;
    ObjectMap objects;
    std::vector<size_t> badSymbols, badVersionLines;
    loadSymbols(in.symbols, all, objects, &badSymbols);
    // A line of the map that is not understood may be a function or a jump
    // table the module would silently lack: the map is refused, with the lines.
    if (!badSymbols.empty()) return support::fail(badLinesNote("symbol map", badSymbols) + "; correct or remove them");
    FuncMap kept;
    // Drops symbols of size zero and those whose start address the DOL does not hold.
    for (const auto& [a, f] : all)
        if (f.size > 0 && dol.has(a)) kept[a] = f;
    if (kept.empty())
        return support::fail(fmt("no functions in the symbol map (%zu bytes, %zu symbols, %zu DOL sections)",
                                 in.symbols.size(), all.size(), dol.sections.size()));
    VersionMap vmap;
    const bool haveMap = !in.versionMap.empty();
    // A version map replaces the splits list: with one, ranges stays empty. vmap is declared
    // before rc because rc is given a pointer to it.
    if (haveMap) vmap = loadVersionMap(in.versionMap, &badVersionLines);
    const std::vector<TuRange> ranges = haveMap ? std::vector<TuRange>{} : loadHleRanges(in.splits);
    Recompiler rc(dol, std::move(kept), objects, ranges, haveMap ? &vmap : nullptr);

    HookList hl = loadHooks(in.hooks, in.version == "GQVP01");
    rc.hooks = std::move(hl.names);
    rc.patches = std::move(hl.patches);

    std::set<std::string> names;
    for (const auto& kv : rc.funcs) names.insert(kv.second.name);
    std::string missing;
    size_t missingCount = 0;
    for (const std::string& h : rc.hooks) {
        if (names.count(h)) continue;
        // The first ten missing names are listed and the rest only counted: 13 missing give ten
        // names and "and 3 more".
        if (++missingCount > 10) continue;
        if (!missing.empty()) missing += ", ";
        missing += printable(h);
    }
    if (missingCount > 10) missing += fmt(" and %zu more", missingCount - 10);
    if (!missing.empty())
        return support::fail("hooks.txt names functions the " + printable(in.version) + " build does not have (" +
                             missing + "): re-run tools/recomp/gen_version_map.py");
    std::vector<u32> starts;
    for (const auto& kv : rc.funcs) starts.push_back(kv.first);
    for (const auto& [addr, list] : rc.patches) {
        const long ci = Recompiler::containing(starts, addr);
        // The end is computed in 64 bits so that start plus size cannot wrap. A function at
        // 0x80003100 of size 0x40 takes patches up to 0x8000313F.
        if (ci < 0 || u64(addr) >= u64(starts[size_t(ci)]) + rc.funcs.at(starts[size_t(ci)]).size)
            return support::fail(fmt("hooks.txt patch at %08X is outside every %s function", addr, in.version.c_str()));
        // The generated code indexes the runtime's kMaxPatches switch bytes.
        for (const Patch& p : list)
            if (p.id >= kMaxPatches)
                return support::fail(
                    fmt("hooks.txt patch at %08X has switch id %u; ids must be below %u", addr, p.id, kMaxPatches));
    }

    // Hooks and patches are checked before this, so a bad list fails before anything is generated.
    rc.run(out, in.version);
    size_t tables = rc.jumpTables.size();
    out.summary =
        fmt("recomp %s: %u functions (%zu HLE) -> %d files; %zu jump tables, %zu "
            "address-taken interior entries",
            in.version.c_str(), out.functions, rc.hle.size(), kChunks, tables, rc.addressEntries);
    for (const auto& [why, n] : rc.unsupported) out.summary += fmt("\n  unsupported %s: %u", why.c_str(), n);
    // Lines of the version map that were not understood are only noted here; unlike those of the
    // symbol map, they do not stop the run.
    for (const std::string& note :
         {badLinesNote("symbol map", badSymbols), badLinesNote("version map", badVersionLines)})
        if (!note.empty()) out.summary += "\n  " + note;
    return {};
}

// The boundary for exceptions: whatever recompileImpl throws comes back as a failed result, so
// callers need only test that.
support::Result<> recompile(const Input& in, Output& out) {
    try {
        return recompileImpl(in, out);
    } catch (const std::exception& e) {
        return support::fail(e.what());
    } catch (...) {
        return support::fail("recompiling failed");
    }
}

}  // namespace qvrc
