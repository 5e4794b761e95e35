/*
 * Turns environment variables into one shared set of switches and opens the diagnostic files they
 * name. The work happens once, on the first call of an accessor, and later calls return the same
 * static objects. Parsing itself touches no shared state, so it can also be called alone to get a
 * fresh set. A test can replace the set at any time, which reopens the files from the new names.
 */
#include "src/recomp/game/interp/replay_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "support/environment.h"

namespace recomp::interp {

namespace {

ReplaySwitches g_switches;
std::once_flag g_once;
bool g_overridden = false;
LogFile g_xl, g_spray, g_twist, g_sky, g_group, g_groupX;

void openFiles(const ReplaySwitches& s) {
    g_xl.open(s.xlLog, "QV_XL_LOG");
    g_spray.open(s.sprayLog, "QV_SPRAY_LOG");
    g_twist.open(s.twistLog, "QV_TWIST_LOG");
    g_sky.open(s.skyLog, "QV_SKY_LOG");
    g_group.open(s.groupLog, "QV_GROUP_LOG");
    // The companion file is opened by the first logged pass.
    g_groupX.close();
}

// If a test has set its switches first, the single run ends here without reading the environment,
// so no later accessor can overwrite them.
void readOnce() {
    std::call_once(g_once, [] {
        if (g_overridden) return;
        g_switches = parseReplaySwitches();
        openFiles(g_switches);
    });
}

std::string text(const char* name) {
    const char* v = support::envText(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

ReplaySwitches parseReplaySwitches() {
    ReplaySwitches s;
    // The value is a bit mask: 5 sets bits 0 and 2, so kinds 0 and 2 are re-viewed only.
    if (const std::optional<std::int64_t> n = support::envInteger("QV_INTERP_NOBLEND", 0))
        s.noBlend = static_cast<u32>(*n);
    s.boxSlide = support::envFlag("QV_XL_BOX_SLIDE");
    s.ownCamPivot = support::envFlag("QV_OWNCAM_PIVOT");
    s.pivotMembers = support::envFlag("QV_PIVOT_MEMBERS");
    if (const char* v = support::envText("QV_MTX_DUMP")) {
        unsigned lo = 0, hi = 0;
        // Both numbers must parse or neither is taken: "10,1F" gives 0x10 and 0x1F, while "10"
        // alone leaves both at 0.
        if (std::sscanf(v, "%x,%x", &lo, &hi) == 2) {
            s.mtxLo = lo;
            s.mtxHi = hi;
        }
    }
    if (const std::optional<std::int64_t> n = support::envInteger("QV_GROUP_TAPE")) s.groupTape = *n;
    s.presentDump = support::envFlag("QV_PRESENT_DUMP");
    if (const char* v = support::envText("QV_INTERP_POISON")) {
        char name[64] = {};
        unsigned offset = 0, count = 0;
        // The name takes at most 63 characters, which leaves room for the terminator. A longer one
        // fails at the comma, and the whole switch stays off.
        if (std::sscanf(v, "%63[^,],%x,%x", name, &offset, &count) == 3) {
            s.poison = true;
            s.poisonName = name;
            s.poisonOffset = offset;
            s.poisonCount = count;
        }
    }
    s.xlLog = text("QV_XL_LOG");
    s.sprayLog = text("QV_SPRAY_LOG");
    s.twistLog = text("QV_TWIST_LOG");
    s.groupLog = text("QV_GROUP_LOG");
    if (const char* v = support::envText("QV_SKY_LOG")) {
        char path[512] = {};
        unsigned first = 0, last = 0;
        // Path and range count only together. With "sky.txt,100,200" the range is 100 to 200; with
        // the path alone skyLog stays empty.
        if (std::sscanf(v, "%511[^,],%u,%u", path, &first, &last) == 3) {
            s.skyLog = path;
            s.skyFrames.set = true;
            s.skyFrames.first = first;
            s.skyFrames.last = last;
        }
    }
    return s;
}

const ReplaySwitches& replaySwitches() {
    readOnce();
    return g_switches;
}

LogFile& xlLog() {
    readOnce();
    return g_xl;
}
LogFile& sprayLog() {
    readOnce();
    return g_spray;
}
LogFile& twistLog() {
    readOnce();
    return g_twist;
}
LogFile& skyLog() {
    readOnce();
    return g_sky;
}
LogFile& groupLog() {
    readOnce();
    return g_group;
}
// Opened on demand, and only while the group log itself is open. As long as it isn't open, each
// call tries again.
LogFile& groupLogCompanion() {
    readOnce();
    if (!g_groupX.isOpen() && g_group.isOpen() && !g_switches.groupLog.empty())
        g_groupX.open(g_switches.groupLog + ".x", "QV_GROUP_LOG");
    return g_groupX;
}

namespace detail {
void setReplaySwitchesForTest(const ReplaySwitches& s) {
    // Must be set before readOnce(): this uses up the one-time read, so the assignment below is
    // final even when no accessor has run yet.
    g_overridden = true;
    readOnce();
    g_switches = s;
    openFiles(s);
}
}  // namespace detail

}  // namespace recomp::interp
