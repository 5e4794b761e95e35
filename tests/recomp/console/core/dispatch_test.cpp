// Calls by guest address, the registry of host replacements and hooks,
// symbols, tracing and its boot switches, special registers, time base.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/module_abi.h"
#include "tests/recomp/test_support.h"

using namespace recomp;
using rtest::literal;

namespace {

// Counts runs of fnHooked. It is shared by the tests in this program, so a test that checks it
// sets it to zero first.
int g_origCalls = 0;
void fnMain(Ctx& c) {
    c.lr = 0xDEAD;  // callees clobber lr; callGuest must restore it
    c.r[3] = c.r[3] + c.r[4] + c.r[5] + c.r[6];
}
void fnHelper(Ctx& c) { c.r[3] = 0xB; }
void fnHooked(Ctx& c) {
    c.r[3] = 0xC0;
    ++g_origCalls;
}

// The same fnHooked is listed here and in kOrig. callOriginal needs the kOrig entry: helper is in
// this table but not in kOrig, and callOriginal refuses it.
const FuncEntry kFuncs[] = {{0x80003100, fnMain}, {0x80003200, fnHelper}, {0x80003300, fnHooked}};
// Ascending by address. srand has a symbol but no function body, so tests may only trace an entry
// to it, not call it. lastSym stands far above the rest, which leaves room to test how far past a
// symbol an address is still named.
const SymEntry kSyms[] = {{"main", 0x80003100},
                          {"helper", 0x80003200},
                          {"hookedFn", 0x80003300},
                          {"srand", 0x80003400},
                          {"lastSym", 0x80010000}};
const FuncEntry kOrig[] = {{0x80003300, fnHooked}};
// The counts 3, 5 and 1 are written by hand and must follow the lengths of kFuncs, kSyms and kOrig
// when an entry is added.
const GameModule kModule = {kModuleAbiVersion, "GQVE01", kFuncs, 3, kSyms, 5, kOrig, 1, nullptr};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        setGameModule(&kModule);
    }
};
using DispatchDeath = Dispatch;

void first(Ctx& c) { c.r[3] = 1; }
void second(Ctx& c) { c.r[3] = 2; }
void registeredStatically(Ctx& c) { c.r[3] = 0x57A7; }
// Registers during static initialization, before a test body runs.
// RegistryKeepsTheLastRegistration looks the name up without registering it itself.
HleRegistrar g_registrar("TestStaticallyRegistered", registeredStatically);

// Uses up host stack at 1 KiB or more per level. The volatile pad keeps the frame from being
// optimized away, and reading it after the inner call keeps the recursion from becoming a loop.
void deepRecursion(Ctx& c, int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    trace_enter(0x80003100, c);
    // The bound only keeps the recursion finite. A million levels would need about 1 GB, so the 1
    // MiB stack of the test thread runs out long before, at roughly a thousand levels.
    if (depth < 1000000) deepRecursion(c, depth + 1);
    (void)pad[0];
}

void* runDeep(void*) {
    Ctx c;
    // A recognizable guest stack pointer, which the fatal message must quote as r1.
    c.r[1] = 0x80401230;
    deepRecursion(c, 0);
    return nullptr;
}

}  // namespace

TEST_F(Dispatch, CallGuestPassesArgumentsAndKeepsLr) {
    Ctx c;
    c.lr = 0x80001234;
    // The four arguments arrive in r3 to r6, and the result is r3 after the call: 1 + 2 + 3 + 4 =
    // 10. fnMain leaves 0xDEAD in lr, so the next check fails if callGuest does not put the old
    // value back.
    EXPECT_EQ(callGuest(c, 0x80003100, 1, 2, 3, 4), 10u);
    EXPECT_EQ(c.lr, 0x80001234u);
    EXPECT_EQ(c.r[6], 4u);
    c.call(0x80003200);
    EXPECT_EQ(c.r[3], 0xBu);
}

TEST_F(DispatchDeath, CallsThatCannotBeMadeAreFatal) {
    Ctx c;
    c.lr = 0x80005678;
    EXPECT_DEATH(c.call(0x80003104),
                 literal("[recomp FATAL] call to 80003104: no function starts there (lr=80005678)"));
    EXPECT_DEATH(c.call(0x70000000), literal("call to 70000000: no function starts there (lr=80005678): code built at "
                                             "run time or a computed label is not supported"));
    // Plants a word where r3 will point. The message for a null call loads it as the vtable, so
    // r3=80007000 must give vtable=80450000.
    wr32(0x80007000, 0x80450000);
    c.r[3] = 0x80007000;
    c.r[12] = 0x42;
    c.lr = 0x800031AC;
    EXPECT_DEATH(c.call(0),
                 literal("[recomp FATAL] call to null (lr=800031AC) r3=80007000 vtable=80450000 r12=00000042"));
    // 0x12 is no usable object address, so the report must print a vtable of zero and still finish
    // its message.
    c.r[3] = 0x12;
    EXPECT_DEATH(c.call(0), literal("call to null (lr=800031AC) r3=00000012 vtable=00000000 r12=00000042"));
    EXPECT_DEATH(c.unimplemented(0x80003108, 0x12345678),
                 literal("[recomp FATAL] unimplemented instruction 12345678 at 80003108"));
    c.lr = 0x80003120;
    EXPECT_DEATH(hleMissing("DVDOpen", 0x80004000, c),
                 literal("[recomp FATAL] SDK function DVDOpen (80004000) has no HLE implementation (lr=80003120)"));
}

