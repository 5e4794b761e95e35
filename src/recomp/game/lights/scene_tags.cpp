/*
 * Turns a few marks about the current draw into two renderer tags, and supplies the flashlight
 * beam's marker records and flares. A setter changes one mark in the shared state and has the
 * affected tags worked out again; a sender compares the result with the last value sent, so an
 * unchanged tag costs no command. startScene forgets the sent values and opens the scene; endScene
 * closes it, which drops both tags to 0 ahead of the end command. Flares come from a timer in the
 * light pass and from the ghosts' own reports.
 */
#include "src/recomp/game/lights/scene_tags.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "prism/enhanced/config.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/light_list.h"
#include "support/environment.h"

// A command goes after the draw the game may still have open (its vertices
// end at its next GX call): gx::closeDraw first, as every GX call does.
namespace recomp::lights {

namespace {

using prism::enhanced::ExtraLight;
using prism::enhanced::kBeamMarkerId;
using prism::enhanced::kBeamMarkers;
using prism::enhanced::kExtraLightMarker;
using prism::enhanced::kMaxRealLights;

// Lies outside the tags' range of 0 to 2, so the next value worked out always differs from it and
// gets sent.
constexpr u8 kNotSent = 0xFF;
constexpr float kFlareLevel = 0.85f;
// Counted in display copies with a strict comparison: after a report at 100, one at 145 stays
// quiet and one at 146 flares.
constexpr u32 kFlareGap = 45;
constexpr size_t kFlareMemory = 256;

struct Env {
    std::int64_t charMaterial = support::envInteger("QV_CHAR_MATERIAL").value_or(1);
    u32 flareFirst = 0, flarePeriod = 0;
    bool beamLog = support::envFlag("QV_BEAM_LOG");
    Env() {
        // A lone number leaves the period at 0, which gives a single flare.
        if (const char* t = support::envText("QV_BEAM_FLARE_AT")) std::sscanf(t, "%u,%u", &flareFirst, &flarePeriod);
    }
};
Env& envSlot() {
    static Env e;
    return e;
}

struct State {
    bool sceneOpen = false;
    bool ghostGlowMark = false;
    bool litModelMark = false;
    bool shadowPass = false;
    u8 lastGlow = kNotSent;
    u8 lastLit = kNotSent;
    u32 passes = 0;
    std::unordered_map<u32, u32> flares;  // ghost -> display copy of its last report
};
State g_state;

}  // namespace

void sendGhostGlowTag() {
    State& st = g_state;
    if (!publishedEnabled()) return;
    const u8 value = st.sceneOpen && !st.shadowPass && enhancedActive() ? u8(st.ghostGlowMark ? 2 : 1) : 0;
    if (value == st.lastGlow) return;
    gx::closeDraw();
    prism::gx::set_enhanced_variant(value);
    st.lastGlow = value;
}

void sendLitModelTag() {
    State& st = g_state;
    if (!publishedEnabled()) return;
    const std::int64_t mode = envSlot().charMaterial;
    // Mode 2 turns the material on in even passes only. startScene counts the pass before it
    // sends, so one choice holds for the whole pass.
    const bool material = mode == 1 || (mode == 2 && st.passes % 2 == 0);
    // Like the ghost-glow tag, 0 outside an active scene: in the inactive
    // blocks of QV_ENHANCED_AB both tags fall to 0.
    const u8 value =
        material && st.sceneOpen && st.litModelMark && !st.ghostGlowMark && !st.shadowPass && enhancedActive() ? 1 : 0;
    if (value == st.lastLit) return;
    gx::closeDraw();
    prism::gx::set_enhanced_override(value);
    st.lastLit = value;
}

void setGhostGlowDraw(bool on) {
    if (g_state.ghostGlowMark == on) return;
    g_state.ghostGlowMark = on;
    sendGhostGlowTag();
    // The glow mark also suppresses the lit-model tag: for a lit model in the open scene, turning
    // it on takes the tags from 1 and 1 to 2 and 0.
    sendLitModelTag();
}
bool ghostGlowDraw() { return g_state.ghostGlowMark; }

void setLitModelDraw(bool on) {
    if (g_state.litModelMark == on) return;
    g_state.litModelMark = on;
    sendLitModelTag();
}
bool litModelDraw() { return g_state.litModelMark; }

void setInShadowPass(bool on) {
    if (g_state.shadowPass == on) return;
    g_state.shadowPass = on;
    sendGhostGlowTag();
    sendLitModelTag();
}
bool inShadowPass() { return g_state.shadowPass; }

void startScene() {
    State& st = g_state;
    st.lastGlow = st.lastLit = kNotSent;
    ++st.passes;
    st.sceneOpen = true;
    sendGhostGlowTag();
    sendLitModelTag();
}

void endScene() {
    // Must be cleared before the sends, which read it. They come ahead of the activity check, so
    // the tags also fall when enhanced lighting has just gone inactive.
    g_state.sceneOpen = false;
    sendGhostGlowTag();
    sendLitModelTag();
    if (!enhancedActive()) return;
    gx::closeDraw();
    prism::gx::end_scene();
}

u32 lightPassCounter() { return g_state.passes; }

void lightPassFlare() {
    const Env& e = envSlot();
    const u32 f = gx::copyDispCount() + 1;
    // "100,30" flares in frames 100, 130, 160 and so on. Testing f > first before subtracting
    // keeps the unsigned difference from wrapping.
    if (e.flareFirst > 0 &&
        (f == e.flareFirst || (f > e.flareFirst && e.flarePeriod > 0 && (f - e.flareFirst) % e.flarePeriod == 0)))
        prism::enhanced::raise_beam_flare(kFlareLevel);
    if (e.beamLog) logf("[beam] main view of dump frame %u", f);
}

u32 addBeamMarkers(ExtraLight* records, u32 n) {
    if (flashlightLevel() == 0) return n;
    float t[3];
    readVec3(cameraRecord() + kCameraTarget, t);
    // Snaps the anchor to a 1024-unit grid, so it stays put while the camera target moves within a
    // cell: 1500 becomes 1024, 1600 becomes 2048.
    for (float& v : t) v = std::round(v / 1024.0f) * 1024.0f;
    if (!std::isfinite(std::fabs(t[0] + t[1] + t[2]))) return n;
    float view[kBeamMarkers][3];
    const float points[kBeamMarkers][3] = {
        {t[0], t[1], t[2]}, {t[0] + 256.0f, t[1], t[2]}, {t[0], t[1] + 256.0f, t[2]}};
    // All three or none: a camera the transform cannot use keeps every light.
    for (u32 k = 0; k < kBeamMarkers; ++k)
        if (!worldToView(points[k], view[k])) return n;
    // Lights are dropped only once all three points have transformed. The array needs room for the
    // three markers after the capped count.
    n = std::min(n, kMaxRealLights);
    for (u32 k = 0; k < kBeamMarkers; ++k) {
        ExtraLight& m = records[n + k];
        m = ExtraLight{};
        std::memcpy(m.position, view[k], sizeof m.position);
        m.flags = kExtraLightMarker;
        m.id = kBeamMarkerId + k;
    }
    return n + kBeamMarkers;
}

void beamFlare(u32 ghost) {
    if (!enhancedActive() || flashlightLevel() <= 0) return;
    State& st = g_state;
    const u32 f = gx::copyDispCount();
    const auto [it, fresh] = st.flares.try_emplace(ghost, f);
    const bool flare = fresh || f - it->second > kFlareGap;
    // The stamp moves on with every report, so a ghost that keeps reporting within the gap flares
    // once, not every 45 copies.
    it->second = f;
    // Clearing invalidates the iterator, so the flare is decided beforehand. Afterwards each
    // ghost's next report counts as its first.
    if (st.flares.size() > kFlareMemory) st.flares.clear();
    if (!flare) return;
    prism::enhanced::raise_beam_flare(kFlareLevel);
    if (envSlot().beamLog) logf("[beam] flare: ghost %08X in the beam, dump frame %u", ghost, f + 1);
}

namespace detail {
void resetSceneTagsForTest() { g_state = State{}; }
void rereadSceneTagsEnvironmentForTest() { envSlot() = Env{}; }
}  // namespace detail

}  // namespace recomp::lights
