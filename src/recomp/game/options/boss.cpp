/*
 * Watches boss fights through raw guest memory and can play them by writing pad records. Thoughts
 * are collected in one list that is emptied at each map set-up; the loggers, the forced health and
 * the driver all search it, following each thought to its actor and strategy through range-checked
 * pointers. On every pad read the driver picks a phase and a target per player and turns them into
 * stick, trigger and button values. It can't call guest code itself, so it queues a spray message
 * in the shared state, which the next frame step delivers.
 */
#include "src/recomp/game/options/boss.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/skip.h"
#include "support/environment.h"

namespace recomp::boss {

using prism::pad::HostPadStatus;

namespace {

constexpr u32 kTypeTable = 0x8033B590, kTypeCount = 382, kTypeEntry = 28;
constexpr u32 kActorList = 0x803D48A0, kActorCount = 128;
// Larger than any hexadecimal digit, so a thought without a readable strategy is in no state set.
constexpr u32 kNoState = 0xFFFF;

// Thought fields.
constexpr u32 kStrategy = 0x800, kActor = 0x808, kHealthCopy = 0x89C, kHolder = 0x950;
// Actor fields.
constexpr u32 kType = 0x3C, kFlags = 0x40, kPos = 0x44, kHealth = 0xFC;
// Player actor fields.
constexpr u32 kCamera = 0x798, kHeld = 0x8B4, kNozzle = 0xF0C, kFacing = 0xF48, kVacuumMode = 0x1180, kElement = 0x1184,
              kMeter = 0x1188, kPlayerSize = 0x118C;

// Guest pointers are checked with this before they are followed. The default size covers one word;
// a caller that reads several fields passes the span up to the end of the last one.
bool valid(u32 a, u32 size = 4) { return isGuestRange(a, size, regions::kMainRam); }
float rdf(u32 a) { return std::bit_cast<float>(rd32(a)); }
s8 clamp127(float v) { return stickValue(v); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int envInt(const char* name, int fallback) {
    const auto v = support::envInteger(name);
    return v ? static_cast<int>(*v) : fallback;
}

// The switches as read once, with the defaults that apply when one is unset. The distances are in
// the game's own position units.
struct Env {
    int log = 0, drive = 0, cy = 0, near = 250, vacNear = 400, minionNear = 60;
    std::optional<int> idleDist;
    bool ff = false, pullTurn = false, sprayAssist = true, noting = false;
    std::string stab, sethp, peek;
    bool hasCfg = false;
    BossDriveConfig cfg;
};

Env readEnv() {
    Env e;
    e.log = envInt("QV_BOSS_LOG", 0);
    e.drive = envInt("QV_BOSS_DRIVE", 0);
    e.cy = envInt("QV_BOSS_CY", 0);
    e.near = envInt("QV_BOSS_NEAR", 250);
    e.vacNear = envInt("QV_BOSS_VAC_NEAR", 400);
    e.minionNear = envInt("QV_BOSS_MINION_NEAR", 60);
    // Kept optional so that an explicit 0 differs from no setting: 0 turns the idle retreat off,
    // while unset falls back to the configuration's own distance, such as 1400 on map 9.
    if (support::envText("QV_BOSS_IDLE_DIST")) e.idleDist = envInt("QV_BOSS_IDLE_DIST", 0);
    e.ff = envInt("QV_BOSS_FF", 0) != 0;
    e.pullTurn = envInt("QV_BOSS_PULL_TURN", 0) != 0;
    e.sprayAssist = envInt("QV_BOSS_SPRAY_ASSIST", 1) != 0;
    if (const char* t = support::envText("QV_BOSS_STAB")) e.stab = t;
    if (const char* t = support::envText("QV_BOSS_SETHP")) e.sethp = t;
    if (const char* t = support::envText("QV_BOSS_PEEK")) e.peek = t;
    if (const char* t = support::envText("QV_BOSS_CFG")) e.hasCfg = parseConfig(t, e.cfg);
    // Presence counts here, not the value: QV_BOSS_LOG set to 0 still turns noting on. Switches
    // outside this list, such as QV_BOSS_CFG, don't start it by themselves, and without it the
    // list stays empty and the frame step does nothing.
    for (const char* n : {"QV_BOSS_LOG", "QV_BOSS_STAB", "QV_BOSS_SETHP", "QV_BOSS_PEEK", "QV_BOSS_DRIVE"})
        if (support::envText(n)) e.noting = true;
    return e;
}

std::optional<Env> s_env;
// Reads the environment at the first use and keeps the result; a later change to a variable is not
// seen until the test reset drops the copy.
const Env& env() {
    if (!s_env) s_env = readEnv();
    return *s_env;
}

// lastState starts at -1, which equals no state value, not even 0xFFFF, so the first look at a
// thought with an actor is logged as a change.
struct Noted {
    u32 thought;
    s32 lastState = -1;
    bool strategyLogged = false;
};

// What must survive between two pad reads of one player. aiming holds R and spraying holds L;
// offAxis and aligned count reads in a row, and a miss sets them back to 0.
struct PlayerState {
    int phase = 0;
    bool aiming = false, spraying = false;
    int offAxis = 0, aligned = 0;
};

struct State {
    std::vector<Noted> noted;
    Sources sources;
    PlayerState players[2];
    // The hand-over from the driver to the frame step: the thought and message to send, the guest
    // block that carries the message, and a count of deliveries that thins the log.
    u32 assistThought = 0, assistMessage = 0, assistBlock = 0, assists = 0;
    bool assistPending = false;
    bool stabDone = false;
    // Negative means the switch has not been parsed into a health value yet.
    s32 sethpHealth = -1;
    char sethpName[32] = {};
    u32 sethpOffset = 0;
    int sethpLogs = 0;
};
State s_s;

// Goes from the actor's type index to the table entry and the name pointer at its offset 24.
// Anything unreadable gives "?", and a name stops at 63 characters, so a missing terminator can't
// make the loop run on.
std::string typeName(u32 actor) {
    if (!valid(actor + kType)) return "?";
    const u32 index = rd32(actor + kType);
    if (index >= kTypeCount) return "?";
    const u32 name = rd32(kTypeTable + index * kTypeEntry + 24);
    if (!valid(name, 1)) return "?";
    std::string s;
    for (u32 a = name; valid(a, 1) && s.size() < 63; ++a) {
        const char ch = static_cast<char>(rd8(a));
        if (!ch) break;
        s += ch;
    }
    return s;
}

u32 actorOf(u32 thought) {
    if (!valid(thought + kActor)) return 0;
    const u32 a = rd32(thought + kActor);
    // The checked span ends after the health halfword, so type, flags, position and health can be
    // read from a nonzero result without another check.
    return valid(a, kHealth + 2) ? a : 0;
}
u32 strategyOf(u32 thought) {
    if (!valid(thought + kStrategy)) return 0;
    const u32 s = rd32(thought + kStrategy);
    // 0x18 bytes cover both the state halfword at 0xE and the pointer at 0x14 that the callers
    // read.
    return valid(s, 0x18) ? s : 0;
}
u32 stateOf(u32 thought) {
    const u32 s = strategyOf(thought);
    return s ? rd16(s + 0xE) : kNoState;
}
// A thought counts as held while the word at 0x14 of its strategy points into main memory.
bool held(u32 thought) {
    const u32 s = strategyOf(thought);
    return s && valid(rd32(s + 0x14), 1);
}
// The fallback matches neither player number, so an unreadable thought is nobody's.
u32 holder(u32 thought) { return valid(thought + kHolder) ? rd32(thought + kHolder) : 0xFFFFFFFFu; }
// The halfword is signed: 0xFFFF reads as -1, not 65535.
s32 health(u32 actor) { return actor ? static_cast<s16>(rd16(actor + kHealth)) : 0; }

struct Vec {
    float x = 0, y = 0, z = 0;
};
Vec position(u32 actor) { return {rdf(actor + kPos), rdf(actor + kPos + 4), rdf(actor + kPos + 8)}; }

struct Thing {
    u32 thought = 0, actor = 0, state = kNoState;
    Vec pos;
    std::string name;
    explicit operator bool() const { return thought != 0; }
};

// The nearest noted thought of that type (x/z distance to the player, ties
// to the first) that passes the test.
template <class Test>
Thing nearest(const std::string& name, const Vec& from, Test test) {
    Thing best;
    float bestD = 0;
    if (name.empty()) return best;
    for (const Noted& n : s_s.noted) {
        const u32 a = actorOf(n.thought);
        // Types are compared by name. An entry whose actor pointer no longer checks out is passed
        // over, not removed.
        if (!a || typeName(a) != name) continue;
        const u32 st = stateOf(n.thought);
        if (!test(n.thought, st)) continue;
        const Vec p = position(a);
        const float d = std::hypot(p.x - from.x, p.z - from.z);
        if (!best || d < bestD) {
            // State and position are copied as they are now; a Thing doesn't follow its actor
            // afterwards.
            best = {n.thought, a, st, p, name};
            bestD = d;
        }
    }
    return best;
}

void logStrategy(u32 strategy, const std::string& name) {
    logf("[boss] %s strategy %08X: %08X %08X %08X %08X %08X %08X %08X %08X", name.c_str(), strategy, rd32(strategy),
         rd32(strategy + 4), rd32(strategy + 8), rd32(strategy + 12), rd32(strategy + 16), rd32(strategy + 20),
         rd32(strategy + 24), rd32(strategy + 28));
}

void sprayAssistStep(Ctx& c) {
    if (!s_s.assistPending) return;
    // Cleared before the early returns below, so a request is tried once and never repeated by
    // later frames.
    s_s.assistPending = false;
    if (!s_s.assistBlock) return;
    // The message number is the first word of the block, and the called function receives the
    // block's address in r4.
    wr32(s_s.assistBlock, s_s.assistMessage);
    const u32 fn = findGuestSymbol("fn_800C0F08");
    if (!fn) return;
    // The call runs on the game's own register context. Everything is put back afterwards so the
    // interrupted code sees no change, which is why r3 is copied out before the restore.
    const Ctx saved = c;
    c.r[3] = s_s.assistThought;
    c.r[4] = s_s.assistBlock;
    c.call(fn);
    const u32 result = c.r[3];
    c = saved;
    if (s_s.assists++ % 30 == 0)
        logf("[bossdrive] spray assist: message %u to %08X (state %X) -> %u", s_s.assistMessage, s_s.assistThought,
             stateOf(s_s.assistThought), result);
}

// Dumps state tables once per process from a list of hexadecimal address and decimal count pairs.
// "80300000:3" prints the entries at 80300000, 8030001C and 80300038, as entries are 28 bytes
// apart; an item of another form is skipped.
void stabStep() {
    if (s_s.stabDone || env().stab.empty()) return;
    s_s.stabDone = true;
    const std::string& t = env().stab;
    size_t at = 0;
    while (at <= t.size()) {
        // The last item has no comma, so its end is the text's length; the next start then lies
        // past the end and stops the loop.
        const size_t end = std::min(t.find(',', at), t.size());
        const std::string item = t.substr(at, end - at);
        at = end + 1;
        unsigned address = 0, count = 0;
        if (std::sscanf(item.c_str(), "%x:%u", &address, &count) != 2) continue;
        for (u32 i = 0; i < count; ++i) {
            const u32 e = address + i * kTypeEntry;
            if (!valid(e, kTypeEntry)) break;
            logf("[boss] table %08X state %X: init %08X behavior %08X", e, rd16(e), rd32(e + 12), rd32(e + 24));
        }
    }
}

// Lowers the health of every noted thought of one type to a given value and holds it down, frame
// after frame. The switch reads name:health, with an optional hexadecimal offset of a further
// health word inside the strategy.
void sethpStep() {
    if (env().sethp.empty()) return;
    if (s_s.sethpHealth < 0) {
        int hp = -1;
        unsigned offset = 0;
        char name[32] = {};
        // Two converted fields are enough because the offset is optional. The width of 31 leaves
        // room for the terminator in the 32-byte name.
        if (std::sscanf(env().sethp.c_str(), "%31[^:]:%d:%x", name, &hp, &offset) < 2) return;
        s_s.sethpHealth = hp;
        s_s.sethpOffset = offset;
        std::memcpy(s_s.sethpName, name, sizeof name);
        if (hp < 0) return;
    }
    const s32 hp = s_s.sethpHealth;
    for (const Noted& n : s_s.noted) {
        const u32 a = actorOf(n.thought);
        if (!a || typeName(a) != s_s.sethpName) continue;
        const u32 strategy = strategyOf(n.thought);
        std::optional<s32> own;
        if (strategy && s_s.sethpOffset != 0 && valid(strategy + s_s.sethpOffset))
            own = static_cast<s32>(rd32(strategy + s_s.sethpOffset));
        const s32 was = health(a);
        const bool belowOwn = own && hp < *own;
        // Health is never raised. With 50 wanted, an actor at 200 is written; on the next frame it
        // stands at 50 and is left alone, unless the strategy's own word is still above 50.
        if (hp >= was && !belowOwn) continue;
        // The thought keeps its own copy as a word, so it is written along with the actor's
        // halfword; otherwise the two would disagree.
        wr16(a + kHealth, static_cast<u16>(hp));
        if (valid(n.thought + kHealthCopy)) wr32(n.thought + kHealthCopy, static_cast<u32>(hp));
        if (belowOwn) wr32(strategy + s_s.sethpOffset, static_cast<u32>(hp));
        if (s_s.sethpLogs++ < 10)
            logf("[boss] QV_BOSS_SETHP: %s %08X health %d (own %d) -> %d", s_s.sethpName, n.thought, was,
                 own ? *own : 0, hp);
    }
}

void peekStep() {
    if (env().peek.empty()) return;
    unsigned address = 0, count = 0, frame = 0;
    if (std::sscanf(env().peek.c_str(), "%x:%u@%u", &address, &count, &frame) != 3) return;
    // Compared for equality, so the dump happens in that one frame and not from there on.
    if (skip::frameNumber() != frame) return;
    for (u32 i = 0; i < count; ++i) {
        const u32 a = address + 4 * i;
        if (!valid(a)) break;
        const u32 w = rd32(a);
        logf("[boss] peek %08X: %08X %g", a, w, static_cast<double>(std::bit_cast<float>(w)));
    }
}

// Any nonzero setting logs state changes as they happen. The full actor list comes on top of that,
// at every frame number divisible by the setting without its sign: 60 and -60 both print at frames
// 60, 120 and so on.
void logStep() {
    const int n = env().log;
    if (n == 0) return;
    const u32 f = skip::frameNumber();
    for (Noted& t : s_s.noted) {
        const u32 a = actorOf(t.thought);
        if (!a) continue;
        const u32 st = stateOf(t.thought);
        if (static_cast<s32>(st) == t.lastState) continue;
        const std::string name = typeName(a);
        const u32 strategy = strategyOf(t.thought);
        if (!t.strategyLogged && strategy) {
            t.strategyLogged = true;
            logStrategy(strategy, name);
        }
        const Vec p = position(a);
        logf("[boss] f%u %s %08X state %X -> %X hp %d pos %.0f,%.0f,%.0f 40 %08X", f, name.c_str(), t.thought,
             static_cast<u32>(t.lastState), st, health(a), double(p.x), double(p.y), double(p.z), rd32(a + kFlags));
        t.lastState = static_cast<s32>(st);
    }
    if (f % static_cast<u32>(n < 0 ? -n : n) != 0) return;
    std::string list;
    char item[128];
    // Walks the game's own actor table instead of the noted list, so actors without a noted
    // thought show up too.
    for (u32 i = 0; i < kActorCount; ++i) {
        const u32 a = rd32(kActorList + 4 * i);
        if (!valid(a, kHealth + 2)) continue;
        const Vec p = position(a);
        if (p.x < -30000.0f) continue;
        std::snprintf(item, sizeof item, " %s@%.0f,%.0f,%.0f/hp%d/%X", typeName(a).c_str(), double(p.x), double(p.y),
                      double(p.z), health(a), rd32(a + kFlags));
        list += item;
    }
    logf("[boss] f%u actors:%s", f, list.c_str());
}

// ---- the driver -------------------------------------------------------------

struct Camera {
    float x = 0, z = -1;
};
// The horizontal view direction, from the difference of two points in the camera. A bad pointer or
// a view with almost no horizontal part gives the default, looking along negative z; the negated
// comparison also catches a NaN length.
Camera cameraOf(u32 player) {
    Camera c;
    const u32 cam = rd32(player + kCamera);
    if (!valid(cam, 0xA4)) return c;
    const float x = rdf(cam + 0x8C) - rdf(cam + 0x98), z = rdf(cam + 0x94) - rdf(cam + 0xA0);
    const float len = std::hypot(x, z);
    if (!(len > 0.001f)) return c;
    return {x / len, z / len};
}

struct Drive {
    HostPadStatus& pad;
    Camera cam;
    void steer(float dx, float dz, float g) const { steerStick(pad, dx, dz, g, cam.x, cam.z); }
};

std::optional<BossDriveConfig> configFor(u32 map, const Vec& player) {
    const Env& e = env();
    // A configuration from the environment replaces the built-in one of its map as a whole; fields
    // are not merged. On other maps the built-in ones still apply.
    if (e.hasCfg && e.cfg.map >= 0 && static_cast<u32>(e.cfg.map) == map) return e.cfg;
    const BossDriveConfig* b = builtInConfig(static_cast<int>(map));
    if (!b) return std::nullopt;
    if (!b->faceStates.empty()) {
        const Thing boss = nearest(b->boss, player, [](u32, u32) { return true; });
        if (!boss || std::hypot(boss.pos.x - player.x, boss.pos.z - player.z) > 3000.0f) return std::nullopt;
    }
    return *b;
}

void drive(int p, HostPadStatus& pad) {
    const Env& e = env();
    u32 player = 0;
    // In 2-player mode the source supplies both actors. Otherwise player 1 is the first entry of
    // the actor list, and player 2 stays 0 and leaves with the pad untouched.
    const bool two = s_s.sources.twoPlayerOn && s_s.sources.twoPlayerOn();
    if (two) player = s_s.sources.playerActor ? s_s.sources.playerActor(p) : 0;
    else if (p == 0) player = rd32(kActorList);
    if (!valid(player, kPlayerSize)) return;
    // Zero is the pad library's value for no error, so the record counts as a connected pad even
    // with no controller there.
    pad.error = 0;
    const Vec P = position(player);
    const auto cfg = configFor(rd32(addr::kCurMapNo), P);
    if (!cfg) {
        // Fast-forward is given back on a map without a configuration; elsewhere it follows
        // whether a boss with a readable state is present.
        if (e.ff) skip::setAutoFastForward(false);
        return;
    }
    PlayerState& ps = s_s.players[p];
    const u32 f = skip::frameNumber();
    const Thing boss = nearest(cfg->boss, P, [](u32, u32) { return true; });
    const u32 B = boss ? boss.state : kNoState;
    if (e.ff) skip::setAutoFastForward(boss && B != kNoState);
    const u32 pu = static_cast<u32>(p);

    // Phase and target, the first rule that matches.
    int phase = 0;
    Thing target;
    bool bossRule = false;
    // Phases: 0 idle, 1 fetch a minion, 2 aim a held one at the boss, 3 vacuum, 4 pull, 5 spray, 6
    // face the boss. This first rule serves the extra target: one already held by this player is
    // pulled. On map 11, with the boss in state 3, a target in state 4 is vacuumed and one in
    // state 1 is sprayed.
    if (boss && !cfg->target.empty() && inStateSet(cfg->triggerStates, B)) {
        target = nearest(cfg->target, P, [&](u32 t, u32) { return held(t) && holder(t) == pu; });
        if (target) phase = 4;
        else {
            target = nearest(cfg->target, P, [&](u32, u32 st) { return inStateSet(cfg->targetStates, st); });
            if (target)
                phase = cfg->vacuumTargetStates.empty() || inStateSet(cfg->vacuumTargetStates, target.state) ? 3 : 5;
        }
    }
    if (!target) {
        // Set for everything chosen below, minions included. It changes the distance to keep, the
        // axis used for aiming and when aiming is given up.
        bossRule = true;
        const std::string& aimName = cfg->aimTarget.empty() ? cfg->boss : cfg->aimTarget;
        const Thing aim = nearest(aimName, P, [](u32, u32) { return true; });
        // The order decides when sets overlap: pulling beats vacuuming, and a minion in this
        // player's hands is used before another is fetched.
        if (aim && (inStateSet(cfg->pullStates, aim.state) || held(aim.thought))) target = aim, phase = 4;
        else if (aim && inStateSet(cfg->vacuumStates, aim.state)) target = aim, phase = 3;
        else if (boss && inStateSet(cfg->faceStates, B)) target = boss, phase = 6;
        else if (boss && nearest(cfg->minion, P,
                                 [&](u32 t, u32 st) { return inStateSet(cfg->heldStates, st) && holder(t) == pu; }))
            target = boss, phase = 2;
        else if ((target = nearest(cfg->minion, P, [&](u32, u32 st) { return inStateSet(cfg->fetchStates, st); })))
            phase = 1;
        else phase = 0;
    }
    if (phase != ps.phase) {
        logf("[bossdrive] f%u P%d phase %d -> %d (boss state %X hp %d)", f, p + 1, ps.phase, phase, B,
             boss ? health(boss.actor) : 0);
        ps.phase = phase;
        // Phases 2, 3 and 4 start with R held; the others start with it released, so phase 1 walks
        // up and turns before it aims. Clearing the counters keeps one phase's count from
        // triggering an action in the next.
        ps.aiming = phase == 2 || phase == 3 || phase == 4;
        ps.spraying = false;
        ps.offAxis = 0;
        ps.aligned = 0;
    }

    const Drive d{pad, cameraOf(player)};
    float M = 0, Q = 0;
    s8 V = 0;
    if (phase == 0) {
        const int D = e.idleDist ? *e.idleDist : cfg->idleDistance;
        if (boss && D > 0) {
            const float dist = std::hypot(boss.pos.x - P.x, boss.pos.z - P.z);
            if (static_cast<float>(D - 100) > dist) d.steer(P.x - boss.pos.x, P.z - boss.pos.z, 1.0f);
        }
    } else if (target) {
        const float o = target.pos.x - P.x, t = target.pos.z - P.z;
        // The floor of 1 avoids a division by zero when the player stands exactly on the target;
        // the dot product is then 0.
        M = std::max(1.0f, std::hypot(o, t));
        float ax = rdf(player + kFacing), az = rdf(player + kFacing + 8);
        const u32 nozzle = rd32(player + kNozzle);
        const bool hasNozzle = valid(nozzle, 12);
        const float ny = hasNozzle ? rdf(nozzle + 4) : 0.0f;
        // While aiming, the nozzle can point away from the body, so its horizontal direction
        // replaces the facing. It is normalised first, since the dot product below must stay a
        // cosine.
        if (hasNozzle && (phase == 2 || (ps.aiming && bossRule))) {
            const float nx = rdf(nozzle), nz = rdf(nozzle + 8), len = std::hypot(nx, nz);
            if (len > 0.001f) ax = nx / len, az = nz / len;
        }
        // Q is the cosine of the angle to the target and V the sideways turn for the C stick.
        // Facing (0, 1) with the target at (300, 400), M is 500, Q is 0.8 and V is -240, clamped
        // to -127.
        Q = (ax * o + az * t) / M;
        V = clamp127((ax * t - az * o) / M * 400.0f);
        const bool onBoss = boss && target.thought == boss.thought;
        // The slope to a point 100 below the target's height minus the nozzle's present slope.
        // With the target 200 up at distance 500 and a nozzle slope of 0.1, this is (0.2 - 0.1) *
        // 500 = 50.
        const s8 pitch = clamp127(((target.pos.y - P.y - 100.0f) / M - ny) * 500.0f);
        switch (phase) {
            case 1:
            case 3:
                if (ps.aiming) {
                    pad.substick_x = V;
                    pad.substick_y = static_cast<s8>(phase == 3 ? 100 : clampf(float(e.cy), -127, 127));
                    if (phase == 3 && !onBoss && hasNozzle) pad.substick_y = pitch;
                    // The distance to keep, with a dead band of 60 either side so the player
                    // doesn't jitter. By default a vacuumed boss is approached beyond 460 and
                    // backed away from under 340; at 60, the extra target's default, the lower
                    // limit is 0 and there is no backing away.
                    const float H = float(phase == 3 && onBoss ? e.vacNear : bossRule ? e.near : e.minionNear);
                    if (M > H + 60) d.steer(o, t, 0.5f);
                    else if (M < H - 60) d.steer(-o, -t, 0.5f);
                    // Overrides the steering above: the player goes 350 beyond whichever point is
                    // nearer the boss, on the line from the boss through it. On map 11 with the
                    // boss at (2000, 5), the point (2307, 5) is nearer and the goal is (2657, 5).
                    // Within 60 of the goal the stick is centred, which also cancels the distance
                    // steering.
                    if (phase == 3 && onBoss && cfg->hasPoints()) {
                        const float* pt = cfg->points;
                        const float d0 = std::hypot(pt[0] - boss.pos.x, pt[1] - boss.pos.z);
                        const float d1 = std::hypot(pt[2] - boss.pos.x, pt[3] - boss.pos.z);
                        const float px = d1 < d0 ? pt[2] : pt[0], pz = d1 < d0 ? pt[3] : pt[1];
                        const float bx = px - boss.pos.x, bz = pz - boss.pos.z, bl = std::hypot(bx, bz);
                        const float gx = bl > 0.001f ? px + bx / bl * 350.0f : px;
                        const float gz = bl > 0.001f ? pz + bz / bl * 350.0f : pz;
                        if (std::hypot(gx - P.x, gz - P.z) > 60.0f) d.steer(gx - P.x, gz - P.z, 1.0f);
                        else pad.stick_x = 0, pad.stick_y = 0;
                    }
                    if (M > 900 && !cfg->hasPoints()) ps.aiming = false;
                    ps.offAxis = Q < 0.9f ? ps.offAxis + 1 : 0;
                    // A target nearly behind ends aiming at once for the extra target or a map
                    // with points. In phase 1 it takes 21 reads in a row below 0.9, so a brief
                    // swing is tolerated. Afterwards the walk and turn steps start over.
                    if ((Q < 0.3f && (!bossRule || cfg->hasPoints())) || (phase == 1 && ps.offAxis > 20)) {
                        ps.aiming = false;
                        ps.offAxis = 0;
                    }
                } else if (M > 400) d.steer(o, t, 1.0f);
                else if (Q < 0.95f) d.steer(o, t, 0.6f);
                else ps.aiming = true;
                break;
            case 2:
                pad.substick_x = V;
                pad.substick_y = static_cast<s8>(clampf(float(e.cy), -127, 127));
                // Firing means letting go of R. It needs an allowed boss state, an angle under
                // about 6 degrees and a boss that is not too high, on three reads in a row, so a
                // nozzle swinging past doesn't fire. R then stays released until the phase
                // changes.
                if ((cfg->fireStates.empty() || inStateSet(cfg->fireStates, B)) && Q > 0.995f &&
                    target.pos.y - P.y < cfg->fireHeight) {
                    if (++ps.aligned >= 3) {
                        if (ps.aiming)
                            logf("[bossdrive] f%u P%d fire at the boss (d %.0f, boss y %.0f, nozzle %.2f,%.2f,%.2f)", f,
                                 p + 1, double(M), double(target.pos.y), double(ax), double(ny), double(az));
                        ps.aiming = false;
                    }
                } else ps.aligned = 0;
                break;
            case 4:
                // Full stick straight away from the target while the C stick is held up; sideways
                // turning is left out unless QV_BOSS_PULL_TURN asks for it.
                pad.substick_x = e.pullTurn ? V : 0;
                pad.substick_y = 100;
                d.steer(-o, -t, 1.0f);
                ps.aiming = true;
                break;
            case 5:
                // Starting and stopping use different limits: spraying begins within 450 at a dot
                // product of 0.95 or more, and ends beyond 450 or below 0.3, so small turns don't
                // interrupt it.
                if (M > 450) {
                    ps.spraying = false;
                    d.steer(o, t, 1.0f);
                } else if (ps.spraying && Q < 0.3f) ps.spraying = false;
                else if (!ps.spraying && Q < 0.95f) d.steer(o, t, 0.6f);
                else ps.spraying = true;
                if (ps.spraying) {
                    pad.substick_x = V;
                    pad.buttons |= prism::pad::kL;
                    pad.trigger_l = 255;
                    const u32 element = rd32(player + kElement);
                    // Any other element gives 0, which queues no message; the spray itself goes
                    // on.
                    const u32 message = element == 2 ? 13 : element == 3 ? 15 : element == 4 ? 14 : 0;
                    if (message && e.sprayAssist && M < 450 && Q > 0.8f) {
                        // Allocated at the first need and reused for every later message.
                        if (!s_s.assistBlock) s_s.assistBlock = hleAlloc(64, 8);
                        s_s.assistPending = s_s.assistBlock != 0;
                        s_s.assistThought = target.thought;
                        s_s.assistMessage = message;
                    }
                    pad.substick_y = pitch;
                    if (M < 200) d.steer(-o, -t, 0.5f);
                }
                ps.aiming = false;
                break;
            case 6:
                ps.aiming = false;
                if (M > 450) d.steer(o, t, 1.0f);
                else if (Q < 0.97f) d.steer(o, t, 0.6f);
                break;
            default:
                break;
        }
    }
    // Done after the switch, so a phase that clears aiming in this read releases R in this same
    // read.
    if (ps.aiming) {
        pad.buttons |= prism::pad::kR;
        pad.trigger_r = 255;
    }
    if (f % 15 == 0)
        logf(
            "[bossdrive] f%u P%d phase %d at %.0f,%.0f target %s at %.0f,%.0f,%.0f d %.0f stick %d,%d c %d,%d hold %d "
            "L %d dot %.2f boss %X hp %d vac %08X elem %u %.0f mode %u",
            f, p + 1, phase, double(P.x), double(P.z), target ? target.name.c_str() : "-", double(target.pos.x),
            double(target.pos.y), double(target.pos.z), double(M), pad.stick_x, pad.stick_y, pad.substick_x,
            pad.substick_y, ps.aiming ? 1 : 0, ps.spraying ? 1 : 0, double(Q), B, boss ? health(boss.actor) : 0,
            rd32(player + kHeld), rd32(player + kElement), double(rdf(player + kMeter)), rd32(player + kVacuumMode));
}

BossDriveConfig builtIn(int map, const char* boss, const char* minion, const char* fetch, const char* held,
                        const char* vacuum, const char* pull) {
    BossDriveConfig c;
    c.map = map;
    c.boss = boss;
    c.minion = minion;
    c.fetchStates = fetch;
    c.heldStates = held;
    c.vacuumStates = vacuum;
    c.pullStates = pull;
    return c;
}

// Built once and not changed afterwards, so the pointers handed out by builtInConfig stay valid.
// Each assignment from builtIn replaces the whole of c; without that, map 9's aim target would
// carry over to map 10.
const std::vector<BossDriveConfig>& builtIns() {
    static const std::vector<BossDriveConfig> all = [] {
        std::vector<BossDriveConfig> v;
        BossDriveConfig c = builtIn(9, "skarhead", "skarbom", "2", "3", "123", "");
        c.fireStates = "4";
        c.aimTarget = "sksheeka";
        c.idleDistance = 1400;
        v.push_back(c);
        c = builtIn(10, "bbaby", "babyball", "34", "5", "C", "D");
        c.fireHeight = 300.0f;
        v.push_back(c);
        c = builtIn(11, "bsheeka", "", "", "", "7", "");
        const float points[4] = {-2382.0f, 5.0f, 2307.0f, 5.0f};
        std::memcpy(c.points, points, sizeof points);
        c.target = "bmsheeka";
        c.targetStates = "123ABCD4";
        c.triggerStates = "3";
        c.vacuumTargetStates = "4";
        v.push_back(c);
        v.push_back(builtIn(13, "bfire", "bshadow", "1234", "5", "5", "7"));
        return v;
    }();
    return all;
}

}  // namespace

bool inStateSet(const std::string& set, u32 state) {
    for (const char ch : set) {
        u32 v = 0;
        if (ch >= '0' && ch <= '9') v = static_cast<u32>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') v = static_cast<u32>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') v = static_cast<u32>(ch - 'A' + 10);
        if (v == state) return true;
    }
    return false;
}

// "10:babyball:34:5:bbaby:C:D:300" gives the same settings as the built-in entry for map 10. The
// result is built in a local and copied at the end, so a failure leaves out as it was. The text
// has no place for points, the extra target or the idle distance, which keep their defaults.
bool parseConfig(const char* text, BossDriveConfig& out) {
    BossDriveConfig c;
    std::vector<std::string> fields;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == ':') fields.push_back(cur), cur.clear();
        else cur += *p;
    }
    fields.push_back(cur);
    unsigned map = 0;
    if (fields.empty() || std::sscanf(fields[0].c_str(), "%u", &map) != 1) return false;
    c.map = static_cast<int>(map);
    auto field = [&](size_t i) -> std::string {
        if (i >= fields.size() || fields[i] == "-") return {};
        return fields[i].substr(0, 31);
    };
    c.minion = field(1);
    c.fetchStates = field(2);
    c.heldStates = field(3);
    c.boss = field(4);
    c.vacuumStates = field(5);
    c.pullStates = field(6);
    float h = 0;
    // A missing, unreadable or infinite height keeps the default of 9999.
    if (fields.size() > 7 && std::sscanf(fields[7].c_str(), "%f", &h) == 1 && std::isfinite(h)) c.fireHeight = h;
    c.fireStates = field(8);
    c.aimTarget = field(9);
    c.faceStates = field(10);
    out = c;
    return true;
}