TEST_F(Dispatch, RegistryKeepsTheLastRegistration) {
    hleRegister("GXBegin", first);
    hleRegister("GXBegin", second);
    EXPECT_EQ(hleLookup("GXBegin"), second);
    EXPECT_EQ(hleLookup("GXEnd"), nullptr);
    EXPECT_EQ(hleLookup("TestStaticallyRegistered"), registeredStatically);
    const std::string dynamicName = "GXBegin";
    EXPECT_EQ(hleLookup(dynamicName.c_str()), second);  // by text, not by pointer
}

TEST_F(Dispatch, CallOriginalRunsTheTranslatedBody) {
    Ctx c;
    // The count is compared exactly below, so runs from other tests must not be in it.
    g_origCalls = 0;
    callOriginal(c, "hookedFn");
    callOriginal(c, "hookedFn");
    EXPECT_EQ(c.r[3], 0xC0u);
    EXPECT_EQ(g_origCalls, 2);
    // The cache is per thread: another thread resolves it again.
    std::thread([] {
        Ctx d;
        callOriginal(d, "hookedFn");
        EXPECT_EQ(d.r[3], 0xC0u);
    }).join();
    // Two calls on this thread and one on the other. The join comes before this read, so the plain
    // int needs no lock.
    EXPECT_EQ(g_origCalls, 3);
}

TEST_F(DispatchDeath, UnknownSymbolsAndUnhookedOriginalsAreFatal) {
    Ctx c;
    // Two different failures: helper is a known symbol without an entry in kOrig, while nothing
    // has no symbol at all, and each has its own message.
    EXPECT_DEATH(callOriginal(c, "helper"),
                 literal("[recomp FATAL] callOriginal: helper is not listed in tools/recomp/hooks.txt"));
    EXPECT_DEATH(callOriginal(c, "nothing"), literal("[recomp FATAL] guest symbol nothing not found"));
    EXPECT_DEATH(guestSymbol("OSInit"), literal("[recomp FATAL] guest symbol OSInit not found"));
}

TEST_F(Dispatch, SymbolsAndAddressDescriptions) {
    EXPECT_EQ(guestSymbol("helper"), 0x80003200u);
    EXPECT_EQ(guestSymbol("lastSym"), 0x80010000u);
    struct Case {
        u32 a;
        const char* text;
    } cases[] = {
        {0x80003100, "main+0x0 (80003100)"},
        {0x80003210, "helper+0x10 (80003210)"},
        {0x800033FF, "hookedFn+0xFF (800033FF)"},
        {0x80020000, "lastSym+0x10000 (80020000)"},
        {0x80020001, "80020001"},
        {0x80000000, "80000000"},
    };
    // The nearest symbol at or below the address names it, up to an offset of 0x10000 inclusive.
    // So 800033FF belongs to hookedFn although srand starts one byte later, and 80020001, at
    // offset 0x10001, is printed bare, as is 80000000, which lies below the first symbol.
    for (const auto& k : cases) EXPECT_EQ(describeAddress(k.a), k.text);
}

TEST_F(Dispatch, SpecialRegistersShareOneTable) {
    Ctx c;
    c.mtspr(912, 0x1234);
    EXPECT_EQ(c.mfspr(912), 0x1234u);
    // The bit above the ten-bit register number is ignored: 912 | 0x400 is 1936 but reaches slot
    // 912.
    EXPECT_EQ(c.mfspr(912 | 0x400), 0x1234u);
    EXPECT_EQ(sprTable()[912], 0x1234u);
    writeSpr(c, 913, 7);
    EXPECT_EQ(readSpr(c, 913), 7u);
}

