// A PowerPC guest program built here with the cross compiler and converted
// (main.dol, symbols.txt, splits.txt, hooks.txt in one folder): recompiled,
// compiled into a game module, loaded, and booted through the boot thread.
// The functions report through gtest assertions; call them inside
// ASSERT_NO_FATAL_FAILURE so a test stops at the first failed step.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "port/boot/boot.h"
#include "src/recomp/console/core/loader.h"
#include "src/recomp/console/core/version.h"
#include "src/recompiler/recompiler.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/support/result.h"
#include "tests/support/test_files.h"
#include "tools/qvrun/module_build.h"

namespace ppcguest {

using namespace th;

inline std::string readFile(const std::string& p) { return test_support::readText(p); }

inline u32 be(const std::string& d, size_t off) {
    return u32(u8(d[off])) << 24 | u32(u8(d[off + 1])) << 16 | u32(u8(d[off + 2])) << 8 | u32(u8(d[off + 3]));
}

// Recompiles the program in dir, builds its game module with `jobs` compiler
// processes and loads it. dol receives the program's main.dol. extraHooks are
// hooks-list lines for functions the test hooks.
inline void buildAndLoadModule(const std::string& dir, unsigned jobs, std::string& dol,
                               const std::string& extraHooks = "") {
    qvrc::Input in;
    in.version = "GQVE01";
    dol = readFile(dir + "/main.dol");
    in.dol.assign(dol.begin(), dol.end());
    in.symbols = readFile(dir + "/symbols.txt");
    in.splits = readFile(dir + "/splits.txt");
    in.hooks = readFile(dir + "/hooks.txt");
    if (!in.hooks.empty() && in.hooks.back() != '\n') in.hooks += '\n';
    in.hooks += extraHooks;
    qvrc::Output out;
    ASSERT_TRUE(test_support::ok(qvrc::recompile(in, out)));

    qvrun::ModuleBuild build;
    ASSERT_TRUE(test_support::ok(qvrun::prepareBuildFolder("", build)));
    ASSERT_TRUE(test_support::ok(qvrun::writeSources(build, out)));
    qvrun::Toolchain tools;
    ASSERT_TRUE(test_support::ok(qvrun::findToolchain(tools)));
    ASSERT_TRUE(test_support::ok(qvrun::compileAll(build, tools, jobs)));
    ASSERT_TRUE(test_support::ok(qvrun::linkModule(build, tools)));
    freshMemory();
    ASSERT_TRUE(test_support::ok(loadGameModule(build.modulePath)));
    qvrun::finishBuildFolder(build);
}

// Fresh guest memory holding the DOL's sections, its bss cleared.
inline void loadProgram(const std::string& dol) {
    freshMemory();
    ver::current().release = ver::Release::Usa;
    ASSERT_GE(dol.size(), 0x100u);
    for (u32 i = 0; i < be(dol, 0xDC); ++i) wr8(be(dol, 0xD8) + i, 0);
    for (int i = 0; i < 18; ++i) {
        const u32 off = be(dol, 4 * i), addr = be(dol, 0x48 + 4 * i), size = be(dol, 0x90 + 4 * i);
        ASSERT_LE(u64(off) + size, dol.size());
        for (u32 k = 0; k < size; ++k) wr8(addr + k, u8(dol[off + k]));
    }
}

// Boots the loaded program and runs host frames until main returns (at most
// 1000); what it printed. steps, if given, receives the frames run. A run
// that ends the process (a death test's child) passes capture false: the
// capture's file would outlive it.
inline std::string bootAndRun(int* steps = nullptr, bool capture = true) {
    initTimeBase();
    if (capture) testing::internal::CaptureStdout();
    frame::start(port::boot::bootThreadMain);
    int n = 0;
    while (frame::hostStep() && n < 1000) ++n;
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string got = capture ? testing::internal::GetCapturedStdout() : std::string();
    resetWorld();
    if (steps) *steps = n;
    return got;
}

}  // namespace ppcguest
