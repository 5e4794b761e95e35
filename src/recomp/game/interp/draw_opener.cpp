// Draw rows and inline vertices of a captured frame: each GXBegin and each
// called display list opens a draw row with a key made from its vertex
// layout, and the vertices a GXBegin draw writes through the pipe become a
// vertex record when they are all there. The vertex-array copies that the
// same walk will take belong to the array snapshots, which build on this.
#include <cstdarg>
#include <cstdio>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/tags.h"

namespace recomp::interp {

namespace {

using detail::kLastVertexAttr;
using Layout = detail::VertexLayout;
constexpr u32 kAttrPosition = 9, kAttrColor0 = 11, kAttrTex0 = 13;

// Holds the one GXBegin draw whose inline vertices are still arriving. beginPrimitive fills and
// arms it, pipeDrawBytes finds where its bytes start and counts them, and finishDrawCapture
// consumes it. A kNoOffset colour or texture offset means the draw has none to record.
struct DirectCapture {
    bool armed = false;
    s64 offset = -1;  // tape offset of the first vertex byte
    u64 seen = 0;
    u32 count = 0;
    u32 size = 0;
    u32 posOffset = 0;
    u64 key = 0;
    u32 colorOffset = kNoOffset;
    u32 colorBytes = 0;
    u32 posSize = 0;
    u32 posFormat = 0;
    u32 texOffset = kNoOffset;
    u32 texSize = 0;
    s32 projRecord = -1;
};

DirectCapture g_direct;
// Mixed into a draw's key when its position is indexed, since inline positions don't read the
// array.
u32 g_positionBase = 0;
u32 g_drawCount = 0;

Layout layoutOf(u32 format) { return detail::vertexLayout(format); }

// A colour of 3 or 4 bytes (RGB8, RGBX8 or RGBA8) written directly.
u32 directColorBytes(u32 format) {
    // RGBX8 is four bytes wide in the pipe but counts as three here, because its last byte is
    // padding.
    u8 count, type, frac;
    if (detail::vtxDescType(kAttrColor0) != 1 || !detail::vtxAttrFmt(format, kAttrColor0, count, type, frac)) return 0;
    if (type != 1 && type != 2 && type != 5) return 0;
    return type == 5 ? 4 : 3;
}

}  // namespace

namespace detail {
// Running sum of the attribute sizes. With a 12-byte position and a 4-byte colour alone, start[9]
// is 0, start[11] is 12 and start[21] is 16. When a size is negative the starts are only partly
// filled, so callers must test ok before using them.
VertexLayout vertexLayout(u32 format) {
    VertexLayout l;
    for (u32 a = 0; a <= kLastVertexAttr; ++a) {
        const int n = vtxAttrSize(format, a);
        if (n < 0) return l;
        l.start[a + 1] = l.start[a] + static_cast<u32>(n);
    }
    l.ok = true;
    return l;
}
}  // namespace detail

u32 vertexSize(u32 format) {
    const Layout l = layoutOf(format & 7);
    return l.ok ? l.start[kLastVertexAttr + 1] : 0;
}

u32 drawCount() { return g_drawCount; }

void beginPrimitive(u32 primitive, u32 format, u32 count, bool perspective) {
    format &= 7;
    ++g_drawCount;
    // g_direct has room for one draw, so the previous draw's vertices must be handed over before
    // this one arms it.
    detail::finishDrawCapture();
    const Layout l = layoutOf(format);
    const u32 vsize = l.ok ? l.start[kLastVertexAttr + 1] : 0;
    // The vertex count stays out of this hash, so a draw keeps its row key when its count changes.
    // Primitive 0x98, format 0 and 16-byte vertices start it at 0x9800100000000000.
    u64 h = (u64{(primitive & 0xF8) | format} << 56) ^ (u64{vsize} << 40);
    u8 desc[kLastVertexAttr + 1];
    for (u32 a = 0; a <= kLastVertexAttr; ++a) desc[a] = detail::vtxDescType(a);
    if (desc[kAttrPosition] == 2 || desc[kAttrPosition] == 3) h |= g_positionBase;
    for (u32 a = 0; a <= kLastVertexAttr; ++a) h = mix64(h ^ desc[a]);
    beginDraw(h);
    openDrawRange(tapeOffset());
    const u32 posSize = l.ok ? l.size(kAttrPosition) : 0;
    const u32 texSize = l.ok ? l.size(kAttrTex0) : 0;
    if (drawsLogActive())
        drawsLogf("begin prim %02X fmt %u n %u vsize %u %s pos desc %u size %d tex0 desc %u size %d clr0 desc %u",
                  primitive & 0xF8, format, count, vsize, perspective ? "persp" : "ortho", desc[kAttrPosition],
                  l.ok ? static_cast<int>(posSize) : -1, desc[kAttrTex0], l.ok ? static_cast<int>(texSize) : -1,
                  desc[kAttrColor0]);
    detail::armArrayDraw(format, count, vsize);
    // Attribute type 1 is direct data. Indexed positions stop here, after armArrayDraw has been
    // told of the draw.
    if (count == 0 || vsize == 0 || desc[kAttrPosition] != 1) return;
    DirectCapture d;
    d.count = count;
    d.size = vsize;
    d.posOffset = l.start[kAttrPosition];
    const u32 colorBytes = directColorBytes(format);
    // Twelve bytes means three floats. Unlike the row key, the vertex key takes in the count.
    if (perspective && posSize == 12) {
        d.key = mix64(count ^ h);
        if (colorBytes) {
            d.colorOffset = l.start[kAttrColor0];
            d.colorBytes = colorBytes;
        }
        d.armed = true;
        g_direct = d;
        noteDrawTag(false);
        return;
    }
    if (perspective || count > 64 || posSize == 0 || colorBytes == 0) return;
    const bool tex = desc[kAttrTex0] == 1 && texSize > 0;
    // The shift leaves the low byte to the count, which is at most 64 on this path.
    const u64 n = tex ? textureKey(0) << 8 : 0;
    d.key = mix64((count | n) ^ h ^ 0x2D00);
    d.colorOffset = l.start[kAttrColor0];
    d.colorBytes = colorBytes;
    d.posSize = posSize;
    u8 compCount, type, frac;
    // Packs the component type in bits 0 to 2 and the fraction bits from bit 3, with 0x100 marking
    // the value as set. Type 3 with 2 fraction bits gives 0x113; if the format can't be read,
    // posFormat stays 0.
    if (detail::vtxAttrFmt(format, kAttrPosition, compCount, type, frac) && type < 5)
        d.posFormat = type | (u32{frac} << 3) | 0x100;
    if (tex) {
        d.texOffset = l.start[kAttrTex0];
        d.texSize = texSize;
    }
    d.armed = true;
    g_direct = d;
    noteDrawTag(true);
}

void pipeDrawBytes(u32 value, int size) {
    detail::arrayPipeBytes(value, size);
    DirectCapture& d = g_direct;
    if (!d.armed) return;
    // The bytes of this write are already on the tape, so an end of 1000 after a 4-byte write puts
    // the first vertex at 996. The projection is taken at the same moment, before a later one can
    // replace it.
    if (d.offset < 0) {
        const s64 end = tapeOffset();
        if (end < size) return;
        d.offset = end - size;
        d.projRecord = lastProjectionRecord();
    }
    d.seen += static_cast<u64>(size);
}

void parseDisplayList(u32 address, const void* list, u32 size) {
    ++g_drawCount;
    detail::finishDrawCapture();
    const u64 key = mix64((u64{address} << 24) ^ size ^ 0xD15B000000000000ull);
    if (drawsLogActive()) drawsLogf("dlist %08X size %u", address, size);
    // The list's bytes already end the tape here, so its start is the end less its size, or -1
    // when the tape can't hold that many.
    const s64 end = tapeOffset();
    beginDraw(key);
    const s64 start = end >= 0 && end >= size ? end - size : -1;
    if (start >= 0) setDrawRange(start, end);
    detail::scanListArrays(list, size, start);
}

void detail::notePositionBase(u32 base) { g_positionBase = base; }

namespace detail {

void finishDrawCapture() {
    DirectCapture d = g_direct;
    if (!d.armed) return;
    // Disarmed before recording, so a second call does nothing. Four vertices of 16 bytes need
    // exactly 64 bytes seen; a draw that got fewer or more is dropped.
    g_direct = DirectCapture{};
    if (d.offset < 0 || d.size == 0 || d.seen != u64{d.count} * d.size) return;
    recordDrawVertices(d.offset, d.count, d.size, d.posOffset, d.key, d.colorOffset, d.colorBytes, d.posSize,
                       d.posFormat, d.texOffset, d.texSize, d.projRecord);
}

void resetDrawOpenerForTest() {
    g_direct = DirectCapture{};
    g_positionBase = 0;
    g_drawCount = 0;
}

}  // namespace detail

}  // namespace recomp::interp