TEST_F(Dispatch, TimeBaseHalvesAndRate) {
    initTimeBase();
    Ctx c;
    // 269 selects the upper half of the time base and 268 the lower. The upper half is bracketed
    // by two full readings, so the bounds hold even if the lower half carries over between them.
    const u64 before = timeBase();
    const u32 hi = c.mftb(269);
    const u32 lo = c.mftb(268);
    const u64 after = timeBase();
    EXPECT_GE(hi, static_cast<u32>(before >> 32));
    EXPECT_LE(hi, static_cast<u32>(after >> 32));
    EXPECT_EQ(readTimeBase(c, 269), static_cast<u32>(timeBase() >> 32));
    (void)lo;
    const auto t0 = std::chrono::steady_clock::now();
    const u64 tb0 = timeBase();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const u64 tb1 = timeBase();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Divides by the time measured, not by the nominal 100 ms, so a sleep that runs long does not
    // spoil the rate. The guest clock must tick 40.5 million times a second, within 5 percent.
    EXPECT_NEAR(static_cast<double>(tb1 - tb0) / secs, 40500000.0, 40500000.0 * 0.05);
}

TEST(TimeBase, StartsAtLocalTimeSince2000) {
    // The boot may come long after start-up (start screen, module build):
    // the guest clock still starts at the local time of the boot.
    struct Case {
        // POSIX zone strings count hours west of UTC as positive, so XST-2 is two hours ahead
        // (+7200 s) and YST5 five hours behind (-18000 s).
        const char* tz;
        long offset;
        int lateBootMs;
    } cases[] = {{"UTC0", 0, 2200}, {"XST-2", 7200, 0}, {"YST5", -18000, 0}};
    for (const auto& k : cases) {
        // A child process for each zone keeps TZ and the started time base out of the other cases
        // and tests.
        auto r = rtest::runChild([&] {
            setenv("TZ", k.tz, 1);
            tzset();
            std::this_thread::sleep_for(std::chrono::milliseconds(k.lateBootMs));
            initTimeBase();
            const long long secs = static_cast<long long>(timeBase() / 40500000ull);
            // 946684800 is the Unix time of 2000-01-01 00:00 UTC. Taking the UTC seconds since
            // then from the guest's seconds leaves the zone offset alone. The 2200 ms delay of the
            // first case is longer than the tolerance of one second, so counting it wrongly would
            // show.
            std::printf("%lld\n", secs - (static_cast<long long>(std::time(nullptr)) - 946684800LL));
        });
        ASSERT_TRUE(r.exited && r.code == 0) << r.err;
        EXPECT_NEAR(std::atol(r.out.c_str()), k.offset, 1) << k.tz;
    }
}

TEST_F(Dispatch, TraceEntryFillsContextAndThreadRings) {
    Ctx c;
    for (u32 i = 0; i < 40; ++i) {
        c.lr = 0x80000000 + i;
        trace_enter(0x80100000 + 4 * i, c);
    }
    EXPECT_EQ(c.lastFn, 0x80100000u + 4 * 39);
    // ringPos counts entries without wrapping, while the ring holds 32. After 40 calls, entries 32
    // to 39 have replaced slots 0 to 7: slot 39 & 31 = 7 holds the last call, and slot 8 still
    // holds call 8.
    EXPECT_EQ(c.ringPos, 40u);
    EXPECT_EQ(c.ring[39 & 31], 0x80100000u + 4 * 39);
    EXPECT_EQ(c.ring[8], 0x80100000u + 4 * 8 + 0);
    EXPECT_EQ(c.ring[7], 0x80100000u + 4 * 39);
    u32 callee = 0, caller = 0;
    // lastCall takes no context, so it must find the pair in the ring of the calling thread.
    ASSERT_TRUE(lastCall(callee, caller));
    EXPECT_EQ(callee, 0x80100000u + 4 * 39);
    EXPECT_EQ(caller, 0x80000000u + 39);
}

TEST_F(Dispatch, LastGuestCallsListsTheNewest64OldestFirst) {
    auto r = rtest::runChild([] {
        g_traceOn = true;
        Ctx c;
        for (u32 i = 0; i < 70; ++i) {
            c.lr = i;
            trace_enter(0x80200000 + i, c);
        }
        lastGuestCalls();
    });
    ASSERT_TRUE(r.exited && r.code == 0);
    std::string expect = "last guest calls on this thread (oldest first):\n";
    // 70 calls into 64 places drop the first six, so the list runs from call 6 to call 69.
    for (u32 i = 6; i < 70; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "  %08X (from %08X)\n", 0x80200000 + i, i);
        expect += line;
    }
    EXPECT_EQ(r.err, expect);
}

TEST_F(DispatchDeath, FatalQuotesTheLastCallsWhileTracing) {
    EXPECT_DEATH(
        {
            g_traceOn = true;
            std::thread([] {  // a thread with a fresh ring
                Ctx c;
                c.lr = 0x80001000;
                // Only this entry is listed. The failing call to 80003204 never enters a function
                // and appears in the message alone.
                trace_enter(0x80003200, c);
                c.call(0x80003204);
            })
                .join();
        },
        literal("no function starts there (lr=80001000): code built at run time or a computed label is not "
                "supported\nlast guest calls on this thread (oldest first):\n"
                "  80003200 (from 80001000)\n"));
}

