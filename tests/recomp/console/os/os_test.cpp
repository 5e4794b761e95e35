// OS replacements: alarms and time, the calendar against Python's datetime,
// console services, the low-memory guard, bounded guest strings and copies,
// and the orderly ends of the game.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "port/app/runtime_hooks.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/thread_stack.h"
#include "src/recomp/console/os/os.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace {

// The shell's settings, run log and recovery reach the runtime as in the program.
const bool kRuntimeConnected = (port::connectRuntime(), true);

using namespace th;

// The two alarm records lie 0x40 apart, enough for the 40 bytes each uses. Tests receive into
// kMsgs + 0x40, which is just past the largest message array used here (16 slots of 4 bytes), so a
// received value cannot overwrite a queued one.
constexpr u32 kAlarm = 0x80220000, kAlarm2 = 0x80220040, kQueue = 0x80221000, kMsgs = 0x80221100;
constexpr u32 kHandler = 0x80011000, kStackHandler = 0x80011010;
constexpr u32 kIrqTop = 0x80FF0000u - 8;

// Atomic because a handler can run on the timer thread while the test's own thread reads these.
std::atomic<int> g_fired{0};
std::atomic<bool> g_ctxOk{true};

// Alarm handler (guest code): checks its context, then posts the alarm.
void fnHandler(Ctx& c) {
    // The handler must see msr 0, the top of the interrupt stack in r1, no current thread, and 0
    // in r4; r3 holds the alarm's address. The flag is only ever cleared here, so one bad firing
    // stays visible until the next SetUp.
    if (c.msr != 0 || c.r[1] != kIrqTop || c.thread != nullptr || c.r[4] != 0) g_ctxOk = false;
    ++g_fired;
    // The last argument 0 means do not wait: a handler has no guest thread to put to sleep, so
    // with a full queue the message is dropped.
    call(c, "OSSendMessage", kQueue, c.r[3], 0);
}

// Alarm handler that notes which host thread runs it and how much host stack
// that thread has (deep guest recursion in a handler must not overflow it).
std::atomic<int> g_handlerStackMiB{-1};
std::atomic<bool> g_handlerOnGuestThread{true};
void fnStackHandler(Ctx& c) {
    std::uintptr_t lo = 0, hi = 0;
    // Shifting by 20 gives whole MiB, rounded down, so a stack slightly under 16 MiB reads as 15.
    // If the bounds cannot be found the result is -2, which fails the test's lower limit just as
    // the initial -1 does.
    g_handlerStackMiB = currentThreadStack(lo, hi) ? static_cast<int>((hi - lo) >> 20) : -2;
    g_handlerOnGuestThread = sched::currentThread() != nullptr;
    call(c, "OSSendMessage", kQueue, c.r[3], 0);
}

// Static, so the function table is built once and stays valid for every test that installs it.
Module& module() {
    static Module m({{kHandler, fnHandler, nullptr}, {kStackHandler, fnStackHandler, nullptr}});
    return m;
}

class Os : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        module().install();
        g_fired = 0;
        g_ctxOk = true;
    }
    void TearDown() override { resetWorld(); }
};

// The time base runs at 40.5 MHz, which is 40500 ticks per millisecond: 50 ms becomes 2025000
// ticks.
u64 ticksOfMs(double ms) { return static_cast<u64>(ms * 40500.0); }

// A 64-bit argument takes an aligned pair of registers, high word first. With the alarm in r3, the
// pair is r5 and r6, so the 0 passed in between only fills r4, and the handler lands in r7.
void setAlarm(Ctx& c, u32 alarm, u64 ticks) {
    call(c, "OSSetAlarm", alarm, 0, static_cast<u32>(ticks >> 32), static_cast<u32>(ticks), kHandler);
}

double msSince(s64 t0) { return static_cast<double>(hostNanos() - t0) / 1e6; }

// ---- alarms ------------------------------------------------------------------------

