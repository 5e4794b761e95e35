/*
 * Gathers the lights of a frame in one shared list and passes them to the renderer from the hook
 * around the game's view drawing. For view 0 the producers append records in view space,
 * sendLights ranks and sends them, the game draws, and the scene is ended. The list is emptied on
 * each send even when nothing goes out, so lights cannot pile up while enhanced lighting is off.
 * The geometry helpers read the camera and room table from guest memory and report failure instead
 * of using a bad pointer.
 */
#include "src/recomp/game/lights/light_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "prism/gx/extension.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/game/interp/tag_scopes.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/lights.h"
#include "src/recomp/game/lights/ranking.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/lights/world_lights.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

using prism::enhanced::kExtraLightGhost;
using prism::enhanced::kExtraLightRoomBox;
using prism::enhanced::kExtraLightShadow;
using prism::enhanced::kExtraLightSpecular;
using prism::enhanced::kExtraLightWeightMask;
using prism::enhanced::kMaxExtraLights;

constexpr u32 kLightPassFunction = 0x8000BB98;
constexpr u8 kViewScope = 1;
constexpr float kPi = 3.14159265358979323846f;

struct TestLights {
    int count = 0;
    float radius = 450, intensity = 1.5f, speed = 1.0f, orbit = 220, height = 110;
};

struct Env {
    TestLights test = [] {
        TestLights t;
        if (const char* v = support::envText("QV_TEST_LIGHTS")) {
            // Fields left out keep their defaults: "8,300" gives eight lights of radius 300 at
            // intensity 1.5.
            std::sscanf(v, "%d,%f,%f,%f,%f,%f", &t.count, &t.radius, &t.intensity, &t.speed, &t.orbit, &t.height);
            t.count = std::clamp(t.count, 0, 64);
        }
        return t;
    }();
    // Unset or empty counts as 1; setRoomBox takes 0 as no box and 2 as a box of half the width
    // and depth.
    std::int64_t roomBox = [] {
        const char* v = support::envText("QV_ROOM_BOX");
        if (!v || !*v) return std::int64_t(1);
        return support::envInteger("QV_ROOM_BOX").value_or(1);
    }();
    bool shadowsAb = support::envFlag("QV_XL_SHADOWS_AB");
    // The budget's override: mode and count (-1 where missing).
    bool xlSet = support::envText("QV_XL_SHADOWS") != nullptr;
    int xlMode = -1, xlCount = -1;
    Env() {
        if (const char* t = support::envText("QV_XL_SHADOWS")) {
            xlMode = std::atoi(t);
            std::sscanf(t, "%*d,%d", &xlCount);
        }
    }
};
Env& envSlot() {
    static Env e;
    return e;
}

LightList g_list;
u32 g_testCalls = 0;

bool readFloats(u32 a, u32 n, float* out) {
    if (!isGuestPtr(a) || !isGuestPtr(a + 4 * n - 1)) return false;
    for (u32 k = 0; k < n; ++k) out[k] = rdf32(a + 4 * k);
    return true;
}

// Places a ring of lights around the player. Time is the call count over 30, and the count stands
// still while there is no player to circle.
void appendTestLights() {
    const TestLights& t = envSlot().test;
    if (t.count <= 0) return;
    const u32 player = rd32(ver::mapped<kPlayerActorPointer>());
    if (!isGuestPtr(player)) return;
    float p[3];
    readVec3(player + 68, p);
    const u32 k = g_testCalls++;
    const float time = float(k) / 30.0f;
    for (int i = 0; i < t.count && g_list.count < kLightListCapacity; ++i) {
        const float angle = t.speed * 0.9f * time + float(i) * 2.0f * kPi / float(t.count);
        const float world[3] = {p[0] + std::cos(angle) * t.orbit,
                                p[1] + t.height + std::sin(1.7f * time + float(i)) * t.speed * 40.0f,
                                p[2] + std::sin(angle) * t.orbit};
        ExtraLight l{};
        // Failure depends on the camera alone, not on the point, so there is no use in trying the
        // remaining lights.
        if (!worldToView(world, l.position)) return;
        hueColor(float(i) / float(t.count), l.color);
        l.radius = t.radius;
        l.intensity = t.intensity;
        l.flags = kExtraLightGhost | kExtraLightSpecular | (i < 16 ? kExtraLightShadow : 0);
        l.id = 0x7E570000u + u32(i);
        addLights(&l, 1);
    }
}

}  // namespace

