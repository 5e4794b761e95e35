/*
 * Wraps the game's shadow functions so that its one shadow gets a refitted light camera, an
 * optional offscreen target and a fade. onShadowState records which shadow the frame has;
 * onShadowCamera consumes that, adjusts the strength byte, opens the pass and lends the game
 * altered camera fields for a single call. afterShadowPass closes whatever the camera hook opened,
 * guided by flags in the shared state, so the two must run in that order. The camera fields are
 * restored on leaving the hook, while the strength byte stays changed until a later call looks at
 * it.
 */
#include "src/recomp/game/lights/shadow_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "prism/copy/efb_ram.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/lights.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Caps the fitted half angle, so the light camera opens to 150 degrees at most.
constexpr float kMaxTangent = 3.7320504f;   // tan 75 degrees
constexpr float kJumpSquared = 2250000.0f;  // 1500 units

struct Env {
    std::int64_t snap = support::envInteger("QV_SHADOW_SNAP").value_or(3);
    // Yields the interval between logged calls: 0 when the variable is unset, 30 for the value 1,
    // and 1 for other text.
    int logEvery = [] {
        const char* v = support::envText("QV_SHADOW_LOG");
        if (!v) return 0;
        return support::envInteger("QV_SHADOW_LOG").value_or(0) == 1 ? 30 : 1;
    }();
    bool noShadow = support::envFlag("QV_NO_SHADOW");
    bool roomsLit = support::envFlag("QV_ROOMS_LIT");
    std::optional<std::int64_t> mapSize = support::envInteger("QV_SHADOW_MAP");
};
Env& envSlot() {
    static Env e;
    return e;
}

struct State {
    bool otherShadow = false;
    bool stateRan = false;
    // -1 until the first active shadow, then 1 for the other shadow, 2 when the shadow-state
    // function ran since the last camera call, 3 for neither.
    int shadowState = -1;
    float fade = 1;
    float lastLight[3] = {};
    bool offscreenBegun = false;
    bool snapEntered = false;
    bool offscreenSaid = false;
    u32 logCalls = 0;
    // The strength byte as the game left it, and what we wrote over it: a
    // byte still holding our write at the next call was not refreshed by the
    // game, so the next fade starts from the game's own value again.
    bool wroteStrength = false;
    u8 gameStrength = 0, writtenStrength = 0;
};
State g_state;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float length3(const float a[3]) { return std::sqrt(dot3(a, a)); }
bool unitTowards(const float from[3], const float to[3], float out[3]) {
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float l = length3(d);
    // Written as a negation so that a NaN length fails too; out is left untouched then.
    if (!(l > 0)) return false;
    for (int k = 0; k < 3; ++k) out[k] = d[k] / l;
    return true;
}

u32 strengthAddress() { return ver::mapped<kShadowColor>() + 7; }

// The game's own strength byte, with an unrefreshed write of ours undone.
u8 gameStrength() {
    State& st = g_state;
    const u32 at = strengthAddress();
    u8 b = u8(rd8(at));
    // Example: the game set 200 and a fade wrote 100. If the byte still reads 100, 200 is put back
    // and becomes the base of the next fade instead of 100.
    if (st.wroteStrength && b == st.writtenStrength && b != st.gameStrength) {
        b = st.gameStrength;
        wr8(at, b);
    }
    st.wroteStrength = false;
    st.gameStrength = b;
    return b;
}

void writeStrength(u8 value) {
    State& st = g_state;
    if (value == u8(rd8(strengthAddress()))) return;
    wr8(strengthAddress(), value);
    // gameStrength is not touched here, so after two writes in one call the byte can still be
    // returned to the game's value.
    st.wroteStrength = true;
    st.writtenStrength = value;
}

// The current room's box, for clamping the view's points.
bool currentRoomBox(float mn[3], float mx[3]) {
    const u32 table = rd32(ver::mapped<kRoomTablePointer>());
    const u32 roomWord = rd32(ver::mapped<kRoomState>() + 12);
    // The room number is the word's top byte, and a set sign bit means no room, so only 0 to 127
    // get past this line.
    if (!isGuestPtr(table) || s32(roomWord) < 0) return false;
    const u32 room = roomWord >> 24;
    if (room >= kRooms) return false;
    const u32 entry = table + room * kRoomEntryBytes;
    // Tests the entry's last byte, so the whole entry is covered before its box is read.
    if (!isGuestPtr(entry + kRoomEntryBytes - 1)) return false;
    for (u32 k = 0; k < 3; ++k) {
        mn[k] = float(s32(rd32(entry + 8 + 4 * k)));
        mx[k] = float(s32(rd32(entry + 20 + 4 * k)));
        if (!(mx[k] > mn[k])) return false;
    }
    // Boxes 20000 units or more across in x or z are refused, and the caller then leaves its
    // points unclamped. The height is not limited.
    return mx[0] - mn[0] < 20000 && mx[2] - mn[2] < 20000;
}

