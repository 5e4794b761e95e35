#pragma once
// The module build of qvrun: the generated sources and the module texts in a
// build folder, clang per source file on worker threads, one ld.lld link.

#include <filesystem>
#include <string>
#include <vector>

#include "src/recompiler/recompiler.h"
#include "support/result.h"

namespace qvrun {

struct ModuleBuild {
    std::filesystem::path root;                  // the build folder
    bool temporary = false;                      // made by us: removed when done
    std::filesystem::path modulePath;            // root / "module.so"
    std::vector<std::filesystem::path> sources;  // every .cpp, sorted
};

struct Toolchain {
    std::string clang;
    std::string lld;
};

// Each step's failure says why.
// dir empty: a new temporary folder. Otherwise dir is made if needed.
support::Result<> prepareBuildFolder(const std::string& dir, ModuleBuild& build);
// The 34 generated files into src/, ctx.h and module_abi.h into include/recomp/,
// module_rt.cpp into src/.
support::Result<> writeSources(ModuleBuild& build, const qvrc::Output& out);
// clang and ld.lld from QV_LLVM_DIR, then /usr/lib/llvm-14/bin, then PATH.
support::Result<> findToolchain(Toolchain& tools);
// Runs clang on every source with `jobs` workers; the first failure stops
// further starts and is reported with the head of its log.
support::Result<> compileAll(const ModuleBuild& build, const Toolchain& tools, unsigned jobs);
support::Result<> linkModule(ModuleBuild& build, const Toolchain& tools);
// Removes a temporary folder unless QV_KEEP_BUILD is set.
void finishBuildFolder(const ModuleBuild& build);

// Runs a program with its output and errors in the log file; returns its exit
// code, or -1 when it could not be started.
int runTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log);

// Longest log excerpt quoted in a failure text.
inline constexpr std::size_t kLogExcerpt = 2000;

}  // namespace qvrun