TEST_F(Os, OneShotAlarmFiresOnceOnTheInterruptContext) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 8);
        // Filling the record with a non-zero pattern first makes the zeros read afterwards proof
        // that OSCreateAlarm cleared all 40 bytes.
        for (u32 off = 0; off < 40; off += 4) wr32(kAlarm + off, 0xEEEEEEEE);
        call(c, "OSCreateAlarm", kAlarm);
        for (u32 off = 0; off < 40; off += 4) EXPECT_EQ(rd32(kAlarm + off), 0u);
        const s64 t0 = hostNanos();
        setAlarm(c, kAlarm, ticksOfMs(50));
        EXPECT_EQ(rd32(kAlarm), kHandler);
        EXPECT_EQ(rd32(kAlarm + 4), 0u);
        // The last argument 1 waits, so this returns only after the handler has posted the alarm's
        // address.
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        // One millisecond of leeway below the 50 asked for; there is no upper bound, because a
        // busy machine may deliver late.
        EXPECT_GE(msSince(t0), 49.0);
        EXPECT_EQ(rd32(kMsgs + 0x40), kAlarm);
        // Longer than another 50 ms delay, so an alarm that wrongly repeated would raise g_fired
        // to 2 before the check below.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    });
    EXPECT_EQ(g_fired.load(), 1);
    EXPECT_TRUE(g_ctxOk.load());
}

TEST_F(Os, AlarmFiringWhileEveryThreadSleepsRunsOnTheTimerThreadWithADeepStack) {
    // Both start at values that fail the checks below, so a handler that never stored its findings
    // cannot pass.
    g_handlerStackMiB = -1;
    g_handlerOnGuestThread = true;
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 8);
        call(c, "OSCreateAlarm", kAlarm);
        const u64 ticks = ticksOfMs(20);
        // Set directly instead of through setAlarm, which always installs kHandler.
        call(c, "OSSetAlarm", kAlarm, 0, static_cast<u32>(ticks >> 32), static_cast<u32>(ticks), kStackHandler);
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);  // nobody holds the turn meanwhile
        EXPECT_EQ(rd32(kMsgs + 0x40), kAlarm);
    });
    EXPECT_FALSE(g_handlerOnGuestThread.load());  // the timer thread drained it
    EXPECT_GE(g_handlerStackMiB.load(), 15);
}

TEST_F(Os, CancelledAlarmNeverFiresAndAReSetOneFiresOnceForTheLaterSetting) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 8);
        call(c, "OSCreateAlarm", kAlarm);
        call(c, "OSCreateAlarm", kAlarm2);
        setAlarm(c, kAlarm, ticksOfMs(30));
        // Cancelled well before its 30 ms are up. The waits below last about 120 ms in all, so a
        // cancelled alarm that still fired would show up in the queue or the count.
        call(c, "OSCancelAlarm", kAlarm);
        EXPECT_EQ(rd32(kAlarm), kHandler);  // the record stays as it was
        const s64 t0 = hostNanos();
        setAlarm(c, kAlarm2, ticksOfMs(20));
        // Setting the alarm again replaces the 20 ms deadline. If the old one survived, the
        // receive would return after about 20 ms and fail the 59 ms check.
        setAlarm(c, kAlarm2, ticksOfMs(60));
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        EXPECT_GE(msSince(t0), 59.0);
        EXPECT_EQ(rd32(kMsgs + 0x40), kAlarm2);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // The last argument 0 polls, and a result of 0 means the queue is empty: neither the
        // cancelled alarm nor the replaced setting posted anything.
        EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 0), 0u);
    });
    EXPECT_EQ(g_fired.load(), 1);
}