// Adds the margin and rounds up to a whole power of step, so small changes in the view mostly give
// the same camera. With step 1.06 and margin 1.02, 1.0 becomes 1.02 and then 1.06. The input must
// be above 0 for the logarithm.
float quantised(float v, double step, double margin) {
    return float(std::pow(step, std::ceil(std::log(margin * v) / std::log(step))));
}

void logCall(u8 strength, bool gameShadow, const float saved[4], float lightAspect, const ShadowFit* fit, u32 camera) {
    State& st = g_state;
    const int every = envSlot().logEvery;
    if (!every) return;
    const u32 n = st.logCalls++;
    if (n % u32(every) != 0) return;
    float lp[3], lt[3], e[3], t[3];
    readVec3(camera + kLightPosition, lp);
    readVec3(camera + kLightTarget, lt);
    readVec3(camera + kCameraEye, e);
    readVec3(camera + kCameraTarget, t);
    logf("[shadow] k3a %u %s eye %.0f %.0f %.0f at %.0f %.0f %.0f fov %.1f asp %.2f near %.0f far %.0f%s", strength,
         gameShadow ? "game" : "other", double(lp[0]), double(lp[1]), double(lp[2]), double(lt[0]), double(lt[1]),
         double(lt[2]), double(saved[0]), double(lightAspect), double(saved[2]), double(saved[3]),
         fit ? "" : " (kept)");
    logf("[shadow]   view eye %.0f %.0f %.0f at %.0f %.0f %.0f", double(e[0]), double(e[1]), double(e[2]), double(t[0]),
         double(t[1]), double(t[2]));
    if (fit)
        logf("[shadow]   refit fov %.1f asp %.2f near %.0f far %.0f", double(fit->fov), double(fit->aspect),
             double(fit->nearPlane), double(fit->farPlane));
}

}  // namespace

// Builds right as d x u and up as right x d, so d must have unit length for up to have it. When d
// runs along u the z axis stands in: d = (0, 1, 0) then gives right = (1, 0, 0). A fixed right
// vector avoids dividing by a length near zero if that fails as well.
void lookBasis(const float d[3], const float u[3], float right[3], float up[3]) {
    float x[3];
    cross3(d, u, x);
    if (length3(x) < 0.0001f) {
        const float z[3] = {0, 0, 1};
        cross3(d, z, x);
    }
    const float l = length3(x);
    if (l <= 0.000001f) {
        right[0] = 0;
        right[1] = 0;
        right[2] = -1;
    } else {
        for (int k = 0; k < 3; ++k) right[k] = x[k] / l;
    }
    cross3(right, d, up);
}

// t is the tangent of half the vertical angle. The four near corners come first, then the four far
// ones; with t = 1 and aspect 4/3, a plane at distance 30 reaches 30 up and 40 sideways from its
// centre.
void frustumCorners(const float e[3], const float d[3], const float u[3], float t, float aspect, float n, float f,
                    float out[8][3]) {
    float r[3], up[3];
    lookBasis(d, u, r, up);
    int i = 0;
    for (float dist : {n, f}) {
        const float h = t * dist, w = aspect * h;
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                for (int k = 0; k < 3; ++k) out[i][k] = e[k] + d[k] * dist + r[k] * w * sx + up[k] * h * sy;
                ++i;
            }
    }
}

