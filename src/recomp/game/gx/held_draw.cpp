// Held 2D draws: the hold, the classification from the draw's own vertices,
// the release and replay, and the HUD trace that reports them.
#include "src/recomp/game/gx/held_draw.h"

#include <cmath>
#include <cstdio>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// One shared record carries a 2D draw from its GXBegin to its close: the hold fills in the
// registers and the anchor, the pipe stores collect behind it, and the release decodes those bytes
// as vertices to choose how the view is adjusted before passing them on. The decode uses the
// vertex format, matrices and projection in force at release, so the release must run before
// another GX call changes them. The buffers are emptied at the next hold, not at release, so the
// last draw's fields stay readable in between.
HeldDraw g_held;

constexpr u32 kPositionAttr = 9;
constexpr u32 kLastCountedAttr = 20;

const HudTraceWindow& hudTrace() {
    static const HudTraceWindow t = parseHudTrace(support::envText("QV_HUD_TRACE"));
    return t;
}

// The integer types are divided by 2^frac: with type 3 and frac 8 the bytes FF 80 read as -128 /
// 256 = -0.5. A type above 3 is taken as a big-endian 32-bit float and ignores frac.
float decode(u32 type, u32 frac, const u8* p) {
    const float scale = std::ldexp(1.0f, -static_cast<int>(frac));
    switch (type) {
        case 0:
            return float(p[0]) * scale;
        case 1:
            return float(s8(p[0])) * scale;
        case 2:
            return float(u16(p[0] << 8 | p[1])) * scale;
        case 3:
            return float(s16(u16(p[0] << 8 | p[1]))) * scale;
        default:
            return flt(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]);
    }
}

// A fill or an EFB copy: no TEV stage reads a texture other than one the
// game copied from the frame.
bool drawsPicture() {
    const TevMirror& t = tevMirror();
    const u32 stages = t.numTevStages < 16 ? t.numTevStages : 16;
    for (u32 s = 0; s < stages; ++s) {
        const u32 map = t.tevMap[s];
        if (map > 7) continue;
        const u32 image = mapImageOffset(map);
        // Offset 0 means no guest image is known for the map, so such a stage does not count as a
        // picture.
        if (image != 0 && !isRecentCopy(image)) return true;
    }
    return false;
}

}  // namespace

const HeldDraw& heldDraw() { return g_held; }
bool heldDrawOpen() { return g_held.holding; }
bool heldDrawReleasing() { return g_held.releasing; }

HudTraceWindow parseHudTrace(const char* text) {
    HudTraceWindow w;
    unsigned first = 0, last = 0, step = 1;
    // Fields the text lacks keep their initial values. "100,200,10" covers frames 100, 110 and so
    // on up to 200.
    if (text && std::sscanf(text, "%u,%u,%u", &first, &last, &step) >= 1) {
        w.first = first;
        w.last = last;
        // covers() takes a remainder by step, so zero must not reach it.
        w.step = step ? step : 1;
    }
    return w;
}

bool hudTraceCovers(u32 f) { return hudTrace().covers(f); }

bool hudTraceFrame() { return hudTraceCovers(copyDispCount()); }

bool holdsDraw() { return widescreen::factor() < widescreen::kWide && projectionOrthographic() && viewportFullWidth(); }

void holdDraw(const Ctx& c) {
    HeldDraw& h = g_held;
    h.holding = true;
    // Taken at GXBegin because the release runs later, from the next GX call or the frame end.
    h.anchor = widescreen::currentAnchor();
    h.hudOffset = widescreen::currentHudOffset();
    h.primitive = c.r[3];
    h.format = c.r[4];
    h.count = static_cast<u16>(c.r[5]);
    h.caller.clear();
    // The chain has to be walked here, while the registers are still those of GXBegin; the release
    // gets no context.
    if (hudTraceFrame()) h.caller = callerChain(c);
    h.bytes.clear();
    h.words.clear();
    h.rangeKnown = false;
}

void holdPipeStore(u32 value, int size) {
    HeldDraw& h = g_held;
    // Read before the bytes are pushed, so the word points at the store's first byte.
    const u32 at = static_cast<u32>(h.bytes.size());
    for (int i = size - 1; i >= 0; --i) h.bytes.push_back(static_cast<u8>(value >> (8 * i)));
    h.words.push_back(heldWord(at, size));
}

