// Real PowerPC guest code on real guest threads: a program built here with the
// cross compiler is recompiled, compiled into a game module, booted through
// the boot thread and the frame hand-off, and its event log compared.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "port/boot/boot.h"
#include "recomp/loader.h"
#include "recomp/version.h"
#include "recompiler/recompiler.h"
#include "tests/recomp/sched/guest_harness.h"
#include "tools/qvrun/module_build.h"

namespace {

using namespace th;

// A file that cannot be opened gives an empty string, not an error; for the DOL, the size check in
// loadDol then fails.
std::string readFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Reads a big-endian word; the caller must make sure off + 3 is within d. The u8 casts stop a byte
// such as 0xFF from being sign-extended over the others.
u32 be(const std::string& d, size_t off) {
    return u32(u8(d[off])) << 24 | u32(u8(d[off + 1])) << 16 | u32(u8(d[off + 2])) << 8 | u32(u8(d[off + 3]));
}

// The header holds 18 file offsets at 0, 18 addresses at 0x48 and 18 sizes at 0x90, then the bss
// address and size. The bss is cleared first so that it cannot wipe section data it overlaps.
void loadDol(const std::string& dol) {
    ASSERT_GE(dol.size(), 0x100u);
    for (u32 i = 0; i < be(dol, 0xDC); ++i) wr8(be(dol, 0xD8) + i, 0);
    for (int i = 0; i < 18; ++i) {
        const u32 off = be(dol, 4 * i), addr = be(dol, 0x48 + 4 * i), size = be(dol, 0x90 + 4 * i);
        // The 64-bit sum cannot wrap, so a huge offset or size fails here before any byte is read.
        ASSERT_LE(u64(off) + size, dol.size());
        for (u32 k = 0; k < size; ++k) wr8(addr + k, u8(dol[off + k]));
    }
}

TEST(PpcThreads, GuestProgramRunsItsThreadsQueuesMutexesAlarmAndFrames) {
    const std::string dir = PPC_THREADS_DIR;
    qvrc::Input in;
    in.version = "GQVE01";
    const std::string dol = readFile(dir + "/main.dol");
    in.dol.assign(dol.begin(), dol.end());
    in.symbols = readFile(dir + "/symbols.txt");
    in.splits = readFile(dir + "/splits.txt");
    in.hooks = readFile(dir + "/hooks.txt");
    qvrc::Output out;
    std::string error;
    ASSERT_TRUE(qvrc::recompile(in, out, error)) << error;

    qvrun::ModuleBuild build;
    ASSERT_TRUE(qvrun::prepareBuildFolder("", build, error)) << error;
    ASSERT_TRUE(qvrun::writeSources(build, out, error)) << error;
    qvrun::Toolchain tools;
    ASSERT_TRUE(qvrun::findToolchain(tools, error)) << error;
    // hardware_concurrency may return 0, hence the minimum of one job.
    ASSERT_TRUE(qvrun::compileAll(build, tools, std::max(1u, std::thread::hardware_concurrency()), error)) << error;
    ASSERT_TRUE(qvrun::linkModule(build, tools, error)) << error;

    freshMemory();
    ver::current().version = 0;
    loadDol(dol);
    initTimeBase();
    ASSERT_TRUE(loadGameModule(build.modulePath, error)) << error;
    qvrun::finishBuildFolder(build);

    testing::internal::CaptureStdout();
    frame::start(port::bootThreadMain);
    // The limit ends a run whose main keeps producing frames; the step count check then fails.
    int steps = 0;
    while (frame::hostStep() && steps < 1000) ++steps;
    frame::shutdown();
    vi::stopRetraceThread();
    // Output is collected only after the frame shutdown and the retrace thread's stop.
    const std::string got = testing::internal::GetCapturedStdout();
    resetWorld();

    EXPECT_EQ(steps, 3);  // one host step per guest frame, then main returns
    // Searched for as one unbroken block: other output may surround it, but its events must come
    // in exactly this order.
    const std::string want =
        "| p1 p2 p3 c1 p4 c2 p5 c3 c4 c5 state8 result77 done1 \n"
        "lock1 u1 u2 locked1 owner0 try1 \n"
        "wake woke2 woke1 main \n"
        "depth20000 \n"
        "alarm1 alarm2 alarm3 alarm4 handler1 \n"
        "frame0 frame1 frame2 \n"
        "arena1 \n";
    EXPECT_NE(got.find(want), std::string::npos) << got;
    EXPECT_NE(got.find("[boot] main returned 7\n"), std::string::npos) << got;
}

}  // namespace
