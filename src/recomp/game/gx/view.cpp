// The view adjustment for draws: the class of a draw, and the projection and
// scissor sent again only when the class, the placement or the guest's own
// values changed, so an unchanged view costs a few compares per draw.
#include "src/recomp/game/gx/view.h"

#include <cmath>

#include "prism/gx/gx.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/held_draw.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/gx_capture.h"

namespace recomp::gx {

namespace {

// What was last sent.
struct Sent {
    u8 projectionClass = 0;  // 0: nothing yet
    s32 projectionAnchor = 0, projectionOffset = 0;
    bool scissorAdjusted = false;
    s32 scissorAnchor = 0, scissorOffset = 0;
} g_sent;
ViewSends g_sends;
// Set while the last check found nothing a plain draw could send: the
// guest's own projection and scissor sent as given, no HUD offset, no
// followed viewport, the WS trace off. Each of these clears it where it
// changes; the factor, which the main thread changes, is read per draw.
bool g_plainSettled = false;

bool plainSettledNow() {
    const ViewMirror& v = viewMirror();
    return !wsTraceOn() && !heldDrawReleasing() && v.followMode == 0 && !v.projectionChanged &&
           (!v.projectionKnown || g_sent.projectionClass == u8(ViewClass::Plain)) && g_sent.projectionOffset == 0 &&
           !g_sent.scissorAdjusted && widescreen::currentHudOffset() == 0;
}

}  // namespace

const char* viewClassName(ViewClass cls) {
    switch (cls) {
        case ViewClass::Plain:
            return "plain";
        case ViewClass::Scaled:
            return "scaled";
        case ViewClass::Zoom:
            return "zoom";
    }
    return "?";
}

bool projectionOrthographic() {
    const ViewMirror& v = viewMirror();
    return v.projectionKnown && v.projectionType == 1;
}

bool viewportFullWidth() {
    const ViewMirror& v = viewMirror();
    return v.viewportX <= 1 && v.viewportX + v.viewportWidth >= 639;
}

bool plainViewSettled() { return g_plainSettled && !widescreen::active(); }

void unsettleView() { g_plainSettled = false; }

void adjustPipeDrawView(const char* name) {
    if (!plainViewSettled()) adjustView(pipeDrawClass(), name);
}

ViewClass pipeDrawClass() {
    const ViewMirror& v = viewMirror();
    const bool ortho = projectionOrthographic();
    if (!viewportFullWidth() && (ortho || !widescreen::isCoopHalfViewport(v.viewportX, v.viewportWidth)))
        return ViewClass::Plain;
    // The game's switch that keeps every view at 4:3.
    if (const u32 a = ver::mapped<0x804D8080>(); a != 0 && rd32(a) != 0) return ViewClass::Plain;
    if (ortho) return widescreen::factor() < widescreen::kWide ? ViewClass::Scaled : ViewClass::Plain;
    return widescreen::active() ? ViewClass::Scaled : ViewClass::Plain;
}

s32 currentAnchor() {
    // An automatic anchor a held draw did not settle (a stretch region's)
    // is the centre, as for viewports.
    const s32 a = heldDrawReleasing() ? heldDraw().anchor : widescreen::currentAnchor();
    return a == widescreen::kAnchorAuto ? widescreen::kAnchorCentre : a;
}

s32 currentOffset() {
    if (heldDrawReleasing()) return heldDraw().hudOffset;
    return widescreen::currentHudOffset();
}

float mapScreenX(float x, s32 a, s32 b) {
    const float f = widescreen::factor();
    return (1 - f) * float(a) * 320 + ((float(b) + x - 320) * f + 320);
}

void adjustView(ViewClass cls, const char* name) {
    ViewMirror& v = viewMirror();
    const bool ortho = projectionOrthographic();
    if (wsTraceOn())
        wsTraceLine("%s %s vp(%.0f,+%.0f) -> %s", name, ortho ? "ortho" : "persp", double(v.viewportX),
                    double(v.viewportWidth), viewClassName(cls));
    const s32 anchor = currentAnchor(), offset = currentOffset();
    if (v.projectionKnown) {
        bool send = v.projectionChanged || u8(cls) != g_sent.projectionClass;
        if (!send && ortho && cls == ViewClass::Scaled) send = anchor != g_sent.projectionAnchor;
        if (!send && ortho) send = offset != g_sent.projectionOffset;
        if (send) sendProjection(cls);
    }
    bool adjust;
    s32 scissorAnchor = anchor, scissorOffset = offset;
    if (v.followMode != 0) {
        adjust = true;
        scissorAnchor = v.followAnchor;
        if (v.followMode & 1) scissorOffset = v.followOffset;
    } else {
        const bool fullWidth = v.scissor[0] == 0 && v.scissor[2] >= 640;
        adjust = ortho && (cls == ViewClass::Scaled || offset != 0) && !fullWidth;
    }
    if (adjust != g_sent.scissorAdjusted ||
        (adjust && (scissorAnchor != g_sent.scissorAnchor || scissorOffset != g_sent.scissorOffset)))
        sendScissor(adjust);
    g_plainSettled = cls == ViewClass::Plain && plainSettledNow();
}

void sendProjection(ViewClass cls) {
    ViewMirror& v = viewMirror();
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m[r][k] = v.projection[r][k];
    const bool ortho = v.projectionType == 1;
    const float f = widescreen::factor();
    const s32 offset = currentOffset();
    s32 anchor = 0;
    if (ortho && offset != 0) m[0][3] += float(offset) * m[0][0];
    if (cls == ViewClass::Scaled && !ortho) {
        const float e = widescreen::fovScaleFactor(m[1][1]);
        for (int k = 0; k < 4; ++k) {
            m[0][k] *= f * e;
            m[1][k] *= e;
        }
    } else if (cls == ViewClass::Scaled) {
        anchor = currentAnchor();
        for (int k = 0; k < 3; ++k) m[0][k] *= f;
        m[0][3] = (1 - f) * float(anchor) + m[0][3] * f;
    } else if (cls == ViewClass::Zoom) {
        for (int k = 0; k < 4; ++k) m[1][k] /= f;
    }
    interp::setProjectionFlag(ortho ? 1 : 0);
    const s64 tape = interp::tapeOffset();
    GXSetProjection(m, v.projectionType);
    interp::recordMatrixLoad(tape, 3, 0, 0, 6);
    ++g_sends.projections;
    g_sent.projectionClass = u8(cls);
    g_sent.projectionAnchor = anchor;
    g_sent.projectionOffset = offset;
    v.projectionChanged = false;
    g_plainSettled = cls == ViewClass::Plain && plainSettledNow();
}

void sendScissor(bool adjust) {
    const ViewMirror& v = viewMirror();
    const u32* s = v.scissor;
    const s64 tape = interp::tapeOffset();
    s32 a = 0, b = 0;
    if (adjust) {
        a = v.followMode == 1 ? v.followAnchor : currentAnchor();
        b = (v.followMode & 1) ? v.followOffset : currentOffset();
        const float left = std::floor(std::fmax(mapScreenX(float(s[0]), a, b), 0.0f));
        const float right = std::ceil(std::fmin(mapScreenX(float(s[0]) + float(s[2]), a, b), 640.0f));
        // A scissor placed wholly off the frame keeps nothing.
        const float width = right > left ? right - left : 0.0f;
        GXSetScissor(u32(left), s[1], u32(width), s[3]);
        interp::recordGroupScissor(tape, widescreen::factor(), mapScreenX(0, a, 0));
    } else {
        GXSetScissor(s[0], s[1], s[2], s[3]);
        interp::recordGroupScissor(tape, 1.0f, 0.0f);
    }
    ++g_sends.scissors;
    g_sent.scissorAdjusted = adjust;
    g_sent.scissorAnchor = a;
    g_sent.scissorOffset = b;
    g_plainSettled = g_plainSettled && plainSettledNow();
}

bool scissorAdjusted() { return g_sent.scissorAdjusted; }

ViewSends viewSends() { return g_sends; }

namespace detail {
void resetView() {
    g_sent = Sent{};
    g_sends = ViewSends{};
    g_plainSettled = false;
}
}  // namespace detail

}  // namespace recomp::gx
