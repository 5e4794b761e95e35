/*
 * Turns settings and environment switches into changes of guest memory. Hooks patch the portrait
 * and door tables just before the game functions they wrap, and those writes pass through apply(),
 * which compares before it writes. The Scryglass step keeps its toggles in a shared State and, on
 * each HUD update, turns them into patch switches 1 to 3 and the screen mode word.
 */
#include "src/recomp/game/unused_content/restored_switches.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "support/environment.h"

namespace recomp::unused2 {

namespace {

constexpr u32 kPortraitTable = 0x8036E52C;  // 24-byte records from +28
constexpr u32 kDoorHolder = 0x802FF218;     // +8: the object whose +24 is the door record
constexpr u32 kScreenMode = 0x804D846C;
constexpr u32 kActorSlots = 0x803D48A0;
constexpr u32 kHeartDoor = 1294, kStarDoor = 1266;
constexpr u16 kLeft = 0x0001, kDown = 0x0004, kUp = 0x0008;
// Entry i belongs to portrait record i, so the order must follow the game's table.
constexpr u32 kRestoredPortraits[21] = {100, 289, 293, 297, 301, 305, 309, 313, 317, 321, 325,
                                        329, 333, 337, 341, 345, 349, 353, 357, 361, 365};

SwitchSettings g_settings;

// Game thread only.
struct State {
    // Camera and clock are never both on after a step: turning one on clears the other.
    bool started = false, camera = false, clock = false;
    int tracker = 0;
    // The buttons of the previous update, from which new presses are told apart from held ones.
    u16 previous = 0;
    bool portraitLogged = false, doorLogged = false;
};
State& state() {
    static State s;
    return s;
}

bool envOn(const char* name) { return support::envSwitch(name).value_or(false); }
// Asks for the environment switch on each call, unlike the helpers below, which keep the first
// answer.
bool on(const char* env, bool (*setting)()) { return envOn(env) || models::settingOn(setting); }
bool portraitsOn() {
    static const bool env = envOn("QV_UNUSED_PORTRAITS");
    return env || models::settingOn(g_settings.portraits);
}
bool scgCamEnv() {
    static const bool env = envOn("QV_SCG_CAM");
    return env;
}
// Armed only when the variable's text begins with the character 2.
bool scannerArmed() {
    static const bool armed = [] {
        const char* v = support::envText("QV_SCG_CAM");
        return v && v[0] == '2';
    }();
    return armed;
}

void unexpected(bool& logged, const char* name, u32 value, u32 address) {
    if (logged) return;
    logged = true;
    logf("[unused] %s: unexpected value %X at %08X, not patching", name, value, address);
}

// Shared by word and byte patches. For a portrait with retail 96 and restored 100, switching on
// writes 100 over 96, keeps an existing 100, and reports 97 as unexpected without writing.
// Switching off swaps the two roles, so 100 goes back to 96.
template <class Patch, class Read, class Write>
PatchResult apply(const Patch& p, bool on, u32& found, Read read, Write write) {
    found = read(p.address);
    const u32 want = on ? p.restored : p.retail, other = on ? p.retail : p.restored;
    if (found == want) return PatchResult::kept;
    if (found != other) return PatchResult::unexpected;
    write(p.address, want);
    return PatchResult::written;
}

void portraitTable(Ctx& c, const char* name) {
    // Must come before the game's body, so that the body already sees the patched words.
    applyPortraitTable();
    callOriginal(c, name);
}
void portraitReaderA(Ctx& c) { portraitTable(c, "fn_80121E14"); }
void portraitReaderB(Ctx& c) { portraitTable(c, "fn_80124890"); }
void mapSetUp(Ctx& c) {
    applyDoorTable();
    callOriginal(c, "fn_800122BC");
}

const HleRegistrar s_portraitA("fn_80121E14", portraitReaderA);
const HleRegistrar s_portraitB("fn_80124890", portraitReaderB);
const HleRegistrar s_doors("fn_800122BC", mapSetUp);

}  // namespace

PatchResult applyPatch(const WordPatch& p, bool on, u32& found) {
    // An address outside main memory is reported like a wrong value, with found set to 0 for the
    // log line.
    if (!isGuestRange(p.address, 4, regions::kMainRam)) return found = 0, PatchResult::unexpected;
    return apply(
        p, on, found, [](u32 a) { return rd32(a); }, [](u32 a, u32 v) { wrSlow(a, v, 4); });
}
PatchResult applyPatch(const BytePatch& p, bool on, u32& found) {
    if (!isGuestRange(p.address, 1, regions::kMainRam)) return found = 0, PatchResult::unexpected;
    // The width of 1 matters: a four-byte write would also change the bytes next to the door
    // value.
    return apply(
        p, on, found, [](u32 a) { return rd8(a); }, [](u32 a, u32 v) { wrSlow(a, v, 1); });
}

void applyPortraitTable() {
    // Built at first use, since the base depends on the game release. Record 2, for instance, lies
    // 28 + 48 = 76 bytes into the table and gets 293.
    static const std::array<WordPatch, 21> table = [] {
        std::array<WordPatch, 21> t{};
        const u32 base = ver::mapped<kPortraitTable>() + 28;
        for (u32 i = 0; i < 21; ++i) t[i] = {base + 24 * i, 96, kRestoredPortraits[i]};
        return t;
    }();
    // Evaluated on each call, so switching the setting off puts the retail words back the next
    // time a hooked reader runs.
    const bool wanted = portraitsOn();
    for (const WordPatch& p : table) {
        u32 found = 0;
        if (applyPatch(p, wanted, found) == PatchResult::unexpected)
            unexpected(state().portraitLogged, "portrait table", found, p.address);
    }
}

void applyDoorTable() {
    static const bool heartEnv = envOn("QV_HEART_DOOR"), starEnv = envOn("QV_STAR_DOOR");
    auto guestWord = [](u32 p) { return p >= 0x80000000u && p <= 0x8FFFFFFFu; };
    const u32 holder = ver::mapped<kDoorHolder>() + 8;
    if (!isGuestRange(holder, 4, regions::kMainRam)) return;
    // Follows holder, object and record in turn, checking each pointer before it is used; if one
    // is not valid at this moment, nothing is patched.
    const u32 object = rd32(holder);
    if (!guestWord(object) || !isGuestRange(object + 24, 4)) return;
    const u32 record = rd32(object + 24);
    // The range up to the heart door's byte also covers the star door's, which has the lower
    // offset.
    if (!guestWord(record) || !isGuestRange(record, kHeartDoor + 1)) return;
    // Both doors are 1 in the retail data; the heart door becomes 7 and the star door 8.
    struct Door {
        const char* name;
        BytePatch patch;
        bool on;
    } doors[] = {
        {"heart door", {record + kHeartDoor, 1, 7}, heartEnv || models::settingOn(g_settings.heartDoor)},
        {"star door", {record + kStarDoor, 1, 8}, starEnv || models::settingOn(g_settings.starDoor)},
    };
    for (const Door& d : doors) {
        u32 found = 0;
        // Both doors share one log flag, so only the first mismatch is written to the log.
        if (applyPatch(d.patch, d.on, found) == PatchResult::unexpected)
            unexpected(state().doorLogged, d.name, found, d.patch.address);
    }
}

void scryglassStep(Ctx& c, u16 buttons) {
    State& s = state();
    // Only the first update takes the starting state from the environment; after that the buttons
    // decide. If both variables are set, the camera wins.
    if (!s.started) {
        s.started = true;
        s.camera = scgCamEnv();
        s.clock = envOn("QV_SCG_CLOCK");
        if (s.camera) s.clock = false;
    }
    // Only buttons that were up before count. Holding up (0x0008) toggles once; adding down
    // (0x000C) then yields just 0x0004.
    const u16 pressed = u16(buttons & ~s.previous);
    s.previous = buttons;
    const bool cameraAvailable = scgCamEnv() || models::settingOn(g_settings.scgCamera);
    const bool clockAvailable = on("QV_SCG_CLOCK", g_settings.scgClock);
    const bool trackerAvailable = models::settingOn(g_settings.scgTracker);
    // Losing the setting also clears the toggle, so the camera does not come back by itself when
    // the setting returns.
    if (!cameraAvailable) s.camera = false;
    else if (pressed & kUp) {
        s.camera = !s.camera;
        if (s.camera) s.clock = false;
        logf("[unused] Scryglass camera %s", s.camera ? "on" : "off");
    }
    if (!clockAvailable) s.clock = false;
    else if (pressed & kLeft) {
        s.clock = !s.clock;
        if (s.clock) s.camera = false;
        logf("[unused] Scryglass clock %s", s.clock ? "on" : "off");
    }
    if (!trackerAvailable) s.tracker = 0;
    else if (pressed & kDown) {
        static const char* const kModes[] = {"off", "far mode", "close mode"};
        // Steps through 0, 1, 2 and back to 0.
        s.tracker = (s.tracker + 1) % 3;
        logf("[unused] Scryglass ghost tracker: %s", kModes[s.tracker]);
    }
    // Sent on every update, off states included, so a cleared toggle also withdraws its patch.
    // Switches 1 and 2 target the same instruction; comparing one tracker value with 1 and 2 keeps
    // them from being on together.
    setPatch(3, s.clock);
    setPatch(1, s.tracker == 1);
    setPatch(2, s.tracker == 2);
    if (scannerArmed()) {
        static const u32 scanner = findGuestSymbol("fn_800AD39C");
        if (scanner) {
            // The guest call changes registers that the game's HUD body, run after this step,
            // still needs.
            const Ctx saved = c;
            const u32 object = callGuest(c, scanner);
            c = saved;
            if (isGuestRange(object + 85, 1, regions::kMainRam)) wrSlow(object + 85, 1, 1);
        }
    }
    const u32 mode = ver::mapped<kScreenMode>();
    const u32 now = rd32(mode);
    // Only modes 1, 2 and 4 are replaced; any other value belongs to the game and stays. The
    // camera asks for 2, the clock for 1, and neither for 4.
    if (now == 1 || now == 2 || now == 4) {
        const u32 wanted = s.camera ? 2 : s.clock ? 1 : 4;
        if (now != wanted) wrSlow(mode, wanted, 4);
    }
}

void teleportStep() {
    static const struct Teleport {
        bool set = false;
        float x = 0, y = 0, z = 0;
        int at = 300;
    } t = [] {
        Teleport r;
        if (const char* v = support::envText("QV_TELEPORT"))
            r.set = std::sscanf(v, "%f,%f,%f,%d", &r.x, &r.y, &r.z, &r.at) >= 3;
        return r;
    }();
    static int updates = 0;
    // The count matches once, so the position is written on a single update and the player moves
    // freely afterwards; if the actor is not valid at that update, there is no second try.
    if (!t.set || ++updates != t.at) return;
    const u32 actor = rd32(ver::mapped<kActorSlots>());
    if (!isGuestRange(actor, 80, regions::kMainRam)) return;
    wrf32(actor + 68, t.x);
    wrf32(actor + 72, t.y);
    wrf32(actor + 76, t.z);
    logf("[unused] teleported Ollo to %.0f,%.0f,%.0f", double(t.x), double(t.y), double(t.z));
}

void beforeScryglassHud(Ctx& c) { scryglassStep(c, pad::lastButtons()); }
void afterScryglassHud() {
    nozzleDump(pad::lastButtons());
    updateGreenPilz();
    teleportStep();
}

bool scgCameraOn() { return state().camera; }
bool scgClockOn() { return state().clock; }
int scgTrackerMode() { return state().tracker; }

// Sent each frame, so the patch switch follows the setting in both directions without a restart.
void syncBorderedView() { setPatch(50, models::settingOn(g_settings.borderedView)); }

void connectSwitchSettings(const SwitchSettings& settings) { g_settings = settings; }
bool greenPilzSetting() { return models::settingOn(g_settings.greenPilz); }
bool earlyGhostLightingOn() { return models::settingOn(g_settings.earlyGhostLighting); }
bool betaSkySetting() { return models::settingOn(g_settings.betaSky); }
bool betaMapOlloSetting() { return models::settingOn(g_settings.betaMapOllo); }

namespace detail {
// Clears the toggles and log flags, but not the connected settings, the cached environment answers
// or the teleport counter.
void resetSwitchesForTest() { state() = State{}; }
}  // namespace detail

}  // namespace recomp::unused2
