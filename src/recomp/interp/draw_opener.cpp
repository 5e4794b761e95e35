// Draw rows and inline vertices of a captured frame: each GXBegin and each
// called display list opens a draw row with a key made from its vertex
// layout, and the vertices a GXBegin draw writes through the pipe become a
// vertex record when they are all there. The vertex-array copies that the
// same walk will take belong to the array snapshots, which build on this.
#include <cstdarg>
#include <cstdio>

#include "src/recomp/interp/capture.h"
#include "src/recomp/interp/capture_state.h"
#include "src/recomp/interp/gx_capture.h"
#include "src/recomp/interp/tags.h"

namespace recomp::interp {

namespace {

constexpr u32 kAttrPosition = 9, kAttrColor0 = 11, kAttrTex0 = 13, kLastVertexAttr = 20;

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
u32 g_positionBase = 0;
u32 g_drawCount = 0;

// Bytes of attributes [0, end) of a vertex of the format; -1 for a bad one.
int attrBytes(u32 format, u32 end) {
    int total = 0;
    for (u32 a = 0; a < end; ++a) {
        const int n = detail::vtxAttrSize(format, a);
        if (n < 0) return -1;
        total += n;
    }
    return total;
}

// A colour of 3 or 4 bytes (RGB8, RGBX8 or RGBA8) written directly.
u32 directColorBytes(u32 format, u32& offset) {
    u8 count, type, frac;
    if (detail::vtxDescType(kAttrColor0) != 1 || !detail::vtxAttrFmt(format, kAttrColor0, count, type, frac)) return 0;
    if (type != 1 && type != 2 && type != 5) return 0;
    const int at = attrBytes(format, kAttrColor0);
    if (at < 0) return 0;
    offset = static_cast<u32>(at);
    return type == 5 ? 4 : 3;
}

}  // namespace

u32 vertexSize(u32 format) {
    const int n = attrBytes(format, kLastVertexAttr + 1);
    return n < 0 ? 0 : static_cast<u32>(n);
}

u32 drawCount() { return g_drawCount; }

void beginPrimitive(u32 primitive, u32 format, u32 count, bool perspective) {
    format &= 7;
    ++g_drawCount;
    detail::finishDrawCapture();
    const u32 vsize = vertexSize(format);
    u64 h = (u64{(primitive & 0xF8) | format} << 56) ^ (u64{vsize} << 40);
    const u8 posDesc = detail::vtxDescType(kAttrPosition);
    if (posDesc == 2 || posDesc == 3) h |= g_positionBase;
    for (u32 a = 0; a <= kLastVertexAttr; ++a) h = mix64(h ^ detail::vtxDescType(a));
    beginDraw(h);
    openDrawRange(tapeOffset());
    const int posSize = detail::vtxAttrSize(format, kAttrPosition);
    const int texSize = detail::vtxAttrSize(format, kAttrTex0);
    if (drawsLogActive())
        drawsLogf("begin prim %02X fmt %u n %u vsize %u %s pos desc %u size %d tex0 desc %u size %d clr0 desc %u",
                  primitive & 0xF8, format, count, vsize, perspective ? "persp" : "ortho", posDesc, posSize,
                  detail::vtxDescType(kAttrTex0), texSize, detail::vtxDescType(kAttrColor0));
    if (count == 0 || vsize == 0 || posDesc != 1) return;
    DirectCapture d;
    d.count = count;
    d.size = vsize;
    d.posOffset = static_cast<u32>(attrBytes(format, kAttrPosition));
    if (perspective && posSize == 12) {
        d.key = mix64(count ^ h);
        d.colorBytes = directColorBytes(format, d.colorOffset);
        d.armed = true;
        g_direct = d;
        noteDrawTag(false);
        return;
    }
    u32 colorOffset = kNoOffset;
    const u32 colorBytes = directColorBytes(format, colorOffset);
    if (perspective || count > 64 || posSize <= 0 || colorBytes == 0) return;
    const bool tex = detail::vtxDescType(kAttrTex0) == 1 && texSize > 0;
    const u64 n = tex ? textureKey(0) << 8 : 0;
    d.key = mix64((count | n) ^ h ^ 0x2D00);
    d.colorOffset = colorOffset;
    d.colorBytes = colorBytes;
    d.posSize = static_cast<u32>(posSize);
    u8 compCount, type, frac;
    if (detail::vtxAttrFmt(format, kAttrPosition, compCount, type, frac) && type < 5)
        d.posFormat = type | (u32{frac} << 3) | 0x100;
    if (tex) {
        d.texOffset = static_cast<u32>(attrBytes(format, kAttrTex0));
        d.texSize = static_cast<u32>(texSize);
    }
    d.armed = true;
    g_direct = d;
    noteDrawTag(true);
}

void pipeDrawBytes(u32, int size) {
    DirectCapture& d = g_direct;
    if (!d.armed) return;
    if (d.offset < 0) {
        const s64 end = tapeOffset();
        if (end < size) return;
        d.offset = end - size;
        d.projRecord = lastProjectionRecord();
    }
    d.seen += static_cast<u64>(size);
}

void parseDisplayList(u32 address, const void*, u32 size) {
    ++g_drawCount;
    detail::finishDrawCapture();
    const u64 key = mix64((u64{address} << 24) ^ size ^ 0xD15B000000000000ull);
    if (drawsLogActive()) drawsLogf("dlist %08X size %u", address, size);
    const s64 end = tapeOffset();
    beginDraw(key);
    if (end >= 0 && end >= size) setDrawRange(end - size, end);
}

void invalidateVertexSnapshots() { detail::finishDrawCapture(); }

void noteVertexArray(s64, u32 attr, u32 base, u32) {
    if (attr == kAttrPosition) g_positionBase = base;
}

namespace detail {

void finishDrawCapture() {
    DirectCapture d = g_direct;
    if (!d.armed) return;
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
