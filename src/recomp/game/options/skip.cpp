// The skip machine, fast-forward and the game's frame counter. A skipped
// event is not cut short: the game runs it at full speed behind a black
// screen with the first pad replaced (nothing held, A in a rhythm while a
// message waits), so that everything it sets up is as after watching it.
#include "src/recomp/game/options/skip.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "support/clock.h"
#include "support/environment.h"

namespace recomp::skip {
namespace {

constexpr u32 kCurScene = 0x804CFF98;
constexpr u32 kOpeningScene = 0x8021DBD8;
constexpr u32 kGameScene = 0x8021DB68;
constexpr u32 kOpeningState = 0x804CFFAC;
constexpr u32 kEventBlock = 0x803D2D40;
constexpr u32 kMenuOff = 0x804D8088;
constexpr u32 kMode = 0x804D80C4;
constexpr u32 kCurSceneId = 0x804D80A0;
constexpr u32 kMissionMode = 0x804D8C60;
constexpr u32 kPlayerTable = 0x803D48A0;
constexpr u32 kAbandonFrames = 1800;
constexpr s64 kPresentWindowNs = 12'000'000;

bool mainRam(u32 a) { return a >= 0x80000000u && a <= 0x817FFFFFu; }

struct TestAction {
    u32 frame = 0;
    bool isFlag = false;
    u32 flag = 0;
    float pos[3] = {};
};

struct Options {
    bool forceSkip = false;
    int log = 0;  // 0 off, 1 on, 2 with snapshot lines
    bool ff = false;
    u32 ffFrom = 0;
    double ffSpeed = 32;
    s64 autoFrames = 0;
    s64 autoCount = -1;  // -1: unlimited
    std::vector<TestAction> actions;
};

std::vector<TestAction> parseActions(const char* text) {
    std::vector<TestAction> out;
    if (!text) return out;
    std::string all(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        TestAction a;
        unsigned f = 0, n = 0;
        char tail = 0;
        if (std::sscanf(item.c_str(), "%u:flag:%u%c", &f, &n, &tail) == 2 && n <= 255) {
            a.frame = f, a.isFlag = true, a.flag = n;
            out.push_back(a);
        } else if (std::sscanf(item.c_str(), "%u:pos:%f,%f,%f", &f, &a.pos[0], &a.pos[1], &a.pos[2]) == 4) {
            a.frame = f;
            out.push_back(a);
        }
        at = end + 1;
    }
    return out;
}

Options readOptions() {
    Options o;
    o.forceSkip = support::envSwitch("QV_SKIP_CUTSCENES").value_or(false);
    if (support::envSwitch("QV_SKIP_LOG").value_or(false)) o.log = support::envText("QV_SKIP_LOG")[0] == '2' ? 2 : 1;
    o.ff = support::envSwitch("QV_FF").value_or(false);
    if (const auto from = support::envInteger("QV_FF_FROM")) o.ffFrom = *from > 0 ? u32(*from) : 0;
    if (const auto speed = support::envNumber("QV_FF_SPEED"); speed && *speed >= 1) o.ffSpeed = *speed;
    if (const char* a = support::envText("QV_SKIP_AUTO")) {
        char* rest = nullptr;
        o.autoFrames = std::strtoll(a, &rest, 10);
        if (rest && *rest == ':') o.autoCount = std::strtoll(rest + 1, nullptr, 10);
        if (o.autoCount < -1) o.autoCount = 0;
    }
    o.actions = parseActions(support::envText("QV_SKIP_TEST"));
    return o;
}

struct Machine {
    Options opt;
    bool optRead = false;
    u32 frame = 0;
    SkipState state = SkipState::Off;
    SkipSnapshot prev;
    bool request = false, startHeld = false, hideStart = false, opening = false, abandoned = false;
    u32 skippableFrames = 0, notSkippable = 0, unchanged = 0;
    u32 startFrame = 0;
    s64 startNs = 0, bootNs = 0;
    u32 snapshotDue = 0;
    s64 autoLeft = -1;
    bool drawSkipped = false;
    bool windowOpen = false;
    s64 windowStart = 0;
};
Machine s_m;
Sources s_sources;
std::atomic<bool> s_ff{false}, s_tab{false}, s_overlay{false}, s_auto{false}, s_autoSkip{false};
std::atomic<s64> s_ffEnded{0};
std::atomic<double> s_speed{32};
s64 (*s_clock)() = nullptr;

s64 now() { return s_clock ? s_clock() : support::steadyNanos(); }

Machine& machine() {
    if (!s_m.optRead) {
        s_m.opt = readOptions();
        s_m.optRead = true;
        s_m.autoLeft = s_m.opt.autoCount;
        s_m.bootNs = now();
        s_speed.store(s_m.opt.ffSpeed);
    }
    return s_m;
}

u32 word(u32 canonical) { return rd32(ver::translateUsAddress(canonical)); }

u32 playerActor() {
    const u32 mm = word(kMissionMode);
    if (!mainRam(mm)) return 0;
    const u32 a = rd32(mm + 8);
    if (!mainRam(a)) return 0;
    const u32 index = rd32(a + 0xE08);
    if (index > 1023) return 0;
    const u32 actor = rd32(ver::translateUsAddress(kPlayerTable) + 4 * index);
    return mainRam(actor) ? actor : 0;
}

SkipSnapshot readSnapshot() {
    SkipSnapshot s;
    const u32 ev = ver::translateUsAddress(kEventBlock);
    s.scene = word(kCurScene);
    s.tag = rd32(ev + 0x04);
    s.eventId = rd32(ev + 0x0C);
    s.eventState = rd32(ev + 0x1C);
    s.eventActive = s.eventId != 0;
    s.menuOff = word(kMenuOff) != 0;
    if (const u32 p = playerActor()) s.playerStopped = (rd32(p + 0x40) & 0x10) != 0;
    s.mode = word(kMode);
    if (s.scene == ver::translateUsAddress(kOpeningScene)) s.openingState = word(kOpeningState);
    return s;
}

bool skipAllowed() {
    if (s_sources.onlineLinked && s_sources.onlineLinked()) {
        const u32 id = word(kCurSceneId);
        if (id == 2 || id == 4) return false;
    }
    if (s_m.opt.forceSkip) return true;
    return s_sources.skipSetting && s_sources.skipSetting();
}

bool canSkip(const SkipSnapshot& s) {
    if (s.scene == ver::translateUsAddress(kOpeningScene)) return s.openingState == 2;
    if (s.scene != ver::translateUsAddress(kGameScene) || !s.eventActive) return false;
    return s.menuOff ? true : s.playerStopped;
}

bool waitsForPlayer(const SkipSnapshot& s) { return s.mode == 5 || s.eventState == 7; }

float asFloat(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
u32 asBits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

void applyActions(Machine& m) {
    for (const TestAction& a : m.opt.actions) {
        if (a.frame != m.frame) continue;
        if (a.isFlag) {
            const u32 at = ver::translateUsAddress(kEventBlock) + 0x659 + a.flag / 8;
            wr8(at, u8(rd8(at) | (1u << (a.flag % 8))));
            logf("[skip] test: flag %u on", a.flag);
        } else if (const u32 p = playerActor()) {
            for (int i = 0; i < 3; ++i) wr32(p + 0x44 + 4 * u32(i), asBits(a.pos[i]));
            logf("[skip] test: Ollo at (%.1f %.1f %.1f)", double(a.pos[0]), double(a.pos[1]), double(a.pos[2]));
        }
    }
}

void snapshotLine(const Machine& m) {
    const u32 flags = ver::translateUsAddress(kEventBlock) + 0x659;
    char hex[65];
    for (u32 i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02X", rd8(flags + i));
    const u32 p = playerActor();
    float pos[3] = {};
    if (p)
        for (int i = 0; i < 3; ++i) pos[i] = asFloat(rd32(p + 0x44 + 4 * u32(i)));
    logf("[skip] snapshot frame %u: flags %s ollo %08X pos (%.3f %.3f %.3f) flags40 %08X menuOff %u", m.frame, hex, p,
         double(pos[0]), double(pos[1]), double(pos[2]), p ? rd32(p + 0x40) : 0u, word(kMenuOff));
}

void setFastForward(bool on) {
    const bool was = s_ff.exchange(on);
    if (was && !on) s_ffEnded.store(now());
    if (was != on) frame::setSpeedFactor(on ? s_speed.load() : 1.0);
}

void endSkip(Machine& m) {
    m.state = SkipState::Off;
    logf("[skip] done: %u frames in %.2f s", m.frame - m.startFrame, double(now() - m.startNs) / 1e9);
}

void step(Machine& m) {
    applyActions(m);
    const SkipSnapshot snap = readSnapshot();
    if (m.opt.log) {
        if (m.prev.eventActive && !snap.eventActive) m.snapshotDue = m.frame + 60;
        if (m.frame == m.snapshotDue || (m.opt.log == 2 && m.frame % 30 == 0)) snapshotLine(m);
    }
    const SkipState before = m.state;
    const bool allowed = skipAllowed();
    if (!snap.eventActive) m.abandoned = false;
    const bool can = canSkip(snap);
    const bool skippable = allowed && can && !m.abandoned;
    m.skippableFrames = m.state == SkipState::Off && skippable ? m.skippableFrames + 1 : 0;
    if (m.opt.autoFrames > 0 && m.skippableFrames == u64(m.opt.autoFrames) && m.autoLeft != 0) {
        m.request = true;
        if (m.autoLeft > 0) --m.autoLeft;
    }
    if (m.skippableFrames > 0 && s_autoSkip.load()) m.request = true;
    const u32 gameScene = ver::translateUsAddress(kGameScene);
    const u32 openingScene = ver::translateUsAddress(kOpeningScene);
    if (m.state != SkipState::Off) {
        if (!allowed) endSkip(m);
        else if (m.opening) {
            if (snap.scene != openingScene) endSkip(m);
        } else if (!snap.eventActive || snap.scene != gameScene) {
            endSkip(m);
        } else {
            m.notSkippable = can ? 0 : m.notSkippable + 1;
            const bool same =
                snap.eventId == m.prev.eventId && snap.eventState == m.prev.eventState && snap.eventState != 4;
            m.unchanged = m.state == SkipState::Skipping && same ? m.unchanged + 1 : 0;
            if (m.notSkippable > 2) {
                endSkip(m);
            } else if (m.unchanged >= kAbandonFrames) {
                m.abandoned = true;
                logf("[skip] the event is waiting for the player; skip abandoned");
                endSkip(m);
            } else {
                m.state = waitsForPlayer(snap) ? SkipState::Suspended : SkipState::Skipping;
            }
        }
    } else if (skippable && m.request && !waitsForPlayer(snap)) {
        m.state = SkipState::Skipping;
        m.opening = snap.scene == openingScene;
        m.notSkippable = m.unchanged = 0;
        m.startFrame = m.frame;
        m.startNs = now();
        logf("[skip] skipping %s", m.opening ? "the opening" : "an event");
    }
    m.request = false;
    m.hideStart = m.state != SkipState::Suspended && skippable;
    if (m.opt.log && (!(snap == m.prev) || m.state != before))
        logf("[skip] %.2fs frame %u scene %08X/%u event %d tag %u state %u menuOff %d olloStop %d mode %u -> %s",
             double(now() - m.bootNs) / 1e9, m.frame, snap.scene, snap.openingState, int(snap.eventActive), snap.tag,
             snap.eventState, int(snap.menuOff), int(snap.playerStopped), snap.mode, stateName(m.state));
    m.prev = snap;
    s_overlay.store(m.state == SkipState::Skipping);
    bool ff;
    if (m.state == SkipState::Skipping || s_tab.load()) ff = true;
    else if (m.opt.ff && m.frame >= m.opt.ffFrom) ff = true;
    else ff = s_auto.load();
    setFastForward(ff);
}

}  // namespace

const char* stateName(SkipState s) {
    switch (s) {
        case SkipState::Skipping:
            return "skipping";
        case SkipState::Suspended:
            return "suspended";
        default:
            return "off";
    }
}

bool onGuestFrame() {
    Machine& m = machine();
    ++m.frame;
    step(m);
    if (!s_ff.load()) {
        m.drawSkipped = false;
        m.windowOpen = false;
        return false;
    }
    const s64 t = now();
    if (!m.windowOpen) {
        m.windowOpen = true;
        m.windowStart = t;
    }
    if (t - m.windowStart < kPresentWindowNs) {
        m.drawSkipped = true;
        return true;
    }
    m.drawSkipped = false;
    m.windowOpen = false;
    return false;
}

u32 frameNumber() { return s_m.frame; }

void setAutoFastForward(bool on) { s_auto.store(on); }
void setAutoSkip(bool on) { s_autoSkip.store(on); }
bool autoSkip() { return s_autoSkip.load(); }

void filterPad(prism::pad::HostPadStatus* status, int count) {
    if (count < 1) return;
    Machine& m = machine();
    prism::pad::HostPadStatus& p = status[0];
    const bool down = p.error == 0 && (p.buttons & 0x1000);
    if (down && !m.startHeld) m.request = true;
    m.startHeld = down;
    if (m.hideStart) p.buttons &= u16(~0x1000);
    if (m.state == SkipState::Skipping) {
        p = prism::pad::HostPadStatus{};
        if (!m.opening && m.prev.eventState == 3 && (m.frame & 4)) p.buttons = 0x0100;
    }
}

double speedFactor() { return s_ff.load() ? s_speed.load() : 1.0; }

float audioGain() {
    if (s_ff.load()) return 0.0f;
    const s64 ended = s_ffEnded.load();
    if (ended == 0) return 1.0f;
    const double g = double(now() - ended) / 1e9 * 2.0;
    return g >= 1.0 ? 1.0f : g <= 0 ? 0.0f : float(g);
}

bool frameSkipFlag() { return s_m.drawSkipped; }
bool fastForwardActive() { return s_ff.load(); }
SkipState state() { return s_m.state; }

void sampleTab(bool keyboardAvailable, bool tabDown, bool menuBlocks, bool imguiWantsKeyboard) {
    const bool keySetting = !s_sources.fastForwardKeySetting || s_sources.fastForwardKeySetting();
    s_tab.store(keyboardAvailable && keySetting && tabDown && !menuBlocks && !imguiWantsKeyboard);
}
bool overlayShown() { return s_overlay.load(); }
bool tabHeld() { return s_tab.load(); }

void setSources(const Sources& sources) { s_sources = sources; }

void connectConsole() { frame::setFrameSkip(&onGuestFrame); }

void setClockForTest(s64 (*clock)()) { s_clock = clock; }

void resetForTest() {
    s_m = Machine{};
    s_ff.store(false);
    s_tab.store(false);
    s_overlay.store(false);
    s_auto.store(false);
    s_autoSkip.store(false);
    s_ffEnded.store(0);
    frame::setSpeedFactor(1.0);
}

}  // namespace recomp::skip
