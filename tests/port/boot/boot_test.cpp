// The boot sequence on the runtime: the registers of __init_registers, the boot
// thread's record, OSInit's low memory and arena, the constructor table,
// OSReport, main's result, in the order the console runs them.
#include <gtest/gtest.h>

#include <vector>

#include "port/boot/boot.h"
#include "src/recomp/console/os/os.h"
#include "tests/recomp/console/sched/guest_harness.h"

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
// What main saw: its small-data bases, its thread record and the record's
// stack words, the back-chain word at the boot stack.
struct MainView {
    u32 r2 = 0, r13 = 0, record = 0, stackBase = 0, stackEnd = 0, backChain = 1;
} g_seen;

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
    g_seen.r2 = c.r[2];
    g_seen.r13 = c.r[13];
    g_seen.record = sched::currentThreadAddress();
    g_seen.stackBase = rd32(g_seen.record + 0x304);
    g_seen.stackEnd = rd32(g_seen.record + 0x308);
    g_seen.backChain = rd32(0x81001234u - 8);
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

template <typename T, std::size_t N>
constexpr u32 COUNT_OF(const T (&)[N]) {
    return N;
}

void writeText(u32 a, const char* s) {
    for (; *s; ++s, ++a) wr8(a, static_cast<u8>(*s));
    wr8(a, 0);
}

TEST(Boot, RunsOSInitConstructorsAndMainInOrder) {
    freshMemory();
    module().install();
    g_events = {};
    // The SDK's form: lis/ori for r1, r2 and r13, encoded by hand.
    const u32 initRegisters[] = {0x3C208100, 0x60211234,  // lis r1,0x8100; ori r1,r1,0x1234
                                 0x3C408050, 0x6042C6E0,  // lis r2,0x8050; ori r2,r2,0xC6E0
                                 0x3DA08051, 0x61AD8000,  // lis r13,0x8051; ori r13,r13,0x8000
                                 0x4E800020};             // blr
    for (u32 i = 0; i < COUNT_OF(initRegisters); ++i) wr32(kInitRegisters + 4 * i, initRegisters[i]);
    wr32(0x81001234u - 8, 0xDEADBEEF);  // the back chain must be cleared
    wr32(0x8020BAC0, kCtorA);
    wr32(0x8020BAC4, kCtorB);
    wr32(0x8020BAC8, 0);
    writeText(kText, "value %d\n");

    testing::internal::CaptureStdout();
    frame::start(port::boot::bootThreadMain);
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

    // main runs with both small-data bases, on the boot thread whose record
    // holds the stack's top and its 64 KiB bottom.
    EXPECT_EQ(g_seen.r2, 0x8050C6E0u);
    EXPECT_EQ(g_seen.r13, 0x80518000u);
    EXPECT_NE(g_seen.record, 0u);
    EXPECT_EQ(g_seen.stackBase, 0x81001234u);
    EXPECT_EQ(g_seen.stackEnd, 0x81001234u - 0x10000u);
    EXPECT_EQ(g_seen.backChain, 0u);
    resetWorld();
}

// Only lis/ori pairs on one register count; the first other word ends them.
TEST(Boot, InitRegistersReadsOnlyLisOriPairs) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        int set;
        u32 r1, r2, r13;
    };
    constexpr u32 kUnset = 0x5A5A5A5A;
    const Case cases[] = {
        {"three pairs",
         {0x3C208100, 0x60211234, 0x3C408050, 0x6042C6E0, 0x3DA08051, 0x61AD8000},
         3,
         0x81001234,
         0x8050C6E0,
         0x80518000},
        {"stack only, then blr", {0x3C208100, 0x60210000, 0x4E800020, 0x3C408050}, 1, 0x81000000, kUnset, kUnset},
        // ori r13,r2,... names another register than its lis.
        {"mismatched ori",
         {0x3C208100, 0x60210010, 0x3C408050, 0x61A2C6E0, 0x3DA08051, 0x61AD8000},
         1,
         0x81000010,
         kUnset,
         kUnset},
        // addis r2,r5,... adds to a register: not a plain load.
        {"addis with a base", {0x3C458050, 0x60420000}, 0, kUnset, kUnset, kUnset},
        {"empty routine", {0x4E800020}, 0, kUnset, kUnset, kUnset},
    };
    for (const Case& k : cases) {
        freshMemory();
        module().install();
        for (u32 i = 0; i < 6; ++i) wr32(kInitRegisters + 4 * i, i < k.words.size() ? k.words[i] : 0);
        Ctx c;
        c.r[1] = c.r[2] = c.r[13] = kUnset;
        EXPECT_EQ(port::boot::loadInitRegisters(c), k.set) << k.what;
        EXPECT_EQ(c.r[1], k.r1) << k.what;
        EXPECT_EQ(c.r[2], k.r2) << k.what;
        EXPECT_EQ(c.r[13], k.r13) << k.what;
        resetWorld();
    }
}

}  // namespace
