// Projection, matrices, viewport, scissor, raster state and lighting
// channels. Matrices and colours are read from guest memory big-endian and
// handed to the host in host order; the view mirror keeps what the view
// adjustment and the traces need.
#include <cstdio>

#include "prism/gx/gx.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/gx/held_draw.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/view.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/options/silly.h"

namespace recomp::gx {

namespace {

// Holds the guest's values as given, before any widescreen change. sendProjection and sendScissor
// start from this copy on each send, so an adjustment is not applied on top of an earlier one.
ViewMirror g_view;
// Slots are indexed by id / 3, so ids 0, 3 ... 27 fill slots 0 to 9; a slot means nothing until
// its g_posLoaded flag is set.
float g_posMtx[10][3][4] = {};
bool g_posLoaded[10] = {};
u32 g_currentMtx = 0;

// Fills out with consecutive 4-byte floats in row order; the caller must provide room for that
// many words.
void readMatrix(u32 a, float* out, int words) {
    for (int i = 0; i < words; ++i) out[i] = rdf32(a + 4u * static_cast<u32>(i));
}

float arg(const Ctx& c, int n) { return static_cast<float>(c.f[n]); }

// The capture notes whether the projection in force is orthographic before
// each matrix load.
void noteProjectionFlag() { interp::setProjectionFlag(g_view.projectionKnown && g_view.projectionType == 1 ? 1 : 0); }

// Serves both viewport entries. The mirror keeps the guest's own x and width, while the host gets
// a rectangle that is moved and narrowed when the viewport follows HUD placement.
void setViewport(const Ctx& c, bool jitter) {
    const float x = arg(c, 1), y = arg(c, 2), w = arg(c, 3), h = arg(c, 4), n = arg(c, 5), f = arg(c, 6);
    ViewMirror& v = g_view;
    v.viewportX = x;
    v.viewportWidth = w;
    const float factor = widescreen::factor();
    const bool full = viewportFullWidth();
    v.followMode = 0;
    v.followAnchor = v.followOffset = 0;
    // Follow mode is part of the settled check, so the cached result has to go before the mode can
    // change below.
    unsettleView();
    // A full-width viewport is not followed; its draws are adjusted through their projection
    // instead.
    if (!full && widescreen::hudPlacementActive()) {
        v.followMode = 1;
        const s32 a = widescreen::currentAnchor();
        v.followAnchor = a == widescreen::kAnchorAuto ? widescreen::kAnchorCentre : a;
        v.followOffset = widescreen::currentHudOffset();
    }
    ViewMirror::Remembered& r = v.remembered;
    // View setup records the rectangle with its placement. When the same rectangle is set again
    // later with no placement in force, the recorded one is taken over, so the viewport stays
    // where setup put it. The compare is exact, and it applies only to a wide picture.
    if (widescreen::inViewSetup()) {
        r = {v.followMode, x, y, w, h, v.followAnchor, v.followOffset};
    } else if (v.followMode == 0 && r.followMode == 1 && !full && factor < widescreen::kWide && x == r.x && y == r.y &&
               w == r.width && h == r.height) {
        v.followMode = r.followMode;
        v.followAnchor = r.anchor;
        v.followOffset = r.offset;
    }
    const bool follow = v.followMode != 0;
    if (hudTraceFrame())
        logf("[hud] f%u viewport %.1f %.1f %.1f %.1f%s %s", copyDispCount(), double(x), double(y), double(w), double(h),
             follow ? " follow" : "", callerChain(c).c_str());
    // With factor 0.75, anchor 0 and offset 0, x 100 and width 200 are sent as 155 and 150: the
    // distance from the middle at 320 shrinks by the same factor as the width. Height and y stay
    // as given.
    const float sentX = follow ? mapScreenX(x, v.followAnchor, v.followOffset) : x;
    const float sentW = follow ? w * factor : w;
    if (!jitter && interp::tagLogActive()) {
        char line[160];
        std::snprintf(line, sizeof line, "viewport %.1f %.1f %.1f %.1f (sent x %.1f w %.1f) lr %08X", double(x),
                      double(y), double(w), double(h), double(sentX), double(sentW), c.lr);
        interp::tagLogMark(line);
    }
    clearPipeView();
    // Taken before the host call, because the record made after it needs the position where this
    // call began.
    const s64 tape = interp::tapeOffset();
    if (jitter) {
        auditLog("GXSetViewportJitter field=%u", c.r[3]);
        GXSetViewportJitter(sentX, y, sentW, h, n, f, c.r[3]);
    } else {
        GXSetViewport(sentX, y, sentW, h, n, f);
    }
    // The mode is 0 or 1 here. A followed viewport is recorded as a scale and the image of x 0,
    // for instance 0.75 and 80 at anchor 0; the HUD offset is left out of it.
    if (v.followMode == 1) interp::recordGroupViewport(tape, factor, mapScreenX(0, v.followAnchor, 0));
    else interp::recordGroupViewport(tape, 1.0f, 0.0f);
}

}  // namespace

ViewMirror& viewMirror() { return g_view; }

bool positionMatrix(u32 id, float out[3][4]) {
    // Accepts only multiples of 3 below 30 that were loaded since the last reset; otherwise out is
    // left untouched.
    if (id >= 30 || id % 3 != 0 || !g_posLoaded[id / 3]) return false;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) out[r][k] = g_posMtx[id / 3][r][k];
    return true;
}

