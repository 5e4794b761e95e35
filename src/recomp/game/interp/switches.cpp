/*
 * Turns environment variables into one settings record and a set of log files. A static
 * initialiser parses the record and opens the files it names, while the tag-peek count, the
 * texture-wrap pair and the array log wait until one of their accessors is first called. The log
 * files share one small class that drops lines while its file is closed, so callers need no check
 * of their own. The test hook replaces both groups of settings.
 */
#include "src/recomp/game/interp/switches.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "src/recomp/console/core/log.h"
#include "support/clock.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

bool startsWith(const char* v, char c) { return v && v[0] == c; }

// "N" or "N,M" (M = N when absent).
FrameRange parseRange(const char* v) {
    // Null or empty text returns the unset range, which contains no frame. "300" gives 300 to 300
    // and "300,420" gives 300 to 420; text without leading digits reads as frame 0.
    FrameRange r;
    if (!v || !*v) return r;
    r.set = true;
    r.first = static_cast<u32>(std::strtoul(v, nullptr, 10));
    const char* comma = std::strchr(v, ',');
    r.last = comma ? static_cast<u32>(std::strtoul(comma + 1, nullptr, 10)) : r.first;
    return r;
}

struct Lazy {
    bool read = false;
    u32 tagPeek = 0;
    bool texWrapValues = false;
};

// These objects must stay above g_readAtStart: within one source file, globals are constructed in
// order of definition, and its constructor writes into them.
Switches g_switches;
Lazy g_lazy;
std::once_flag g_lazyOnce;
s64 g_interpJudderBase = 0;

LogFile g_judder, g_track, g_interpJudder, g_tag, g_2d, g_textbox, g_texWrap, g_array;

void openFiles(const Switches& s) {
    g_judder.open(s.judderLog, "QV_JUDDER_LOG");
    g_track.open(s.trackLog, "QV_TRACK_LOG");
    g_interpJudder.open(s.interpJudderLog, "QV_INTERP_JUDDER");
    // Taken on every call, even when no judder file is named, so the base also moves when the test
    // hook reopens the files.
    g_interpJudderBase = support::steadyNanos();
    g_tag.open(s.tagLog, "QV_TAG_LOG");
    g_2d.open(s.log2d, "QV_2D_LOG");
    g_textbox.open(s.textboxLog, "QV_TEXTBOX_LOG");
}

void readLazy() {
    // Concurrent first callers wait here until the values are stored, so none of them sees a
    // half-filled record.
    std::call_once(g_lazyOnce, [] {
        if (g_lazy.read) return;
        g_lazy.read = true;
        if (const std::optional<std::int64_t> n = support::envInteger("QV_TAG_PEEK"))
            g_lazy.tagPeek = *n > 0 ? static_cast<u32>(std::min<std::int64_t>(*n, 1 << 16)) : 0;
        g_lazy.texWrapValues = support::envFlag("QV_TEXWRAP_VALUES");
        if (const char* v = support::envText("QV_TEXWRAP_LOG")) g_texWrap.open(v, "QV_TEXWRAP_LOG");
        if (const char* v = support::envText("QV_ARRAY_LOG")) g_array.open(v, "QV_ARRAY_LOG");
    });
}

// Read before the game starts.
struct ReadAtStart {
    ReadAtStart() {
        g_switches = parseSwitches();
        openFiles(g_switches);
    }
} g_readAtStart;

}  // namespace

