#pragma once
// The co-op title of tests/titles/coop recompiled with the hooks co-op and
// online play register and the eight patch lines, built once per test
// program; each run boots it in a child process of its own, with its own
// environment, so that every run reads the switches afresh.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/recomp/dispatch.h"
#include "src/recomp/memory.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"

namespace cooptitle {

using namespace recomp;

// Every game function the co-op, online, developer and gameplay units hook,
// the title's own host switch, and the patch lines of switches 40 to 47.
inline const char* kHooks =
    "CoopHosted\n"
    "fn_800112F8\nfn_80011150\nfn_80020654\nfn_8003E7B0\nfn_800850B4\nfn_800C60B0\nfn_80143174\nfn_80145534\n"
    "fn_800AC164\nfn_8001CEAC\n"
    "fn_8000C188\nfn_8000B4A0\nfn_8002B6D4\n"
    "fn_800B9488\nfn_800C0F08\nfindOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl\n"
    "getValue__Q24Veld8ToolDataCFiPCcPf\n"
    "fn_8002B7BC\nfn_80065DDC\nfn_80065F7C\nfn_8002BA54\nfn_800441C4\n"
    "fn_8000BA4C\nfn_8000CE58\nfn_8000CEF0\nfn_8000CFC8\nfn_8000CFE8\nfn_8000D1CC\nfn_8000D624\nfn_8000EF58\n"
    "fn_8000F020\n"
    "patch 40 800726D8 800D011C\n"
    "patch 41 80079EB4 60000000\n"
    "patch 42 80079E6C 48000010\n"
    "patch 43 800B943C 3003FFFE\n"
    "patch 44 8000BBC4 60000000\n"
    "patch 45 8000BC24 60000000\n"
    "patch 46 8003E7D8 60000000\n"
    "patch 47 80079574 60000000\n";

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
