#pragma once
// The co-op unit's environment switches, read once (QV_COOP*, QV_POS_TRACE,
// QV_ONLINE_TRACE).

#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::coop {

struct SetHealth {
    u32 frame = 0;
    u32 player = 0;  // 1 or 2
    u32 health = 0;
};

struct Switches {
    bool coop = false;      // QV_COOP
    bool fixes = false;     // QV_COOP_FIXES
    u32 patches = 0xFF;     // QV_COOP_PATCHES
    u32 bisect = 0;         // QV_COOP_BISECT
    int localView = -1;     // QV_COOP_LOCAL_VIEW - 1
    bool posTrace = false;  // QV_POS_TRACE
    bool dump = false;      // QV_COOP_DUMP
    bool diff = false;      // QV_COOP_DIFF
    u32 diffAddress = 0, diffLength = 0;
    std::vector<SetHealth> setHealth;  // QV_COOP_SETHP
    bool ghostTest = false;            // QV_COOP_GHOST_TEST with a last frame
    u32 ghostFirst = 0, ghostLast = 0;
    bool ghostTargetP1 = false;  // QV_COOP_GHOST_TARGET
    bool ghostHp0 = false;       // QV_COOP_GHOST_HP0
    bool msgLog = false;         // QV_COOP_MSGLOG
    bool onlineTrace = false;    // QV_ONLINE_TRACE
};

const Switches& switches();

}  // namespace recomp::coop