const BossDriveConfig* builtInConfig(int map) {
    for (const BossDriveConfig& c : builtIns())
        if (c.map == map) return &c;
    return nullptr;
}

s8 stickValue(float v) {
    // Only NaN differs from itself. It must be caught here because it passes through the clamp,
    // and converting it to an integer is undefined.
    if (!(v == v)) return 0;
    return static_cast<s8>(static_cast<int>(clampf(v, -127.0f, 127.0f)));
}

// Splits the direction into parts across and along the view. With the camera along (0, -1), a
// direction of (5, 0) gives stick (127, 0) at gain 1, and (0, -5) gives (0, 127); gain 0.5 makes
// that 63.
void steerStick(HostPadStatus& pad, float dx, float dz, float gain, float cx, float cz) {
    const float len = std::hypot(dx, dz);
    if (!(len >= 0.001f)) return;
    const float ux = dx / len, uz = dz / len;
    pad.stick_x = stickValue((uz * cx - ux * cz) * 127.0f * gain);
    pad.stick_y = stickValue((ux * cx + uz * cz) * 127.0f * gain);
}

void noteThought(u32 thought) {
    // The span reaches past the holder word, the last thought field used here.
    if (!env().noting || !valid(thought, kHolder + 4)) return;
    for (const Noted& n : s_s.noted)
        if (n.thought == thought) return;
    s_s.noted.push_back({thought});
}