Switches parseSwitches() {
    using support::envFlag;
    using support::envInteger;
    using support::envSwitch;
    using support::envText;
    Switches s;
    s.draws = parseRange(envText("QV_INTERP_DRAWS"));
    if (const char* v = envText("QV_JUDDER_LOG")) s.judderLog = v;
    if (const std::optional<double> px = support::envNumber("QV_JUDDER_PX")) s.judderPx = static_cast<float>(*px);
    if (const char* v = envText("QV_TRACK_LOG")) {
        const char* comma = std::strchr(v, ',');
        s.trackLog = comma ? std::string(v, static_cast<size_t>(comma - v)) : std::string(v);
        // "t.log,12.5,4" gives file t.log, trackA 12.5 and trackB 4. Without the second comma
        // trackB keeps its default of 3.
        if (comma) {
            s.trackA = static_cast<float>(std::atof(comma + 1));
            if (const char* second = std::strchr(comma + 1, ',')) s.trackB = static_cast<float>(std::atof(second + 1));
        }
    }
    // A number below 2, even 0 or a negative one, becomes 1, so test mode is off only when no
    // number was read.
    if (const std::optional<std::int64_t> n = envInteger("QV_INTERP_TEST"))
        s.test = *n < 2 ? 1 : static_cast<int>(std::min<std::int64_t>(*n, 1 << 20));
    s.trace = envFlag("QV_INTERP_TRACE");
    if (const char* v = envText("QV_INTERP_JUDDER")) s.interpJudderLog = v;
    if (const char* v = envText("QV_TAG_LOG")) {
        char file[512] = {};
        unsigned first = 0, last = 0;
        // The name ends at the first comma and needs at least one frame number after it.
        // "t.log,100" matches two items and covers frame 100 alone, "t.log,100,160" matches three;
        // a bare file name matches one and leaves the log off.
        const int got = std::sscanf(v, "%511[^,],%u,%u", file, &first, &last);
        if (got >= 2) {
            s.tagLog = file;
            s.tagLogFrames.set = true;
            s.tagLogFrames.first = first;
            s.tagLogFrames.last = got >= 3 ? last : first;
        }
    }
    s.tagLogChains = envFlag("QV_TAG_LOG_CHAINS");
    s.screwBlend = envSwitch("QV_SCREW_BLEND").value_or(true);
    s.skewFlipSuppressed = envFlag("QV_SKEW_FLIP_SWITCH");
    if (const char* v = envText("QV_2D_LOG")) s.log2d = v;
    // startsWith is false for null, so an unset variable leaves this switch off and the arrays
    // switch below on.
    s.layout2dSwitch = startsWith(envText("QV_INTERP_2D_LAYOUT"), '0');
    s.arrays = !startsWith(envText("QV_INTERP_ARRAYS"), '0');
    if (const char* v = envText("QV_TEXTBOX_LOG")) s.textboxLog = v;
    s.textboxLogBlocks = envSwitch("QV_TEXTBOX_LOG_BLOCKS").value_or(false);
    s.lightArc = envFlag("QV_LIGHT_ARC");
    if (const std::optional<std::int64_t> n = envInteger("QV_JUDDER_EVERY")) {
        s.judderEvery = *n <= 0 ? 1 : static_cast<int>(std::min<std::int64_t>(*n, 1 << 20));
    } else {
        // The default depends on the test switch, so QV_INTERP_TEST has to be parsed before this
        // point.
        s.judderEvery = s.test ? 1 : 3;
    }
    if (const std::optional<std::int64_t> n = envInteger("QV_OWNCAM_INSTANCES"))
        s.owncamInstances = static_cast<int>(std::clamp<std::int64_t>(*n, INT32_MIN, INT32_MAX));
    if (const char* v = envText("QV_INTERP_PACING")) s.pacingOld = std::strcmp(v, "old") == 0;
    s.phaseLock = envSwitch("QV_PHASE_LOCK").value_or(true);
    return s;
}

const Switches& switches() { return g_switches; }

// ---- log files ----------------------------------------------------------------

LogFile::~LogFile() { close(); }

void LogFile::open(const std::string& path, const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Opening again closes the earlier file first, even when the new path is empty; this is how
    // the test hook turns a log off.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    // On failure file_ stays null, so later writes are dropped and the run goes on.
    if (!file_) logf("[interp] cannot open %s for %s; it stays unwritten", path.c_str(), what);
}

void LogFile::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void LogFile::printf(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(file_, fmt, args);
    va_end(args);
}

void LogFile::printfUnlocked(const char* fmt, ...) {
    if (!file_) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(file_, fmt, args);
    va_end(args);
}

void LogFile::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fflush(file_);
}

LogFile& judderLog() { return g_judder; }
LogFile& trackLog() { return g_track; }
LogFile& interpJudderLog() { return g_interpJudder; }
LogFile& tagLog() { return g_tag; }
LogFile& log2dFile() { return g_2d; }
LogFile& textboxLogFile() { return g_textbox; }
s64 interpJudderBase() { return g_interpJudderBase; }

u32 tagPeekWords() {
    readLazy();
    return g_lazy.tagPeek;
}
LogFile& texWrapLog() {
    readLazy();
    return g_texWrap;
}
bool texWrapValues() {
    readLazy();
    return g_lazy.texWrapValues;
}
LogFile& arrayLog() {
    readLazy();
    return g_array;
}

namespace detail {
void setSwitchesForTest(const Switches& s, const std::string& texWrapLogPath, bool texWrapValues,
                        const std::string& arrayLogPath, u32 tagPeek) {
    // Uses up the once flag before the values are replaced; otherwise the first accessor call
    // afterwards would overwrite them from the environment.
    readLazy();
    g_switches = s;
    openFiles(s);
    g_lazy.tagPeek = tagPeek;
    g_lazy.texWrapValues = texWrapValues;
    g_texWrap.open(texWrapLogPath, "QV_TEXWRAP_LOG");
    g_array.open(arrayLogPath, "QV_ARRAY_LOG");
}
}  // namespace detail

}  // namespace recomp::interp