// Transforms each vertex to clip-space x on the CPU. False means either a narrower draw or bytes
// that could not be decoded; only rangeKnown tells the two apart.
bool heldDrawFullScreen() {
    HeldDraw& h = g_held;
    const u32 format = h.format, count = h.count;
    const size_t length = h.bytes.size();
    // The stride is measured from the bytes: 80 bytes for 4 vertices give 20, while 82 bytes count
    // as undecodable.
    if (format > 7 || count == 0 || length % count != 0) return false;
    const size_t stride = length / count;
    size_t sum = 0, posOffset = 0;
    for (u32 a = 0; a <= kLastCountedAttr; ++a) {
        const int size = vtxAttrSize(format, a);
        if (size < 0) return false;
        // Attributes lie in ascending order within a vertex, so the sizes below attribute 9 add up
        // to the position's offset.
        if (a < kPositionAttr) posOffset += size_t(size);
        sum += size_t(size);
    }
    // The declared sizes must explain the measured stride exactly, or the position would be read
    // from the wrong bytes.
    if (sum != stride || vtxDescType(kPositionAttr) == 0) return false;
    u8 compCount = 0, type = 0, frac = 0;
    if (!vtxAttrFmt(format, kPositionAttr, compCount, type, frac)) return false;
    const u32 comps = compCount == 1 ? 3 : 2;
    const u32 compSize = type <= 1 ? 1 : type <= 3 ? 2 : 4;
    const u8 posDesc = vtxDescType(kPositionAttr);
    const bool directMatrix = vtxDescType(0) == 1;
    const ViewMirror& v = viewMirror();
    u32 arrayBase = 0, arrayStride = 0;
    positionArray(arrayBase, arrayStride);
    float lo = INFINITY, hi = -INFINITY;
    for (u32 i = 0; i < count; ++i) {
        const u8* vertex = h.bytes.data() + i * stride;
        const u32 id = directMatrix ? vertex[0] : currentMatrix();
        float m[3][4];
        if (!positionMatrix(id, m)) return false;
        // Room for the largest position, three 4-byte components.
        u8 component[12];
        const u8* pos = vertex + posOffset;
        // An indexed position is fetched from guest memory: index 3 with an array stride of 12
        // reads from arrayBase + 36.
        if (posDesc == 2 || posDesc == 3) {
            if (arrayBase == 0) return false;
            const u32 index = posDesc == 2 ? pos[0] : u32(pos[0]) << 8 | pos[1];
            const u32 at = arrayBase + index * arrayStride;
            for (u32 k = 0; k < comps * compSize; ++k) component[k] = static_cast<u8>(rd8(at + k));
            pos = component;
        }
        const float x = decode(type, frac, pos);
        const float y = decode(type, frac, pos + compSize);
        const float z = comps == 3 ? decode(type, frac, pos + 2 * compSize) : 0.0f;
        // Row 0 of the projection is enough for x. There is no divide by w because only
        // orthographic draws are held.
        float clip = v.projection[0][3];
        for (int r = 0; r < 3; ++r) clip += v.projection[0][r] * (m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
        lo = std::fmin(lo, clip);
        hi = std::fmax(hi, clip);
    }
    h.minX = lo;
    h.maxX = hi;
    h.rangeKnown = true;
    // Clip x runs from -1 to 1 across the viewport, and the slack of 0.02 accepts edges that fall
    // just short. The extremes span the whole draw, so several quads that together reach both
    // sides also pass.
    return hi >= 0.98f && lo <= -0.98f;
}

ViewClass classifyHeldDraw() {
    HeldDraw& h = g_held;
    h.rangeKnown = false;
    // Decided before any decoding, so rangeKnown stays false and an automatic anchor stays
    // unsettled.
    if (widescreen::stretchRegionDepth() > 0 && widescreen::factor() < widescreen::kWide) return ViewClass::Scaled;
    if (heldDrawFullScreen()) {
        if (h.anchor == widescreen::kAnchorAuto) h.anchor = widescreen::kAnchorCentre;
        const bool picture = drawsPicture();
        wsTraceLine("full-screen 2D, %s", picture ? "picture" : "fill/copy");
        if (!picture) return ViewClass::Plain;
        switch (widescreen::backgroundMode()) {
            case widescreen::Background::Stretch:
                return ViewClass::Plain;
            case widescreen::Background::Zoom:
                return ViewClass::Zoom;
            case widescreen::Background::Pillarbox:
                return ViewClass::Scaled;
        }
        return ViewClass::Scaled;
    }
    if (h.anchor == widescreen::kAnchorAuto) {
        // The sum's sign is the side of the midpoint: x from -0.9 to -0.4 gives -1.3 and anchors
        // left, -0.3 to 0.5 anchors right, and so does exactly 0.
        if (h.rangeKnown) h.anchor = h.minX + h.maxX < 0 ? widescreen::kAnchorLeft : widescreen::kAnchorRight;
        else h.anchor = widescreen::kAnchorCentre;
    }
    return ViewClass::Scaled;
}

void replayHeldStores(const HeldDraw& held, void (*forward)(u32 value, int size)) {
    const u8* bytes = held.bytes.data();
    for (const u32 w : held.words) {
        // Undoes heldWord: 0x40000006 is a 2-byte store at offset 6.
        const int size = static_cast<int>(w >> 30) + 1;
        const u32 at = w & kHeldOffsetMask;
        u32 value = 0;
        for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
        forward(value, size);
    }
}

void releaseHeldDraw() {
    HeldDraw& h = g_held;
    h.holding = false;
    // Set only while the draw is classified and the view adjusted, which is the span
    // heldDrawReleasing() reports.
    h.releasing = true;
    const ViewClass cls = classifyHeldDraw();
    adjustView(cls, "held");
    h.releasing = false;
    if (hudTraceFrame()) {
        const u32 map = tevMirror().tevMap[0];
        const u32 image = map <= 7 ? mapImageOffset(map) : 0;
        // The x values belong to this draw only when the line says "dec".
        logf("[hud] f%u held %s x[%.3f,%.3f] mode=%d anchor=%d tex %s %s", copyDispCount(),
             h.rangeKnown ? "dec" : "nodec", double(h.minX), double(h.maxX), int(cls), h.anchor,
             image ? textureLabel(image).c_str() : "-", h.caller.c_str());
    }
    clearPipeView();
    interp::snapshotDrawArrays(h.format, h.count);
    // The host draw must be open before the replay, since the stores are its vertices. closeDraw,
    // the caller, ends it afterwards.
    beginHostDraw(h.primitive, h.format, h.count);
    replayHeldStores(h, &forwardPipeStore);
}

namespace detail {
HeldDraw& heldDrawForTest() { return g_held; }
void resetHeldDraw() {
    g_held.holding = g_held.releasing = false;
    g_held.bytes.clear();
    g_held.words.clear();
    g_held.rangeKnown = false;
    g_held.caller.clear();
}
}  // namespace detail

}  // namespace recomp::gx
