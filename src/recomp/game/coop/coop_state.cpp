// The co-op switches, the state other parts read, the player lookup, guest
// calls on a copy of the context, and the set-up at each game start.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/coop/guest.h"
#include "src/recomp/game/coop/internal.h"
#include "src/recomp/game/coop/switches.h"
#include "src/recomp/game/options/boss.h"
#include "support/environment.h"

namespace recomp::coop {
namespace {

State g_default;
// Points at the state in use and is never null, since setState(nullptr) goes back to g_default.
std::atomic<State*> g_state{&g_default};
std::atomic<bool> g_settingTwoPlayer{false}, g_settingImprovements{false};
OnlineLink g_link;
std::atomic<void (*)(u32, s16, float)> g_remoteViewSink{nullptr};

bool envOn(const char* name) { return support::envSwitch(name).value_or(false); }

u32 envHex(const char* name, u32 fallback) {
    return static_cast<u32>(support::envInteger(name, 16).value_or(fallback));
}

// An unset or malformed variable leaves its switch at the default, so a bad value cannot stop the
// start.
Switches readSwitches() {
    Switches s;
    s.coop = envOn("QV_COOP");
    s.fixes = envOn("QV_COOP_FIXES");
    s.patches = envHex("QV_COOP_PATCHES", 0xFF);
    s.bisect = envHex("QV_COOP_BISECT", 0);
    // Only the first character is looked at; '1' becomes index 0 and '2' index 1.
    if (const char* v = support::envText("QV_COOP_LOCAL_VIEW"); v && (v[0] == '1' || v[0] == '2'))
        s.localView = v[0] - '1';
    s.posTrace = support::envFlag("QV_POS_TRACE");
    s.dump = envOn("QV_COOP_DUMP");
    if (const char* v = support::envText("QV_COOP_DIFF")) {
        unsigned a = 0, n = 0;
        // Both numbers are hexadecimal: "80001000,40" means 64 bytes. A missing or zero length
        // leaves the diff off.
        if (std::sscanf(v, "%x,%x", &a, &n) == 2 && n > 0) {
            s.diff = true;
            s.diffAddress = a;
            s.diffLength = n > 0x10000u ? 0x10000u : n;  // a bounded copy
        }
    }
    if (const char* v = support::envText("QV_COOP_SETHP")) {
        const char* p = v;
        // Entries are frame:player:health, separated by commas. A bad one is skipped and reading
        // goes on after the next comma: "600:2:50,900:3:10" keeps only the first, as there is no
        // player 3.
        while (*p) {
            unsigned f = 0, pl = 0, hp = 0;
            if (std::sscanf(p, "%u:%u:%u", &f, &pl, &hp) == 3 && (pl == 1 || pl == 2))
                s.setHealth.push_back({f, pl, hp});
            const char* comma = std::strchr(p, ',');
            if (!comma) break;
            p = comma + 1;
        }
    }
    if (const char* v = support::envText("QV_COOP_GHOST_TEST")) {
        unsigned first = 0, last = 0;
        if (std::sscanf(v, "%u,%u", &first, &last) == 2) {
            s.ghostTest = true;
            s.ghostFirst = first;
            s.ghostLast = last;
        }
    }
    if (const char* v = support::envText("QV_COOP_GHOST_TARGET")) s.ghostTargetP1 = v[0] == '1';
    s.ghostHp0 = envOn("QV_COOP_GHOST_HP0");
    s.msgLog = envOn("QV_COOP_MSGLOG");
    s.onlineTrace = support::envFlag("QV_ONLINE_TRACE");
    return s;
}

std::mutex g_switchMutex;
Switches* g_switches = nullptr;

// Both tests are needed: until a link is installed its function pointers are null, which counts as
// offline.
bool onlineEnabled() { return g_link.enabled && g_link.enabled(); }

// A guest symbol of the loaded module (fatal when missing).
u32 symbol(const char* name) { return guestSymbol(name); }

}  // namespace

// The environment is read once, at the first call from whichever thread comes first; the lock
// keeps two threads from both creating the object. Later changes to the variables go unseen until
// a reload.
const Switches& switches() {
    std::lock_guard lock(g_switchMutex);
    if (!g_switches) g_switches = new Switches(readSwitches());
    return *g_switches;
}

// Frees the old object, so a reference obtained from switches() earlier must not be used after
// this call.
void reloadSwitchesForTests() {
    std::lock_guard lock(g_switchMutex);
    delete g_switches;
    g_switches = new Switches(readSwitches());
}

// Acquire here pairs with release in setState, so a thread that sees a new pointer also sees what
// was written to that state before it was installed.
State& state() { return *g_state.load(std::memory_order_acquire); }
void setState(State* s) { g_state.store(s ? s : &g_default, std::memory_order_release); }

void setSettings(const Settings& s) {
    g_settingTwoPlayer.store(s.twoPlayer);
    g_settingImprovements.store(s.improvements);
}

void setOnlineLink(const OnlineLink& link) { g_link = link; }
const OnlineLink& onlineLink() { return g_link; }

// This is the wish, which can change at any time; twoPlayerOn() is what setup last took over from
// it. A setting changed during a game therefore waits for the next game start. An online session
// alone is enough for both this and the improvements.
bool requested() { return switches().coop || g_settingTwoPlayer.load() || onlineEnabled(); }

bool improvementsRequested() {
    return requested() && (switches().fixes || g_settingImprovements.load() || onlineEnabled());
}

bool twoPlayerOn() { return state().twoPlayer.load(); }
bool improvementsOn() { return state().improvements.load(); }

int localViewPlayer() {
    if (!improvementsOn()) return -1;
    if (onlineEnabled() && g_link.localPlayerIndex) {
        const int i = g_link.localPlayerIndex();
        // An index of -1 from the link falls through to the local switch.
        if (i == 0 || i == 1) return i;
    }
    return switches().localView;
}

bool player2SetAside() { return improvementsOn() && state().setAside.load(); }
bool scanViewUp() { return improvementsOn() && state().scanViewUp.load(); }
u32 patchMask() { return switches().patches; }
bool bisect(u32 bit) { return (switches().bisect & bit) != 0; }
int viewXOffset() { return state().hudPass.load() ? -320 : 0; }

RemoteView remoteView() {
    const State& s = state();
    return {s.remoteActor.load(), s.remoteYaw.load(), s.remotePitch.load()};
}

void setRemoteViewSink(void (*sink)(u32, s16, float)) { g_remoteViewSink.store(sink); }

// The state is stored before the sink runs, so a sink that calls remoteView() already gets the new
// view.
void setRemoteView(State& s, u32 actor, s16 yaw, float pitch) {
    s.remoteActor.store(actor);
    s.remoteYaw.store(yaw);
    s.remotePitch.store(pitch);
    if (auto* sink = g_remoteViewSink.load()) sink(actor, yaw, pitch);
}

// Only registers are protected by the copy: what the guest function writes to memory stays.
// Arguments fill r3 to r10 and f1 to f13, and any beyond those are dropped, not put on the stack.
u32 callGuest(Ctx& c, u32 addr, std::initializer_list<u32> ints, std::initializer_list<double> doubles) {
    Ctx copy = c;
    u32 reg = 3;
    for (u32 v : ints)
        if (reg <= 10) copy.r[reg++] = v;
    u32 freg = 1;
    for (double d : doubles) {
        if (freg > 13) break;
        copy.f[freg] = d;
        // The second paired-single half gets the same value, for guest code that reads both
        // halves.
        copy.ps1[freg] = d;
        ++freg;
    }
    return recomp::callGuest(copy, addr, copy.r[3], copy.r[4], copy.r[5], copy.r[6]);
}

// Runs guest code on every call, so it needs the game thread's context; playerActor only reads
// what the latest step stored. Player 1 is looked up in 1-player mode too.
u32 getPlayer(Ctx& c, int n) {
    if (n < 0 || n > 1) return 0;
    if (n > 0 && !twoPlayerOn()) return 0;
    const u32 a = callGuest(c, symbol("fn_800E9750__Q24Veld9EnManagerFl"), {static_cast<u32>(n)});
    return isMainRam(a) ? a : 0;
}

u32 playerActor(int n) {
    if (n < 0 || n > 1 || !twoPlayerOn()) return 0;
    // The stored actors are not cleared when the scene changes, so without this test old addresses
    // would be handed out in other scenes.
    if (rd32(at<addr::kCurScene>()) != at<addr::kGamePlayScene>()) return 0;
    return state().players[n].load();
}

// Turns the requested switches into the state of this game. Each start writes the off values as
// well, so a game begun after co-op was switched off gets its flag byte and patches reset.
void setup(Ctx& c) {
    State& s = state();
    const bool r = requested();
    const u32 slot = at<0x804D8078>() + 4;
    // A pad from an earlier start is kept; without the test each start would allocate another.
    if (r && rd32(slot) == 0) {
        const u32 pad = hleAlloc(152, 32);
        // Constructor arguments are the object and the port, which counts from 0, so 1 is port 2.
        callGuest(c, symbol("__ct__10JUTGamePadFQ210JUTGamePad8EPadPort"), {pad, 1});
        wr32(slot, pad);
        logf("[coop] controller port 2 pad created at %08X", pad);
    }
    if (r != s.twoPlayer.load()) logf("[coop] 2-player mode %s", r ? "on" : "off");
    s.twoPlayer.store(r);
    s.improvements.store(r && improvementsRequested());
    // Guest words are big-endian, so 0x01000000 sets the byte at this address to 1 and the next
    // three to 0.
    wr32(at<0x804D80B0>(), r ? 0x01000000u : 0u);
    const u32 mask = patchMask();
    const bool improvements = s.improvements.load();
    for (u32 n = 0; n < 8; ++n) {
        // Bit n of the mask belongs to patch 40 + n: a mask of 0xFE leaves patch 40 off and allows
        // 41 to 47. Patch 43 is also held off while the improvements are on.
        bool on = r && (mask >> n & 1u);
        if (n == 3) on = on && !improvements;
        setPatch(40 + n, on ? 1 : 0);
    }
    // These lists hold guest addresses from the previous game, which dealStep would otherwise read
    // and write as if those actors still existed.
    s.ghosts.clear();
    s.objects.clear();
    s.pulled.clear();
    s.previousRoom = -1;
    boss::onMapSetup();
    if (improvements) wr32(at<addr::kPlayRecord>() + 364, rd32(at<addr::kPlayRecord>()));
    s.freshSetup = true;
    s.scanViewUp.store(false);
    s.scanHold = 0;
    s.suctionDepth = 0;
    // Left set, this would keep viewXOffset() at -320 outside the second HUD pass.
    s.hudPass.store(false);
    s.viewPass = false;
}

}  // namespace recomp::coop