// Collects 40 points, eight from the light's own frustum and 32 from the view, and finds the
// narrowest symmetric frustum from the light that holds them, before rounding and limits. It only
// reads the camera record, and out is written only on success.
bool fitShadowView(u32 c, float lightAspect, float viewAspect, ShadowFit& out) {
    float le[3], lt[3], lu[3], e[3], t[3];
    readVec3(c + kLightPosition, le);
    readVec3(c + kLightTarget, lt);
    readVec3(c + kLightUp, lu);
    readVec3(c + kCameraEye, e);
    readVec3(c + kCameraTarget, t);
    float d[3];
    if (!unitTowards(le, lt, d)) return false;
    const float tanL = std::tan(rdf32(c + kLightFov) * kPi / 360.0f);
    const float n = rdf32(c + kLightNear), f = rdf32(c + kLightFar);
    const float a = rdf32(c + kViewFov) * kPi / 180.0f;
    const float gv[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
    const float g = length3(gv);
    // The negated tests reject NaN as well. The view angle a is in radians, and staying below 3
    // keeps its half-angle tangent finite and positive.
    if (!(f > 1.01f * n) || !(tanL > 0) || !(a > 0 && a < 3) || !(g > 1)) return false;

    float points[40][3];
    frustumCorners(le, d, lu, tanL, lightAspect, n, f, points);
    float vd[3];
    unitTowards(e, t, vd);
    const float worldUp[3] = {0, 1, 0};
    const float tanV = std::tan(a / 2);
    // Near and far distances of each slice, in multiples of the eye-to-target distance g. For g =
    // 400 the slices are 100 to 200, 300 to 400, 600 to 800 and 1200 to 1600.
    static constexpr float kSlices[4][2] = {{0.25f, 0.5f}, {0.75f, 1.0f}, {1.5f, 2.0f}, {3.0f, 4.0f}};
    for (int s = 0; s < 4; ++s)
        frustumCorners(e, vd, worldUp, tanV, viewAspect, kSlices[s][0] * g, kSlices[s][1] * g,
                       reinterpret_cast<float(*)[3]>(points[8 + 8 * s]));
    float mn[3], mx[3];
    if (currentRoomBox(mn, mx))
        for (int i = 8; i < 40; ++i)
            for (int k = 0; k < 3; ++k) points[i][k] = std::clamp(points[i][k], mn[k] - 50, mx[k] + 50);

    float r[3], up[3];
    lookBasis(d, lu, r, up);
    float nearest = 1e30f, farthest = 0, tx = 0, ty = 0;
    const float skip = std::max(0.25f * n, 10.0f);
    for (const auto& p : points) {
        const float v[3] = {p[0] - le[0], p[1] - le[1], p[2] - le[2]};
        const float depth = dot3(v, d);
        // Points behind the light or almost at it would give negative or huge tangents, so they
        // don't take part. With a near plane of 100 the limit is 25; with 20 it is 10.
        if (depth < skip) continue;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
        tx = std::max(tx, std::fabs(dot3(v, r)) / depth);
        ty = std::max(ty, std::fabs(dot3(v, up)) / depth);
    }
    // Both stay 0 when every point was skipped, and quantised could not take the logarithm of
    // that.
    if (!(tx >= 0.001f) || !(ty >= 0.001f)) return false;
    const float qx = std::min(quantised(tx, 1.06, 1.02), kMaxTangent);
    const float qy = std::min(quantised(ty, 1.06, 1.02), kMaxTangent);
    out.fov = 2.0f * std::atan(qy) * 180.0f / kPi;
    out.aspect = std::clamp(qx / qy, 0.1f, 10.0f);
    // The near plane is rounded down, away from the geometry: a nearest depth of 100 gives 90,
    // then about 88.2, the next lower power of 1.1. It is then kept at 10 or a quarter of the
    // game's near plane at least, but never beyond the game's own.
    float q = 0.9f * nearest;
    if (q > 1) q = float(std::pow(1.1, std::floor(std::log(double(q)) / std::log(1.1))));
    out.nearPlane = std::min(std::max({q, 10.0f, 0.25f * n}), n);
    // Rounded up and never nearer than the game's far plane, so the refit cannot shorten the
    // light's reach.
    out.farPlane = std::max(quantised(farthest, 1.1, 1.05), f);
    return true;
}

u32 shadowMapSize() {
    if (!enhancedActive() || mapOff()) return 0;
    const Env& e = envSlot();
    // A non-negative environment value wins over the setting, and that includes 0, which turns the
    // offscreen pass off.
    const std::int64_t v = e.mapSize && *e.mapSize >= 0 ? *e.mapSize : currentSettings().shadow_map_size;
    return v == 1 ? 2048 : v == 2 ? 4096 : 0;
}

void onShadowState(Ctx& c) {
    State& st = g_state;
    // Read before the game's function runs. stateRan is set only after it returns, so a throw
    // leaves the flag as it was.
    st.otherShadow = rd8(ver::mapped<kOtherShadowByte>()) == 1 || rd32(ver::mapped<kOtherShadowWord>()) == 1;
    callOriginal(c, "fn_800293A8");
    st.stateRan = true;
}

// Runs in a fixed order: fade the strength, consume stateRan, fit the light camera, open the pass,
// then call the game with the changed fields. If the record in r3 is no guest pointer or its word
// at 160 is 0, no fade, refit or pass is started, but the aspect change still applies to the call.
void onShadowCamera(Ctx& c) {
    State& st = g_state;
    const Env& env = envSlot();
    const LightingSettings settings = currentSettings();
    const u32 a = c.r[3];
    const u32 cam = cameraRecord();
    prism::copy::efb_ram::set_shadow_copy_passthrough(settings.shadow_render_resolution);
    const bool on = isGuestPtr(a) && rd32(a + 160) != 0;
    const u32 kind = isGuestPtr(a) ? rd32(a + 164) : 0;
    if (on) {
        const int s = st.otherShadow ? 1 : st.stateRan ? 2 : 3;
        float p[3];
        readVec3(cam + kLightPosition, p);
        const float dx = p[0] - st.lastLight[0], dy = p[1] - st.lastLight[1], dz = p[2] - st.lastLight[2];
        // A new state or a light jump of over 1500 units restarts the fade at 0. The very first
        // shadow starts at 1, since lastLight holds no real position yet.
        if (s != st.shadowState || dx * dx + dy * dy + dz * dz > kJumpSquared) st.fade = st.shadowState == -1 ? 1 : 0;
        st.shadowState = s;
        std::memcpy(st.lastLight, p, sizeof p);
        const u8 b = gameStrength();
        if (enhancedActive() && st.fade < 1) {
            // Eases in and out: at fade 1/6 the factor is about 0.074, so a game strength of 200
            // is written as 15.
            const float smooth = (3 - 2 * st.fade) * st.fade * st.fade;
            writeStrength(u8(smooth * float(b) + 0.5f));
        }
        // Advances even while enhanced lighting is inactive, so a fade does not wait there and
        // play later. Full strength is reached after about six calls.
        st.fade = std::min(st.fade + 1.0f / 6.0f, 1.0f);
    }
    const bool ran = st.stateRan;  // before the call clears it: the refit asks for it
    st.stateRan = false;
    // Comes after the fade so that its 0 is the value that stays.
    if (on && env.noShadow) writeStrength(0);

    const float factor = widescreen::factor();
    const float aspect = rdf32(cam + kViewAspect);
    // A factor below 1 means a wider picture: aspect 1.333 with factor 0.75 becomes about 1.778.
    const float lightAspect = settings.shadow_widescreen && factor < 0.9999f ? aspect / factor : aspect;
    // Taken before any field is written. The restore object below keeps a pointer to this array,
    // so the array must be declared ahead of it.
    const float saved[4] = {rdf32(cam + kLightFov), rdf32(cam + kViewAspect), rdf32(cam + kLightNear),
                            rdf32(cam + kLightFar)};
    ShadowFit fit;
    bool fitted = false;
    // Refits only the game's own shadow, in a frame whose shadow-state function ran. The view
    // aspect is widened here whatever shadow_widescreen says, because the fit must cover what the
    // player sees.
    if (kind == 1 && on && ran && !st.otherShadow && settings.shadow_any_distance)
        fitted = fitShadowView(cam, lightAspect, aspect / factor, fit);
    if (on)
        logCall(u8(rd8(strengthAddress())), ran && !st.otherShadow, saved, lightAspect, fitted ? &fit : nullptr, cam);

    if (on) {
        setInShadowPass(true);
        interp::setShadowPass(1);
        // The flag keeps enter and leave paired if this hook runs again before the pass ends.
        if ((env.snap == 1 || env.snap == 2) && !st.snapEntered) {
            if (env.snap == 1) interp::enterSnapScope();
            else interp::enterShadowKindScope();
            st.snapEntered = true;
        }
        const u32 size = shadowMapSize();
        if (!st.offscreenBegun && settings.shadow_render_resolution && size != 0) {
            // The open draw must end first, or its vertices would run into the switch of target.
            // The target is 4:3, so 2048 gives 2048 by 1536.
            gx::closeDraw();
            prism::gx::begin_offscreen(size, size * 3 / 4);
            st.offscreenBegun = true;
            if (!st.offscreenSaid) {
                st.offscreenSaid = true;
                logf("[shadow] caster pass offscreen at %ux%u", size, size * 3 / 4);
            }
        }
    }
    widescreen::setShadowProjection(true);
    if (fitted) {
        wrf32(cam + kLightFov, fit.fov);
        wrf32(cam + kViewAspect, fit.aspect);
        wrf32(cam + kLightNear, fit.nearPlane);
        wrf32(cam + kLightFar, fit.farPlane);
    } else {
        wrf32(cam + kViewAspect, lightAspect);
    }
    // The fields go back when the game's function returns or throws.
    struct Restore {
        u32 cam;
        const float* saved;
        ~Restore() {
            wrf32(cam + kLightFov, saved[0]);
            wrf32(cam + kViewAspect, saved[1]);
            wrf32(cam + kLightNear, saved[2]);
            wrf32(cam + kLightFar, saved[3]);
            widescreen::setShadowProjection(false);
        }
    } restore{cam, saved};
    callOriginal(c, "fn_8005D984");
    // Hands over three blocks of 12 floats, the view matrix and two that lie 48 bytes apart. They
    // are read after the game's function so that they hold what it left there.
    if (on && env.snap == 3) {
        float blocks[3][12];
        const u32 view = viewMatrixAddress();
        const u32 mats = ver::mapped<kLightMatrices>();
        for (u32 k = 0; k < 12; ++k) {
            blocks[0][k] = rdf32(view + 4 * k);
            blocks[1][k] = rdf32(mats + 176 + 4 * k);
            blocks[2][k] = rdf32(mats + 224 + 4 * k);
        }
        interp::setShadowView(blocks);
    }
}

void afterShadowPass(Ctx& c) {
    State& st = g_state;
    // Called while the offscreen target and the shadow marks are still on, so draws it issues
    // belong to the pass.
    callOriginal(c, "fn_8005D8CC");
    if (st.offscreenBegun) {
        gx::closeDraw();
        prism::gx::end_offscreen();
        st.offscreenBegun = false;
    }
    // Done whether or not a pass was opened; the setter returns at once if the mark is already
    // off.
    setInShadowPass(false);
    interp::setShadowPass(0);
    if (st.snapEntered) {
        if (envSlot().snap == 1) interp::leaveSnapScope();
        else interp::leaveShadowKindScope();
        st.snapEntered = false;
    }
}

namespace {
// Wraps one caster draw in the scope its snap mode needs, and the local destructor leaves it even
// if the game's function throws. Mode 2 needs nothing here, because its scope is opened by the
// camera hook for the whole pass.
void shadowDraw(Ctx& c, const char* name) {
    const std::int64_t snap = envSlot().snap;
    if (snap == 1) {
        interp::enterSnapScope();
        struct Leave {
            ~Leave() { interp::leaveSnapScope(); }
        } leave;
        callOriginal(c, name);
    } else if (snap == 3) {
        interp::enterShadowPolicyScope();
        struct Leave {
            ~Leave() { interp::leaveShadowPolicyScope(); }
        } leave;
        callOriginal(c, name);
    } else {
        callOriginal(c, name);
    }
}
}  // namespace

void onShadowDrawA(Ctx& c) { shadowDraw(c, "fn_8005DCA0"); }
void onShadowDrawB(Ctx& c) { shadowDraw(c, "fn_8005DD50"); }

void onRoomsLit(Ctx& c) {
    if (!envSlot().roomsLit) return callOriginal(c, "fn_80029050");
    const u32 record = rd32(ver::mapped<kRoomState>() + 36);
    // 175 is the last byte of the word at 172, so both ends of the range are checked before it is
    // touched.
    if (!isGuestPtr(record) || !isGuestPtr(record + 175)) return callOriginal(c, "fn_80029050");
    const u32 saved = rd32(record + 172);
    // The game's function sees 0 in this word for the one call. The old value then goes back,
    // replacing whatever the function may have stored there.
    wr32(record + 172, 0);
    struct Restore {
        u32 at, value;
        ~Restore() { wr32(at, value); }
    } restore{record + 172, saved};
    callOriginal(c, "fn_80029050");
}

namespace detail {
// Only forgets the flags; a scope or offscreen pass still open is not closed by this.
void resetShadowCameraForTest() { g_state = State{}; }
void rereadShadowEnvironmentForTest() { envSlot() = Env{}; }
float shadowFade() { return g_state.fade; }
int shadowState() { return g_state.shadowState; }
}  // namespace detail

}  // namespace recomp::lights