TEST_F(Os, PeriodicAlarmKeepsItsBeatUntilCancelled) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 16);
        call(c, "OSCreateAlarm", kAlarm);
        // A start in the past fires at once, not a period later (the period is
        // long so that a busy machine cannot blur the two).
        u64 start = timeBase() - ticksOfMs(100);
        u64 period = ticksOfMs(1000);
        s64 t0 = hostNanos();
        // The register pairs carry the start in r5 and r6 and the period in r7 and r8; the handler
        // follows in r9.
        call(c, "OSSetPeriodicAlarm", kAlarm, 0, static_cast<u32>(start >> 32), static_cast<u32>(start),
             static_cast<u32>(period >> 32), static_cast<u32>(period), kHandler);
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        // The start lies 100 ms back, so waiting for the next beat on the grid would take about
        // 900 ms. The 500 ms limit separates that from firing at once.
        EXPECT_LT(msSince(t0), 500.0);
        // Creating the alarm again drops the 1000 ms series, so none of its beats can enter the
        // second measurement.
        call(c, "OSCreateAlarm", kAlarm);
        // Then every period on the first beat's grid.
        start = timeBase() - ticksOfMs(100);
        period = ticksOfMs(10);
        t0 = hostNanos();
        call(c, "OSSetPeriodicAlarm", kAlarm, 0, static_cast<u32>(start >> 32), static_cast<u32>(start),
             static_cast<u32>(period >> 32), static_cast<u32>(period), kHandler);
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        // The receive above took the first beat; these take five more, which are five periods of
        // 10 ms.
        for (int i = 0; i < 5; ++i) call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        // Six beats on the first one's grid: about 50 ms, never early.
        EXPECT_GE(msSince(t0), 49.0);
        call(c, "OSCancelAlarm", kAlarm);
        // Counted after the cancel. Four more periods would fit in the 40 ms sleep, so a series
        // that kept running would go past the one beat allowed.
        const int at = g_fired.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_LE(g_fired.load(), at + 1);  // at most the beat already posted
    });
    EXPECT_TRUE(g_ctxOk.load());
}

TEST_F(Os, PeriodicAlarmWithPeriodZeroStaysPeriodic) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 4);
        call(c, "OSCreateAlarm", kAlarm);
        const u64 now = timeBase();
        // Both period words are 0. If that were taken as a one-shot alarm, the second receive
        // below would wait forever, so three messages show that it repeats.
        call(c, "OSSetPeriodicAlarm", kAlarm, 0, static_cast<u32>(now >> 32), static_cast<u32>(now), 0, 0, kHandler);
        for (int i = 0; i < 3; ++i) call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        // Needed before the body ends, since nothing else here stops an alarm that repeats without
        // a pause.
        call(c, "OSCreateAlarm", kAlarm);  // re-creating stops it too
    });
    EXPECT_GE(g_fired.load(), 3);
}

TEST(OsTime, DelaysFollowTheGameSpeedAndSaturate) {
    // 40500000 ticks are one second, and the speed divides the delay: at 4.0 the same ticks take
    // 250000000 ns.
    EXPECT_EQ(recomp::os::ticksToDelayNanos(40500000, 1.0), 1000000000);
    EXPECT_EQ(recomp::os::ticksToDelayNanos(40500000, 4.0), 250000000);
    EXPECT_EQ(recomp::os::ticksToDelayNanos(40500000, 0.25), 1000000000);  // below 1 counts as 1
    EXPECT_EQ(recomp::os::ticksToDelayNanos(0, 1.0), 0);
    // The largest tick count is about 4.6e11 seconds, or 4.6e20 ns, while a signed 64-bit value
    // ends near 9.2e18. The result must stop at a large positive number; a wrapped one could be
    // negative and make the alarm due at once.
    const s64 huge = recomp::os::ticksToDelayNanos(~0ull, 1.0);
    EXPECT_GT(huge, s64(1) << 61);
    EXPECT_GT(recomp::os::ticksToDelayNanos(~0ull, 1.0), 0);
}

TEST_F(Os, HugeAlarmDelayDoesNotOverflowTheDeadline) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 4);
        call(c, "OSCreateAlarm", kAlarm);
        // Adding even a saturated delay to the current time could wrap into the past. This alarm
        // would then fire first, and the receive below would find kAlarm in place of kAlarm2.
        setAlarm(c, kAlarm, ~0ull);
        setAlarm(c, kAlarm2, ticksOfMs(5));
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 1);
        EXPECT_EQ(rd32(kMsgs + 0x40), kAlarm2);
    });
    EXPECT_EQ(g_fired.load(), 1);
}

