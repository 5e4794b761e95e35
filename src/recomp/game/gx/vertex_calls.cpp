// Initialisation, flush and synchronisation, vertex descriptors, formats
// and arrays, with the mirrors of vertex state the bridge keeps.
#include "prism/gx/api_state.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/interp/gx_capture.h"

namespace recomp::gx {

namespace {

constexpr u32 kAttrs = 26;
constexpr u32 kListLimit = 30;  // entries of a list without its terminator

u8 g_desc[kAttrs] = {};
u8 g_fmt[8][kAttrs][3] = {};
u32 g_fifoObject = 0;
u32 g_posArrayBase = 0, g_posArrayStride = 0;

// The normal-binormal-tangent attribute shares the normal's slot.
int slotOf(u32 attr) {
    if (attr == 25) return 10;
    return attr < 25 ? static_cast<int>(attr) : -1;
}

void mirrorDesc(u32 attr, u32 type) {
    const int s = slotOf(attr);
    if (s >= 0) g_desc[s] = static_cast<u8>(type);
}

void mirrorFmt(u32 format, u32 attr, u32 count, u32 type, u32 frac) {
    const int s = slotOf(attr);
    if (format >= 8 || s < 0) return;
    g_fmt[format][s][0] = static_cast<u8>(count);
    g_fmt[format][s][1] = static_cast<u8>(type);
    g_fmt[format][s][2] = static_cast<u8>(frac);
}

void drawDoneOutside() { prism::gx::draw_done(); }

}  // namespace

int vtxAttrSize(u32 format, u32 attr) {
    if (format >= 8 || attr >= kAttrs) return -1;
    const u32 t = g_desc[attr];
    const u32 count = g_fmt[format][attr][0], type = g_fmt[format][attr][1];
    const int c = type <= 1 ? 1 : type <= 3 ? 2 : 4;
    if (t == 0) return 0;
    if (t == 2 || t == 3) {
        if (attr == 10 && count == 2) return t == 2 ? 3 : 6;
        return t == 2 ? 1 : 2;
    }
    if (attr <= 8) return 1;
    if (attr == 11 || attr == 12) {
        static const int kColour[6] = {2, 3, 4, 2, 3, 4};
        return type <= 5 ? kColour[type] : -1;
    }
    if (attr == 10) return (count != 0 ? 9 : 3) * c;
    if (attr == 9) return (count == 1 ? 3 : 2) * c;
    if (attr >= 13 && attr <= 20) return count == 1 ? 2 * c : c;
    return -1;
}

void positionArray(u32& base, u32& stride) {
    base = g_posArrayBase;
    stride = g_posArrayStride;
}

u8 vtxDescType(u32 attr) { return attr < kAttrs ? g_desc[attr] : 0; }

bool vtxAttrFmt(u32 format, u32 attr, u8& count, u8& type, u8& frac) {
    if (format >= 8 || attr >= kAttrs) return false;
    count = g_fmt[format][attr][0];
    type = g_fmt[format][attr][1];
    frac = g_fmt[format][attr][2];
    return true;
}

void body_GXInit(Ctx& c) {
    // The host reads what GX pointers name (textures, arrays, copy
    // destinations) inside guest memory only.
    prism::gx::set_guest_window(g_mem, kHostMemSize);
    // The accuracy options as the settings (or QV_ACCURACY) have them.
    applyAccuracy();
    if (!g_fifoObject) g_fifoObject = hleAlloc(128, 32);
    const u32 size = c.r[4];
    GXInit(checkedRange("GXInit", c.r[3], size, c.lr), size);
    resetIndirectMirror();
    c.r[3] = g_fifoObject;
}

void body_GXFlush(Ctx&) { GXFlush(); }
void body_GXDrawDone(Ctx&) { frame::runOutsideGuest(&drawDoneOutside); }
void body_GXPixModeSync(Ctx&) { GXPixModeSync(); }
void body_GXInvalidateVtxCache(Ctx&) {
    GXInvalidateVtxCache();
    interp::invalidateVertexSnapshots();
}

void body_GXClearVtxDesc(Ctx&) {
    for (u8& d : g_desc) d = 0;
    GXClearVtxDesc();
}

void body_GXSetVtxDesc(Ctx& c) {
    mirrorDesc(c.r[3], c.r[4]);
    GXSetVtxDesc(c.r[3], c.r[4]);
}

void body_GXSetVtxDescv(Ctx& c) {
    GXVtxDescList list[kListLimit + 1];
    u32 n = 0;
    for (u32 a = c.r[3]; a && n < kListLimit; a += 8) {
        const u32 attr = rd32(a);
        if (attr == 0xFF) break;
        list[n].attr = attr;
        list[n].type = rd32(a + 4);
        mirrorDesc(list[n].attr, list[n].type);
        ++n;
    }
    list[n] = {0xFF, 0};
    GXSetVtxDescv(list);
}

void body_GXGetVtxDesc(Ctx& c) {
    uint32_t type = 0;
    GXGetVtxDesc(c.r[3], &type);
    if (c.r[4]) wr32(c.r[4], type);
}

void body_GXSetVtxAttrFmt(Ctx& c) {
    const u8 frac = static_cast<u8>(c.r[7]);
    mirrorFmt(c.r[3], c.r[4], c.r[5], c.r[6], frac);
    GXSetVtxAttrFmt(c.r[3], c.r[4], c.r[5], c.r[6], frac);
}

void body_GXSetVtxAttrFmtv(Ctx& c) {
    GXVtxAttrFmtList list[kListLimit + 1];
    u32 n = 0;
    for (u32 a = c.r[4]; a && n < kListLimit; a += 16) {
        const u32 attr = rd32(a);
        if (attr == 0xFF) break;
        list[n] = {attr, rd32(a + 4), rd32(a + 8), static_cast<uint8_t>(rd8(a + 12))};
        mirrorFmt(c.r[3], attr, list[n].cnt, list[n].type, list[n].frac);
        ++n;
    }
    list[n] = {0xFF, 0, 0, 0};
    GXSetVtxAttrFmtv(c.r[3], list);
}

void body_GXSetArray(Ctx& c) {
    const u32 attr = c.r[3], base = c.r[4], stride = c.r[5];
    if (attr == 9) {
        g_posArrayBase = base;
        g_posArrayStride = stride;
    }
    // The array's length is not known (size 0): the draw path reads as far as
    // the largest index a draw uses, and never past guest memory. Its start
    // must lie there (a refused one reads as no array).
    const s64 tape = interp::tapeOffset();
    GXSetArray(attr, checkedRange("GXSetArray", base, 1, c.lr), 0, static_cast<uint8_t>(stride));
    interp::noteVertexArray(tape, attr, base, stride);
}

namespace detail {
void resetVertexMirrors() {
    for (u8& d : g_desc) d = 0;
    for (auto& f : g_fmt)
        for (auto& a : f) a[0] = a[1] = a[2] = 0;
    g_posArrayBase = g_posArrayStride = 0;
}
}  // namespace detail

}  // namespace recomp::gx
