#pragma once
// The co-op title of tests/titles/coop recompiled with the hooks co-op and
// online play register and the eight patch lines, built once per test
// program; each run boots it in a child process of its own, with its own
// environment, so that every run reads the switches afresh.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "tests/recomp/game/coop/coop_hooks.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"
#include "tests/support/result.h"

namespace cooptitle {

using namespace recomp;

// The title recompiled with kHooks into a game module, not loaded yet: each
// process that boots it loads it into guest memory of its own (guest memory
// is a shared mapping that a forked child would share with its parent).
struct Title {
    std::string dol;
    qvrun::ModuleBuild build;
    ~Title() { qvrun::finishBuildFolder(build); }
};

inline void buildTitle(const std::string& dir, Title& t) {
    qvrc::Input in;
    in.version = "GQVE01";
    t.dol = ppcguest::readFile(dir + "/main.dol");
    in.dol.assign(t.dol.begin(), t.dol.end());
    in.symbols = ppcguest::readFile(dir + "/symbols.txt");
    in.splits = ppcguest::readFile(dir + "/splits.txt");
    in.hooks = kHooks;
    qvrc::Output out;
    ASSERT_TRUE(test_support::ok(qvrc::recompile(in, out)));
    ASSERT_TRUE(test_support::ok(qvrun::prepareBuildFolder("", t.build)));
    ASSERT_TRUE(test_support::ok(qvrun::writeSources(t.build, out)));
    qvrun::Toolchain tools;
    ASSERT_TRUE(test_support::ok(qvrun::findToolchain(tools)));
    ASSERT_TRUE(test_support::ok(qvrun::compileAll(t.build, tools, 8)));
    ASSERT_TRUE(test_support::ok(qvrun::linkModule(t.build, tools)));
}

// In the booting process: guest memory and the module, then the program.
inline bool loadTitle(const Title& t) {
    u8* mem = allocGuestMemory();
    if (!mem) return false;
    const support::Result<> loaded = loadGameModule(t.build.modulePath);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return false;
    }
    ppcguest::loadProgram(t.dol);
    return true;
}

inline u32 g_mode = 0;
inline void hosted(Ctx& c) { c.r[3] = g_mode; }

// Boots the title with CoopHosted answering mode; runs in a child with the
// given environment; before returns, `after` may print what it reads.
inline rtest::ChildResult run(const Title& t, u32 mode, const std::vector<std::pair<const char*, const char*>>& env,
                              const std::function<void()>& after = {}) {
    return rtest::runChild([&] {
        for (const auto& [name, value] : env) setenv(name, value, 1);
        g_mode = mode;
        hleRegister("CoopHosted", hosted);
        if (!loadTitle(t)) _exit(98);
        const std::string out = ppcguest::bootAndRun();
        std::fputs(out.c_str(), stdout);
        if (after) after();
    });
}

}  // namespace cooptitle