u32 currentMatrix() { return g_currentMtx; }

void body_GXSetNumTexGens(Ctx& c) {
    g_view.numTexGens = c.r[3];
    GXSetNumTexGens(c.r[3]);
}

void body_GXSetTexCoordGen2(Ctx& c) {
    // The mirror is bounded to eight generators; a larger index skips it but is still passed to
    // the host.
    if (c.r[3] <= 7) g_view.texGenMtx[c.r[3]] = c.r[6];
    GXSetTexCoordGen2(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7] ? 1 : 0, c.r[8]);
}

void body_GXSetProjection(Ctx& c) {
    // Only the mirror changes at first. The changed flag makes adjustView send the projection at
    // the next draw's check, and with no wide view or field-of-view scale it goes out at once as
    // plain.
    readMatrix(c.r[3], &g_view.projection[0][0], 16);
    g_view.projectionType = c.r[4];
    g_view.projectionKnown = true;
    g_view.projectionChanged = true;
    unsettleView();
    wsTraceLine("projection %s from %08X", c.r[4] ? "ortho" : "persp", c.lr);
    // A wide view sends it adjusted before the next draw.
    if (!widescreen::active()) sendProjection(ViewClass::Plain);
}

void body_GXLoadPosMtxImm(Ctx& c) {
    float m[3][4];
    readMatrix(c.r[3], &m[0][0], 12);
    const u32 id = c.r[4];
    // Ids that do not name a whole slot are not mirrored, yet the load still reaches the host.
    if (id < 30 && id % 3 == 0) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) g_posMtx[id / 3][r][k] = m[r][k];
        g_posLoaded[id / 3] = true;
    }
    // Must come before the load, since the capture needs the flag that was in force when the
    // matrix arrived.
    noteProjectionFlag();
    const s64 tape = interp::tapeOffset();
    GXLoadPosMtxImm(m, id);
    interp::recordMatrixLoad(tape, 0, c.r[3], id, 12);
}

void body_GXLoadNrmMtxImm(Ctx& c) {
    float m[3][4];
    // All twelve words are read to fill the host's 3x4 layout, but the record counts nine, the 3x3
    // part.
    readMatrix(c.r[3], &m[0][0], 12);
    noteProjectionFlag();
    const s64 tape = interp::tapeOffset();
    GXLoadNrmMtxImm(m, c.r[4]);
    interp::recordMatrixLoad(tape, 1, c.r[3], c.r[4], 9);
}

void body_GXLoadNrmMtxImm3x3(Ctx& c) {
    // The guest's rows are 12 bytes apart here, so row 1, column 2 is read at offset 20; the
    // fourth column stays zero.
    float m[3][4] = {};
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k) m[r][k] = rdf32(c.r[3] + 12 * r + 4 * k);
    noteProjectionFlag();
    const s64 tape = interp::tapeOffset();
    GXLoadNrmMtxImm(m, c.r[4]);
    interp::recordMatrixLoad(tape, 1, c.r[3], c.r[4], 9);
}

