// The boot sequence on the runtime: OSInit's low memory and arena, the
// constructor table, OSReport, main's result, in the order the console runs them.
#include <gtest/gtest.h>

#include "port/boot/boot.h"
#include "recomp/os/os.h"
#include "tests/recomp/sched/guest_harness.h"

namespace {

using namespace th;

constexpr u32 kInitRegisters = 0x80003100;
constexpr u32 kOSInit = 0x80003200;
constexpr u32 kInitUser = 0x80003210;
constexpr u32 kArenaLoFn = 0x80003300;
constexpr u32 kArenaHiFn = 0x80003310;
constexpr u32 kMain = 0x80003400;
constexpr u32 kCtorA = 0x80003500;
constexpr u32 kCtorB = 0x80003510;
constexpr u32 kText = 0x80200000;

u32 g_arenaLo = 0, g_arenaHi = 0;
Events g_events;

void fnOSInit(Ctx& c) {
    g_events.add("OSInit");
    hle("OSInit", c);
}
void fnInitUser(Ctx& c) { hle("__init_user", c); }
void fnArenaLo(Ctx& c) { g_arenaLo = c.r[3]; }
void fnArenaHi(Ctx& c) { g_arenaHi = c.r[3]; }
void fnCtorA(Ctx&) { g_events.add("ctorA"); }
void fnCtorB(Ctx&) { g_events.add("ctorB"); }
void fnMain(Ctx& c) {
    g_events.add("main");
    // The text goes out as it stands: no formatting of guest arguments.
    call(c, "OSReport", kText, 7);
    c.r[3] = 42;
}

Module& module() {
    static Module m({{kOSInit, fnOSInit, "OSInit"},
                     {kInitUser, fnInitUser, "__init_user"},
                     {kArenaLoFn, fnArenaLo, "OSSetArenaLo"},
                     {kArenaHiFn, fnArenaHi, "OSSetArenaHi"},
                     {kMain, fnMain, "main"},
                     {kCtorA, fnCtorA, nullptr},
                     {kCtorB, fnCtorB, nullptr}});
    static bool once = [] {
        m.addSymbol("__init_registers", kInitRegisters);
        return true;
    }();
    (void)once;
    return m;
}

void writeText(u32 a, const char* s) {
    for (; *s; ++s, ++a) wr8(a, static_cast<u8>(*s));
    wr8(a, 0);
}

TEST(Boot, RunsOSInitConstructorsAndMainInOrder) {
    freshMemory();
    module().install();
    g_events = {};
    wr32(kInitRegisters, 0x3C208100);  // lis r1, 0x8100
    wr32(kInitRegisters + 4, 0x60211234);  // ori r1, r1, 0x1234
    wr32(0x8020BAC0, kCtorA);
    wr32(0x8020BAC4, kCtorB);
    wr32(0x8020BAC8, 0);
    writeText(kText, "value %d\n");

    testing::internal::CaptureStdout();
    frame::start(port::bootThreadMain);
    int steps = 0;
    while (frame::hostStep() && steps < 100) ++steps;
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(g_events.joined(), "OSInit ctorA ctorB main");
    const auto entering = out.find("[boot] entering main\n");
    const auto report = out.find("value %d\n");
    const auto returned = out.find("[boot] main returned 42\n");
    ASSERT_NE(entering, std::string::npos) << out;
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_NE(returned, std::string::npos) << out;
    EXPECT_LT(entering, report);
    EXPECT_LT(report, returned);

    // Low memory as the SDK's boot block has it (USA game).
    const char id[] = "GQVE01";
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd8(0x80000000u + i), static_cast<u8>(id[i]));
    const std::pair<u32, u32> words[] = {
        {0x8000001C, 0xC2339F3D}, {0x80000020, 0x0D15EA5E}, {0x80000024, 1},          {0x80000028, 0x01800000},
        {0x8000002C, 3},          {0x800000CC, 0},          {0x800000F0, 0x01800000}, {0x800000F8, 162000000},
        {0x800000FC, 486000000},  {0x80000034, 0x817FAE80}, {0x80000038, 0x817FAE80}, {0x8000003C, 0x5179},
    };
    for (auto [a, v] : words) EXPECT_EQ(rd32(a), v) << std::hex << a;
    EXPECT_EQ(rd8(0x80000006), 0u);
    EXPECT_EQ(recomp::os::initialStackTop(), 0x81001234u);
    EXPECT_EQ(g_arenaLo, (0x81001234u + 39u) & ~31u);
    EXPECT_EQ(g_arenaHi, 0x817FAE80u);
    resetWorld();
}

}  // namespace
