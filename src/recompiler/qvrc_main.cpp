// qvrc: recompiles main.dol into the 34 C++ sources of a game module.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "src/recompiler/inputs.h"
#include "src/recompiler/recompiler.h"
#include "support/atomic_file.h"

namespace {

const char kUsage[] =
    "usage: qvrc --dol <main.dol> --symbols <symbols.txt> --out <folder>\n"
    "            [--version <game id>] [--splits <splits.txt>] [--hooks <hooks.txt>]\n"
    "            [--version-map <version_map.txt>]\n"
    "Writes funcs.h, funcs_000.cpp .. funcs_031.cpp and func_table.cpp into the folder\n"
    "and prints the summary. The game id defaults to GQVE01.\n";

// Reads a whole input file into `out`; an optional one (empty path) stays empty.
support::Result<> readFile(const std::string& path, std::string& out, bool optional = false) {
    // Only the optional inputs pass this flag, so an empty path to a required one still goes to
    // readInputFile.
    if (optional && path.empty()) return {};
    support::Result<std::string> text = qvrc::readInputFile(path);
    // out is assigned only after a good read, so a failure leaves the caller's string as it was.
    if (!text) return support::fail(text.error());
    out = std::move(*text);
    return {};
}

// Through a temporary file, so a failed run never leaves a half-written source.
support::Result<> writeFile(const std::filesystem::path& path, const std::string& text) {
    const support::Result<> r = support::writeFileAtomic(path, text);
    if (!r) return support::fail("cannot write " + path.string() + ": " + r.error());
    return r;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when reading, recompiling or writing fails, 2 for a bad
// command line.
int main(int argc, char** argv) {
    std::string dolPath, symbolsPath, splitsPath, hooksPath, mapPath, outDir;
    qvrc::Input in;
    in.version = "GQVE01";
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option except help takes a value, and this is tested before the name is looked at:
        // an unknown option in last place is reported as lacking its value. A repeated option
        // overwrites the earlier one.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "qvrc: %s needs a value\n%s", qvrc::printable(arg).c_str(), kUsage);
            return 2;
        }
        const std::string val = argv[++i];
        if (arg == "--dol") dolPath = val;
        else if (arg == "--symbols") symbolsPath = val;
        else if (arg == "--splits") splitsPath = val;
        else if (arg == "--hooks") hooksPath = val;
        else if (arg == "--version-map") mapPath = val;
        else if (arg == "--version") in.version = val;
        else if (arg == "--out") outDir = val;
        else {
            std::fprintf(stderr, "qvrc: unknown option %s\n%s", qvrc::printable(arg).c_str(), kUsage);
            return 2;
        }
    }
    if (dolPath.empty() || symbolsPath.empty() || outDir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::string dol;
    // The braced list is built before the first pass of the loop, so all five reads are tried, in
    // this order, and the loop then reports the first that failed.
    for (const support::Result<>& read :
         {readFile(dolPath, dol), readFile(symbolsPath, in.symbols), readFile(splitsPath, in.splits, true),
          readFile(hooksPath, in.hooks, true), readFile(mapPath, in.versionMap, true)}) {
        if (!read) {
            std::fprintf(stderr, "qvrc: %s\n", read.error().c_str());
            return 1;
        }
    }
    in.dol.assign(dol.begin(), dol.end());

    qvrc::Output out;
    // Recompiling comes before the folder is created, so a failure here leaves the disk untouched.
    if (const support::Result<> r = qvrc::recompile(in, out); !r) {
        std::fprintf(stderr, "qvrc: Recompiling main.dol failed: %s\n", r.error().c_str());
        return 1;
    }
    // With an error_code the call reports failure through ec instead of throwing; a folder that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "qvrc: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }
    // Files are replaced one at a time and the loop stops at the first failure, so the files
    // written before it stay in the folder.
    for (const qvrc::OutputFile& f : out.files) {
        if (const support::Result<> r = writeFile(std::filesystem::path(outDir) / f.name, f.text); !r) {
            std::fprintf(stderr, "qvrc: %s\n", r.error().c_str());
            return 1;
        }
    }
    std::printf("%s\n", out.summary.c_str());
    return 0;
}