TEST_F(Os, GuestTimeCalls) {
    runBoot([](Ctx& c) {
        const u64 before = timeBase();
        call(c, "OSGetTime");
        // A 64-bit result comes back with its high word in r3 and its low word in r4.
        const u64 t = (static_cast<u64>(c.r[3]) << 32) | c.r[4];
        const u32 tick = call(c, "OSGetTick");
        EXPECT_GE(t, before);
        EXPECT_GE(static_cast<u32>(tick - static_cast<u32>(t)), 0u);
        // OSGetTick is compared with the low word of the time. Unsigned subtraction stays right
        // when that word wraps in between: from 0xFFFFFFF0 to 0x10 is 0x20 ticks. The limit is one
        // second of ticks.
        EXPECT_LT(static_cast<u32>(tick - static_cast<u32>(t)), 40500000u);
    });
}

// ---- calendar ------------------------------------------------------------------------

// The expected fields come from Python's datetime, an independent calendar.
const char* kCalendarScript = R"PY(
import datetime
T = 40500000
base = datetime.datetime(2000, 1, 1)
cases = [0, 1, T - 1, T, -1, -T, -T - 1, 2**63 - 1, 123456789012345, -987654321098765]
dates = [(2000, 2, 29, 23, 59, 59), (2000, 12, 31, 12, 0, 0), (2004, 2, 29, 0, 0, 0), (2100, 3, 1, 0, 0, 0),
         (1996, 2, 29, 6, 30, 15), (1900, 2, 28, 23, 59, 59), (1900, 3, 1, 0, 0, 0), (1970, 1, 1, 0, 0, 0),
         (1601, 1, 1, 0, 0, 0), (2400, 12, 31, 23, 59, 59), (2038, 1, 19, 3, 14, 8)]
for d in dates:
    secs = int((datetime.datetime(*d) - base).total_seconds())
    cases += [secs * T, secs * T + 20250000, secs * T - 1]
for t in cases:
    s = t // T
    rem = t - s * T
    dt = base + datetime.timedelta(seconds=s)
    print(t, dt.second, dt.minute, dt.hour, dt.day, dt.month - 1, dt.year, (dt.weekday() + 1) % 7,
          dt.timetuple().tm_yday - 1, rem * 1000 // T, (rem * 1000000 // T) % 1000)
)PY";

// Each output row is a tick count followed by ten fields in the order of got[]. The script divides
// with Python's //, which rounds down, so negative ticks must do so as well: -1 is the last
// instant of 1999-12-31, second 59, not second 0 of 2000.
TEST(OsCalendar, MatchesPythonDatetimeIncludingLeapYearsAndNegativeTicks) {
    const test_support::TempDir dir;
    const std::string script = (dir / "calendar_cases.py").string();
    std::ofstream(script) << kCalendarScript;
    const test_support::CommandResult r = test_support::runCommand("python3 " + script);
    ASSERT_EQ(r.code, 0);
    std::istringstream in(r.out);
    long long t;
    int rows = 0;
    while (in >> t) {
        int f[10];
        for (int& v : f) in >> v;
        const auto c = recomp::os::ticksToCalendar(t);
        const int got[10] = {c.sec, c.min, c.hour, c.mday, c.mon, c.year, c.wday, c.yday, c.msec, c.usec};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], f[i]) << "ticks " << t << " field " << i;
        ++rows;
    }
    // The script prints 43 rows: 10 plain tick counts and 3 for each of 11 dates. Without this
    // check, empty or unreadable output would end the loop early and pass.
    EXPECT_GE(rows, 40);
    // The most negative tick count is handled too (no crash, seconds in range).
    const auto low = recomp::os::ticksToCalendar(INT64_MIN);
    EXPECT_GE(low.sec, 0);
    EXPECT_LT(low.sec, 60);
}

