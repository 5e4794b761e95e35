// OS replacements: alarms, guest time and the interrupt-enable calls.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/os/os.h"
#include "src/recomp/console/os/os_internal.h"
#include "src/recomp/console/sched/sched.h"
#include "support/environment.h"

namespace recomp {

namespace os {

// Turns guest alarms into host timer callbacks, and guest ticks into times and calendar dates.
// Setting an alarm leads to armAlarm, which draws a new generation and queues an entry; expire
// drops the entry if the generation has moved on, otherwise re-arms a periodic alarm and calls the
// guest handler. alarmMutex guards both maps and is not recursive, so it is released before
// armAlarm or guest code runs. The interrupt calls switch bit 0x8000 of msr and service what is
// pending once it is set.
std::mutex alarmMutex;
std::map<u32, u32> alarmGeneration;
// The host time at which an alarm's last expiry was due, not when its handler ran; armAlarm counts
// on from it.
std::map<u32, s64> alarmDue;

namespace {

constexpr s64 kMaxDelayNanos = s64(1) << 62;  // about 146 years

bool alarmLog() {
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] { on = support::envFlag("QV_ALARM_LOG"); });
    return on;
}

s64 addClamped(s64 a, s64 b) {
    // Checked before adding, because signed overflow is undefined. Only a positive b is guarded;
    // the delays passed here are not negative.
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    return a + b;
}

u64 pair(u32 hi, u32 lo) { return (static_cast<u64>(hi) << 32) | lo; }

struct AlarmEntry {
    u32 alarm, generation, handler;
    u64 period;
    s64 due;
};

void expire(const AlarmEntry& e, Ctx& irq) {
    {
        std::lock_guard<std::mutex> lock(alarmMutex);
        if (alarmGeneration[e.alarm] != e.generation) return;
        alarmDue[e.alarm] = e.due;
    }
    // Re-armed before the handler runs, so a handler that cancels or sets the alarm again
    // overrides this new arming.
    if (e.period) armAlarm(e.alarm, e.period, e.handler, e.period);
    callGuest(irq, e.handler, e.alarm, 0, 0, 0);
}

void serviceIfPending(Ctx& c) {
    if (__atomic_load_n(g_irqPending, __ATOMIC_SEQ_CST)) service_irq(c);
}

u32 ee(const Ctx& c) { return (c.msr >> 15) & 1u; }

s64 floorDiv(s64 a, s64 b) {
    s64 q = a / b;
    // C++ division rounds toward zero, so -1 / 86400 is 0; this correction makes it -1, the day
    // before.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 to a proleptic Gregorian date (month 1..12).
void civilFromDays(s64 z, s64& y, unsigned& m, unsigned& d) {
    // Shifts to years that begin on 1 March, which puts the leap day last. Day 0 becomes 719468:
    // era 4, year 369 of the era, day 306 of that year, hence month index 10 and 1 January. The
    // last line then moves 1969 to 1970, since January and February belong to the next calendar
    // year.
    z += 719468;
    const s64 era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<s64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

bool leap(s64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

s64 ticksToDelayNanos(u64 ticks, double speed) {
    // Written as a negation so that NaN also becomes 1.
    if (!(speed >= 1.0)) speed = 1.0;
    // 40500000 ticks give 1e9 ns at speed 1 and 5e8 ns at speed 2.
    const double ns = std::trunc(static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond) / speed * 1e9);
    // Compared as a double, since casting a value outside the s64 range is undefined.
    if (ns >= static_cast<double>(kMaxDelayNanos)) return kMaxDelayNanos;
    return static_cast<s64>(ns);
}

CalendarTime ticksToCalendar(s64 ticks) {
    // Floor for the whole seconds and the fraction alike, so times before
    // 2000 count down correctly.
    const s64 tps = static_cast<s64>(kTicksPerSecond);
    const s64 secs = floorDiv(ticks, tps);
    // The remainder without secs * tps, which overflows for the earliest ticks.
    s64 rem = ticks % tps;  // 0 .. tps - 1
    if (rem < 0) rem += tps;
    // Guest tick 0 is 2000-01-01, which is 946684800 seconds after 1970-01-01.
    const s64 unix = secs + 946684800;
    const s64 days = floorDiv(unix, 86400);
    const s64 sod = unix - days * 86400;
    s64 y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    static const int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    CalendarTime t{};
    t.sec = static_cast<s32>(sod % 60);
    t.min = static_cast<s32>((sod / 60) % 60);
    t.hour = static_cast<s32>(sod / 3600);
    t.mday = static_cast<s32>(d);
    t.mon = static_cast<s32>(m - 1);
    t.year = static_cast<s32>(y);
    // Sunday is 0. The 11 is 4 for Thursday plus 7 to keep negative days positive: day 10957,
    // 2000-01-01, gives (2 + 11) % 7 = 6, a Saturday.
    t.wday = static_cast<s32>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Counts from 0, with the leap day added from March on: 1 March 2000 is 59 + 1 - 1 + 1 = 60.
    t.yday = kCum[m - 1] + static_cast<s32>(d) - 1 + ((m > 2 && leap(y)) ? 1 : 0);
    t.msec = static_cast<s32>(rem * 1000 / tps);
    // Only the microseconds beyond msec: 60750 ticks are 1.5 ms, so msec is 1 and usec is 500.
    t.usec = static_cast<s32>((rem * 1000000 / tps) % 1000);
    return t;
}

// ---- alarms --------------------------------------------------------------------

void hle_OSCreateAlarm(Ctx& c) {
    const u32 a = c.r[3];
    for (u32 off = 0; off < 40; off += 4) wr32(a + off, 0);
    std::lock_guard<std::mutex> lock(alarmMutex);
    // Makes a timer entry left from an earlier use of this address stale; erasing the due time
    // lets the next arming count from now.
    ++alarmGeneration[a];
    alarmDue.erase(a);
}

// The 64-bit tick count arrives in r5:r6, as 64-bit arguments start at an odd register; r4 is
// skipped.
void hle_OSSetAlarm(Ctx& c) { armAlarm(c.r[3], pair(c.r[5], c.r[6]), c.r[7], 0); }

void hle_OSSetPeriodicAlarm(Ctx& c) {
    const u64 start = pair(c.r[5], c.r[6]);
    u64 period = pair(c.r[7], c.r[8]);
    const u64 now = timeBase();
    // A start time already past gives delay 0 instead of wrapping to a huge one.
    const u64 delay = start >= now ? start - now : 0;
    // A period of 0 would mark the entry as one-shot in expire.
    if (period == 0) period = 1;
    armAlarm(c.r[3], delay, c.r[9], period);
}

void hle_OSCancelAlarm(Ctx& c) {
    std::lock_guard<std::mutex> lock(alarmMutex);
    ++alarmGeneration[c.r[3]];
}

// ---- time ----------------------------------------------------------------------

void hle_OSGetTime(Ctx& c) {
    const u64 t = timeBase();
    c.r[3] = static_cast<u32>(t >> 32);
    c.r[4] = static_cast<u32>(t);
}

void hle_OSGetTick(Ctx& c) { c.r[3] = static_cast<u32>(timeBase()); }

void hle_OSTicksToCalendarTime(Ctx& c) {
    const CalendarTime t = ticksToCalendar(static_cast<s64>(pair(c.r[3], c.r[4])));
    const s32 words[10] = {t.sec, t.min, t.hour, t.mday, t.mon, t.year, t.wday, t.yday, t.msec, t.usec};
    for (u32 i = 0; i < 10; ++i) wr32(c.r[5] + 4 * i, static_cast<u32>(words[i]));
}

// ---- interrupts ----------------------------------------------------------------

void hle_OSDisableInterrupts(Ctx& c) {
    c.r[3] = ee(c);
    c.msr &= ~0x8000u;
}

void hle_OSEnableInterrupts(Ctx& c) {
    c.r[3] = ee(c);
    c.msr |= 0x8000u;
    serviceIfPending(c);
}

void hle_OSRestoreInterrupts(Ctx& c) {
    const u32 level = c.r[3];
    const u32 prev = ee(c);
    if (level) c.msr |= 0x8000u;
    else c.msr &= ~0x8000u;
    // Stored before servicing, because level and result share r3.
    c.r[3] = prev;
    if (level) serviceIfPending(c);
}

void hle_OSYieldThread(Ctx& c) {
    if (c.msr & 0x8000u) serviceIfPending(c);
}

void armAlarm(u32 alarm, u64 ticks, u32 handler, u64 period) {
    double speed = frame::speedFactor();
    if (!(speed >= 1.0)) speed = 1.0;
    const s64 now = hostNanos();
    os::AlarmEntry e{alarm, 0, handler, period, 0};
    {
        std::lock_guard<std::mutex> lock(os::alarmMutex);
        e.generation = ++os::alarmGeneration[alarm];
        const s64 delay = os::ticksToDelayNanos(ticks, speed);
        s64 base = now;
        auto it = os::alarmDue.find(alarm);
        // Keeps repeated alarms from drifting: due at 100 ms and re-armed at 103 ms with a 10 ms
        // delay, the next is due at 110, not 113. Re-armed at 115 ms the delay has already passed,
        // so it counts from now and gives 125.
        if (it != os::alarmDue.end() && now - it->second < delay) base = it->second;
        e.due = os::addClamped(base, delay);
    }
    wr32(alarm, handler);
    if (os::alarmLog())
        logf("[alarm] %08X ticks %llu (%.2f ms) fires in %.2f ms speed %.2f", alarm,
             static_cast<unsigned long long>(ticks), static_cast<double>(ticks) / 40500.0,
             static_cast<double>(e.due - now) / 1e6, speed);
    const double seconds = e.due > now ? static_cast<double>(e.due - now) / 1e9 : 0.0;
    // The entry is captured by value, since the callback runs after this function has returned.
    sched::runAfter(seconds, [e](Ctx& irq) { os::expire(e, irq); });
}

}  // namespace os
}  // namespace recomp
