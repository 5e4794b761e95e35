// The widescreen factor, the field-of-view scale and the HUD placement state.
#include "src/recomp/game/gx/widescreen.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "prism/command_processor/viewport.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/view.h"

namespace recomp::widescreen {

namespace {

constexpr float kFourThirds = 4.0f / 3.0f;
constexpr float kWiderThan4x3 = 1.3333334f;
constexpr int kUnderflowWarnings = 8;

// Main thread writes, guest threads read.
std::atomic<float> g_factor{1.0f};
std::atomic<float> g_fovScale{1.0f};
std::atomic<bool> g_hudToEdges{false};
std::atomic<Background> g_background{Background::Pillarbox};

// Main thread only.
Settings g_settings;
// Lets the first setSettings call request the aspect mode even when it equals the initial value of
// g_original.
bool g_applied = false;
bool g_original = true;  // the 4:3 mode last applied

// Guest threads only.
struct Stack {
    s32* slots;
    int size;
    // Counts every push up to the saturation limit, stored or not, so it can exceed size.
    int depth = 0;
    const char* name;
    int underflows = 0;
    bool overflowSaid = false;

    // Entries beyond the slots are counted but not stored, which keeps pushes and pops paired.
    // With 4 slots and 6 pushes the fourth value stays on top, and after two pops it is rightly
    // the top again.
    void push(s32 v) {
        if (depth < size) {
            slots[depth] = v;
        } else if (!overflowSaid) {
            overflowSaid = true;
            logf("[ws] HUD %s stack deeper than %d: the deeper entries keep the last one on top", name, size);
        }
        if (depth < 0x7FFFFFFF) ++depth;
    }
    void pop() {
        if (depth > 0) {
            --depth;
            return;
        }
        // Limits the log to eight lines per stack, as an unbalanced caller could repeat this every
        // frame.
        if (underflows < kUnderflowWarnings) {
            ++underflows;
            logf("[ws] HUD %s stack popped while empty; it stays empty", name);
        }
    }
    // The depth is capped at size because deeper entries have no slot; an empty stack gives the
    // caller's default.
    s32 top(s32 empty) const { return depth > 0 ? slots[std::min(depth, size) - 1] : empty; }
};
s32 g_offsetSlots[kOffsetSlots];
s32 g_anchorSlots[kAnchorSlots];
Stack g_offsets{g_offsetSlots, kOffsetSlots, 0, "offset"};
Stack g_anchors{g_anchorSlots, kAnchorSlots, 0, "anchor"};

// These are counters rather than flags so that regions can nest: leaving an inner one keeps the
// outer in force.
int g_renderToTexture = 0;
int g_wipe = 0;
int g_stretchRegion = 0;
int g_pictureStretch = 0;
bool g_shadowProjection = false;
bool g_viewSetup = false;

// An unmatched leave stays at zero; a negative count would swallow the next enter.
void lower(int& depth) {
    if (depth > 0) --depth;
}

// The aspect the settings and the command line ask for; 0 follows the
// window's shape. A command-line value outside the allowed range (refused
// when it was read) does not count.
float requestedAspect(const Settings& s) {
    const float a = s.commandLineAspect;
    if (a >= kMinAspect && a <= kMaxAspect) return a;
    return aspectOfMode(static_cast<int>(s.aspect));
}

// An aspect of 0 follows the window and so does not count as original.
bool isOriginal(float aspect) { return aspect > 0 && aspect <= kOriginalAspectLimit; }

}  // namespace

// Field of view, HUD edges and background take effect on every call; the host is asked for an
// aspect mode only when it changes. The factor itself does not move until update runs.
void setSettings(const Settings& s) {
    g_settings = s;
    const float fov = std::isfinite(s.fovScale) ? std::clamp(s.fovScale, 0.5f, 2.0f) : 1.0f;
    g_fovScale.store(fov);
    g_hudToEdges.store(!s.hudKeep4x3);
    g_background.store(s.background);
    const float aspect = requestedAspect(s);
    const bool original = isOriginal(aspect);
    if (g_applied && original == g_original) return;
    g_applied = true;
    g_original = original;
    prism::command_processor::request_aspect_mode(original ? 0 : 1);
    logf("[ws] aspect %s", original ? "4:3 (original)" : aspect > 0 ? "fixed" : "auto (window)");
}

float aspectOfMode(int index) {
    if (index < 0 || index >= kAspectModes) index = 0;
    return kModeAspects[index];
}

// At 16:9 this gives 0.75, the share of the width a 4:3 picture fills. Anything at 4:3 or narrower
// gives 1, so the factor never exceeds 1.
float factorOfAspect(float aspect) { return aspect > kWiderThan4x3 ? kFourThirds / aspect : 1.0f; }

// A fixed aspect ignores the window. Otherwise the window's shape is used, capped at kMaxAspect,
// and a zero width or height leaves the factor at 1.
void update(u32 width, u32 height) {
    float f = 1.0f;
    if (!g_original) {
        const float aspect = requestedAspect(g_settings);
        if (aspect > 0) f = factorOfAspect(aspect);
        else if (width != 0 && height != 0) f = factorOfAspect(std::min(float(double(width) / height), kMaxAspect));
    }
    const float old = g_factor.exchange(f);
    if (old != f) logf("[ws] widescreen factor %.4f (aspect %.4f)", f, 1.3333334f / f);
}

float factor() { return g_factor.load(std::memory_order_relaxed); }

// A field-of-view scale other than 1 counts even at 4:3, since the projection then still has to be
// altered before it is sent.
bool active() { return factor() < kWide || fovScale() != 1.0f; }

float fovScale() { return g_fovScale.load(std::memory_order_relaxed); }

// Takes the projection's vertical scale, the inverse tangent of the half angle, and returns the
// multiplier that widens that angle by the setting. For x 1 and scale 1.2 the half angle goes from
// 45 to 54 degrees and the result is about 0.727. The clamp keeps the angle above zero and below a
// right angle, where the tangent breaks down.
float fovScaleFactor(float x) {
    const float s = fovScale();
    // Not positive, or not a number: no scaling.
    if (!(x > 0) || s == 1.0f) return 1.0f;
    const double h = std::atan(1.0 / x);
    return float(std::tan(h) / std::tan(std::clamp(s * h, 0.01, 1.5)));
}

bool hudToEdges() { return g_hudToEdges.load(std::memory_order_relaxed); }

namespace {
// Installed once at start-up, before any guest thread runs.
Coop g_coop;
}  // namespace

// Any hook may be left empty; the queries below then answer false or 0.
void setCoop(const Coop& coop) { g_coop = coop; }
bool coopTwoPlayer() { return g_coop.twoPlayerOn && g_coop.twoPlayerOn(); }
bool coopImprovements() { return coopTwoPlayer() && g_coop.improvementsOn && g_coop.improvementsOn(); }
bool coopScanView() { return g_coop.scanViewUp && g_coop.scanViewUp(); }
s32 coopViewXOffset() { return g_coop.viewXOffset ? g_coop.viewXOffset() : 0; }

// Matches a 320-unit viewport starting at 0 or 320, within one unit, and only while the co-op
// improvements are on.
bool isCoopHalfViewport(float x, float width) {
    if (!coopImprovements()) return false;
    return std::fabs(width - 320.0f) < 1.0f && (std::fabs(x) < 1.0f || std::fabs(x - 320.0f) < 1.0f);
}

void setShadowProjection(bool on) { g_shadowProjection = on; }
bool shadowProjection() { return g_shadowProjection; }

Background backgroundMode() { return g_background.load(std::memory_order_relaxed); }

// A draw's view check reads the offset: the next one checks in full.
void pushHudOffset(s32 offset) {
    g_offsets.push(offset);
    gx::unsettleView();
}
void popHudOffset() {
    g_offsets.pop();
    gx::unsettleView();
}
s32 currentHudOffset() { return g_offsets.top(0); }
int hudOffsetDepth() { return g_offsets.depth; }

// No unsettling is needed here: a view counts as settled only at 4:3, where currentAnchor gives
// the centre whatever the stack holds.
void pushHudAnchor(s32 anchor) { g_anchors.push(anchor); }
void popHudAnchor() { g_anchors.pop(); }
int hudAnchorDepth() { return g_anchors.depth; }

// A non-zero HUD offset takes precedence over any pushed anchor, so the two placements are not
// combined.
s32 currentAnchor() {
    if (currentHudOffset() != 0 || g_anchors.depth == 0 || !hudToEdges() || factor() >= kWide) return kAnchorCentre;
    return g_anchors.top(kAnchorCentre);
}

// An anchor matters only in a wide picture, while an offset moves the HUD at 4:3 too. Neither
// applies inside render to texture, whose coordinates belong to the texture and not to the screen.
bool hudPlacementActive() {
    if (g_renderToTexture > 0) return false;
    return (g_anchors.depth > 0 && factor() < kWide) || currentHudOffset() != 0;
}

bool inViewSetup() { return g_viewSetup; }
void setViewSetup(bool on) { g_viewSetup = on; }
void enterRenderToTexture() { ++g_renderToTexture; }
void leaveRenderToTexture() { lower(g_renderToTexture); }
void enterWipe() { ++g_wipe; }
void leaveWipe() { lower(g_wipe); }
bool inWipe() { return g_wipe > 0; }
void enterStretchRegion() { ++g_stretchRegion; }
void leaveStretchRegion() { lower(g_stretchRegion); }
int stretchRegionDepth() { return g_stretchRegion; }
bool stretchActive() { return g_stretchRegion > 0 && factor() < kWide; }
void enterPictureStretch() { ++g_pictureStretch; }
void leavePictureStretch() { lower(g_pictureStretch); }
int pictureStretchDepth() { return g_pictureStretch; }

// Measured in units before scaling: at factor 0.75 each side needs 106.67, rounded up to 107, and
// the 2 extra units overlap the edge.
float pillarWidth() { return std::ceil(320.0f / factor() - 320.0f) + 2.0f; }

// Moves only the edges that touch the frame. With pillar 109, x 0 and width 640 become -109 and
// 858, while x 0 and width 320 become -109 and 429, so the right edge stays at 320.
Box extendBox(s32 x, s32 width, float pillar) {
    const s32 d = static_cast<s32>(pillar);
    const s32 nx = x <= 0 ? -d : x;
    s32 nw;
    // The sum is taken in 64 bits so that a large x and width cannot overflow.
    if (s64{x} + width >= 640) nw = d - nx + 640;
    else if (x > 0) nw = width;
    else nw = width + d + x;
    return {nx, nw};
}

namespace detail {

// Stores the values directly, past the settings; a later update or setSettings call overwrites
// them.
void setFactorForTest(float f, float fov, bool edges) {
    g_factor.store(f);
    g_fovScale.store(fov);
    g_hudToEdges.store(edges);
}

void resetForTest() {
    setFactorForTest(1.0f, 1.0f, false);
    g_background.store(Background::Pillarbox);
    g_settings = Settings{};
    g_applied = false;
    g_original = true;
    // Zero depth is enough to empty the stacks, as slots above it are not read. The co-op hooks
    // are kept.
    g_offsets.depth = g_anchors.depth = 0;
    g_offsets.underflows = g_anchors.underflows = 0;
    g_offsets.overflowSaid = g_anchors.overflowSaid = false;
    g_renderToTexture = g_wipe = g_stretchRegion = g_pictureStretch = 0;
    g_shadowProjection = g_viewSetup = false;
}

}  // namespace detail

}  // namespace recomp::widescreen
