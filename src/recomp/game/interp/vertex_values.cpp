/*
 * Converts vertex positions between tape bytes and floats, and blends colour bytes between two
 * tapes. A position access takes the component size and count from positionLayout and the offset
 * from vertexAt, and passes spanFits before a component is read or written. Colours bypass the
 * component conversion: blendVertexBytes works on raw bytes in two passes. No state is kept
 * between calls.
 */
#include "src/recomp/game/interp/vertex_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recomp::interp {

namespace {

// Tape offset of a vertex's position, or false when the vertex lies outside.
bool vertexAt(const MatrixRecord& r, u32 vertex, u64& at) {
    // Only the record's own count is checked here, so the caller still has to compare the offset
    // with its buffer. The 64-bit arithmetic keeps vertex times stride from wrapping.
    if (vertex >= r.count) return false;
    at = u64{r.dataOffset} + u64{vertex} * r.stride + r.posOffset;
    return true;
}

}  // namespace

// The reserved types 5-7 are sized, read and written as s16 alike, so no
// reader takes more bytes than the size that was checked.
u32 componentSize(u32 type) {
    if (type == kCompF32) return 4;
    return type <= kCompS8 ? 1 : 2;
}

float readComponent(const u8* p, u32 type, u32 shift) {
    if (type == kCompF32) return flt(readBE32(p));
    // 2^-shift, exact for every shift a format can hold (0-31).
    return readScaledComponent(p, type, 1.0f / static_cast<float>(1u << (shift & 31)));
}

u32 storeFloatBE(u8* address, float value) {
    const u32 bits = bswap32(bits32(value));
    std::memcpy(address, &bits, 4);
    return bits;
}

void writeComponent(u8* address, u32 type, u32 shift, float value) {
    if (type == kCompF32) {
        storeFloatBE(address, value);
        return;
    }
    // With type s16 and shift 8, 1.5 becomes 384 and is stored as the bytes 01 80.
    float v = std::round(value * std::ldexp(1.0f, static_cast<int>(shift)));
    // A NaN would pass through std::clamp unchanged, and converting it to an integer is undefined,
    // so it is replaced before the switch.
    if (std::isnan(v)) v = 0.0f;
    switch (type) {
        case kCompU8:
            address[0] = static_cast<u8>(std::clamp(v, 0.0f, 255.0f));
            return;
        case kCompS8:
            address[0] = static_cast<u8>(static_cast<s8>(std::clamp(v, -128.0f, 127.0f)));
            return;
        case kCompU16: {
            const u16 w = static_cast<u16>(std::clamp(v, 0.0f, 65535.0f));
            address[0] = static_cast<u8>(w >> 8);
            address[1] = static_cast<u8>(w);
            return;
        }
        default: {
            const u16 w = static_cast<u16>(static_cast<s16>(std::clamp(v, -32768.0f, 32767.0f)));
            address[0] = static_cast<u8>(w >> 8);
            address[1] = static_cast<u8>(w);
            return;
        }
    }
}

std::pair<u32, u32> positionLayout(const MatrixRecord& r) {
    const u32 size = componentSize(r.posFormat & 7);
    // source serves as the byte length of the position here: 4 bytes of s16 give two components,
    // 12 bytes of floats give three.
    return {size, std::min(r.source / size, 3u)};
}

bool readXY(std::span<const u8> bytes, const MatrixRecord& r, u32 vertex, float& x, float& y) {
    const auto [size, count] = positionLayout(r);
    u64 at;
    if (count < 2 || !vertexAt(r, vertex, at) || !spanFits(bytes.size(), at, 2 * size)) return false;
    const u32 type = r.posFormat & 7, shift = (r.posFormat >> 3) & 31;
    x = readComponent(bytes.data() + at, type, shift);
    y = readComponent(bytes.data() + at + size, type, shift);
    return true;
}

bool writePatchedXY(std::span<u8> patched, const MatrixRecord& r, u32 vertex, float x, float y) {
    const auto [size, count] = positionLayout(r);
    u64 at;
    if (count < 2 || !vertexAt(r, vertex, at) || !spanFits(patched.size(), at, 2 * size)) return false;
    const u32 type = r.posFormat & 7, shift = (r.posFormat >> 3) & 31;
    writeComponent(patched.data() + at, type, shift, x);
    writeComponent(patched.data() + at + size, type, shift, y);
    return true;
}

bool blendVertexBytes(std::span<const u8> tapeA, const MatrixRecord& a, std::span<const u8> tapeB,
                      const MatrixRecord& b, float alpha, std::span<u8> patched) {
    // The strides may differ, since each tape is stepped with its own. A count of zero must be
    // turned away here because count - 1 below would wrap.
    if (a.colorSize == 0 || a.colorSize != b.colorSize || a.colorOffset != b.colorOffset || a.count == 0 ||
        a.count != b.count || !std::isfinite(alpha))
        return false;
    const u32 n = a.colorSize;
    const u64 lastA = u64{a.dataOffset} + (u64{a.count} - 1) * a.stride + a.colorOffset;
    const u64 lastB = u64{b.dataOffset} + (u64{b.count} - 1) * b.stride + b.colorOffset;
    // The last vertex has the highest offset, so checking it covers the whole draw. The patched
    // copy is laid out like tape B, hence lastB for both.
    if (!spanFits(tapeA.size(), lastA, n) || !spanFits(tapeB.size(), lastB, n) || !spanFits(patched.size(), lastB, n))
        return false;
    // The whole draw is compared before anything is written, so a refusal at the last vertex
    // leaves no half-blended colours behind. A difference of 96 still blends, 97 does not.
    for (u32 v = 0; v < a.count; ++v) {
        const u8* pa = tapeA.data() + a.dataOffset + u64{v} * a.stride + a.colorOffset;
        const u8* pb = tapeB.data() + b.dataOffset + u64{v} * b.stride + b.colorOffset;
        for (u32 k = 0; k < n; ++k)
            if (std::abs(int{pa[k]} - int{pb[k]}) > 96) return false;
    }
    for (u32 v = 0; v < a.count; ++v) {
        const u64 offB = b.dataOffset + u64{v} * b.stride + b.colorOffset;
        const u8* pa = tapeA.data() + a.dataOffset + u64{v} * a.stride + a.colorOffset;
        const u8* pb = tapeB.data() + offB;
        for (u32 k = 0; k < n; ++k) {
            // From 100 to 160 at alpha 0.25 this gives 115. Alpha is only known to be finite, so a
            // value outside 0 to 1 can overshoot a byte and needs the clamp.
            const float value = std::round(pa[k] + (float(pb[k]) - float(pa[k])) * alpha);
            patched[offB + k] = static_cast<u8>(std::clamp(value, 0.0f, 255.0f));
        }
    }
    return true;
}

}  // namespace recomp::interp
