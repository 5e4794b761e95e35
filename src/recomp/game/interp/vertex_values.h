#pragma once
// Values in the GX byte formats of a tape: big-endian floats, and vertex
// components as the game declared them (8- or 16-bit integers with a
// fixed-point shift, or 32-bit floats). The blended replay writes its
// blended values back into its working copy of the newest tape's bytes (the
// patched copy) with these, at the offsets the tape's records give.
//
// Bounds: every reader and writer checks the byte span it is given and
// declines (false, nothing written) when the value would lie outside it, so
// a record that does not fit a copy never writes past its end.

#include <cstddef>
#include <span>
#include <utility>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/records.h"

namespace recomp::interp {

// `length` bytes at `offset` lie inside `size` bytes.
inline bool spanFits(size_t size, u64 offset, u64 length) { return offset <= size && length <= size - offset; }

// Component types of a GX vertex attribute.
inline constexpr u32 kCompU8 = 0, kCompS8 = 1, kCompU16 = 2, kCompS16 = 3, kCompF32 = 4;
// 4 for floats, 1 for the 8-bit types, 2 otherwise.
u32 componentSize(u32 type);

// Big-endian words of the GX stream.
inline u16 readBE16(const u8* p) { return static_cast<u16>(u32{p[0]} << 8 | p[1]); }
inline u32 readBE32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }
inline void writeBE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// One component: f32 as it is, the integer types times 2^-shift (the
// reserved types 5-7 as s16, the size componentSize gives them).
float readComponent(const u8* p, u32 type, u32 shift);
// The same with 2^-shift given, for many reads of one format.
inline float readScaledComponent(const u8* p, u32 type, float scale) {
    switch (type) {
        case kCompU8:
            return static_cast<float>(p[0]) * scale;
        case kCompS8:
            return static_cast<float>(static_cast<s8>(p[0])) * scale;
        case kCompU16:
            return static_cast<float>(readBE16(p)) * scale;
        case kCompF32:
            return flt(readBE32(p));
        default:  // s16, and the reserved types read as s16 (componentSize)
            return static_cast<float>(static_cast<s16>(readBE16(p))) * scale;
    }
}
// Writes the float big-endian; returns the swapped bit pattern written.
u32 storeFloatBE(u8* address, float value);
// Encodes one component: floats as they are; integers rounded to nearest
// (ties away from zero) after scaling by 2^shift and clamped to the type's
// range (a NaN stores 0).
void writeComponent(u8* address, u32 type, u32 shift, float value);

// Of a 2-D draw record: component size and count (at most 3) of its
// position attribute.
std::pair<u32, u32> positionLayout(const MatrixRecord& record);

// The first two position components of a vertex of a 2-D draw record.
bool readXY(std::span<const u8> bytes, const MatrixRecord& record, u32 vertex, float& x, float& y);
inline bool readPatchedXY(std::span<const u8> patched, const MatrixRecord& record, u32 vertex, float& x, float& y) {
    return readXY(patched, record, vertex, x, y);
}
bool writePatchedXY(std::span<u8> patched, const MatrixRecord& record, u32 vertex, float x, float y);

// Blends the byte attribute (colour) of every vertex of a draw from tape A
// to tape B into the patched copy at B's places; leaves the draw as it is
// when the records do not match or any byte moved by more than 96. True
// when it blended.
bool blendVertexBytes(std::span<const u8> tapeA, const MatrixRecord& a, std::span<const u8> tapeB,
                      const MatrixRecord& b, float alpha, std::span<u8> patched);

}  // namespace recomp::interp
