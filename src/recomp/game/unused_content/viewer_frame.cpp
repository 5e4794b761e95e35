/*
 * Starts particle effects and creates actors on request, using the game's own functions, in front
 * of the player. Requests arrive as row numbers in two atomic slots, filled by the menu or by the
 * schedules from the environment, and viewerFrame empties them once per frame. A particle starts
 * at once, while an actor first waits until ensureActorModel reports its model loaded. Outcomes go
 * back as status texts under a lock; the rest of the waiting state belongs to the game thread and
 * has no lock.
 */
#include "src/recomp/game/unused_content/viewer_frame.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/unused_content/guest_call.h"
#include "support/environment.h"

namespace recomp::unused2 {
namespace {

// The row's position is its number in requestParticle and QV_PARTICLE, so reordering changes what
// a schedule starts. Rows with a table number use the game's effect table; rows with -1 have their
// effect and texture fetched by file name.
const ParticleEntry kParticles[] = {
    {"kome_A.pcr", "rice.bti", 8, "rice (effect table 8, never started)"},
    {"kome_B.pcr", "rice.bti", 9, "rice (effect table 9, never started)"},
    {"ebi_A.pcr", "ebi.bti", 10, "shrimp (effect table 10, never started)"},
    {"ebi_B.pcr", "ebi.bti", 11, "shrimp (effect table 11, never started)"},
    {"elh_fire_a.pcr", "honoo1.bti", -1, "fire element, early (texture: honoo1)"},
    {"elh_fire_b.pcr", "hibana2.bti", -1, "fire element, early (texture: hibana2)"},
    {"elh_ice_a.pcr", "ice_smok.bti", -1, "ice element, early (texture: ice_smok)"},
    {"elh_ice_b.pcr", "icerock32.bti", -1, "ice element, early (texture: icerock32)"},
    {"element_test1a.pcr", "glow2_i.bti", -1, "element test (texture: glow2_i)"},
    {"element_test1b.pcr", "glow2_i.bti", -1, "element test (texture: glow2_i)"},
    {"element_test1c.pcr", "glow2_i.bti", -1, "element test (texture: glow2_i)"},
    {"candle_yure.pcr", "honoo1.bti", -1, "swaying candle flame (texture: honoo1)"},
    {"smlp.pcr", "hokori4.bti", -1, "smlp (texture: hokori4)"},
};

// The menu asks for these by row, but QV_SPAWN looks them up by type, so a type should appear only
// once.
const SpawnEntry kSpawns[] = {
    {69, "sheeball", "Shee ball"},
    {286, "skarshee", "Skarrow with a Shee"},
    {155, "car", "toy car"},
    {156, "plane", "toy plane"},
    {139, "okami1", "okami1 (purpose unknown)"},
    {166, "gun", "toy gun"},
    {165, "heylance", "lance"},
    {163, "heymask", "mask"},
    {164, "heymask2", "mask, second texture set"},
    {162, "hcue", "billiard cue"},
    {167, "zenmai", "wind-up key"},
    {169, "okeito1", "okeito1 (purpose unknown)"},
    {223, "dkikai", "lab machine (dkikai)"},
    {219, "ice", "ice"},
    {216, "turara", "icicle"},
    {285, "obasoul1", "ghost soul (obasoul)"},
    {122, "takara1", "treasure (takara1)"},
    {124, "ibox01", "Item box 1"},
    {125, "ibox02", "Item box 2"},
    {126, "ibox03", "Item box 3"},
    {127, "ibox04", "Item box 4"},
    {128, "ibox05", "Item box 5"},
    {176, "ebone", "bone (ebone)"},
    {72, "ball1", "ball"},
    {73, "ball2", "ball, second texture set"},
    {50, "boy2", "twin boy, second texture set"},
    {75, "sheeka1", "Shee (sheeka2 model)"},
    {178, "dbrann2", "Brann in the painting (dbrann model)"},
};
constexpr int kParticleRows = int(sizeof kParticles / sizeof kParticles[0]);
constexpr int kSpawnRows = int(sizeof kSpawns / sizeof kSpawns[0]);

// Guest tables and objects (canonical addresses).
constexpr u32 kActorTypeTable = 0x8033B590;  // 28-byte rows; word 0 the model index
constexpr u32 kModelTable = 0x8034E46C;      // 52-byte rows; +8 loaded, +48 asked for
constexpr u32 kParticleManager = 0x803D990C;
constexpr u32 kEffectResource = 0x4B485F45;
// Player fields.
constexpr u32 kPosX = 68, kPosY = 72, kPosZ = 76, kSecondPos = 80, kFacingX = 3912, kFacingZ = 3920, kCopied = 180;
// Counted in calls of viewerFrame: the request is given up on the 301st call that finds the model
// still not loaded.
constexpr u32 kWaitLimit = 300;
constexpr u32 kRetryFrames = 30;

GuestFunction gFindPlayer{"fn_800E9750__Q24Veld9EnManagerFl"};
GuestFunction gCreateActor{"fn_800E977C__Q24Veld9EnManagerFll"};
GuestFunction gActorAt{"fn_80069130"};
GuestFunction gLoadModel{"fn_800620F4__Fi"};
GuestFunction gStartEffect{"fn_80164F5C"};
GuestFunction gResourceArchive{"fn_80066FB4"};
GuestFunction gGetResource{"getResource__10JKRArchiveFUlPCc"};
GuestFunction gCreateEmitter{"fn_8015FE9C"};

struct Status {
    std::mutex lock;
    std::string text;
    // The text is formatted before the lock is taken, so the lock covers only the copy. Text
    // beyond 159 characters is cut off.
    void set(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[160];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> g(lock);
        text = buf;
    }
    std::string get() {
        std::lock_guard<std::mutex> g(lock);
        return text;
    }
};

struct Schedule {
    u32 value, frame;
};

struct State {
    // -1 means no request. Each slot holds one row, so a second press before the next frame
    // replaces the first.
    std::atomic<int> particleRequest{-1};
    std::atomic<int> spawnRequest{-1};
    Status particleStatus, spawnStatus;
    // Game thread only.
    int waiting = -1;
    u32 waited = 0;
    u32 retryType = 0, retryFrame = 0;
    // Guest address of the 32-byte position and direction record, allocated by the first particle
    // and reused by later ones.
    u32 placement = 0;
    bool schedulesRead = false;
    std::vector<Schedule> particles, spawns;
    std::mutex namesLock;
    std::map<std::string, u32> names;
};
State& state() {
    static State s;
    return s;
}

// Reads "4@600,7@900" as value 4 at frame 600 and value 7 at frame 900. A piece that does not
// parse is skipped up to the next comma, and the rest still counts.
std::vector<Schedule> readSchedule(const char* name) {
    std::vector<Schedule> out;
    const char* text = support::envText(name);
    if (!text) return out;
    for (const char* p = text; *p;) {
        unsigned v = 0, f = 0;
        if (std::sscanf(p, "%u@%u", &v, &f) == 2) out.push_back({v, f});
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

// Checks the end of the highest field read from the player, kFacingZ, as well as its start. 0
// means there is no usable player, and callers then do nothing.
u32 playerOf(Ctx& c) {
    const u32 player = callSaved(c, gFindPlayer.get(), {0});
    return isGuestPtr(player) && isGuestPtr(player + kFacingZ + 4) ? player : 0;
}

const SpawnEntry kAdHoc{0, "type", "test"};

void spawnAdHoc(Ctx& c, u32 type) {
    SpawnEntry e = kAdHoc;
    e.type = type;
    spawnActor(c, e);
}

}  // namespace

const ParticleEntry* particleTable(std::size_t* count) {
    *count = kParticleRows;
    return kParticles;
}
const SpawnEntry* spawnTable(std::size_t* count) {
    *count = kSpawnRows;
    return kSpawns;
}

void requestParticle(int row) {
    if (row >= 0 && row < kParticleRows) state().particleRequest.store(row);
}
void requestSpawn(int row) {
    if (row >= 0 && row < kSpawnRows) state().spawnRequest.store(row);
}
std::string particleStatus() { return state().particleStatus.get(); }
std::string spawnStatus() { return state().spawnStatus.get(); }

u32 guestString(const char* text) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.namesLock);
    // Looked up by content, not by pointer: the three element_test1 rows share one guest copy of
    // glow2_i.bti.
    const auto it = s.names.find(text);
    if (it != s.names.end()) return it->second;
    const std::size_t n = std::strlen(text) + 1;
    const u32 at = allocExtraGuestMemory(u32(n), 4);
    if (at == 0) return 0;
    std::memcpy(hostp(at), text, n);
    s.names.emplace(text, at);
    return at;
}

bool ensureActorModel(Ctx& c, u32 type) {
    // The type table has kActorTypes rows, and the model index read from it
    // must name a row that lies in the game's memory.
    if (type >= kActorTypes) return false;
    const u32 model = rd32(ver::mapped<kActorTypeTable>() + type * 28);
    // Worked out in 64 bits because the model index comes from game data and index * 52 could wrap
    // in 32. The limit on the index is tested first, so the cast of the row address to u32 loses
    // nothing.
    const u64 row = u64(ver::mapped<kModelTable>()) + u64(model) * 52;
    if (model >= 0x10000 || !isGuestRange(u32(row), 52, regions::kMainRam)) return false;
    if (rd32(u32(row) + 8) != 0) return true;
    // Asks for the model once and still answers false, so callers have to come back on a later
    // frame. While +48 is set, no second request is made.
    if (rd32(u32(row) + 48) == 0) callSaved(c, gLoadModel.get(), {model});
    return false;
}

// Expects the model to be loaded already; both paths in viewerFrame ask ensureActorModel first.
// The game's factory returns an index, negative on failure, which a second call turns into the
// actor's address.
void spawnActor(Ctx& c, const SpawnEntry& e) {
    State& s = state();
    const u32 player = playerOf(c);
    if (!player) return;
    const s32 index = s32(callSaved(c, gCreateActor.get(), {e.type, u32(-1)}));
    if (index < 0) {
        s.spawnStatus.set("%s: the game could not create it", e.name);
        logf("[spawn] %s (type %u): create failed", e.name, e.type);
        return;
    }
    const u32 actor = callSaved(c, gActorAt.get(), {u32(index)});
    if (!isGuestPtr(actor) || !isGuestPtr(actor + kCopied + 4)) {
        s.spawnStatus.set("%s: created (index %d) but no actor", e.name, index);
        return;
    }
    // 200 units along the facing direction and 20 up: a player at x 1000 with a facing x of 0.5
    // gives x 1100.
    const float x = rdf32(player + kPosX) + rdf32(player + kFacingX) * 200.0f;
    const float y = rdf32(player + kPosY) + 20.0f;
    const float z = rdf32(player + kPosZ) + rdf32(player + kFacingZ) * 200.0f;
    // The actor holds its position twice, at 68 and at 80, and both copies are set to the same
    // point.
    for (u32 at : {kPosX, kSecondPos}) {
        wrf32(actor + at, x);
        wrf32(actor + at + 4, y);
        wrf32(actor + at + 8, z);
    }
    wr32(actor + kCopied, rd32(player + kCopied));
    s.spawnStatus.set("%s spawned (actor %08X)", e.name, actor);
    logf("[spawn] %s (type %u): actor %08X at %.0f,%.0f,%.0f", e.name, e.type, actor, x, y, z);
}

void startParticle(Ctx& c, const ParticleEntry& e) {
    State& s = state();
    const u32 player = playerOf(c);
    if (!player) return;
    if (s.placement == 0) s.placement = allocExtraGuestMemory(32, 8);
    const u32 rec = s.placement;
    if (rec == 0) return;
    // The record holds the position at 0 to 8 and the direction (0, 1, 0) at 16 to 24. Both ways
    // of starting an effect below take their placement from it.
    wrf32(rec + 0, rdf32(player + kPosX) + rdf32(player + kFacingX) * 150.0f);
    wrf32(rec + 4, rdf32(player + kPosY) + 100.0f);
    wrf32(rec + 8, rdf32(player + kPosZ) + rdf32(player + kFacingZ) * 150.0f);
    wrf32(rec + 16, 0.0f);
    wrf32(rec + 20, 1.0f);
    wrf32(rec + 24, 0.0f);
    if (e.table >= 0) {
        callSaved(c, gStartEffect.get(), {u32(e.table), rec, rec + 16});
        s.particleStatus.set("%s started (effect %d)", e.effect, e.table);
        logf("[particles] %s: effect table %d", e.effect, e.table);
        return;
    }
    const u32 archive = callSaved(c, gResourceArchive.get(), {});
    const u32 effectName = guestString(e.effect), textureName = guestString(e.texture);
    // A name that could not be copied to guest memory is not looked up; its 0 then goes through
    // the same pointer check as a failed lookup.
    const u32 effect = effectName ? callSaved(c, gGetResource.get(), {archive, kEffectResource, effectName}) : 0;
    const u32 texture = textureName ? callSaved(c, gGetResource.get(), {archive, kEffectResource, textureName}) : 0;
    if (!isGuestPtr(effect) || !isGuestPtr(texture)) {
        s.particleStatus.set("%s: resource not found", e.effect);
        logf("[particles] %s: resource not found", e.effect);
        return;
    }
    const u32 emitter = callSaved(c, gCreateEmitter.get(), {ver::mapped<kParticleManager>(), effect, texture, 0});
    // An emitter made directly has no placement yet, so position and direction are copied in as
    // raw words. The check reaches to 568, the end of the last word written here.
    if (isGuestPtr(emitter) && isGuestPtr(emitter + 564 + 4)) {
        for (u32 k = 0; k < 3; ++k) {
            wr32(emitter + 532 + 4 * k, rd32(rec + 4 * k));
            wr32(emitter + 544 + 4 * k, rd32(rec + 16 + 4 * k));
            wrf32(emitter + 556 + 4 * k, 0.0f);
        }
        wr32(emitter + 196, 0);
        wr32(emitter + 200, 0);
    }
    s.particleStatus.set("%s: emitter %08X", e.effect, emitter);
    logf("[particles] %s + %s: emitter %08X", e.effect, e.texture, emitter);
}

void viewerFrame(Ctx& c) {
    State& s = state();
    if (!s.schedulesRead) {
        s.schedulesRead = true;
        s.particles = readSchedule("QV_PARTICLE");
        s.spawns = readSchedule("QV_SPAWN");
    }
    const u32 f = u32(frame::gameFrames());
    // An entry fires only on the exact frame number. Of several due on the same frame the last one
    // wins, and it also replaces a row waiting from the menu.
    for (const Schedule& p : s.particles)
        if (p.frame == f && p.value < u32(kParticleRows)) s.particleRequest.store(int(p.value));
    const int particle = s.particleRequest.exchange(-1);
    if (particle >= 0 && particle < kParticleRows) startParticle(c, kParticles[particle]);

    for (const Schedule& sp : s.spawns) {
        if (sp.frame == f) {
            int row = -1;
            // A type that has a table row goes through the normal request, with its name and the
            // long wait for the model. Other types below kActorTypes are spawned directly.
            for (int i = 0; i < kSpawnRows; ++i)
                if (kSpawns[i].type == sp.value) row = i;
            if (row >= 0) s.spawnRequest.store(row);
            else if (sp.value < kActorTypes) {
                if (ensureActorModel(c, sp.value)) spawnAdHoc(c, sp.value);
                else s.retryType = sp.value, s.retryFrame = f + kRetryFrames;
            } else if (sp.value < 400) {
                logf("[spawn] QV_SPAWN type %u refused: the type table has %u rows", sp.value, kActorTypes);
            }
        }
        if (s.retryType != 0 && f == s.retryFrame) {
            if (ensureActorModel(c, s.retryType)) spawnAdHoc(c, s.retryType);
            s.retryType = 0;
        }
    }

    // Taking the row and clearing the slot are one atomic step, so a press from the main thread is
    // not lost in between. A new request replaces the one still waiting and restarts its count.
    const int request = s.spawnRequest.exchange(-1);
    if (request >= 0 && request < kSpawnRows) {
        s.waiting = request;
        s.waited = 0;
    }
    if (s.waiting < 0) return;
    const SpawnEntry& e = kSpawns[s.waiting];
    if (ensureActorModel(c, e.type)) {
        // Cleared whether or not spawnActor succeeds, so one request makes at most one actor.
        s.waiting = -1;
        spawnActor(c, e);
    } else if (++s.waited > kWaitLimit) {
        s.spawnStatus.set("%s: model did not load", e.name);
        logf("[spawn] %s (type %u): model did not load", e.name, e.type);
        s.waiting = -1;
    }
}

// The placement record and the guest strings are kept, since their guest memory can be used again.
void resetViewerFrameForTest() {
    State& s = state();
    s.particleRequest = -1;
    s.spawnRequest = -1;
    s.particleStatus.set("%s", "");
    s.spawnStatus.set("%s", "");
    s.waiting = -1;
    s.waited = 0;
    s.retryType = 0;
    s.retryFrame = 0;
    s.schedulesRead = false;
    s.particles.clear();
    s.spawns.clear();
}

}  // namespace recomp::unused2