TEST_F(Os, TicksToCalendarTimeWritesTenBigEndianWords) {
    runBoot([](Ctx& c) {
        call(c, "OSTicksToCalendarTime", 0, 0, 0x80230000);
        // Zero ticks is midnight on 2000-01-01. Month and day of the year count from 0 and the day
        // of the month from 1; weekday 6 is Saturday, with Sunday as 0.
        const u32 want[10] = {0, 0, 0, 1, 0, 2000, 6, 0, 0, 0};
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd32(0x80230000 + 4 * i), want[i]) << i;
        // -1.5 s: 1999-12-31 23:59:58.500.
        const u64 t = static_cast<u64>(-60750000ll);
        call(c, "OSTicksToCalendarTime", static_cast<u32>(t >> 32), static_cast<u32>(t), 0x80230000);
        // Rounded down, -1.5 s is second -2 plus 20250000 ticks, which gives :58 and 500 ms.
        // Rounding toward zero would leave a negative remainder instead.
        const u32 want2[10] = {58, 59, 23, 31, 11, 1999, 5, 364, 500, 0};
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd32(0x80230000 + 4 * i), want2[i]) << i;
    });
}

// ---- console services -------------------------------------------------------------------

TEST_F(Os, ConsoleStateAndStubResults) {
    runBoot([](Ctx& c) {
        EXPECT_EQ(call(c, "OSGetProgressiveMode"), 0u);
        call(c, "OSSetProgressiveMode", 1);
        EXPECT_EQ(call(c, "OSGetProgressiveMode"), 1u);
        EXPECT_EQ(call(c, "OSGetSoundMode"), 1u);
        call(c, "OSSetSoundMode", 0);
        EXPECT_EQ(call(c, "OSGetSoundMode"), 0u);
        const std::pair<const char*, u32> stubs[] = {
            {"EXIProbe", 0},       {"EXIProbeEx", 0xFFFFFFFF}, {"EXIUnlock", 1},          {"EXILock", 0},
            {"OSGetResetCode", 0}, {"OSSetErrorHandler", 0},   {"__OSMaskInterrupts", 0}, {"ReadUARTN", 0},
        };
        // The 7 passed in r3 is none of the expected results, so a stub that left r3 untouched
        // would fail.
        for (auto [name, v] : stubs) EXPECT_EQ(call(c, name, 7, 7, 7), v) << name;
        c.msr = 0x8000;
        EXPECT_EQ(call(c, "PPCMfmsr"), 0x8000u);
        call(c, "PPCMtmsr", 0x2000);
        EXPECT_EQ(c.msr, 0x2000u);
        call(c, "PPCMthid2", 0xA0000000);
        // The value written through PPCMthid2 must land in special register 920, where both the
        // direct read and PPCMfhid2 find it.
        EXPECT_EQ(c.mfspr(920), 0xA0000000u);
        EXPECT_EQ(call(c, "PPCMfhid2"), 0xA0000000u);
        // Settings 1 to 5 map to one less, so 3 gives 2. Anything outside that range, such as 0, 6
        // or -3, falls back to 0.
        const int lang[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 0}, {-3, 0}};
        for (auto [setting, want] : lang) {
            port::settings().enhancements.pal_language = setting;
            EXPECT_EQ(call(c, "OSGetLanguage"), static_cast<u32>(want)) << setting;
        }
        port::settings().enhancements.pal_language = 1;
        // Puts the two modes back to what the first reads above returned, for tests that run later
        // in the same process.
        call(c, "OSSetProgressiveMode", 0);
        call(c, "OSSetSoundMode", 1);
    });
}

