#pragma once
// Crash handlers, crash traces and the hang watchdog.
//
// main installs the handlers first thing: abort, terminate, and the fatal
// signals (bad access, illegal instruction, stack overflow, arithmetic
// fault). Each ends the run the same way: the pipeline crash journal and the
// run state learn of the crash, and the crash block (reason, thread, raw
// frames as module and offset, and on a guest thread the guest's registers
// and call chain) goes to standard error, the run log and the crash trace
// file crash_trace_<pid>.txt beside it; the next start folds the trace into
// a crash report. Abort and terminate end with exit code 3; a signal ends the
// process as the signal does. Everything written on that road uses fixed
// buffers and plain writes: no heap, no stdio, no locks.
//
// The watchdog thread compares the main loop's heartbeat with the phase text
// once a second and reports a stall of 15 s (again every 30 s) and its end;
// QV_HANG_DUMP=N also writes every thread's stack at N, N + 1 and N + 2 s.
#include <cstddef>
#include <cstdint>
#include <string>

namespace port::crash {

// ---- what the shell publishes (no handlers needed) ------------------------------

// Sets the phase text quoted by hang and crash reports; null clears it (no
// stall is counted then). The text is kept by pointer: pass a static text.
void setPhase(const char* text);
const char* phase();
// The main loop's heartbeat: one increment per pass.
void noteMainLoopAlive();
std::uint64_t heartbeat();

// The trace file: <folder>/crash_trace_<pid>.txt. Empty until set; then every
// trace write goes there.
void setTraceFolder(const std::string& folder);
const char* tracePath();
// Appends to the trace file (opened, written and closed each time, no
// buffering); nothing while no path is set.
void appendTrace(const char* bytes, std::size_t count);

// An alternate signal stack for the calling thread, so that a stack overflow
// still leaves room for the handlers. The shell's threads call it when they
// take their thread policy; it is given back when the thread ends.
void prepareThread();

// ---- the handlers -----------------------------------------------------------------

void installHandlers();

// Where the pipeline crash journal is told of a crash: a function that must
// not allocate or lock. None is set while there is no journal.
void setJournalCrashedMarker(void (*mark)());

// The hang context: fills buffer (length bytes with its terminator) with
// what the game was doing; with noteStop it only remembers where it stood.
using HangContextProvider = void (*)(char* buffer, std::size_t length, bool noteStop);
void setHangContextProvider(HangContextProvider provider);

// Reads QV_HANG_DUMP and starts the watchdog on a detached thread.
void startHangWatchdog();

// "[hang] message; context" to standard error and the run log; with
// dumpStacks the first two such reports of the run also dump every thread.
void reportHang(const char* message, bool dumpStacks);
// Every other thread's stack, named, to standard error and the run log.
void dumpAllThreadStacks(const char* label);
// The crash block of the calling thread to standard error and the run log.
void reportCrash(const char* reason);
// A hang line to standard error (flushed) and the run log.
void writeHangText(const char* text);

// The crash ends (see above); they do not return.
[[noreturn]] void onAbortSignal(int signal);
[[noreturn]] void onTerminate();

// ---- the watchdog's steps, apart from its thread and clock --------------------------

struct WatchdogActions {
    bool noteStop = false;   // ask the provider to remember where the game stood
    bool report = false;     // the stall line (after 15 s, 45 s, ...)
    bool dump = false;       // QV_HANG_DUMP's all-thread dump
    bool continued = false;  // the stall reported earlier is over
    int seconds = 0;         // the stall's length for the line
    const char* phase = nullptr;
};

// One second of the watchdog: the heartbeat and phase read now.
class HangWatch {
public:
    HangWatch(std::uint64_t firstHeartbeat, int dumpAfter) : last_(firstHeartbeat), dumpAfter_(dumpAfter) {}
    WatchdogActions tick(std::uint64_t heartbeat, const char* phase);

private:
    std::uint64_t last_;
    int dumpAfter_;
    int count_ = 0;
    const char* reported_ = nullptr;
};

namespace testing {
// Watchdog time runs `factor` times faster than the clock: its second is
// 1/factor s long, and the seconds it reports are its own.
void setTimeScale(double factor);
// The reports of the run so far that asked for stack dumps (reset to 0).
void resetHangReports();
// The watchdog's passes so far.
std::uint64_t watchdogPasses();
}  // namespace testing

}  // namespace port::crash
