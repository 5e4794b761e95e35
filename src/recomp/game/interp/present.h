#pragma once
// The present driver and the present clock. Once per display frame the main
// thread's host step calls present (interp.h): the clock places every
// published tape on the console's timeline (its retrace stamp times the
// field period of 1.001/60 s, smoothed), follows the host's present cadence,
// keeps the shown moment a measured latency behind the newest tape (and may
// lock the presents' phase to the game's frame grid), and answers which two
// consecutive tapes bracket the moment shown and at which alpha. The driver
// hands the pair to the blended replay, keeps the replayed tapes alive for a
// few presents and writes the per-present logs and the statistics.
//
// Main thread only, apart from the tape mutex it takes to copy handles.

#include <deque>
#include <utility>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

inline constexpr double kFieldSeconds = 1.001 / 60.0;

struct ClockPick {
    s32 index = -1;  // the newer tape of the pair in the list, -1: fewer than 2 tapes
    float alpha = 1.0f;
};

// The clock's state; times in seconds since `base` (steady-clock ns).
struct PresentClock {
    s64 base = 0;
    double smoothed = 0, prevSmoothed = 0, period = 1.0 / 60.0, lastRaw = -1;
    double position = 0;
    u8 locked = 0;
    double latency = 0.05;
    std::deque<double> latencySamples;  // at most 90
    u64 lastSampledSeq = 0;
    u32 lateCount = 0, resyncCount = 0, consecutiveLate = 0;
    u8 lateNow = 0;
    double totalLag = 0;
    u32 clockPresents = 0;
    std::deque<std::pair<u64, double>> arrivals;  // at most 32
    std::deque<u32> retraceDeltas;                // at most 15
    u64 lastArrivalSeq = 0;
    u32 lastArrivalRetraces = 0;
    double phaseOffset = 0;
    u32 phaseWraps = 0;

    // One present at steady-clock time `ns` over the tape list (oldest first).
    ClockPick pick(s64 ns, const std::vector<TapeRef>& list, bool phaseLock);
    // The tape's moment on the console's timeline.
    double displayTime(const Tape& t) const;
    void noteArrivals(const std::vector<TapeRef>& list);
    // Back to the initial values (the base stays).
    void reset();
};

// The run's clock (its base is the interp judder log's time base).
PresentClock& presentClockState();
// The run's clock over the present's tape list.
ClockPick presentClock(s64 ns);

// The interpolation test mode's present (QV_INTERP_TEST); true when a tape
// was replayed.
bool presentTest();

// The interp judder log (QV_INTERP_JUDDER): the main loop's phases and the
// pacing's frame times.
void logLoopPhase(int phase);
void logFrameTimes(u64 frame, s64 t1, s64 t2, s64 t3);
bool judderLogOpen();
// Hands a present's tapes to the judder measurement when it asked for them.
void handJudderPair(const TapeRef& previous, const TapeRef& newest);
// The present time of this display frame (steady-clock ns).
s64 presentTimeNow();
// Acquire and complete a frame dump through the installed service.
u64 acquireDump(const char* name);
bool completeDump(u64 buffer);
void flushDumpReadbacks();

namespace detail {
// Tests: the driver's state (clock, keep-alive queue, statistics, info) and
// the test mode's queues back to their start.
void resetPresentForTest();
// The test mode's job names in the order they were queued since the last reset.
const std::vector<std::string>& testJobLog();
size_t keptAlive();
void resetTestModeForTest();
}  // namespace detail

}  // namespace recomp::interp