TEST_F(Os, CacheZeroAndLockedCacheCopiesStayInBounds) {
    runBoot([](Ctx& c) {
        for (u32 a = 0x80240000; a < 0x80240100; a += 4) wr32(a, 0xFFFFFFFF);
        // The start is rounded down from 0x80240030 to 0x80240020 and 32 bytes are cleared from
        // there, up to 0x8024003F. The 16 bytes of offset do not extend the range into the next
        // line.
        call(c, "DCZeroRange", 0x80240030, 32);  // 16 past a line: clears that line only
        EXPECT_EQ(rd32(0x8024001C), 0xFFFFFFFFu);
        for (u32 a = 0x80240020; a < 0x80240040; a += 4) EXPECT_EQ(rd32(a), 0u) << std::hex << a;
        EXPECT_EQ(rd32(0x80240040), 0xFFFFFFFFu);
        // In 32 bits, start plus length wraps to 0x80240070, below the start, so an end address
        // computed that way would clear nothing.
        call(c, "DCZeroRange", 0x80240080, 0xFFFFFFF0);  // capped, and no wrap of the length
        EXPECT_EQ(rd32(0x80240080), 0u);

        for (u32 i = 0; i < 8192; ++i) wr8(0x80250000 + i, static_cast<u8>(i * 7));
        // Blocks are 32 bytes and a count of 0 stands for 128 of them, so the last byte loaded is
        // at offset 0xFFF.
        call(c, "LCLoadBlocks", 0xE0000000, 0x80250000, 0);  // 0 blocks = 4 KiB
        EXPECT_EQ(rd8(0xE0000FFF), static_cast<u8>(4095 * 7));
        EXPECT_EQ(rd8(0xE0001000), 0u);
        // A million blocks would be 32 MB; the copy stops after the cache's 4 KiB.
        call(c, "LCStoreBlocks", 0x80260000, 0xE0000000, 1000000);  // capped at the cache
        EXPECT_EQ(rd8(0x80260FFF), static_cast<u8>(4095 * 7));
        EXPECT_EQ(rd8(0x80261000), 0u);
        // 64 bytes move up by 16, so source and target share 48. A plain forward copy would reread
        // bytes it had just written and leave source byte 15 (105) at 0x8025004F, where byte 63
        // (185) belongs.
        call(c, "LCLoadBlocks", 0x80250010, 0x80250000, 2);  // overlapping
        EXPECT_EQ(rd8(0x80250010), 0u);
        EXPECT_EQ(rd8(0x8025004F), static_cast<u8>(63 * 7));
    });
}

TEST_F(Os, TextOutputIsBoundedAndUnformatted) {
    runBoot([](Ctx& c) {
        for (u32 i = 0; i < 100000; ++i) wr8(0x80300000 + i, 'x');
        // The run of 100000 characters is longer than the limit, so the result's size shows that
        // reading stops at kMaxGuestString and does not go on to a terminator.
        EXPECT_EQ(recomp::os::guestString(0x80300000).size(), recomp::os::kMaxGuestString);
        wr8(0x80400000, 0);
        const char* msg = "50%s %d done\n";
        for (u32 i = 0; msg[i]; ++i) wr8(0x80410000 + i, msg[i]);
        testing::internal::CaptureStdout();
        // The arguments 1 and 2 must have no effect: %s and %d are printed as they stand, so no
        // guest value is followed as a string pointer.
        call(c, "OSReport", 0x80410000, 1, 2);
        call(c, "DBPrintf", 0x80410000);
        call(c, "WriteUARTN", 0x80410000, 3);
        EXPECT_EQ(c.r[3], 0u);
        call(c, "WriteUARTN", 0x80300000, 0xFFFFFFFF);  // far past memory: capped
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, 29), "50%s %d done\n50%s %d done\n50%");
        // Two messages of 13 characters, 3 from the short write, and the oversized write cut to 1
        // MiB.
        EXPECT_EQ(out.size(), 26u + 3u + (1u << 20));
    });
}

