#pragma once
// A test title's game module, recompiled and compiled as setup does, for the
// tests that run the real program on a title.
#include <filesystem>
#include <string>

#include "src/recompiler/recompiler.h"
#include "tests/support/test_files.h"
#include "tools/qvrun/module_build.h"

namespace titletest {

// `hooks`, when given, stands for the title's own hooks.txt.
inline bool buildModule(const std::filesystem::path& title, const std::filesystem::path& out, std::string& error,
                        const char* hooks = nullptr) {
    qvrc::Input in;
    in.version = "GQVE01";
    const std::string dol = test_support::readText(title / "main.dol");
    in.dol.assign(dol.begin(), dol.end());
    in.symbols = test_support::readText(title / "symbols.txt");
    in.splits = test_support::readText(title / "splits.txt");
    in.hooks = hooks ? std::string(hooks) : test_support::readText(title / "hooks.txt");
    qvrc::Output o;
    support::Result<> r = qvrc::recompile(in, o);
    qvrun::ModuleBuild build;
    qvrun::Toolchain tools;
    if (r) r = qvrun::prepareBuildFolder("", build);
    if (r) r = qvrun::writeSources(build, o);
    if (r) r = qvrun::findToolchain(tools);
    if (r) r = qvrun::compileAll(build, tools, 4);
    if (r) r = qvrun::linkModule(build, tools);
    if (!r) error = r.error();
    const bool ok = bool(r);
    if (ok) {
        std::filesystem::create_directories(out.parent_path());
        std::filesystem::copy_file(build.modulePath, out, std::filesystem::copy_options::overwrite_existing);
    }
    qvrun::finishBuildFolder(build);
    return ok;
}

}  // namespace titletest