TEST_F(DispatchDeath, RunawayRecursionExhaustsTheHostStackCleanly) {
    // A pattern instead of literal(), because the number of KiB used varies between runs.
    EXPECT_DEATH(
        {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, 1 << 20);
            pthread_t t;
            pthread_create(&t, &attr, runDeep, nullptr);
            pthread_join(t, nullptr);
        },
        "\\[recomp FATAL\\] host stack exhausted \\([0-9]+ KiB used; runaway guest recursion\\?\\) guest r1=80401230");
}

TEST_F(Dispatch, TraceSwitchesChooseWhatIsLogged) {
    struct Case {
        const char* trace;
        std::string expect;
    } cases[] = {
        {"8000B000,8000C000",
         "[trace] 8000B000 lr 00000001 r3 00000003 r4 00000004 r5 00000005\n"
         "[trace] 8000C000 lr 00000001 r3 00000003 r4 00000004 r5 00000005\n"},
        {"ring", ""},
        {"all",
         "[trace] 8000B000 lr 00000001 r3 00000003 r4 00000004 r5 00000005\n"
         "[trace] 8000A000 lr 00000001 r3 00000003 r4 00000004 r5 00000005\n"
         "[trace] 8000C000 lr 00000001 r3 00000003 r4 00000004 r5 00000005\n"},
    };
    for (const auto& k : cases) {
        auto r = rtest::runChild([&] {
            setenv("QV_TRACE", k.trace, 1);
            initDiagnostics();
            // The ring case expects no output at all, so this line is what tells silent tracing
            // from tracing that is off.
            if (!g_traceOn) std::printf("tracing off\n");
            Ctx c;
            c.lr = 1;
            c.r[3] = 3;
            c.r[4] = 4;
            c.r[5] = 5;
            for (u32 a : {0x8000B000u, 0x8000A000u, 0x8000C000u}) trace_enter(a, c);
        });
        ASSERT_TRUE(r.exited && r.code == 0) << r.err;
        EXPECT_EQ(r.out, k.expect) << k.trace;
    }
    auto off = rtest::runChild([] {
        setenv("QV_TRACE", "", 1);
        initDiagnostics();
        std::printf("%d\n", g_traceOn ? 1 : 0);
    });
    EXPECT_EQ(off.out, "0\n");
}

TEST_F(Dispatch, ForcedSeedReachesTheGamesSrand) {
    struct Case {
        const char* seed;
        u32 value;
    } cases[] = {{"5", 5}, {"0x10", 16}, {"010", 8}};
    // The seed is read with C number prefixes: 0x10 is 16 and 010 is octal 8.
    for (const auto& k : cases) {
        auto r = rtest::runChild([&] {
            setenv("QV_TEST_SEED", k.seed, 1);
            initDiagnostics();
            Ctx c;
            // Entering main must leave this 99 alone. Entering srand must replace it, since r3
            // carries the first argument. For seed 5 the child prints "1 99 5", where the 1 shows
            // that the seed switch turns tracing on by itself.
            c.r[3] = 99;
            trace_enter(0x80003100, c);
            std::printf("%u %u", g_traceOn ? 1u : 0u, c.r[3]);
            trace_enter(0x80003400, c);
            std::printf(" %u\n", c.r[3]);
        });
        ASSERT_TRUE(r.exited && r.code == 0) << r.err;
        EXPECT_EQ(r.out, "1 99 " + std::to_string(k.value) + "\n") << k.seed;
    }
}

TEST_F(Dispatch, CoverageWritesEachFunctionOnce) {
    rtest::TempDir dir;
    const auto path = dir / "coverage.txt";
    auto r = rtest::runChild([&] {
        setenv("QV_TEST_COVERAGE", path.c_str(), 1);
        initDiagnostics();
        Ctx c;
        // 80003100 comes twice but is written once. 81800000 and 7FFFFFFC lie just outside main
        // RAM and are left out, while 817FFFFC, its last word, is kept.
        for (u32 a : {0x80003100u, 0x80003200u, 0x80003100u, 0x81800000u, 0x7FFFFFFCu, 0x817FFFFCu}) trace_enter(a, c);
        flushCoverage();
        std::printf("%d\n", g_traceOn ? 1 : 0);
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(rtest::readFile(path), "80003100\n80003200\n817FFFFC\n");
}

TEST_F(DispatchDeath, UnwritableCoverageFileEndsTheBoot) {
    // The file is opened during initDiagnostics, so a bad path ends the boot before a guest
    // function is entered.
    EXPECT_DEATH(
        {
            setenv("QV_TEST_COVERAGE", "/nonexistent-dir/cov.txt", 1);
            initDiagnostics();
        },
        literal("[recomp FATAL] Cannot create test coverage file: /nonexistent-dir/cov.txt"));
}