// The log limit holds for the whole run, so this needs a fresh process (as CTest runs it).
TEST_F(Os, LowMemoryGuardRestoresAndLogsAtMostTwentyTimes) {
    runBoot([](Ctx& c) {
        wr32(0x80000028, 0x01800000);
        wr32(0x800000F0, 0x01800000);
        wr32(0x800000F8, 162000000);
        wr32(0x800000FC, 486000000);
        wr32(0x800000CC, 0);
        testing::internal::CaptureStdout();
        // The values are intact here, so this call must print nothing; the check below that the
        // first error stands at position 0 of the output depends on it.
        recomp::os::checkLowMemory();
        wr32(0x800000F8, 0);
        recomp::os::checkLowMemory();
        EXPECT_EQ(rd32(0x800000F8), 162000000u);
        // With the one above, this makes 31 overwrites but only 20 log lines. The read in each
        // pass shows that restoring goes on after logging has stopped.
        for (int i = 0; i < 30; ++i) {
            wr32(0x800000CC, 1);
            recomp::os::checkLowMemory();
            EXPECT_EQ(rd32(0x800000CC), 0u);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("[os] ERROR: low memory 800000F8 overwritten (00000000, expected 09A7EC80); restored\n"),
                  0u);
        int n = 0;
        for (auto p = out.find("[os] ERROR"); p != std::string::npos; p = out.find("[os] ERROR", p + 1)) ++n;
        EXPECT_EQ(n, 20);
    });
}

TEST_F(Os, ExitRequestsEndTheGameInOrder) {
    static constexpr u32 kFnExit = 0x80011100;
    EXPECT_FALSE(frame::exitRequested());
    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        // Static because the guest thread runs code from this table. Installing it replaces the
        // fixture's module, so kHandler is listed again beside the exit function.
        static Module m({{kHandler, fnHandler, nullptr},
                         {kFnExit,
                          [](Ctx& t) {
                              // Ends the calling guest thread and does not return to it. Were it
                              // to return, g_fired would become -100 and fail the last check of
                              // the test.
                              call(t, "OSResetSystem", 1, 0x12AB, 0);
                              g_fired = -100;  // not reached
                          },
                          nullptr}});
        m.install();
        call(c, "OSCreateThread", 0x80200000, kFnExit, 0, 0x80500000, 0x10000, 10, 0);
        call(c, "OSResumeThread", 0x80200000);
        // The resumed thread has already run to its end by now. The boot thread goes on, sees the
        // exit request, and learns from hostStep returning false that the game should stop.
        EXPECT_EQ(call(c, "OSIsThreadTerminated", 0x80200000), 1u);
        EXPECT_TRUE(frame::exitRequested());
        EXPECT_FALSE(frame::hostStep());
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[os] OSResetSystem(1, 000012AB, 0)\n"), std::string::npos);
    EXPECT_EQ(g_fired.load(), 0);
}

TEST_F(Os, ExitFromAnInterruptHandlerOnlyRequestsTheEnd) {
    testing::internal::CaptureStdout();
    // The handler belongs to no guest thread that could be ended, so _ExitProcess only records the
    // request and control comes back to the test.
    sched::postInterrupt([](Ctx& c) { call(c, "_ExitProcess"); });  // drains here: nobody holds the turn
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(frame::exitRequested());
    EXPECT_EQ(out, "[os] _ExitProcess\n");
}

TEST(OsDeath, PanicAndHaltAreFatalWithTheGuestText) {
    // This style starts the test program again for each death check instead of only forking, which
    // matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so guest memory and both strings are set up inside
    // it. The loops write the terminators at index 6 and 12. The %d must come out unformatted,
    // while the line number 42 is printed.
    EXPECT_DEATH(
        {
            freshMemory();
            const char* file = "game.c";
            const char* msg = "bad %d thing";
            for (u32 i = 0; i <= 6; ++i) wr8(0x80300000 + i, i < 6 ? file[i] : 0);
            for (u32 i = 0; i <= 12; ++i) wr8(0x80300100 + i, i < 12 ? msg[i] : 0);
            Ctx c;
            call(c, "OSPanic", 0x80300000, 42, 0x80300100);
        },
        "OSPanic game.c:42: bad %d thing");
    EXPECT_DEATH(
        {
            Ctx c;
            call(c, "PPCHalt");
        },
        "PPCHalt");
}

}  // namespace
