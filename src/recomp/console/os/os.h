#pragma once
// Host replacements of the console's OS library (and the EXI, UART, DB and
// PPC units that travel with it), registered by SDK name.

#include <map>
#include <mutex>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::os {

// Guest ticks per second (bus clock / 4).
inline constexpr u64 kTicksPerSecond = 40500000;

// Per game frame: restores the low-memory words the game must not change.
void checkLowMemory();
// The guest's initial stack top, from the two r1-loading immediates of
// __init_registers.
u32 initialStackTop();

// Longest guest string a replacement reads (text stops there).
inline constexpr u32 kMaxGuestString = 64 * 1024;
// A NUL-terminated guest string, read through guest memory access and cut at
// `max` bytes.
std::string guestString(u32 addr, u32 max = kMaxGuestString);

// Alarms: one host timer entry per arming; the generation makes older
// entries of a re-armed or cancelled alarm harmless.
extern std::mutex alarmMutex;
extern std::map<u32, u32> alarmGeneration;
extern std::map<u32, s64> alarmDue;

// Calendar fields of OSTicksToCalendarTime, in the order written to the guest.
struct CalendarTime {
    s32 sec, min, hour, mday, mon, year, wday, yday, msec, usec;
};
CalendarTime ticksToCalendar(s64 ticks);

// Host delay in nanoseconds for a guest tick count at a game speed (>= 1);
// saturates instead of overflowing.
s64 ticksToDelayNanos(u64 ticks, double speed);

void armAlarm(u32 alarm, u64 ticks, u32 handler, u64 period);

}  // namespace recomp::os