void body_GXLoadTexMtxImm(Ctx& c) {
    const u32 id = c.r[4], type = c.r[5];
    float m[12] = {};
    // Type 1 is a 2x4 matrix of eight words. Reading twelve would run past the guest's matrix.
    readMatrix(c.r[3], m, type == 1 ? 8 : 12);
    // Ids 30 to 57 in steps of 3 map to slots 0 to 9. The lower bound is tested first because id -
    // 30 is unsigned and would wrap.
    if (type == 1 && id >= 30 && id - 30 <= 27 && (id - 30) % 3 == 0) {
        for (int i = 0; i < 8; ++i) g_view.texMtx[(id - 30) / 3][i / 4][i % 4] = m[i];
    }
    noteProjectionFlag();
    const s64 tape = interp::tapeOffset();
    GXLoadTexMtxImm(m, id, type);
    interp::recordMatrixLoad(tape, 2, c.r[3], id, type == 1 ? 8 : 12);
}

void body_GXSetCurrentMtx(Ctx& c) {
    // Stored unchecked; positionMatrix rejects an id that has no loaded slot.
    g_currentMtx = c.r[3];
    interp::setCurrentPosMatrix(c.r[3]);
    GXSetCurrentMtx(c.r[3]);
}

void body_GXSetViewport(Ctx& c) { setViewport(c, false); }
void body_GXSetViewportJitter(Ctx& c) { setViewport(c, true); }

void body_GXSetScissor(Ctx& c) {
    // The order is left, top, width, height, as sendScissor reads it.
    for (int i = 0; i < 4; ++i) g_view.scissor[i] = c.r[3 + i];
    if (hudTraceFrame())
        logf("[hud] f%u scissor %u %u %u %u %s", copyDispCount(), c.r[3], c.r[4], c.r[5], c.r[6],
             callerChain(c).c_str());
    if (interp::tagLogActive()) {
        char line[96];
        std::snprintf(line, sizeof line, "scissor %u %u %u %u lr %08X", c.r[3], c.r[4], c.r[5], c.r[6], c.lr);
        interp::tagLogMark(line);
    }
    // Repeats the last decision on whether to adjust, because the class of the coming draw is not
    // known yet; adjustView sends it again if that draw decides otherwise.
    sendScissor(scissorAdjusted());
}

void body_GXSetClipMode(Ctx& c) { GXSetClipMode(c.r[3]); }
void body_GXSetCullMode(Ctx& c) { GXSetCullMode(c.r[3]); }
void body_GXSetCoPlanar(Ctx& c) {
    auditLog("GXSetCoPlanar %u", c.r[3]);
    GXSetCoPlanar(c.r[3] ? 1 : 0);
}
void body_GXSetLineWidth(Ctx& c) {
    auditLog("GXSetLineWidth %u off=%u", c.r[3] & 0xFF, c.r[4]);
    GXSetLineWidth(static_cast<uint8_t>(c.r[3]), c.r[4]);
}
void body_GXSetPointSize(Ctx& c) {
    auditLog("GXSetPointSize %u off=%u", c.r[3] & 0xFF, c.r[4]);
    GXSetPointSize(static_cast<uint8_t>(c.r[3]), c.r[4]);
}
void body_GXEnableTexOffsets(Ctx& c) { GXEnableTexOffsets(c.r[3], c.r[4] ? 1 : 0, c.r[5] ? 1 : 0); }
void body_GXSetNumChans(Ctx& c) { GXSetNumChans(static_cast<uint8_t>(c.r[3])); }

void body_GXSetChanCtrl(Ctx& c) { GXSetChanCtrl(c.r[3], c.r[4] ? 1 : 0, c.r[5], c.r[6], c.r[7], c.r[8], c.r[9]); }

void body_GXSetChanMatColor(Ctx& c) {
    // The tint works on a local copy, so guest memory keeps its colour. Ambient colours below are
    // passed on untinted.
    u32 rgba = rd32(c.r[4]);
    silly::tintLightColour(rgba);
    const s64 tape = interp::tapeOffset();
    GXSetChanMatColor(c.r[3], rgba);
    interp::recordColorLoads(tape);
}
void body_GXSetChanAmbColor(Ctx& c) {
    const s64 tape = interp::tapeOffset();
    GXSetChanAmbColor(c.r[3], rd32(c.r[4]));
    interp::recordColorLoads(tape);
}

namespace detail {
void resetTransformMirrors() {
    // The matrix contents may stay, since the cleared flags make positionMatrix refuse them.
    g_view = ViewMirror{};
    for (bool& l : g_posLoaded) l = false;
    g_currentMtx = 0;
}
}  // namespace detail

}  // namespace recomp::gx