LightList& lightList() { return g_list; }

void addLights(const ExtraLight* records, u32 n) {
    // Relies on the count never passing the capacity, or the subtraction would wrap. With 510
    // records held, a batch of 5 has its first 2 copied.
    const u32 take = std::min(n, kLightListCapacity - g_list.count);
    if (take == 0) return;
    std::memcpy(static_cast<void*>(g_list.records + g_list.count), records, take * sizeof(ExtraLight));
    g_list.count += take;
}

// The settings' switch wins over the environment. An override replaces the settings' mode
// altogether, but its count only when one is given: "0,8" yields 4 through the mode 0 cap, while
// "1" keeps the count from the settings.
u32 shadowLightBudget() {
    const LightingSettings s = currentSettings();
    if (!s.extra_light_shadows) return 0;
    static constexpr u32 kCounts[6] = {0, 2, 4, 8, 12, 16};
    u32 n = kCounts[std::clamp(s.extra_shadow_lights, 0, 5)];
    const Env& e = envSlot();
    if (e.xlSet) {
        if (e.xlCount >= 0) n = u32(e.xlCount);
        if (e.xlMode == 0) n = std::min(n, 4u);
    } else if (s.extra_shadow_mode == 0) {
        n = std::min(n, 4u);
    }
    return std::min(n, 16u);
}

bool worldToView(const float p[3], float out[3]) {
    const u32 c = cameraRecord();
    if (!isGuestPtr(c)) return false;
    float e[3], t[3];
    readVec3(c + kCameraEye, e);
    readVec3(c + kCameraTarget, t);
    // Points from the target back to the eye, which is what makes z negative in front of the
    // camera. With the eye at the origin looking at (0, 0, -100), the axes are the world's own and
    // (10, 5, -50) maps to itself.
    const float d[3] = {e[0] - t[0], e[1] - t[1], e[2] - t[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0.001f)) return false;
    const float f[3] = {d[0] / len, d[1] / len, d[2] / len};
    const float h = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    // Looking straight up or down leaves no horizontal part to build the right vector from. The
    // negated comparison also refuses NaN.
    if (!(h > 0.00001f)) return false;
    const float r[3] = {f[2] / h, 0, -f[0] / h};
    const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const float q[3] = {p[0] - e[0], p[1] - e[1], p[2] - e[2]};
    out[0] = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
    out[1] = u[0] * q[0] + u[1] * q[1] + u[2] * q[2];
    out[2] = f[0] * q[0] + f[1] * q[1] + f[2] * q[2];
    return true;
}

// Corners are signed integers, the minimum from byte 8 and the maximum from byte 20 of the entry.
// A box that is flat, inverted or longer than 20000 on one axis is refused, and by then the
// outputs may be partly written.
bool roomBox(u32 i, float mn[3], float mx[3]) {
    const u32 table = rd32(ver::mapped<kRoomTablePointer>());
    if (!isGuestPtr(table) || i >= kRooms || !isGuestPtr(table + kRooms * kRoomEntryBytes - 1)) return false;
    const u32 entry = table + i * kRoomEntryBytes;
    for (u32 k = 0; k < 3; ++k) {
        mn[k] = float(s32(rd32(entry + 8 + 4 * k)));
        mx[k] = float(s32(rd32(entry + 20 + 4 * k)));
        if (!(mx[k] > mn[k]) || mx[k] - mn[k] > 20000.0f) return false;
    }
    return true;
}

int roomAt(const float p[3]) {
    for (u32 i = 0; i < kRooms; ++i) {
        float mn[3], mx[3];
        if (!roomBox(i, mn, mx)) continue;
        bool inside = true;
        for (u32 k = 0; k < 3; ++k) inside = inside && p[k] >= mn[k] - 1 && p[k] <= mx[k] + 1;
        if (inside) return int(i);
    }
    return -1;
}

