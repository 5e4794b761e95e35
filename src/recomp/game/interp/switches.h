#pragma once
// The interpolation's environment switches and its diagnostic log files.
// The switches of the unit are read once, before the game starts (a static
// initialiser); a few that only one analysis needs are read on first use.
// With none set, interpolation runs with the defaults below. A file switch
// names a file that is opened for writing (truncated) when the variable is
// set and not empty, and stays open for the run.
//
// Threads: switches() is immutable after start-up. Each LogFile serialises
// its writers with its own mutex, except the tag log, which only the
// capturing guest thread writes.

#include <cstdio>
#include <mutex>
#include <string>

#include "src/recomp/ctx.h"
#include "support/clock.h"

namespace recomp::interp {

// An inclusive range of game frames; unset covers nothing.
struct FrameRange {
    bool set = false;
    u32 first = 0;
    u32 last = 0;
    bool contains(u64 frame) const { return set && frame >= first && frame <= last; }
};

struct Switches {
    FrameRange draws;       // QV_INTERP_DRAWS "N" or "N,M": the [draws] log
    std::string judderLog;  // QV_JUDDER_LOG
    float judderPx = 1.5f;  // QV_JUDDER_PX
    std::string trackLog;   // QV_TRACK_LOG "file[,a[,b]]"
    float trackA = 300.0f;
    float trackB = 3.0f;
    int test = 0;                 // QV_INTERP_TEST: 0 off, else the number of in-between pictures (at least 1)
    bool trace = false;           // QV_INTERP_TRACE
    std::string interpJudderLog;  // QV_INTERP_JUDDER
    std::string tagLog;           // QV_TAG_LOG "file,first[,last]"
    FrameRange tagLogFrames;
    bool tagLogChains = false;        // QV_TAG_LOG_CHAINS
    bool screwBlend = true;           // QV_SCREW_BLEND: on unless the value starts with "0"
    bool skewFlipSuppressed = false;  // QV_SKEW_FLIP_SWITCH
    std::string log2d;                // QV_2D_LOG
    bool layout2dSwitch = false;      // QV_INTERP_2D_LAYOUT starting with "0"
    std::string textboxLog;           // QV_TEXTBOX_LOG
    bool textboxLogBlocks = false;    // QV_TEXTBOX_LOG_BLOCKS starting with "1"
    bool lightArc = false;            // QV_LIGHT_ARC
    int judderEvery = 3;              // QV_JUDDER_EVERY: 0 reads as 1; unset: 1 in test mode, else 3
    int owncamInstances = 1;          // QV_OWNCAM_INSTANCES
    bool pacingOld = false;           // QV_INTERP_PACING = "old"
    bool phaseLock = true;            // QV_PHASE_LOCK: on unless the value starts with "0"
    bool arrays = true;               // QV_INTERP_ARRAYS: tapes read array copies unless it starts with "0"
};

// The switches as the environment holds them now, each read by its type in
// the switch table; no files are opened.
Switches parseSwitches();
// The program's switches, read once from the environment.
const Switches& switches();

// A diagnostic file opened once for the run. Writers on several threads are
// serialised by the file's mutex; a file that is not open drops every line.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Opens `path` for writing; an empty path leaves the file closed. A file
    // that cannot be opened is named once in the log ("[interp] cannot ...").
    void open(const std::string& path, const char* what);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The same without taking the mutex: for the tag log, which one guest
    // thread writes at a time.
    void printfUnlocked(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    std::mutex& mutex() { return mutex_; }

private:
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
};

// The files of the switches above.
LogFile& judderLog();        // QV_JUDDER_LOG
LogFile& trackLog();         // QV_TRACK_LOG
LogFile& interpJudderLog();  // QV_INTERP_JUDDER
LogFile& tagLog();           // QV_TAG_LOG
LogFile& log2dFile();        // QV_2D_LOG
LogFile& textboxLogFile();   // QV_TEXTBOX_LOG
// Steady-clock nanoseconds when the interp judder log was opened.
s64 interpJudderBase();

// Read on first use.
u32 tagPeekWords();     // QV_TAG_PEEK: object words of the "[peek]" lines, 0 none
LogFile& texWrapLog();  // QV_TEXWRAP_LOG
bool texWrapValues();   // QV_TEXWRAP_VALUES
LogFile& arrayLog();    // QV_ARRAY_LOG

// Steady-clock nanoseconds.
using support::steadyNanos;

namespace detail {
// Tests: replaces the switches and reopens the files of the given record
// (and, with the lazy ones, the texture-wrap and array logs).
void setSwitchesForTest(const Switches& s, const std::string& texWrapLogPath = {}, bool texWrapValues = false,
                        const std::string& arrayLogPath = {}, u32 tagPeek = 0);
}  // namespace detail

}  // namespace recomp::interp
