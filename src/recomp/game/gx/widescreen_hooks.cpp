// The game hooks of widescreen: they bracket the game's HUD elements,
// screens and scenes so the bridge knows where their 2D goes, widen the
// camera's culling planes with the view, stretch wipes and full-width boxes
// to the display's edges, and keep the result screen's model blinking. Each
// runs the game's own body through callOriginal between its steps; whatever
// a hook pushes is popped again when the body returns or throws.
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/gx/widescreen_hooks.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/game/interp/tag_scopes.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/textbox.h"
#include "support/environment.h"

namespace recomp::widescreen {

namespace {

// A canonical (USA) address in the running release, looked up once per
// release.
struct Mapped {
    u32 usa;
    u32 value[2] = {0, 0};
    bool looked[2] = {false, false};
    u32 get() {
        const int r = recomp::ver::isEuropean() ? 1 : 0;
        if (!looked[r]) {
            value[r] = ver::translateUsAddress(usa);
            looked[r] = true;
        }
        return value[r];
    }
};

Mapped g_portraitState{0x804D846C};
Mapped g_portraitHook{0x80114E18};
Mapped g_resultScreenCall{0x8000F374};
Mapped g_eyeUpdate{0x8005CBBC};
Mapped g_blinkUpdate{0x8005C9E4};
Mapped g_wipeScreen{0x803CFA50};
Mapped g_screenCall{0x8003E778};

void setFloatArg(Ctx& c, int n, float v) {
    c.f[n] = v;
    c.ps1[n] = v;
}

// ---- scopes: what a hook raises lasts for the game's body ---------------------------------

struct AnchorScope {
    explicit AnchorScope(s32 anchor) { pushHudAnchor(anchor); }
    ~AnchorScope() { popHudAnchor(); }
    AnchorScope(const AnchorScope&) = delete;
    AnchorScope& operator=(const AnchorScope&) = delete;
};

struct OffsetScope {
    explicit OffsetScope(s32 offset) { pushHudOffset(offset); }
    ~OffsetScope() { popHudOffset(); }
    OffsetScope(const OffsetScope&) = delete;
    OffsetScope& operator=(const OffsetScope&) = delete;
};

struct DepthScope {
    void (*leave)();
    DepthScope(void (*enter)(), void (*leaveFn)()) : leave(leaveFn) { enter(); }
    ~DepthScope() { leave(); }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// ---- the hooks -------------------------------------------------------------------------------

// A game camera's perspective set-up: its culling planes (f1, f2 vertical,
// f3, f4 horizontal) widened with the view, for full views only (not a
// shadow map's light view, not a split-screen quarter).
void cameraSetup(Ctx& c, const Original& original) {
    const bool europe = recomp::ver::isEuropean();
    const u32 camera = c.r[3];
    const u32 x = rd32(camera + (europe ? 504 : 492)), width = rd32(camera + (europe ? 512 : 500));
    const bool full = (x == 0 && width >= 640) || isCoopHalfViewport(float(x), float(width));
    if (full && active() && !shadowProjection()) {
        const double angle = double(rdf32(camera + 144)) * 3.14159265358979323846 / 180.0;
        const float m = angle > 0 ? 1.0f / fovScaleFactor(float(1.0 / std::tan(angle / 2))) : 1.0f;
        const float f = factor();
        setFloatArg(c, 1, float(c.f[1] * m));
        setFloatArg(c, 2, float(c.f[2] * m));
        setFloatArg(c, 3, float(c.f[3] * (m / f)));
        setFloatArg(c, 4, float(c.f[4] * (m / f)));
    }
    original(c);
}

// The SCG screen and its noise: at the right edge, in the co-op view's place.
void scgDraw(Ctx& c, const Original& original, bool noise) {
    AnchorScope anchor(kAnchorRight);
    OffsetScope offset(coopViewXOffset());
    interp::TagLogMarks marks(noise ? "scgnoise begin" : "scg begin", noise ? "scgnoise end" : "scg end");
    interp::TextBracket group(0x8003D634, noise, true);
    original(c);
}

void scgScreen(Ctx& c, const Original& original) { scgDraw(c, original, false); }
void scgNoise(Ctx& c, const Original& original) { scgDraw(c, original, true); }

// The frame loop's view set-up: the main view anchored right in one-player
// mode (r3 1), the remembered set-up viewport for r3 0.
void frameViewSetup(Ctx& c, const Original& original) {
    const bool two = coopTwoPlayer();
    if (two && coopImprovements() && !coopScanView()) {
        original(c);
        return;
    }
    const u32 which = c.r[3];
    AnchorScope anchor(which == 1 && !two ? kAnchorRight : kAnchorCentre);
    struct SetupFlag {
        explicit SetupFlag(bool on) { setViewSetup(on); }
        ~SetupFlag() { setViewSetup(false); }
    } flag(which == 0 && !two);
    original(c);
}

// The event portrait: at the right edge while the event shows it (state 3),
// and for the rest of the frame after, so it does not jump back for a frame.
bool g_portraitSeen = false;
u32 g_portraitSeenAt = 0;

void eventPortrait(Ctx& c, const Original& original) {
    const u32 now = gx::copyDispCount();
    s32 anchor = kAnchorCentre;
    if (rd32(g_portraitState.get()) == 3) {
        g_portraitSeen = true;
        g_portraitSeenAt = now;
        anchor = kAnchorRight;
    } else if (g_portraitSeen && (g_portraitSeenAt == now || g_portraitSeenAt + 1 == now)) {
        anchor = kAnchorRight;
    } else {
        g_portraitSeen = false;
    }
    AnchorScope scope(anchor);
    interp::ScopedTag tag(static_cast<u8>(interp::DrawCategory::Subview), g_portraitHook.get(), c.r[3], 0);
    interp::TagLogMarks marks("portrait begin", "portrait end");
    interp::TextBracket group(0x80114E18, false, true);
    original(c);
}

// A render-to-texture pass of an event scene: its viewport stays where the
// game copies it from.
void renderToTexture(Ctx& c, const Original& original) {
    DepthScope depth(&enterRenderToTexture, &leaveRenderToTexture);
    original(c);
}

// The SCG map screen: its viewport follows the centred bezel.
void scgMap(Ctx& c, const Original& original) {
    AnchorScope anchor(kAnchorCentre);
    original(c);
}

void roomName(Ctx& c, const Original& original) {
    AnchorScope anchor(kAnchorAuto);
    interp::TagLogMarks marks("roomname begin", "roomname end");
    interp::TextBracket group(0x80045BDC, false, false);
    original(c);
}

// Iris wipes and the area-clear black masks; a plain mask (byte 1 clear)
// reaches the display's edges.
void wipe(Ctx& c, const Original& original) {
    interp::UntaggedScope untagged;
    DepthScope depth(&enterWipe, &leaveWipe);
    std::optional<DepthScope> stretch;
    if (rd8(c.r[3] + 1) == 0) stretch.emplace(&enterStretchRegion, &leaveStretchRegion);
    original(c);
}

// The result screen's model (called from the result screen only): the eye
// and blink updates the game leaves out there, once per model and frame.
u32 g_lastModel = 0;
u32 g_lastModelFrame = 0xFFFFFFFFu;

void resultScreenBlink(Ctx& c) {
    static const bool blink = support::envSwitch("QV_ACCT_BLINK").value_or(true);
    static const std::optional<double> eyeFrame = support::envNumber("QV_ACCT_EYEFRAME");
    const u32 model = c.r[3];
    if (rd32(model + 44) == 0) return;
    const u32 now = gx::copyDispCount();
    if (model == g_lastModel && now == g_lastModelFrame) return;
    if (model != g_lastModel && eyeFrame) {
        wrf32(model + 48, float(*eyeFrame));
        Ctx call = c;
        callGuest(call, g_eyeUpdate.get(), model);
    }
    if (blink) {
        Ctx call = c;
        callGuest(call, g_blinkUpdate.get(), model);
    }
    g_lastModel = model;
    g_lastModelFrame = now;
}

// The one hook registered on the model draw: the interpolation's draw-tag
// scope for the model is opened here too, so neither unit's registration
// replaces the other.
void modelDraw(Ctx& c, const Original& original) {
    if (c.lr == g_resultScreenCall.get()) resultScreenBlink(c);
    interp::ModelDrawTag tag(c);
    original(c);
}

// A J2D screen drawn inside a wipe stretches its pictures to the display's
// edges; the one drawn from the SCG screen goes to the right edge.
void j2dScreen(Ctx& c, const Original& original) {
    std::optional<DepthScope> stretch;
    if (inWipe() && factor() < kWide && c.r[3] == rd32(g_wipeScreen.get()))
        stretch.emplace(&enterPictureStretch, &leavePictureStretch);
    std::optional<AnchorScope> anchor;
    std::optional<OffsetScope> offset;
    if (c.lr == g_screenCall.get()) {
        anchor.emplace(kAnchorRight);
        offset.emplace(coopViewXOffset());
    }
    original(c);
}

// A picture touching a 4:3 edge is widened to the display's edge, its
// texture coordinates carried on at the same rate.
void extendPicture(Ctx& c) {
    const s32 x = static_cast<s32>(c.r[4]);
    const s32 width = static_cast<s16>(c.r[6]);
    float m[3][4], p[3][4];
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 4; ++k) {
            m[r][k] = rdf32(c.r[8] + 16 * r + 4 * k);
            p[r][k] = rdf32(c.r[3] + 132 + 16 * r + 4 * k);
        }
    const float scale = p[0][0] * m[0][0] + p[1][0] * m[0][1] + p[2][0] * m[0][2];
    const float shear = p[0][1] * m[0][0] + p[1][1] * m[0][1] + p[2][1] * m[0][2];
    const float at = m[0][0] * p[0][3] + m[0][1] * p[1][3] + m[0][2] * p[2][3] + m[0][3];
    if (!(width > 0 && scale > 0.001f && std::fabs(shear) < 1e-4f)) return;
    const float left = float(x) * scale + at, right = float(x + width) * scale + at;
    const float d = pillarWidth();
    const float g = left <= 0.5f ? std::fmax(std::ceil((left + d) / scale), 0.0f) : 0.0f;
    const float h = right >= 639.5f ? std::fmax(std::ceil((d + 640 - right) / scale), 0.0f) : 0.0f;
    if (g <= 0 && h <= 0) return;
    // The width travels as a 16-bit value: a picture that would not fit stays.
    if (double(width) + g + h > 32767.0) return;
    double t[9];
    for (int n = 1; n <= 8; ++n) t[n] = double(float(c.f[n]));
    const double topS = (t[3] - t[1]) / width, topT = (t[4] - t[2]) / width;
    const double bottomS = (t[7] - t[5]) / width, bottomT = (t[8] - t[6]) / width;
    setFloatArg(c, 1, float(t[1] - g * topS));
    setFloatArg(c, 2, float(t[2] - g * topT));
    setFloatArg(c, 5, float(t[5] - g * bottomS));
    setFloatArg(c, 6, float(t[6] - g * bottomT));
    setFloatArg(c, 3, float(t[3] + h * topS));
    setFloatArg(c, 4, float(t[4] + h * topT));
    setFloatArg(c, 7, float(t[7] + h * bottomS));
    setFloatArg(c, 8, float(t[8] + h * bottomT));
    c.r[4] = static_cast<u32>(x - s32(g));
    c.r[6] = static_cast<u32>(width + s32(g) + s32(h));
}

void j2dPicture(Ctx& c, const Original& original) {
    if (pictureStretchDepth() > 0 && factor() < kWide) extendPicture(c);
    original(c);
}

void j2dFillBox(Ctx& c, const Original& original) {
    if (stretchActive()) {
        const Box box = extendBox(static_cast<s32>(c.r[3]), static_cast<s32>(c.r[5]), pillarWidth());
        c.r[3] = static_cast<u32>(box.x);
        c.r[5] = static_cast<u32>(box.width);
    }
    original(c);
}

void healthMeter(Ctx& c, const Original& original) {
    AnchorScope anchor(kAnchorLeft);
    original(c);
}

const HookDef kHooks[] = {
    {"fn_80008D58", &cameraSetup},
    {"fn_8003D634", &scgScreen},
    {"fn_8003BE9C", &scgNoise},
    {"fn_800115F8", &frameViewSetup},
    {"fn_80114E18", &eventPortrait},
    {"fn_801142C4", &renderToTexture},
    {"fn_8000C598", &scgMap},
    {"fn_80045BDC", &roomName},
    {"fn_80050524", &wipe},
    {"fn_80059C54", &modelDraw},
    {"draw__9J2DScreenFiiPC14J2DGrafContext", &j2dScreen},
    {"drawTexCoord__10J2DPictureFiiiiffffffffPA3_A4_f", &j2dPicture},
    {"J2DFillBox__FiiiiQ28JUtility6TColor", &j2dFillBox},
    {"fn_800417F8", &healthMeter},
};
constexpr std::size_t kHookCount = sizeof kHooks / sizeof kHooks[0];
static_assert(kHookCount == 14);

template <std::size_t I>
void entry(Ctx& c) {
    kHooks[I].body(c, Original{kHooks[I].name, &callOriginal});
}

template <std::size_t... I>
void registerAll(std::index_sequence<I...>) {
    (hleRegister(kHooks[I].name, &entry<I>), ...);
}

struct Registration {
    Registration() { registerAll(std::make_index_sequence<kHookCount>{}); }
} g_registration;

}  // namespace

const HookDef* hookTable(std::size_t& count) {
    count = kHookCount;
    return kHooks;
}

namespace detail {
void resetHooksForTest() {
    g_portraitSeen = false;
    g_portraitSeenAt = 0;
    g_lastModel = 0;
    g_lastModelFrame = 0xFFFFFFFFu;
}
}  // namespace detail

}  // namespace recomp::widescreen
