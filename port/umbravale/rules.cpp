// The hooks that make each release play Umbravale by the other release's
// rules: on the USA game with the European variant they apply the European
// tuning and boss mechanics; on the European game with the USA variant they
// hide the Umbravale flag from its European-only code. A value changed for
// one call of the game's function is put back when the call ends (unwinding
// too), and only when the game left it as it was set.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "port/umbravale/addresses.h"
#include "port/umbravale/rules.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/lightning.h"
#include "support/environment.h"

namespace port::umbravale {
namespace {

using recomp::Ctx;
using recomp::s32;
using recomp::u32;

// Runs its action when the scope ends, unwinding included.
template <class F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

// A pointer the game may hand these hooks: main memory up to 0x81800000,
// the whole object inside it.
bool valid(u32 p, u32 size) { return p >= 0x80000000u && p < 0x81800000u && recomp::isGuestRange(p, size); }
// The word at p when p is valid, else 0.
u32 pointerAt(u32 p) {
    if (!valid(p, 4)) return 0;
    const u32 v = recomp::rd32(p);
    return valid(v, 1) ? v : 0;
}

// One log line per rule per run.
enum Rule {
    kHeartResult,
    kHeartResultUsa,
    kHeartValue,
    kHeartValueUsa,
    kBabbletConstants,
    kBabbletParameter,
    kStateTimer,
    kDamagingFloor,
    kVolley,
    kFastBomb,
    kRoomAmbient,
    kMobbeth,
    kNoMobbeth,
    kBallHeight,
    kHorse,
    kRuleCount
};
bool g_logged[kRuleCount] = {};
void applied(Rule r, const char* text) {
    if (g_logged[r]) return;
    g_logged[r] = true;
    recomp::logf("[ub] PAL rule applied: %s", text);
}

// The Skarrow state: each boss's volley bit, the bombs marked fast.
std::map<u32, bool> g_volley;
std::set<u32> g_fastBombs;

// Writes `set` at a word for one call and puts `old` back after it, when
// the word still holds `set`.
struct WordFor {
    u32 address, set, old;
    WordFor(u32 a, u32 v) : address(a), set(v), old(recomp::rd32(a)) { recomp::wr32(a, v); }
    ~WordFor() {
        if (recomp::rd32(address) == set) recomp::wr32(address, old);
    }
};

// The heart value: the signed word at + 0x6C8 of the record fn_800AD39C
// returns (called on a copy of the context); none when the record is not valid.
constexpr u32 kHeartOffset = 0x6C8;
u32 heartAddress(Ctx& c) {
    const u32 fn = at<0x800AD39C>();
    if (!fn) return 0;
    Ctx copy = c;
    const u32 record = recomp::callGuest(copy, fn);
    return valid(record, kHeartOffset + 4) ? record + kHeartOffset : 0;
}
bool judgedDifferently(s32 v) { return v >= 400 && v <= 999; }

void heartValue(Ctx& c) {
    static const char* const kName = "fn_800E7698";
    const bool usaRules = usaRulesOnEuropeanGame(), europeanRules = europeanRulesOnUsaGame();
    const u32 a = usaRules || europeanRules ? heartAddress(c) : 0;
    if (a && judgedDifferently(static_cast<s32>(recomp::rd32(a)))) {
        if (usaRules) {
            WordFor threshold{a, 1000};
            applied(kHeartValueUsa, "(USA rules on the European game) fn_800E7698 heart threshold 400");
            return runWithFlagShown(c, kName);
        }
        WordFor threshold{a, 399};
        applied(kHeartValue, "fn_800E7698 heart threshold 1000");
        return recomp::callOriginal(c, kName);
    }
    if (europeanRules) return recomp::callOriginal(c, kName);
    runWithFlagShown(c, kName);
}

void heartResult(Ctx& c) {
    static const char* const kName = "fn_800E70BC";
    runWithFlagShown(c, kName);
    const bool usaRules = usaRulesOnEuropeanGame(), europeanRules = europeanRulesOnUsaGame();
    if (!usaRules && !europeanRules) return;
    const u32 a = heartAddress(c);
    if (!a) return;
    const s32 v = static_cast<s32>(recomp::rd32(a));
    c.r[3] = v >= (usaRules ? 400 : 1000) ? 1 : 0;
    if (judgedDifferently(v)) {
        if (usaRules) applied(kHeartResultUsa, "(USA rules on the European game) fn_800E70BC heart threshold 400");
        else applied(kHeartResult, "fn_800E70BC heart threshold 1000");
    }
}

// The common shape of a hook both releases run: the European game's
// original with the flag hidden under the USA rules; the USA game's plain
// unless the European rules apply, which the caller then applies.
bool europeanRulesHere(Ctx& c, const char* name) {
    if (recomp::ver::isEuropean()) {
        runWithFlagHidden(c, name);
        return false;
    }
    if (europeanRulesOnUsaGame()) return true;
    recomp::callOriginal(c, name);
    return false;
}

void babbletConstants(Ctx& c) {
    static const char* const kName = "fn_8009FD54";
    if (!europeanRulesHere(c, kName)) return;
    applied(kBabbletConstants, "fn_8009FD54 Babblet distance/speed 40");
    const u32 forty = recomp::bits32(40.0f);
    WordFor distance{0x804DB240, forty}, speed{0x804DB234, forty};
    recomp::callOriginal(c, kName);
}

void babbletParameter(Ctx& c) {
    static const char* const kName = "fn_8009FCA8";
    const u32 object = c.r[3];
    if (!europeanRulesHere(c, kName)) return;
    recomp::callOriginal(c, kName);
    const u32 inner = pointerAt(object + 0x04);
    const u32 boss = inner ? pointerAt(inner + 0x808) : 0;
    if (!boss || !valid(boss + 0xD8, 4)) return;
    recomp::wrf32(boss + 0xD8, 2.0f);
    applied(kBabbletParameter, "fn_8009FCA8 Babblet +0xD8 = 2.0");
}

void stateTimer(Ctx& c) {
    static const char* const kName = "fn_8006D1B8";
    const u32 object = c.r[3];
    if (!europeanRulesHere(c, kName)) return;
    recomp::callOriginal(c, kName);
    if (!valid(object + 0x1CC, 4) || recomp::rd32(object + 0x1CC) != 400) return;
    recomp::wr32(object + 0x1CC, 250);
    applied(kStateTimer, "fn_8006D1B8 state timer 250");
}

// The damaging floor's step counter (the float at + 0x11CC): the game sees
// steps 2, 5 and 7 of each eight as odd, the others even.
void damagingFloor(Ctx& c) {
    static const char* const kName = "fn_800B41E0";
    const u32 counter = c.r[3] + 0x11CC;
    if (!europeanRulesHere(c, kName)) return;
    if (!valid(counter, 4)) return recomp::callOriginal(c, kName);
    const u32 before = recomp::rd32(counter);
    const float value = recomp::flt(before);
    const u32 step = value > 0.0f ? static_cast<u32>(value) : 0u;
    const u32 shown = (step & ~1u) | ((0xA4u >> (step % 8)) & 1u);
    recomp::wrf32(counter, static_cast<float>(shown));
    OnExit after{[&] {
        const float now = recomp::rdf32(counter);
        if (now == static_cast<float>(shown + 1)) {
            recomp::wrf32(counter, static_cast<float>(step + 1));
            if (shown != step) applied(kDamagingFloor, "fn_800B41E0 damaging-floor pattern");
        } else if (shown != 0 && now == static_cast<float>(shown)) {
            recomp::wr32(counter, before);
        }
    }};
    recomp::callOriginal(c, kName);
}

void skarrowVolley(Ctx& c) {
    static const char* const kName = "fn_800A441C";
    const u32 boss = c.r[3];
    if (!europeanRulesHere(c, kName)) return;
    if (!valid(boss + 0x0C, 2)) return recomp::callOriginal(c, kName);
    const u32 before = recomp::rd16(boss + 0x0C);
    recomp::callOriginal(c, kName);
    if (before == 18 || recomp::rd16(boss + 0x0C) != 18) return;
    g_volley[boss] = !g_volley[boss];
    applied(kVolley, "fn_800A441C Skarrow volley alternation");
}

void skarrowGone(Ctx& c) {
    const u32 boss = c.r[3];
    recomp::callOriginal(c, "fn_800A47BC");
    g_volley.erase(boss);
}

void skarrowBomb(Ctx& c) {
    static const char* const kName = "fn_800A5BA0";
    const u32 boss = c.r[3];
    if (!europeanRulesOnUsaGame() || !valid(boss + 0x22C, 4)) return recomp::callOriginal(c, kName);
    const u32 before = recomp::rd32(boss + 0x22C);
    recomp::callOriginal(c, kName);
    const u32 n = recomp::rd32(boss + 0x22C);
    const auto bit = g_volley.find(boss);
    if (n == 0 || n + 1 != before || bit == g_volley.end() || !bit->second || n > 0x1B8 / 4) return;
    const u32 bomb = pointerAt(boss + 0x1B8 - 4 * n);
    if (bomb) g_fastBombs.insert(bomb);
}

void skarrowFastBomb(Ctx& c) {
    static const char* const kName = "fn_800A926C";
    const u32 bomb = c.r[3];
    recomp::callOriginal(c, kName);
    const bool marked = g_fastBombs.erase(bomb) != 0;
    if (!europeanRulesOnUsaGame() || !valid(bomb + 0x1D0, 8)) return;
    if (marked) {
        recomp::wrf32(bomb + 0x1D0, 100.0f);
        recomp::wrf32(bomb + 0x1D4, 30.0f);
        applied(kFastBomb, "fn_800A926C Skarrow fast bomb");
    } else {
        recomp::wrf32(bomb + 0x1D4, 90.0f);
    }
}

// The game's original of a hook both releases run, by the release's shape.
void runOriginal(Ctx& c, const char* name) {
    if (recomp::ver::isEuropean()) return runWithFlagHidden(c, name);
    recomp::callOriginal(c, name);
}

// Puts a guest byte back when the scope ends, when it still holds `set`.
struct ByteFor {
    u32 address;
    u32 set, old;
    ByteFor(u32 a, u32 v) : address(a), set(v), old(recomp::rd8(a)) { recomp::wr8(a, v); }
    ~ByteFor() {
        if (recomp::rd8(address) == set) recomp::wr8(address, old);
    }
};

// The room update: the lightning aid around all of it; the room's ambient
// colour (three bytes of its light record) scaled by the gameplay options'
// ambient factor for the call (0.2 under the European rules on the USA game).
void roomAmbient(Ctx& c) {
    static const char* const kName = "fn_800168EC";
    recomp::lightning::RoomUpdate lightning;
    const float factor = recomp::gameplay::ambientScale();
    const u32 roomRecord = at<0x803A3CA0>(), tableAt = at<0x804D8178>();
    if (factor == 1.0f || !roomRecord || !tableAt || !valid(roomRecord + 12, 4)) return runOriginal(c, kName);
    const u32 room = recomp::rd32(roomRecord + 12) >> 24;
    const u32 table = pointerAt(tableAt);
    const u32 record = table ? pointerAt(table + room * 332 + 24) : 0;
    if (!record || !valid(record + 44, 3)) return runOriginal(c, kName);
    auto scaled = [&](u32 offset) {
        const float v = static_cast<float>(recomp::rd8(record + offset)) * factor;
        return v >= 255.0f ? 255u : v > 0.0f ? static_cast<u32>(v) : 0u;
    };
    ByteFor red{record + 44, scaled(44)}, green{record + 45, scaled(45)}, blue{record + 46, scaled(46)};
    if (europeanRulesOnUsaGame()) applied(kRoomAmbient, "fn_800168EC room ambient x0.2");
    runOriginal(c, kName);
}

// "Always ride the Hoovrix" and the European rules' Mobbeth mode: the
// player's movement-mode byte, before the game's player update.
struct Riding {
    bool usa = false, european = false;
    u32 lastActor = 0, sameActorUpdates = 0;
    u32 traced = 0;
};
Riding g_riding;

bool liveRider(u32 actor) { return recomp::gameplay::options().alwaysRide && recomp::gameplay::isLiveTarget(actor); }
u32 currentMap() {
    const u32 a = at<kCurMapNo>();
    return a ? recomp::rd32(a) : ~0u;
}
void rideOn(bool& state) {
    if (!state) recomp::logf("[gameplay] always ride the Hoovrix: on");
    state = true;
}
void rideOff(bool& state) {
    if (state) recomp::logf("[gameplay] always ride the Hoovrix: suspended/off");
    state = false;
}

void trace(u32 actor) {
    static const bool on = support::envFlag("QV_UB_TRACE_OLLO");
    if (!on || g_riding.traced++ % 30 != 0 || !valid(actor + 0x44, 0x1351 - 0x44)) return;
    const u32 mode = recomp::rd8(actor + (recomp::ver::isEuropean() ? 0x1350 : 0x134C));
    recomp::logf("[ub] ollo map %u pos %.1f %.1f %.1f mode %u", currentMap(), double(recomp::rdf32(actor + 0x44)),
                 double(recomp::rdf32(actor + 0x48)), double(recomp::rdf32(actor + 0x4C)), mode);
}

// The European game's movement-mode routine (mode byte at + 0x1350).
void movementMode(Ctx& c) {
    static const char* const kName = "fn_800B84E4";
    const u32 actor = c.r[3];
    if (valid(actor + 0x1350, 1)) {
        if (liveRider(actor)) {
            recomp::wr8(actor + 0x1350, 1);
            rideOn(g_riding.european);
        } else {
            const bool usaRules = usaRulesOnEuropeanGame();
            if (g_riding.european || usaRules) {
                recomp::wr8(actor + 0x1350, 0);
                if (usaRules && currentMap() == 11)
                    applied(kNoMobbeth, "(USA rules on the European game) no Mobbeth movement mode");
            }
            rideOff(g_riding.european);
        }
    }
    recomp::callOriginal(c, kName);
}

// The Babblet's balls: when one leaves (the count at + 0x1F4 drops by one),
// it starts 700 higher.
void babbletBall(Ctx& c) {
    static const char* const kName = "fn_8009F1DC";
    const u32 boss = c.r[3];
    if (!europeanRulesHere(c, kName)) return;
    const u32 spawn = at<0x80067CB0>();
    if (!spawn || !valid(boss + 0x1F4, 4) || !valid(boss + 0x21C, 12)) return recomp::callOriginal(c, kName);
    const u32 before = recomp::rd32(boss + 0x1F4);
    recomp::callOriginal(c, kName);
    if (before == 0 || recomp::rd32(boss + 0x1F4) + 1 != before) return;
    const u32 slot = (5u - before) % 3u;
    if (slot == 2) return;
    const u32 ball = pointerAt(boss + 0x21C + 4 * slot);
    if (!ball || !valid(ball + 0x44, 8)) return;
    Ctx copy = c;
    const double z[3] = {recomp::rdf32(ball + 0x44), recomp::rdf32(ball + 0x48), 700.0};
    for (int i = 0; i < 3; ++i) copy.f[1 + i] = copy.ps1[1 + i] = z[i];
    recomp::callGuest(copy, spawn, ball);
    applied(kBallHeight, "fn_8009F1DC Babblet ball spawn z = +700");
}

// The rocking horse: its weave from the game's sine table and clock, and its
// hit shapes doubled for the call.
void rockingHorse(Ctx& c) {
    static const char* const kName = "fn_800A184C";
    const u32 inner = pointerAt(c.r[3] + 0x04);
    const u32 horse = inner ? pointerAt(inner + 0x808) : 0;
    if (!europeanRulesHere(c, kName)) return;
    const u32 turn = at<0x8000965C>(), shapes = at<0x800AC2B4>();
    const double angle = double(recomp::rdf32(0x804D8BF8)) * 20.0 * 65536.0 / 360.0;
    if (!horse || !valid(horse, 0x8C) || !turn || !shapes || !(std::fabs(angle) < 2147483648.0))
        return recomp::callOriginal(c, kName);
    const u32 index = (static_cast<u32>(static_cast<s32>(angle)) >> 4) % 4096u;
    const float weave = recomp::rdf32(0x80218238 + 4 * index) * 100.0f;
    recomp::wrf32(horse + 0x6C, weave);
    Ctx copy = c;
    copy.f[1] = copy.ps1[1] = recomp::rdf32(horse + 0x74);
    copy.f[2] = copy.ps1[2] = weave;
    copy.f[3] = copy.ps1[3] = 0.0;
    const u32 turned = recomp::callGuest(copy, turn, 0) & 0xFFFFu;
    recomp::wr16(horse + 0x88, turned);
    recomp::wr16(horse + 0x8A, turned);
    copy = c;
    const u32 record = recomp::callGuest(copy, shapes, horse);
    u32 floats = 0, count = 0;
    if (valid(record, 12)) {
        const u32 kind = recomp::rd32(record);
        if (kind == 2) floats = recomp::rd32(record + 8), count = 6;
        if (kind == 1) floats = recomp::rd32(record + 4), count = 2;
    }
    if (!count || !valid(floats, 4 * count)) return recomp::callOriginal(c, kName);
    u32 saved[6], doubled[6];
    for (u32 i = 0; i < count; ++i) {
        saved[i] = recomp::rd32(floats + 4 * i);
        doubled[i] = recomp::bits32(recomp::flt(saved[i]) * 2.0f);
        recomp::wr32(floats + 4 * i, doubled[i]);
    }
    OnExit restore{[&] {
        for (u32 i = 0; i < count; ++i)
            if (recomp::rd32(floats + 4 * i) == doubled[i]) recomp::wr32(floats + 4 * i, saved[i]);
    }};
    applied(kHorse, "fn_800A184C rocking horse weave + hit shapes x2");
    recomp::callOriginal(c, kName);
}

// The lab menu's choice box (a width at 0x804D851C, two x positions at
// 0x804D0558 and + 4): one wider than the European text needs is moved left
// for the call so that it stays on the screen, the game's x put back after.
void labMenu(Ctx& c) {
    static const char* const kName = "fn_80043104";
    const u32 widthAt = at<0x804D851C>(), xAt = at<0x804D0558>();
    if (!isAvailable() || !widthAt || !xAt) return recomp::callOriginal(c, kName);
    const s32 width = static_cast<s32>(recomp::rd32(widthAt));
    if (width < 1 || width > 599) return recomp::callOriginal(c, kName);
    constexpr s32 kRightLimit = 580, kLeftmost = 8;
    const s32 newX = std::max(kRightLimit - width, kLeftmost);
    const s32 old[2] = {static_cast<recomp::s16>(recomp::rd16(xAt)), static_cast<recomp::s16>(recomp::rd16(xAt + 4))};
    bool moved = false;
    for (int i = 0; i < 2; ++i)
        if (old[i] + width > kRightLimit) {
            recomp::wr16(xAt + 4 * i, static_cast<u32>(newX) & 0xFFFFu);
            moved = true;
        }
    if (!moved) return recomp::callOriginal(c, kName);
    static bool logged = false;
    if (!logged) {
        logged = true;
        recomp::logf("[ub] lab menu: choice box width %d moved left to stay on screen (x %d -> %d)", width, old[0],
                     static_cast<recomp::s16>(recomp::rd16(xAt)));
    }
    OnExit restore{[xAt, old] {
        recomp::wr16(xAt, static_cast<u32>(old[0]) & 0xFFFFu);
        recomp::wr16(xAt + 4, static_cast<u32>(old[1]) & 0xFFFFu);
    }};
    recomp::callOriginal(c, kName);
}

// European-only code that must not see the flag under the USA rules, and
// code inside it that must.
template <const char* kName>
void hidden(Ctx& c) {
    runWithFlagHidden(c, kName);
}
template <const char* kName>
void shown(Ctx& c) {
    runWithFlagShown(c, kName);
}
constexpr char kH0[] = "fn_8006CFBC", kH1[] = "fn_8006D0DC", kH2[] = "fn_8006D4B8", kH3[] = "fn_8006E414",
               kH4[] = "fn_800A09D0", kH5[] = "fn_800A1BCC";
constexpr char kS0[] = "fn_800B9680", kS1[] = "fn_8003DF88", kS2[] = "fn_800DBE8C";

}  // namespace

void playerMovementMode(u32 actor) {
    trace(actor);
    if (recomp::ver::isEuropean() || !valid(actor + 0x134C, 1)) return;
    const bool live = liveRider(actor);
    const bool europeanRules = europeanRulesOnUsaGame();
    if (europeanRules && currentMap() == 11) {
        if (actor != g_riding.lastActor) g_riding.lastActor = actor, g_riding.sameActorUpdates = 0;
        ++g_riding.sameActorUpdates;
        const bool mobbeth = live || g_riding.sameActorUpdates >= 16;
        recomp::wr8(actor + 0x134C, mobbeth ? 1 : 0);
        if (mobbeth) applied(kMobbeth, "fn_800B783C Mobbeth movement mode");
        return;
    }
    g_riding.sameActorUpdates = 0;
    if (live) {
        recomp::wr8(actor + 0x134C, 1);
        rideOn(g_riding.usa);
    } else if (europeanRules || g_riding.usa) {
        recomp::wr8(actor + 0x134C, 0);
        rideOff(g_riding.usa);
    }
}

void registerRulesHooks() {
    recomp::hleRegister("fn_800E70BC", heartResult);
    recomp::hleRegister("fn_800E7698", heartValue);
    recomp::hleRegister("fn_8009FD54", babbletConstants);
    recomp::hleRegister("fn_8009FCA8", babbletParameter);
    recomp::hleRegister("fn_8006D1B8", stateTimer);
    recomp::hleRegister("fn_800168EC", roomAmbient);
    recomp::hleRegister("fn_800B84E4", movementMode);
    recomp::hleRegister("fn_800B41E0", damagingFloor);
    recomp::hleRegister("fn_8009F1DC", babbletBall);
    recomp::hleRegister("fn_800A184C", rockingHorse);
    recomp::hleRegister("fn_800A47BC", skarrowGone);
    recomp::hleRegister("fn_800A441C", skarrowVolley);
    recomp::hleRegister("fn_800A5BA0", skarrowBomb);
    recomp::hleRegister("fn_800A926C", skarrowFastBomb);
    recomp::hleRegister(kH0, hidden<kH0>);
    recomp::hleRegister(kH1, hidden<kH1>);
    recomp::hleRegister(kH2, hidden<kH2>);
    recomp::hleRegister(kH3, hidden<kH3>);
    recomp::hleRegister(kH4, hidden<kH4>);
    recomp::hleRegister(kH5, hidden<kH5>);
    recomp::hleRegister(kS0, shown<kS0>);
    recomp::hleRegister(kS1, shown<kS1>);
    recomp::hleRegister(kS2, shown<kS2>);
    recomp::hleRegister("fn_80043104", labMenu);
}

}  // namespace port::umbravale