// Leaves the light without a box when the mode is 0, the room is unknown or the view matrix cannot
// be read; the flag is set last, once centre and axes are both filled in.
void setRoomBox(ExtraLight& light, int room, const float w[3]) {
    const std::int64_t mode = envSlot().roomBox;
    float mn[3], mx[3];
    if (mode == 0 || room < 0 || !roomBox(u32(room), mn, mx)) return;
    mn[1] -= 20;
    mx[1] += 20;
    float half[3], centre[3];
    for (u32 k = 0; k < 3; ++k) {
        centre[k] = (mn[k] + mx[k]) / 2;
        half[k] = (mx[k] - mn[k]) / 2;
    }
    if (mode == 2) {
        half[0] /= 2;
        half[2] /= 2;
    }
    float m[12];
    if (!readFloats(viewMatrixAddress(), 12, m)) return;
    // The centre is stored relative to the light, so the matrix's translation cancels out and only
    // its rotation is applied. For a room from x 0 to 400 and a light at x 100, the offset is 100
    // and the half extent 200.
    const float c[3] = {centre[0] - w[0], centre[1] - w[1], centre[2] - w[2]};
    for (u32 r = 0; r < 3; ++r) light.box_center[r] = m[4 * r] * c[0] + m[4 * r + 1] * c[1] + m[4 * r + 2] * c[2];
    for (u32 a = 0; a < 3; ++a)
        for (u32 r = 0; r < 3; ++r) light.box_axes[a][r] = half[a] * m[4 * r + a];
    light.flags |= kExtraLightRoomBox;
}

// Three clamped ramps over the hue circle: 0 gives red, 1/3 green, 2/3 blue, and 1 is red again.
void hueColor(float h, float out[3]) {
    out[0] = std::clamp(std::fabs(6 * h - 3) - 1, 0.0f, 1.0f);
    out[1] = std::clamp(2 - std::fabs(6 * h - 2), 0.0f, 1.0f);
    out[2] = std::clamp(2 - std::fabs(6 * h - 4), 0.0f, 1.0f);
}

void sendLights() {
    appendTestLights();
    ExtraLight* records = g_list.records;
    // Rewrites the front of the array in ranked order. It runs even when enhanced lighting is
    // inactive, which keeps the scores and slots going.
    const u32 kept = chooseShadowSlots(records, g_list.count);
    // Strips the shadows on odd passes for comparison, after ranking, so the slot state is the
    // same as without the switch.
    if (envSlot().shadowsAb && lightPassCounter() % 2 == 1)
        for (u32 i = 0; i < kept; ++i) records[i].flags &= ~(kExtraLightShadow | kExtraLightWeightMask);
    // Resets only the count; the records stay in place and are still read through the pointer
    // below.
    g_list.count = 0;
    startScene();
    if (!enhancedActive()) return;
    lightPassFlare();
    const u32 n = addBeamMarkers(records, kept);
    gx::closeDraw();
    // Taken before the list is written, so recordBeamEntries gets the tape position ahead of it.
    const s64 at = interp::tapeOffset();
    prism::gx::set_enhanced_lights(records, n);
    interp::recordBeamEntries(at, n);
}

void onLightFrame(Ctx& c) {
    // Kept in a local because the calls below work on the same context and may change r3 before
    // the last test.
    const u32 view = c.r[3];
    interp::ensureTagRules();
    const interp::ScopedTag scope(kViewScope, ver::mapped<kLightPassFunction>(), 0, view);
    if (view == 0) {
        ghostLightStep(c);
        worldLightPass(c);
        sendLights();
    }
    callOriginal(c, "fn_8000BB98");
    if (view == 0) endScene();
}

namespace detail {
void resetLightListForTest() {
    g_list.count = 0;
    g_testCalls = 0;
}
void rereadLightListEnvironmentForTest() { envSlot() = Env{}; }
}  // namespace detail

}  // namespace recomp::lights
