/*
 * Turns a host mouse position, or a scripted one, into button presses on the first pad record.
 * Each call of applyGameMouse checks the mode word, reads the menu's selection from guest memory,
 * takes one Sample and hit-tests it. It then either keeps an earlier press held or picks a new
 * one. The single State carries the target, the held press and the previous mouse button levels
 * from call to call, and its call counter is the clock for holds and repeats.
 */
#include "src/recomp/console/pad/game_mouse.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/memory.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "prism/platform/window.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "support/environment.h"

namespace recomp::pad {

namespace {

constexpr u32 kMenuPointer = 0x804D8404;
constexpr u16 kDpadLeft = 0x0001, kDpadRight = 0x0002, kButtonA = 0x0100, kButtonB = 0x0200;

// The items' rectangles in 640x480 space (bounds inclusive) and centres.
struct Item {
    float x0, x1, y0, y1, cx, cy;
};
constexpr Item kItems[4] = {
    {30, 215, 95, 270, 122.5f, 182.5f},
    {139, 310, 160, 312, 224.5f, 236.0f},
    {243, 413, 218, 372, 328.0f, 295.0f},
    {467, 602, 273, 405, 534.5f, 339.0f},
};

struct Sample {
    bool valid = false, left = false, right = false, inside = false;
    float x = 0, y = 0;
};

struct ScriptEntry {
    unsigned frame = 0;
    float x = 0, y = 0;
    char button = 0;
};

struct State {
    u32 calls = 0;
    int target = -1;
    float lastX = -1.0f, lastY = -1.0f;
    bool clickPending = false;
    u16 pending = 0;
    u32 holdUntil = 0;
    bool prevLeft = false, prevRight = false;
    bool scriptRead = false;
    bool scripted = false;
    std::vector<ScriptEntry> script;
    bool realMouse = true;
    bool addressesKnown = false;
    u32 modeWord = 0, menuPointer = 0;
};

State& st() {
    static State s;
    return s;
}

void resetMenuState(State& s) {
    s.target = -1;
    s.clickPending = false;
    s.holdUntil = 0;
    s.pending = 0;
}

void readSwitches(State& s) {
    if (s.scriptRead) return;
    // Set before parsing, so the environment is read once per State; resetGameMouseForTests
    // installs a fresh State and thereby allows another read.
    s.scriptRead = true;
    const char* text = support::envText("QV_TEST_MOUSE");
    s.scripted = text != nullptr;
    s.realMouse = !s.scripted && !support::envFlag("QV_TEST_INPUT_ONLY");
    if (!text) return;
    std::string all = text;
    std::size_t at = 0;
    while (at <= all.size()) {
        const std::size_t end = all.find(';', at);
        const std::string piece = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ScriptEntry e;
        // Three fields are enough: "120:300,250" only moves the pointer at frame 120, while
        // "120:300,250,L" also clicks there. A piece with fewer fields is dropped.
        if (std::sscanf(piece.c_str(), "%u:%f,%f,%c", &e.frame, &e.x, &e.y, &e.button) >= 3) s.script.push_back(e);
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

Sample scriptSample(const State& s) {
    Sample out;
    const unsigned now = recomp::frame::gameFrames();
    // The last listed entry whose frame has come wins, so entries belong in rising frame order.
    // Its position stays until a later entry replaces it, but its button is down only while the
    // frame counter equals its own frame.
    for (const ScriptEntry& e : s.script) {
        if (e.frame > now) continue;
        out.valid = out.inside = true;
        out.x = e.x;
        out.y = e.y;
        out.left = e.button == 'L' && e.frame == now;
        out.right = e.button == 'R' && e.frame == now;
    }
    return out;
}

Sample mouseSample() {
    Sample out;
    ::SDL_Window* w = prism::platform::window::get_sdl_window();
    // Without input focus the sample stays invalid, and applyGameMouse then leaves the records
    // alone.
    if (!w || !(prism::sdl::SDL_GetWindowFlags(w) & prism::sdl::SDL_WINDOW_INPUT_FOCUS)) return out;
    float mx = 0, my = 0;
    const prism::sdl::Uint32 buttons = prism::sdl::SDL_GetMouseState(&mx, &my);
    out.valid = true;
    out.left = (buttons & 0x1) != 0;
    out.right = (buttons & 0x4) != 0;
    int width = 0, height = 0;
    prism::sdl::SDL_GetWindowSize(w, &width, &height);
    if (width > 0 && height > 0) {
        // The 4:3 picture fits the window: pillar boxes when it is wider,
        // letter boxes when it is taller.
        const float fw = float(width), fh = float(height);
        // At 1920x1080, 4320 is not above 5760, so scale is 1080 / 480 = 2.25. The picture is 1440
        // wide with bars of 240, and mx 960 becomes (960 - 240) / 2.25 = 320.
        const float scale = height * 4 > width * 3 ? fw / 640.0f : fh / 480.0f;
        out.x = (mx - (fw - 640.0f * scale) / 2.0f) / scale;
        out.y = (my - (fh - 480.0f * scale) / 2.0f) / scale;
        out.inside = out.x >= 0.0f && out.x <= 640.0f && out.y >= 0.0f && out.y <= 480.0f;
    }
    return out;
}

int hitTest(float x, float y) {
    int item = -1;
    float best = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const Item& r = kItems[i];
        if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) continue;
        // The rectangles overlap, so the nearer centre decides: (200, 200) lies in items 0 and 1,
        // at squared distances 6312.5 and 1896.25, and gives item 1. A tie keeps the lower index.
        const float d = (x - r.cx) * (x - r.cx) + (y - r.cy) * (y - r.cy);
        if (item < 0 || d < best) {
            item = i;
            best = d;
        }
    }
    return item;
}

}  // namespace

int applyGameMouse(prism::pad::HostPadStatus* status) {
    if (!g_mem) return -1;
    State& s = st();
    ++s.calls;
    if (!s.addressesKnown) {
        s.addressesKnown = true;
        s.modeWord = ver::translateUsAddress(addr::kCurSceneId);
        s.menuPointer = ver::translateUsAddress(kMenuPointer);
    }
    if (!s.modeWord || !s.menuPointer || rd32(s.modeWord) != 3) {
        resetMenuState(s);
        return -1;
    }
    const u32 menu = rd32(s.menuPointer);
    if (!isMainRam(menu)) return -1;  // not a RAM pointer (nor 0)
    const int selection = rd8(menu + 1);
    if (selection > 3) return -1;

    readSwitches(s);
    Sample in;
    if (s.scripted) in = scriptSample(s);
    else if (s.realMouse) in = mouseSample();
    if (!in.valid) return -1;

    const int item = in.inside ? hitTest(in.x, in.y) : -1;
    // A mouse that does not move leaves the target alone.
    if (!(in.x == s.lastX && in.y == s.lastY)) {
        // Moving onto empty space keeps the earlier target, so a walk already begun still
        // finishes.
        if (item >= 0) s.target = item;
        s.lastX = in.x;
        s.lastY = in.y;
    }

    prism::pad::HostPadStatus& p = status[0];
    u16 added = 0;
    // A press made at call 100 sets holdUntil to 103 and so covers calls 100, 101 and 102. New
    // clicks are not taken up during the hold.
    if (s.pending && s.calls < s.holdUntil) {
        added = s.pending;
    } else {
        s.pending = 0;
        if (in.right && !s.prevRight) {
            s.pending = kButtonB;
            s.holdUntil = s.calls + 3;
            added = kButtonB;
        } else {
            if (item >= 0 && in.left && !s.prevLeft) {
                s.target = item;
                s.clickPending = true;
            }
            if (s.target >= 0) {
                // The selection byte comes from the game, so A goes out only after the game itself
                // has reached the clicked item. Hovering alone ends here without a press.
                if (s.target == selection) {
                    s.target = -1;
                    if (s.clickPending) {
                        s.clickPending = false;
                        s.pending = kButtonA;
                        s.holdUntil = s.calls + 3;
                        added = kButtonA;
                    }
                } else if ((s.calls & 6) == 0) {
                    // Two calls out of every eight, so the game sees separate presses.
                    added = s.target > selection ? kDpadRight : kDpadLeft;
                }
            }
        }
    }
    // Stored during a hold too, so a mouse button kept down past its end does not count as a
    // second click.
    s.prevLeft = in.left;
    s.prevRight = in.right;
    if (added) {
        p.buttons |= added;
        // A port that reported an error must look connected, or the added press would be ignored;
        // lastButtons, for one, gives 0 for such a record.
        p.error = 0;
    }
    return item;
}

void resetGameMouseForTests() { st() = State{}; }

}  // namespace recomp::pad
