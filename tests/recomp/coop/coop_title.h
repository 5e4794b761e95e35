#pragma once
// The co-op title of tests/titles/coop recompiled with the hooks co-op and
// online play register and the eight patch lines, built once per test
// program; each run boots it in a child process of its own, with its own
// environment, so that every run reads the switches afresh.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/recomp/dispatch.h"
#include "tests/recomp/coop/coop_hooks.h"
#include "src/recomp/memory.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"

namespace cooptitle {

using namespace recomp;

// Recompiles the title in dir with kHooks, builds and loads its module;
// dol receives its main.dol.
inline void buildTitle(const std::string& dir, std::string& dol) {
    qvrc::Input in;
    in.version = "GQVE01";
    dol = ppcguest::readFile(dir + "/main.dol");
    in.dol.assign(dol.begin(), dol.end());
    in.symbols = ppcguest::readFile(dir + "/symbols.txt");
    in.splits = ppcguest::readFile(dir + "/splits.txt");
    in.hooks = kHooks;
    qvrc::Output out;
    std::string error;
    ASSERT_TRUE(qvrc::recompile(in, out, error)) << error;
    qvrun::ModuleBuild build;
    ASSERT_TRUE(qvrun::prepareBuildFolder("", build, error)) << error;
    ASSERT_TRUE(qvrun::writeSources(build, out, error)) << error;
    qvrun::Toolchain tools;
    ASSERT_TRUE(qvrun::findToolchain(tools, error)) << error;
    ASSERT_TRUE(qvrun::compileAll(build, tools, 8, error)) << error;
    ASSERT_TRUE(qvrun::linkModule(build, tools, error)) << error;
    th::freshMemory();
    ASSERT_TRUE(loadGameModule(build.modulePath, error)) << error;
    qvrun::finishBuildFolder(build);
}

inline u32 g_mode = 0;
inline void hosted(Ctx& c) { c.r[3] = g_mode; }

// Boots the title with CoopHosted answering mode; runs in a child with the
// given environment; before returns, `after` may print what it reads.
inline rtest::ChildResult run(const std::string& dol, u32 mode, const std::vector<std::pair<const char*, const char*>>& env,
                              const std::function<void()>& after = {}) {
    return rtest::runChild([&] {
        for (const auto& [name, value] : env) setenv(name, value, 1);
        g_mode = mode;
        hleRegister("CoopHosted", hosted);
        ppcguest::loadProgram(dol);
        const std::string out = ppcguest::bootAndRun();
        std::fputs(out.c_str(), stdout);
        if (after) after();
    });
}

}  // namespace cooptitle