void onMapSetup() {
    // The list holds bare guest addresses; entries kept from the last map would be read as
    // thoughts of the new one.
    s_s.noted.clear();
    if (env().log != 0) logf("[boss] map setup: map %u (guest frame %u)", rd32(addr::kCurMapNo), skip::frameNumber());
}

// The queued spray message goes first. Logging comes last, so it shows health already forced in
// this frame.
void frame(Ctx& c) {
    if (!env().noting) return;
    sprayAssistStep(c);
    stabStep();
    sethpStep();
    peekStep();
    logStep();
}

void drivePad(HostPadStatus* status, int count) {
    const int bits = env().drive;
    // Bit 0 drives player 1 and bit 1 player 2, so 3 drives both, as far as count has records.
    for (int p = 0; p < 2 && p < count; ++p)
        if (bits >> p & 1) drive(p, status[p]);
}

void setSources(const Sources& sources) { s_s.sources = sources; }

u32 sprayAssistBlock() { return s_s.assistPending ? s_s.assistBlock : 0; }

void resetForTest() {
    const Sources keep = s_s.sources;
    // The block is guest memory that stays allocated, so it is carried over; otherwise each reset
    // would lead to a new one.
    const u32 block = s_s.assistBlock;
    s_s = State{};
    s_s.sources = keep;
    s_s.assistBlock = block;
    s_env.reset();
}

}  // namespace recomp::boss
