/*
 * Turns the local player's view by amounts fed in from outside, by writing the facing and the
 * camera pitch into guest memory. addYaw and addPitch collect amounts in atomics;
 * beforePlayerUpdate takes them and moves the held view, and afterPlayerUpdate writes that view
 * again over what the game's update did. alignMoveStick runs on the pad state: it turns the move
 * stick to match the held facing and notes when the C-stick is in use, which hands the view back
 * to the game. A view given to setRemoteView takes precedence for that player. One mutex guards
 * the shared state.
 */
#include "port/controls/mouse_look.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "support/environment.h"

namespace port::controls::mouseLook {

namespace {

using recomp::u32;

constexpr u32 kSetFacing = 0x800B1B3C;
constexpr double kUnitsPerDegree = 182.04445;  // 65536 facing units a turn
// A turn of 100 is 15 degrees, which facingUnits makes 2731 facing units.
constexpr double kDegreesPerTurn = 0.15;
// The pitch runs from 0 to 1, so an amount of 100 moves it by 0.09.
constexpr float kPitchPerAmount = 0.0009f;
// A full circle in radians divided by the 65536 facing units.
constexpr double kRadiansPerUnit = 9.58738e-5;

// Player object fields.
constexpr u32 kPassA = 0x84, kFacing = 0x88, kWrittenFacing = 0x8A, kPassB = 0x8C;
constexpr u32 kCamera = 0x798, kPitchHolder = 0x7EC, kPitchInHolder = 0x240, kDefaultPitch = 0x8AC;
constexpr u32 kCleared = 0x116C, kPlayerState = 0x1180;
// Camera object: eye and target.
constexpr u32 kEye = 0x8C, kTarget = 0x98;

struct ScriptEntry {
    unsigned frame = 0;
    float amount = 0;
};

// Timed amounts from an environment variable. lastFrame marks how far scripted has already read.
struct Script {
    std::vector<ScriptEntry> entries;
    unsigned lastFrame = 0;
};

struct State {
    // This mutex is not recursive, and the guest's facing routine and the Sources callbacks run
    // while it is held, so they must not call back into this module.
    std::mutex lock;  // the held values and the remote view
    // Set by the first turn or pitch that is not zero. Until then the player's own facing and the
    // move stick are left alone.
    bool used = false;
    int16_t held = 0;
    bool heldValid = false;
    float heldPitch = 0;
    bool pitchHeld = false;
    float pitchAngle = 0;
    bool angleValid = false;
    u32 remote = 0;
    int16_t remoteFacing = 0;
    float remotePitch = 0;
    Script turns, pitches;
    bool scriptsRead = false;
    bool addressesKnown = false;
    u32 mode = 0, cameraMode = 0, localPlayer = 0, setFacing = 0;
    Sources sources;
};

State& st() {
    static State s;
    return s;
}

// The floats are kept as their bits so that they can be swapped atomically. Zero bits are 0.0f, so
// zero means nothing is pending.
std::atomic<uint32_t> g_pendingYaw{0}, g_pendingPitch{0};  // float bits
std::atomic<bool> g_cX{false}, g_cY{false};

bool inputOnly() {
    // With this flag addYaw and addPitch drop their amounts, while the scripted turns and pitches
    // still work.
    static const bool on = support::envFlag("QV_TEST_INPUT_ONLY");
    return on;
}

void addTo(std::atomic<uint32_t>& bits, float amount) {
    uint32_t old = bits.load();
    for (;;) {
        float f;
        std::memcpy(&f, &old, sizeof f);
        f += amount;
        uint32_t next;
        std::memcpy(&next, &f, sizeof next);
        // A failed exchange reloads old, and the sum is made again from it, so amounts added by
        // two threads at once both count.
        if (bits.compare_exchange_weak(old, next)) return;
    }
}

float take(std::atomic<uint32_t>& bits) {
    // Reading and clearing are one step; an amount added in between would otherwise be lost.
    const uint32_t b = bits.exchange(0);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

Script parseScript(const char* text) {
    Script s;
    if (!text) return s;
    const std::string all = text;
    std::size_t at = 0;
    // "60:5;120:-5" gives two entries, 5 at frame 60 and -5 at frame 120. Pieces that do not
    // parse, or whose amount is not finite, are skipped.
    while (at <= all.size()) {
        const std::size_t end = all.find(';', at);
        const std::string piece = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ScriptEntry e;
        if (std::sscanf(piece.c_str(), "%u:%f", &e.frame, &e.amount) == 2 && std::isfinite(e.amount))
            s.entries.push_back(e);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return s;
}

// The entries after the previous use up to the current game frame.
float scripted(Script& s) {
    // If the last use was at frame 100 and it is now 103, the entries for 101 to 103 are added up,
    // so skipped frames lose nothing. A second call in the same frame gives 0.
    const unsigned now = recomp::frame::gameFrames();
    float sum = 0;
    for (const ScriptEntry& e : s.entries)
        if (e.frame > s.lastFrame && e.frame <= now) sum += e.amount;
    s.lastFrame = now;
    return sum;
}

bool active() { return recomp::g_mem && !recomp::ver::isEuropean(); }

void knowAddresses(State& s) {
    if (s.addressesKnown) return;
    s.addressesKnown = true;
    s.mode = recomp::ver::translateUsAddress(recomp::addr::kCurSceneId);
    s.cameraMode = recomp::ver::translateUsAddress(recomp::addr::kCameraMode);
    s.localPlayer = recomp::ver::translateUsAddress(recomp::addr::kLocalPlayer);
    s.setFacing = recomp::ver::translateUsAddress(kSetFacing);
    // Kept under its own flag; the scripts are parsed together with the first address lookup.
    if (!s.scriptsRead) {
        s.scriptsRead = true;
        s.turns = parseScript(support::envText("QV_TEST_TURN"));
        s.pitches = parseScript(support::envText("QV_TEST_PITCH"));
    }
}

bool inPlay(const State& s, u32 player) {
    // The pointer and both addresses are checked before anything is read through them; an address
    // of 0 counts as not known.
    if (!recomp::isMainRam(player) || !s.mode || !s.cameraMode) return false;
    if (recomp::rd32(s.mode) != 2 || recomp::rd32(s.cameraMode) != 0) return false;
    const u32 state = recomp::rd32(player + kPlayerState);
    return state == 1 || state == 5;
}

u32 localPlayer(const State& s) {
    if (s.sources.localViewPlayer && s.sources.playerActor) {
        // The sources decide when both are set and the index is not negative. Otherwise the
        // guest's own pointer is used, and the result may be 0, which callers must check.
        const int n = s.sources.localViewPlayer();
        if (n >= 0) return s.sources.playerActor(n);
    }
    if (!s.localPlayer) return 0;
    const u32 p = recomp::rd32(s.localPlayer);
    return recomp::isMainRam(p) && recomp::rd32(p + 0x3C) == 0 ? p : 0;
}

int16_t facingOf(u32 player) { return static_cast<int16_t>(recomp::rd16(player + kFacing)); }

// The game's own routine sets the facing (on a copy of the context, so the
// hooked function's registers stay as they came).
void setFacing(const State& s, recomp::Ctx& c, u32 player, int16_t facing) {
    if (!s.setFacing) return;
    recomp::Ctx copy = c;
    // The halfwords are sign-extended to the full register, so 0xFFFE is passed as 0xFFFFFFFE.
    const auto passA = static_cast<u32>(static_cast<int32_t>(static_cast<int16_t>(recomp::rd16(player + kPassA))));
    const auto passB = static_cast<u32>(static_cast<int32_t>(static_cast<int16_t>(recomp::rd16(player + kPassB))));
    recomp::callGuest(copy, s.setFacing, player, passA, static_cast<u32>(static_cast<int32_t>(facing)), passB);
    recomp::wr16(player + kWrittenFacing, static_cast<uint16_t>(facing));
}

// The camera pitch's place, or 0 when its holder is not in guest RAM.
u32 pitchAddress(u32 player) {
    const u32 holder = recomp::rd32(player + kPitchHolder);
    return recomp::isMainRam(holder) ? holder + kPitchInHolder : 0;
}

// The camera keeps the vertical angle it had when the pitch was first held.
void keepPitchAngle(State& s, u32 player) {
    const u32 cam = recomp::rd32(player + kCamera);
    if (!recomp::isMainRam(cam)) return;
    const float ex = recomp::rdf32(cam + kEye), ey = recomp::rdf32(cam + kEye + 4), ez = recomp::rdf32(cam + kEye + 8);
    const float tx = recomp::rdf32(cam + kTarget), ty = recomp::rdf32(cam + kTarget + 4),
                tz = recomp::rdf32(cam + kTarget + 8);
    const float d = std::hypot(tx - ex, tz - ez);
    // The angle is measured once and then kept until angleValid is dropped. If the target is 4
    // above the eye at a distance of 8, then at a distance of 12 it is put 6 above.
    if (!s.angleValid) {
        s.pitchAngle = std::atan2(ty - ey, d);
        s.angleValid = true;
    }
    recomp::wrf32(cam + kTarget + 4, ey + d * std::tan(s.pitchAngle));
}

int32_t facingUnits(float turn) { return static_cast<int32_t>(std::lround(turn * kDegreesPerTurn * kUnitsPerDegree)); }

bool isRemote(const State& s, u32 player) { return player != 0 && player == s.remote && inPlay(s, player); }

// Another player's view shown here: its pitch is the one that player sent.
bool holdRemotePitch(const State& s, u32 player) {
    // True means the player is the remote one, even when the pitch had nowhere to go, so callers
    // skip the local handling.
    if (!isRemote(s, player)) return false;
    if (const u32 pitch = pitchAddress(player)) recomp::wrf32(pitch, s.remotePitch);
    return true;
}

}  // namespace

void addYaw(float amount) {
    if (!inputOnly()) addTo(g_pendingYaw, amount);
}

void addPitch(float amount) {
    if (!inputOnly()) addTo(g_pendingPitch, amount);
}

void setRemoteView(uint32_t player, int16_t facing, float pitch) {
    State& s = st();
    std::lock_guard<std::mutex> lock(s.lock);
    s.remote = player;
    s.remoteFacing = facing;
    // NaN is handled first because clamp would let it through.
    s.remotePitch = std::isnan(pitch) ? 0.0f : std::clamp(pitch, 0.0f, 1.0f);
}

void setSources(const Sources& sources) {
    State& s = st();
    std::lock_guard<std::mutex> lock(s.lock);
    s.sources = sources;
}

void beforePlayerUpdate(recomp::Ctx& c, uint32_t player) {
    if (!active()) return;
    State& s = st();
    std::lock_guard<std::mutex> lock(s.lock);
    knowAddresses(s);
    if (holdRemotePitch(s, player)) {
        recomp::wrf32(player + kCleared, 0.0f);
        return;
    }
    // Only the local player's update takes the pending amounts; updates of other players leave
    // them waiting.
    if (player == 0 || player != localPlayer(s)) return;
    // Taken before the check for play, so movement collected while the player is not in play is
    // thrown away and causes no jump later.
    const float turn = take(g_pendingYaw) + scripted(s.turns);
    const float pitch = take(g_pendingPitch) + scripted(s.pitches);
    if (turn != 0.0f || pitch != 0.0f) s.used = true;
    if (!inPlay(s, player)) {
        s.heldValid = s.pitchHeld = s.angleValid = false;
        return;
    }
    const int16_t f = facingOf(player);
    // Holding starts from the game's own facing. Later, with no turn pending, a difference above
    // 0x3000 units (67.5 degrees) is accepted as the game's, while a smaller one is turned back.
    // The cast to 16 bits measures the difference the short way round the circle.
    if (!s.heldValid) {
        s.held = f;
        s.heldValid = true;
    } else if (turn == 0.0f && std::abs(static_cast<int16_t>(f - s.held)) > 0x3000) {
        s.held = f;  // the game turned the player by itself
    }
    if (turn == 0.0f && g_cX.load()) s.held = f;
    // A positive turn lowers the facing, and the 16-bit cast wraps it: -32000 less 2731 becomes
    // 30805.
    if (turn != 0.0f) s.held = static_cast<int16_t>(s.held - facingUnits(turn));
    if (s.used && s.held != f) setFacing(s, c, player, s.held);

    // The vertical C-stick gives the pitch back to the game. The angle goes with it, so the next
    // hold measures a new one.
    if (pitch == 0.0f && g_cY.load()) s.pitchHeld = s.angleValid = false;
    if (pitch != 0.0f || s.pitchHeld) {
        // The first hold starts from the player's default pitch field, later ones from the last
        // held value.
        const float base = s.pitchHeld ? s.heldPitch : recomp::rdf32(player + kDefaultPitch);
        s.pitchHeld = true;
        float next = base + pitch * kPitchPerAmount;
        next = std::isnan(next) ? 0.0f : std::clamp(next, 0.0f, 1.0f);
        s.heldPitch = next;
        const u32 at = pitchAddress(player);
        // With no holder the value stays in heldPitch and is written once a holder is there.
        if (!at) return;
        recomp::wrf32(at, next);
        keepPitchAngle(s, player);
    }
    if (turn != 0.0f || pitch != 0.0f || s.pitchHeld) recomp::wrf32(player + kCleared, 0.0f);
}

void afterPlayerUpdate(recomp::Ctx& c, uint32_t player) {
    if (!active()) return;
    State& s = st();
    std::lock_guard<std::mutex> lock(s.lock);
    knowAddresses(s);
    if (holdRemotePitch(s, player)) {
        if (facingOf(player) != s.remoteFacing) setFacing(s, c, player, s.remoteFacing);
        return;
    }
    // The local view is written back only after it has been used and a facing is held, and only
    // while in play.
    if (!s.used || !s.heldValid || player == 0 || player != localPlayer(s) || !inPlay(s, player)) return;
    if (s.pitchHeld && !g_cY.load()) {
        if (const u32 pitch = pitchAddress(player)) {
            recomp::wrf32(pitch, s.heldPitch);
            keepPitchAngle(s, player);
        }
    }
    if (g_cX.load()) {
        // While the C-stick turns the view, the hold follows the game's result, so letting go does
        // not snap back to an old facing.
        s.held = facingOf(player);
        return;
    }
    // A turn the game made during its update is undone.
    setFacing(s, c, player, s.held);
}

void alignMoveStick(prism::pad::HostPadStatus& p, bool keyboardActive) {
    // Noted before any early return, since the player updates read both flags. Deflections up to
    // 20 count as rest.
    g_cX = std::abs(static_cast<int>(p.substick_x)) > 20;
    g_cY = std::abs(static_cast<int>(p.substick_y)) > 20;
    if (!active()) return;
    static const bool fps = support::envFlag("QV_TEST_FPS");
    State& s = st();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.used || !s.heldValid || !(keyboardActive || fps)) return;
    knowAddresses(s);
    const u32 player = localPlayer(s);
    if (!player) return;
    const u32 cam = recomp::rd32(player + kCamera);
    if (!recomp::isMainRam(cam) || !inPlay(s, player)) return;
    const double ex = recomp::rdf32(cam + kEye), ez = recomp::rdf32(cam + kEye + 8);
    const double tx = recomp::rdf32(cam + kTarget), tz = recomp::rdf32(cam + kTarget + 8);
    // Direction from the camera's target back to its eye, in the same radians as the facing below.
    const double heading = std::atan2(ex - tx, ez - tz);
    const double facing = s.held * kRadiansPerUnit;
    const double x = p.stick_x, y = p.stick_y;
    const double m = std::hypot(x, y);
    if (m == 0.0) return;
    // The stick is turned by the difference between facing and heading, keeping its length. With a
    // difference of 90 degrees, full up (0, 100) becomes (-100, 0).
    const double a = std::atan2(x, y) - (facing - heading);
    // A diagonal (100, 100) is 141 long and, turned onto one axis, would overflow a signed byte
    // without the clamp.
    auto byte = [](double v) { return static_cast<int8_t>(std::clamp<long>(std::lround(v), -127, 127)); };
    p.stick_x = byte(std::sin(a) * m);
    p.stick_y = byte(std::cos(a) * m);
}

void resetForTests() {
    State& s = st();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.used = s.heldValid = s.pitchHeld = s.angleValid = false;
        s.held = 0;
        s.heldPitch = s.pitchAngle = 0;
        s.remote = 0;
        // Clearing both flags makes the next player update look up the addresses and read the
        // script variables again.
        s.addressesKnown = s.scriptsRead = false;
        s.turns = s.pitches = Script{};
        s.sources = Sources{};
    }
    // The atomics are not guarded by the lock, so they are cleared outside it.
    g_pendingYaw = g_pendingPitch = 0;
    g_cX = g_cY = false;
}

}  // namespace port::controls::mouseLook
