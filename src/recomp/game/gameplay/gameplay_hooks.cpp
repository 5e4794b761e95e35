// The gameplay options' game hooks: damage, starting and restored health,
// ghost health, the vacuum's drain and recovery hearts, each around the
// game's own body. The same hooks carry what co-op, online play and the
// lighting need of them (revive, who deals with a ghost, the beam flare, the
// ghost lights' events, the player's appear point).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/guest_restore.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_hunt.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/options/rooms.h"
#include "support/environment.h"

namespace recomp::gameplay {
namespace {

constexpr u32 kNohe = 0x4E4F4845;  // "NOHE": a heart that heals nothing
constexpr u32 kPortraitRecord = 0x803D5CD0;
constexpr u32 kCurMapNo = 0x804D80C8;
// onDamage uses this range, 0x2884 bytes from the handler's start (0x800AEEA8 up to 0x800B172C
// before translation), to tell whether it was called from inside the message handler.
constexpr u32 kMessageHandler = 0x800AEEA8;
constexpr u32 kMessageHandlerSize = 0x2884;
constexpr u32 kHeartSetUpLines = 8;

GameplayOptions (*s_source)() = nullptr;
Links s_links;

// Main memory or the extra guest memory, the whole object.
bool valid(u32 a, u32 size = 4) {
    return isGuestRange(a, size, regions::kMainRam) || isGuestRange(a, size, regions::kExtra);
}

struct Env {
    bool log = false, heartLog = false, heartTables = true;
};
// Read on first use and kept for the life of the process; resetForTest doesn't read these switches
// again.
const Env& env() {
    static const Env e = [] {
        Env v;
        v.log = support::envFlag("QV_GAMEPLAY_LOG");
        v.heartLog = support::envFlag("QV_HEART_LOG");
        v.heartTables = support::envSwitch("QV_HEART_TABLES").value_or(true);
        return v;
    }();
    return e;
}

// All state that resetForTest forgets sits in this one object, because a once_flag can't be armed
// again: the object is replaced whole.
struct Tables {
    std::once_flag overridesOnce;
    Overrides overrides;
    struct Entry {
        u32 key = 0;
        float x = 1.0f;
    };
    // The factor each player actor was scaled with, by actor address. Key 0 marks an unused slot,
    // which is why the lookups reject address 0.
    Entry players[4];
    u32 playerNext = 0;
    Entry ghosts[64];
    u32 ghostNext = 0;
    int portraitLogged[23];
    DrainCarry drain;
    // Guest address of the text "nothing" that onToolText puts in place of a heart's name; 0 until
    // it is first needed.
    u32 nothing = 0;
    u32 heartSetUps = 0;
    std::atomic<bool> once[16];
    Tables() {
        for (int& v : portraitLogged) v = -1;
        for (auto& o : once) o.store(false);
    }
};
Tables* s_tables = new Tables;

// line picks a slot in once, so it must stay below 16, and two messages must not share a number.
// The exchange lets one caller through even if several arrive together.
bool firstTime(int line) { return !s_tables->once[line].exchange(true); }

const Overrides& overrides() {
    std::call_once(s_tables->overridesOnce, [] {
        const char* text = support::envText("QV_GAMEPLAY");
        s_tables->overrides = parseOverrides(text);
        if (s_tables->overrides.any) logf("[gameplay] QV_GAMEPLAY overrides: %s", text);
    });
    return s_tables->overrides;
}

void storePlayer(u32 actor, float x) {
    for (auto& e : s_tables->players)
        if (e.key == actor) {
            e.x = x;
            return;
        }
    // With four other actors stored, the slots are reused in turn, and the actor pushed out reads
    // as factor 1.
    s_tables->players[s_tables->playerNext++ & 3] = {actor, x};
}
float playerFactor(u32 actor) {
    for (const auto& e : s_tables->players)
        if (e.key == actor && actor) return e.x;
    return 1.0f;
}
void storeGhost(u32 thought, float x) {
    for (auto& e : s_tables->ghosts)
        if (e.key == thought) {
            // A factor of 1 equals having no entry, so the slot is freed. This also keeps a new
            // ghost at a reused address from inheriting an old factor.
            if (x == 1.0f) e = {};
            else e.x = x;
            return;
        }
    if (x == 1.0f) return;
    for (auto& e : s_tables->ghosts)
        if (e.key == 0) {
            e = {thought, x};
            return;
        }
    // When all 64 slots are taken, one is overwritten in rotation; the ghost that loses its slot
    // reads as 1 from then on.
    s_tables->ghosts[s_tables->ghostNext++ & 63] = {thought, x};
}
float ghostFactor(u32 thought) {
    for (const auto& e : s_tables->ghosts)
        if (e.key == thought && thought) return e.x;
    return 1.0f;
}

s16 health(u32 actor) { return s16(rd16(actor + 0xFC)); }

// A game function called on the hook's context, which is put back after.
u32 callSaved(Ctx& c, u32 canonical, u32 a0) {
    // The whole register context is copied, so the nested call can't disturb the hook's arguments
    // or result. What the called function writes to guest memory stays.
    const Ctx saved = c;
    const u32 r = callGuest(c, ver::translateUsAddress(canonical), a0);
    c = saved;
    return r;
}

void runOriginal(Ctx& c, const char* name) {
    if (s_links.runWithFlagHidden) s_links.runWithFlagHidden(c, name);
    else callOriginal(c, name);
}

// r3 the player actor, r4 the health the game is about to set.
void onDamage(Ctx& c) {
    // Health set from within the message handler is left as it is: rescaleHealth already deals
    // with units there, and scaling again would count twice. Reviving a downed player is skipped
    // on that path as well.
    if (!returnsInto(c.lr, ver::translateUsAddress(kMessageHandler), kMessageHandlerSize)) {
        const float x = options().damageScale;
        if (x != 1.0f && valid(c.r[3] + 0xFC, 2)) {
            const s32 cur = health(c.r[3]), next = s16(c.r[4] & 0xFFFF);
            // Only a drop counts as a hit, so healing passes unchanged. From 100 to 90 at factor
            // 0.5, d is 10, s is 5 and the game is given 95.
            if (next < cur) {
                const s32 d = cur - next, s = scaledHit(d, x);
                c.r[4] = u32(cur - s);
                if (firstTime(0)) logf("[gameplay] damage x%.2f: hit %d -> %d", double(x), d, s);
            }
        }
        coop::reviveDowned(c);
    }
    callOriginal(c, "fn_800B9488");
}

// r3 the player actor: its starting health.
void onPlayerStart(Ctx& c) {
    // Taken before the call, since the game's body is free to change r3.
    const u32 actor = c.r[3];
    callOriginal(c, "fn_800AD5AC");
    if (!valid(actor, 0x1000)) return;
    const float x = options().healthScale;
    // Stored even when it is 1, so that an actor at a reused address doesn't keep an earlier
    // factor.
    storePlayer(actor, x);
    if (x == 1.0f) return;
    // +0xFFC is the maximum and +0xFC the current health; both get the scaled value. A start of
    // 100 gives 150 at factor 1.5, and 999 at factor 12.
    const s32 v = scaleUp(s16(rd16(actor + 0xFFC)), x, 999);
    wr16(actor + 0xFFC, u16(v));
    wr16(actor + 0xFC, u16(v));
    if (firstTime(1)) logf("[gameplay] health x%.2f: Ollo starts with %d", double(x), v);
}

// r3 the player actor, restored from the health record at +0x79C.
void onPlayerRestore(Ctx& c) {
    const u32 actor = c.r[3];
    callOriginal(c, "fn_800AE1A4");
    if (!valid(actor, 0x1000)) return;
    const float x = options().healthScale;
    storePlayer(actor, x);
    // The record starts with two 16-bit values, health and then maximum, both in the game's own
    // units. It is only read here; the scaled values go to the actor.
    const u32 rec = rd32(actor + 0x79C);
    const bool recOk = valid(rec, 4);
    const s32 recHp = recOk ? s16(rd16(rec)) : 0, recMax = recOk ? s16(rd16(rec + 2)) : 0;
    if (x != 1.0f && recOk) {
        const s32 max = scaleUp(recMax, x, 999);
        // The maximum is scaled first so that it can bound the health. A record of 50 / 100 gives
        // 75 / 150 at factor 1.5; a recorded health of 0 or less comes back as 1.
        const s32 hp = recHp > 0 ? std::min(scaleUp(recHp, x, 999), max) : 1;
        wr16(actor + 0xFFC, u16(max));
        wr16(actor + 0xFC, u16(hp));
        // Hands the scaled health to the game as well, through callSaved so that the registers
        // stay as the restore routine left them.
        callSaved(c, 0x80188D04, u32(hp));
        if (firstTime(2))
            logf("[gameplay] health x%.2f: restored Ollo %d / %d (record %d / %d)", double(x), hp, max, recHp, recMax);
    }
    if (env().log)
        logf("[gameplay] restore Ollo %08X hp %d max %d (x%.2f; record %08X hp %d max %d)", actor, health(actor),
             s16(rd16(actor + 0xFFC)), double(x), rec, recHp, recMax);
}

// r3 the ghost's AI object ("thought"), r4 the message (its first word the
// id). A ghost told it is in the flashlight's beam (id 2) flares the beam.
void onGhostMessage(Ctx& c) {
    coop::trackGhostOwnership(c);
    const u32 thought = c.r[3], message = c.r[4];
    const u32 id = valid(message) ? rd32(message) : 0;
    if (s_links.noteBossThought) s_links.noteBossThought(thought);
    // Both words of the AI object are used below: +0x808 points to the ghost's actor and +0x89C
    // holds a second copy of its health. Without them the message goes straight to the game.
    if (!valid(thought + 0x808) || !valid(thought + 0x89C)) {
        callOriginal(c, "fn_800C0F08");
        return;
    }
    const u32 actor = rd32(thought + 0x808);
    lights::traceGhostAi(actor, id, thought, message);
    if (id == 2) lights::beamFlare(actor);
    callOriginal(c, "fn_800C0F08");
    // The hunt's beam message just hit this ghost: the game's answer is yes.
    if (id == 21 && lights::recentBeamTarget(actor)) c.r[3] = 1;
    // The 0xC4 bytes from +0x3C end at +0x100, so this one check covers both the type word and the
    // health at +0xFC. Messages 6 and 7 are scaled after the body has run, so that the health it
    // leaves is what gets scaled.
    if ((id != 6 && id != 7) || !valid(actor + 0x3C, 0xC4) || rd32(actor + 0x3C) == 0) return;
    const float x = options().ghostHealthScale;
    // Comes before the return for factor 1, because storing 1 is what clears an old entry for this
    // address.
    storeGhost(thought, x);
    if (x == 1.0f) return;
    const s32 hp = health(actor);
    if (hp <= 0) return;
    const s32 m = scaleUp(hp, x, 0x7FFF);
    // Actor and AI object must hold the same number, the first in 16 bits and the second in 32;
    // the cap of 0x7FFF keeps it within the signed 16-bit field. 80 at factor 1.5 is written as
    // 120 to both.
    wr16(actor + 0xFC, u16(m));
    wr32(thought + 0x89C, u32(m));
    if (firstTime(3)) logf("[gameplay] ghost HP x%.2f: %d -> %d", double(x), hp, m);
    if (env().log)
        logf("[gameplay] ghost HP msg %u thought %08X actor %08X type %u%s: %d -> %d", id, thought, actor,
             rd32(actor + 0x3C), id == 7 ? " (portrait, HP from the record)" : "", hp, m);
}

// r3 a portrait ghost's AI object: its health back into the record.
void onPortraitHealth(Ctx& c) {
    const u32 thought = c.r[3];
    callOriginal(c, "fn_800C08DC");
    // The factor this ghost was scaled with, not the current option: a ghost raised from 40 to 80
    // goes back as 40 even if the menu has changed in between.
    const float x = ghostFactor(thought);
    if (x == 1.0f || !valid(thought + 0x808)) return;
    const u32 actor = rd32(thought + 0x808);
    if (!valid(actor + 0x3C, 0xC4)) return;
    const u32 type = rd32(actor + 0x3C);
    s32 index = -1;
    // The index is asked for only when the first call's low byte is not 0; otherwise it stays -1
    // and the record isn't touched.
    if (callSaved(c, 0x800E9E48, type) & 0xFF) index = s32(callSaved(c, 0x800553FC, type));
    if (index < 0 || index > 22) return;
    // The values are 16 bits each and start 4 bytes into the record, so index 3 lies at +10. The
    // range 0 to 22 matches the 23 slots of portraitLogged.
    const u32 at = ver::translateUsAddress(kPortraitRecord) + 4 + 2 * u32(index);
    const s32 old = s16(rd16(at));
    const s32 g = scaleDown(health(actor), x);
    wr16(at, u16(g));
    if (env().log && g != old && g != s_tables->portraitLogged[index]) {
        logf("[gameplay] portrait ghost %d HP %d (x%.2f) -> record %d", index, health(actor), double(x), g);
        s_tables->portraitLogged[index] = g;
    }
}

// r3 the suction record: the ghost it holds at +0x18, its health at +0x98.
void onVacuumDrain(Ctx& c) {
    const u32 rec = c.r[3];
    const u32 ghost = valid(rec + 0x18) ? rd32(rec + 0x18) : 0;
    // Both places are checked ahead of the body, as the ghost's health is read before it and the
    // record's after it.
    const bool ghostOk = valid(ghost + 0xFC, 2) && valid(rec + 0x98, 2);
    if (ghostOk) lights::noteVacuumHold(ghost);
    const float x = options().vacuumStrength;
    const s32 before = ghostOk ? health(ghost) : 0;
    runOriginal(c, "fn_80081BCC");
    // Only a tick in which the body took exactly one point is rescaled. With 50 before, a record
    // of 49 is replaced; any other value is the game's own doing and stays.
    if (x == 1.0f || !ghostOk || before <= 0 || s16(rd16(rec + 0x98)) != before - 1) return;
    const s32 m = drainTick(s_tables->drain, ghost, x);
    const s32 after = std::max(0, before - m);
    // Counts from the health before the tick, so the game's own point is replaced, not added to.
    // At strength 0.5 the ticks remove 0, 1, 0, 1; a tick of 0 puts the old value back.
    wr16(rec + 0x98, u16(after));
    if (firstTime(4)) logf("[gameplay] vacuum x%.2f: drain tick removes %d (ghost HP %d)", double(x), m, after);
    if (env().log) logf("[gameplay] vacuum x%.2f: ghost %08X HP %d -> %d", double(x), ghost, before, after);
}

bool heartsOff() { return options().noHeartDrops; }

std::string guestText(u32 a, u32 max) {
    std::string s;
    // Each byte is checked on its own, so a text running up to the end of guest memory ends there.
    for (u32 i = 0; i < max && valid(a + i, 1); ++i) {
        const char ch = char(rd8(a + i));
        if (!ch) break;
        s += ch;
    }
    return s;
}

// r6 points at the result string pointer of a table lookup.
void onToolText(Ctx& c) {
    const u32 result = c.r[6];
    callOriginal(c, "getValue__Q24Veld8ToolDataCFiPCcPPCc");
    if (!heartsOff() || !env().heartTables || !valid(result)) return;
    const u32 text = rd32(result);
    if (!valid(text, 1)) return;
    // The longest heart name has 11 letters, so a text cut at 16 can't be mistaken for one.
    const std::string name = guestText(text, 16);
    static const char* const kHearts[] = {"sheart", "mheart", "lheart", "move_sheart", "move_mheart", "move_lheart"};
    bool heart = false;
    for (const char* h : kHearts) heart = heart || name == h;
    if (!heart) return;
    if (!s_tables->nothing) {
        // Eight bytes hold the seven letters and the NUL. The copy is made once and shared by
        // later lookups; if the allocation fails, the heart's name stays in the result.
        s_tables->nothing = hleAlloc(8, 4);
        if (!s_tables->nothing) return;
        const char kNothing[] = "nothing";
        for (u32 i = 0; i < 8; ++i) wr8(s_tables->nothing + i, u8(kNothing[i]));
    }
    // Redirects the caller's result pointer; the table's own text isn't changed.
    wr32(result, s_tables->nothing);
    if (firstTime(5)) logf("[gameplay] hearts disabled: table item %s -> nothing", name.c_str());
}

bool heartType(u32 t) { return t == 205 || t == 206; }

// r3 the item type.
void onItemSpawn(Ctx& c) {
    if (heartsOff() && heartType(c.r[3])) {
        if (firstTime(6)) logf("[gameplay] hearts disabled: heart item (type %u) not spawned", c.r[3]);
        if (env().heartLog) logf("[hearts] blocked item spawn type %u: %s", c.r[3], callChain(c).c_str());
        // The caller gets -1 as the result, and the game's spawn routine doesn't run.
        c.r[3] = u32(-1);
        return;
    }
    callOriginal(c, "fn_800E8904");
}

// r4 the actor type.
void onActorCreate(Ctx& c) {
    const u32 type = c.r[4];
    if (heartType(type)) {
        // Looked up once. If the symbol isn't found, placer is 0, no call counts as map placement
        // and no heart is refused here.
        static const u32 placer = findGuestSymbol("vt_0C__Q24Veld9EnManagerFP11ToolDataRef");
        const bool placement = placer && returnsInto(c.lr, placer, 0x3BC);
        const bool off = heartsOff();
        if (env().heartLog)
            logf("[hearts] create type %u (%s)%s: %s", type, placement ? "map placement" : "pool",
                 !off        ? ""
                 : placement ? ", refused"
                             : ", NOT through fn_800E8904",
                 callChain(c).c_str());
        // Hearts the map places are refused with a null result. Other heart actors are still
        // created with the option on; onHeartSetUp is what makes those harmless.
        if (off && placement) {
            if (firstTime(7)) logf("[gameplay] hearts disabled: map-placed heart not created");
            c.r[3] = 0;
            return;
        }
    }
    callOriginal(c, "fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal");
}

// r3 the heart item: marked so that its heal finds the marker.
void onHeartSetUp(Ctx& c) {
    const u32 item = c.r[3];
    callOriginal(c, "fn_800D1458");
    if (!heartsOff() || !valid(item + 0x238)) return;
    // Written after the body, so that nothing the set-up stores in this word can replace it.
    // rescaleHealth looks for the same value at +0x44 of the data of message 13.
    wr32(item + 0x238, kNohe);
    const u32 n = ++s_tables->heartSetUps;
    if (n <= kHeartSetUpLines)
        logf("[gameplay] hearts disabled, but a heart item was set up (%08X): it heals nothing%s", item,
             n == kHeartSetUpLines ? " (further ones not logged)" : "");
}

// r4 the tool data; the index found comes back in r3.
void onAppearIndex(Ctx& c) {
    // Kept from before the call, since r4 need not survive it. The result in r3 is only reported
    // on and reaches the caller unchanged.
    const u32 toolData = c.r[4];
    callOriginal(c, "findOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl");
    online::noteAppearPoint(toolData, static_cast<s32>(c.r[3]));
    rooms::noteAppearIndex(toolData, static_cast<s32>(c.r[3]));
}

// r3 the tool data, r4 the index, r5 the key text, r6 the float result.
void onToolValue(Ctx& c) {
    const u32 toolData = c.r[3], index = c.r[4], keyAt = c.r[5], result = c.r[6];
    callOriginal(c, "getValue__Q24Veld8ToolDataCFiPCcPf");
    char key[16] = {};
    // Copies at most 15 characters; the zeroed array supplies the NUL for a longer key.
    for (u32 i = 0; i + 1 < sizeof key; ++i) {
        key[i] = static_cast<char>(rd8(keyAt + i));
        if (!key[i]) break;
    }
    // Both overrides come after the body has stored its float, so theirs stands. Where both write,
    // the room visit's value is the last.
    online::overrideAppearPosition(toolData, static_cast<s32>(index), key, result);
    rooms::overrideAppearValue(toolData, static_cast<s32>(index), key, result);
}

// The static object below registers the hooks during static initialisation. A name given here must
// match the one its hook passes to callOriginal or runOriginal.
struct Registrar {
    Registrar() {
        hleRegister("fn_800B9488", onDamage);
        hleRegister("fn_800AD5AC", onPlayerStart);
        hleRegister("fn_800AE1A4", onPlayerRestore);
        hleRegister("fn_800C0F08", onGhostMessage);
        hleRegister("fn_800C08DC", onPortraitHealth);
        hleRegister("fn_80081BCC", onVacuumDrain);
        hleRegister("getValue__Q24Veld8ToolDataCFiPCcPPCc", onToolText);
        hleRegister("fn_800E8904", onItemSpawn);
        hleRegister("fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal", onActorCreate);
        hleRegister("fn_800D1458", onHeartSetUp);
        hleRegister("findOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl", onAppearIndex);
        hleRegister("getValue__Q24Veld8ToolDataCFiPCcPf", onToolValue);
    }
} s_registrar;

}  // namespace

GameplayOptions options() { return applyOverrides(s_source ? s_source() : GameplayOptions{}, overrides()); }
void setOptionsSource(GameplayOptions (*source)()) { s_source = source; }
void setLinks(const Links& links) { s_links = links; }

Overrides parseOverrides(const char* text) {
    Overrides o;
    if (!text || !*text) return o;
    const std::string all(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        // Moved on before the checks below, as their continue would otherwise repeat the same item
        // forever.
        at = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = item.substr(0, eq);
        // atof gives 0 for text that isn't a number, so "damage=" counts as a set value of 0.
        const float v = float(std::atof(item.c_str() + eq + 1));
        // The position of a key is also its case in the switch and its index in set, which
        // applyOverrides reads; a new key has to be added to all of them, and to the count of 9.
        static const char* const kKeys[] = {"dark",   "ambient", "damage", "health", "ghosthp",
                                            "hearts", "vacuum",  "ride",   "mirror"};
        int k = -1;
        for (int i = 0; i < 9; ++i)
            if (key == kKeys[i]) k = i;
        if (k < 0) continue;
        GameplayOptions& g = o.values;
        switch (k) {
            case 0:
                g.darknessEverywhere = v != 0;
                break;
            case 1:
                g.ambientScale = v;
                break;
            case 2:
                g.damageScale = v;
                break;
            case 3:
                g.healthScale = v;
                break;
            case 4:
                g.ghostHealthScale = v;
                break;
            case 5:
                // Turned round: "hearts=0" switches the drops off, and any other number leaves
                // them on.
                g.noHeartDrops = v == 0;
                break;
            case 6:
                g.vacuumStrength = v;
                break;
            case 7:
                g.alwaysRide = v != 0;
                break;
            default:
                g.mirrorWorld = v != 0;
                break;
        }
        o.set[k] = true;
        o.any = true;
    }
    return o;
}

GameplayOptions applyOverrides(GameplayOptions g, const Overrides& o) {
    const GameplayOptions& v = o.values;
    // Only items named in the text replace a value, so "damage=0.5" leaves the other eight as the
    // base has them.
    if (o.set[0]) g.darknessEverywhere = v.darknessEverywhere;
    if (o.set[1]) g.ambientScale = v.ambientScale;
    if (o.set[2]) g.damageScale = v.damageScale;
    if (o.set[3]) g.healthScale = v.healthScale;
    if (o.set[4]) g.ghostHealthScale = v.ghostHealthScale;
    if (o.set[5]) g.noHeartDrops = v.noHeartDrops;
    if (o.set[6]) g.vacuumStrength = v.vacuumStrength;
    if (o.set[7]) g.alwaysRide = v.alwaysRide;
    if (o.set[8]) g.mirrorWorld = v.mirrorWorld;
    return g;
}

s32 scaleUp(s32 v, float x, s32 cap) {
    if (v <= 0) return v;
    const long c = std::lroundf(x * float(v));
    // Rounds to the nearest whole number, halves away from 0: 3 at 0.5 is 1.5 and gives 2. A
    // result of 0 is raised to 1, so scaling never kills a living actor.
    return c > cap ? cap : c < 2 ? 1 : s32(c);
}

s32 scaleDown(s32 v, float x) {
    if (v <= 0) return v;
    // Undoes scaleUp up to rounding: 150 at 1.5 returns to 100, but 5 at 0.5 becomes 3 and comes
    // back as 6.
    const long c = std::lroundf(float(v) / x);
    return c < 2 ? 1 : c > 0x7FFF ? 0x7FFF : s32(c);
}

s32 scaledHit(s32 d, float x) {
    s32 s = s32(std::lroundf(float(d) * x));
    // A weak hit still hurts: 1 point at 0.25 rounds to 0 and is raised to 1. At factor 0 it stays
    // 0, which means no damage at all.
    if (x > 0 && s == 0) s = 1;
    return s;
}

s32 drainTick(DrainCarry& carry, u32 ghost, float x) {
    // A different ghost starts with no carry. At 2.5 the first tick gives 2 and keeps 0.5, the
    // second reaches 3.0, gives 3 and keeps 0.
    if (carry.ghost != ghost) carry = {ghost, 0.0f};
    const float t = carry.carry + x;
    const s32 m = s32(t);
    carry.carry = t - float(m);
    return m;
}

bool returnsInto(u32 returnAddress, u32 start, u32 size) {
    // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
    // overflow in start + size.
    return returnAddress >= start && returnAddress - start < size;
}

std::string callChain(const Ctx& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", c.lr);
    std::string s = buf;
    u32 frame = c.r[1];
    for (int i = 0; i < 6 && valid(frame, 8); ++i) {
        // A frame's first word points to its caller's frame, and the return address is saved in
        // that one at +4, so the step up comes before the read. A pointer outside guest memory
        // ends the chain.
        frame = rd32(frame);
        if (!valid(frame, 8)) break;
        std::snprintf(buf, sizeof buf, " %08X", rd32(frame + 4));
        if (s.size() + std::strlen(buf) > 160) break;
        s += buf;
    }
    return s;
}

bool isLiveTarget(u32 actor) {
    const u32 map = rd32(ver::translateUsAddress(kCurMapNo));
    if (map > 11 || (map != 2 && map != 9 && map != 10 && map != 11)) return false;
    return valid(actor + 0xFC, 2) && health(actor) > 0;
}

float ambientScale() {
    const GameplayOptions g = options();
    const bool euRules = s_links.europeanRulesActive && s_links.europeanRulesActive();
    float f = euRules || g.darknessEverywhere ? 0.2f : 1.0f;
    // On the European version with its rules active the factor goes back to 1, even with
    // darknessEverywhere set. Elsewhere, darkness with an ambient scale of 1.5 gives 0.2 * 1.5 =
    // 0.3.
    if (ver::isEuropean() && euRules) f = 1.0f;
    return f * g.ambientScale;
}

void rescaleHealth(Ctx& c) {
    const u32 actor = c.r[3], message = c.r[4], data = c.r[5];
    // The heal of a marked heart is answered with 1 without running the handler, so no health is
    // added. This needs no valid actor and comes before that check.
    if (message == 13 && valid(data + 0x44) && rd32(data + 0x44) == kNohe) {
        c.r[3] = 1;
        if (firstTime(8)) logf("[gameplay] hearts disabled: heart heals nothing");
        return;
    }
    if (!valid(actor, 0x1000)) {
        callOriginal(c, "fn_800AEEA8");
        return;
    }
    // The factor stored at the actor's start or restore, so a menu change during play can't mix
    // units between scaling up and scaling down.
    const float x = playerFactor(actor);
    if (x != 1.0f && (message == 14 || message == 15) && valid(data + 0x48, 8)) {
        // Message 14 carries a new health at +0x48 and message 15 a new maximum at +0x4C; the
        // 8-byte check above covers both. Values below 1 go to the handler unscaled.
        const u32 at = data + (message == 14 ? 0x48 : 0x4C);
        const s32 u = s32(rd32(at));
        if (u < 1) {
            callOriginal(c, "fn_800AEEA8");
            return;
        }
        const s32 scaled = scaleUp(u, x, 999);
        if (firstTime(9))
            logf("[gameplay] health x%.2f: scripted %s %d -> %d", double(x), message == 14 ? "health" : "maximum", u,
                 scaled);
        // Has to be a named local: a temporary would be destroyed before the handler runs. The
        // same holds for hp below.
        GuestRestore<u32> scripted(at, u32(scaled));
        callOriginal(c, "fn_800AEEA8");
        return;
    }
    if (x != 1.0f && message == 21) {
        // For this message the handler works with the health in the game's units: 150 at factor
        // 1.5 is passed as 100.
        GuestRestore<s16> hp(actor + 0xFC, s16(scaleDown(health(actor), x)));
        callOriginal(c, "fn_800AEEA8");
        return;
    }
    callOriginal(c, "fn_800AEEA8");
    if (message != 59) return;
    const u32 rec = rd32(actor + 0x79C);
    if (!valid(rec, 4)) return;
    const s32 hp = s16(rd16(actor + 0xFC)), max = s16(rd16(actor + 0xFFC));
    if (x != 1.0f) {
        // Done after the handler for message 59, turning the record back into the game's units: 75
        // / 150 at 1.5 becomes 50 / 100, which onPlayerRestore scales up again.
        wr16(rec, u16(scaleDown(s16(rd16(rec)), x)));
        wr16(rec + 2, u16(scaleDown(s16(rd16(rec + 2)), x)));
    }
    if (env().log)
        logf("[gameplay] Ollo %08X leaves: hp %d max %d (x%.2f) -> record %08X hp %d max %d", actor, hp, max, double(x),
             rec, s16(rd16(rec)), s16(rd16(rec + 2)));
}

void resetForTest() {
    // No hook may be running at this point, since references into the old tables end here. The
    // next options() call reads QV_GAMEPLAY anew.
    delete s_tables;
    s_tables = new Tables;
}

}  // namespace recomp::gameplay
