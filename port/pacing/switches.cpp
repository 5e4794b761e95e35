// The pacing's environment switches, read once per pacer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/pacing/pacer.h"
#include "support/environment.h"

namespace port::pacing {

PacingSwitches PacingSwitches::fromEnvironment() {
    PacingSwitches s;
    // A given text decides both ways: a leading 1 turns Gamescope on, other text turns it off, and
    // the detection below is skipped.
    if (const char* g = support::envText("QV_GAMESCOPE")) {
        s.gamescope = g[0] == '1';
    } else {
        // Gamescope names its own display and desktop for the programs it runs.
        const char* display = std::getenv("GAMESCOPE_WAYLAND_DISPLAY");
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        s.gamescope = (display && *display) || (desktop && std::strstr(desktop, "gamescope"));
    }
    s.gamescopeVsync = support::envSwitch("QV_GAMESCOPE_VSYNC").value_or(true);
    if (const char* t = support::envText("QV_PRESENT_TIMING")) s.presentTiming = t[0] == '1';
    const std::int64_t divisor = support::envInteger("QV_PACING_DIVISOR").value_or(1);
    // Limits the divisor to 1 to 4: -3 and 0 give 1, 3 stays 3, 9 gives 4. The limit is applied in
    // 64 bits, before the cast, so a huge value cannot wrap into the range.
    s.divisor = divisor < 2 ? 1 : static_cast<int>(std::min<std::int64_t>(divisor, 4));
    s.presentHold = support::envSwitch("QV_PRESENT_HOLD").value_or(true);
    if (const char* stall = support::envText("QV_PACING_STALL")) {
        double start = 0, ms = 0, window = 0;
        // Parsed into locals and taken over only when all three numbers are read: "10,50,2" sets
        // start 10, ms 50 and window 2, while "10,50" leaves all three at 0.
        if (std::sscanf(stall, "%lf,%lf,%lf", &start, &ms, &window) == 3) {
            s.stallStart = start;
            s.stallMs = ms;
            s.stallWindow = window;
        }
    }
    // Here 0 alone means off; other integers, negative ones included, mean on.
    s.grace = support::envInteger("QV_PACING_GRACE").value_or(1) != 0;
    s.floorRelease = support::envSwitch("QV_PACING_FLOOR_RELEASE").value_or(true);
    s.keepWarmCap = support::envNumber("QV_KEEP_WARM_CAP").value_or(0.9);
    s.noVblank = support::envFlag("QV_NO_VBLANK");
    if (const char* path = support::envText("QV_PACING_LOG")) s.logPath = path;
    s.perfPeriod = support::envNumber("QV_PERF_LOG").value_or(60);
    return s;
}

}  // namespace port::pacing
