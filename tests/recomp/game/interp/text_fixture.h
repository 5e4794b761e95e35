#pragma once
// Tapes with text boxes built by hand: panels and letters as 2-D quads of a
// text group (float or 16-bit positions, an RGBA colour and 16-bit texture
// coordinates per vertex), the group's scissor and viewport loads, position
// matrices and orthographic projections.
#include <cmath>
#include <vector>

#include "src/recomp/game/interp/tape.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace text_fixture {

using namespace recomp;
using namespace recomp::interp;

inline constexpr u64 kScope = 0x5C0BE0000001ull;
inline constexpr u32 kSite = 0x80044200;
inline constexpr u16 kStride = 16;  // x, y as floats (or s16 with padding), RGBA, u, v

inline void put32(std::vector<u8>& b, u32 w) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<u8>(w >> s));
}
inline void putFloat(std::vector<u8>& b, float f) { put32(b, bits32(f)); }

struct Quad {
    float x = 0, y = 0, w = 10, h = 12;
    u16 glyph = 1;
    u8 alpha = 200;
    s32 matrix = -1;       // position-matrix record
    s32 projection = -1;   // projection record
    bool integer = false;  // s16 positions
};

struct Builder {
    Tape& t;
    u16 group = 0;

    explicit Builder(Tape& tape) : t(tape) {
        if (t.drawScopeKeys.empty()) {
            t.drawKeys.assign(1, 0x99);
            t.drawScopeKeys.assign(1, kScope);
            t.drawShadowPass.assign(1, 0);
            t.drawPoints.assign(1, {std::nanf(""), 0, 0});
        }
    }

    void begin(s32 key, u8 flag = 0) {
        t.textGroups.push_back({key, static_cast<s32>(t.records.size()), -1, flag});
        group = static_cast<u16>(t.textGroups.size());
    }
    void end() {
        t.textGroups.back().end = static_cast<s32>(t.records.size());
        group = 0;
    }

    // A quad of four vertices; returns its record index.
    u32 quad(const Quad& q) {
        for (int i = 0; i < 3; ++i) t.bytes.push_back(0x80);  // the draw command before the vertices
        MatrixRecord r;
        r.kind = kKindDraw;
        r.dataOffset = static_cast<u32>(t.bytes.size());
        r.count = 4;
        r.stride = kStride;
        r.posOffset = 0;
        r.source = q.integer ? 4 : 8;
        r.posFormat = static_cast<u16>(0x100 | (q.integer ? kCompS16 : kCompF32));
        r.colorOffset = 8;
        r.colorSize = 4;
        r.texOffset = 12;
        r.texSize = 4;
        r.policy = kPolicyFlat;
        r.key = 0x1234;
        r.site = kSite;
        r.drawIndex = 0;
        r.group = group;
        r.slotRecord = q.matrix;
        r.projRecord = q.projection;
        const float xs[4] = {q.x, q.x + q.w, q.x + q.w, q.x}, ys[4] = {q.y, q.y, q.y + q.h, q.y + q.h};
        for (int v = 0; v < 4; ++v) {
            if (q.integer) {
                const auto s = [&](float f) {
                    const u16 w = static_cast<u16>(static_cast<s16>(std::lround(f)));
                    t.bytes.push_back(static_cast<u8>(w >> 8));
                    t.bytes.push_back(static_cast<u8>(w));
                };
                s(xs[v]);
                s(ys[v]);
                put32(t.bytes, 0);
            } else {
                putFloat(t.bytes, xs[v]);
                putFloat(t.bytes, ys[v]);
            }
            put32(t.bytes, 0x80808000u | q.alpha);
            put32(t.bytes, u32{q.glyph} << 16 | static_cast<u32>(v));
        }
        t.records.push_back(r);
        return static_cast<u32>(t.records.size() - 1);
    }
    u32 panel(float x, float y, float w, float h) { return quad({x, y, w, h, 0x7000, 255}); }

    // GXSetScissor(left, top, w, h) as its two BP loads.
    u32 scissor(u32 left, u32 top, u32 w, u32 h, float scale = 1, float shift = 0) {
        const u32 offset = static_cast<u32>(t.bytes.size());
        const u32 r0 = (top + 342) | (left + 342) << 12, r1 = (top + h + 341) | (left + w + 341) << 12;
        t.bytes.push_back(0x61);
        for (int s = 0; s < 4; ++s) t.bytes.push_back(static_cast<u8>((0x20000000u | r0) >> (24 - 8 * s)));
        t.bytes.push_back(0x61);
        for (int s = 0; s < 4; ++s) t.bytes.push_back(static_cast<u8>((0x21000000u | r1) >> (24 - 8 * s)));
        t.groupClips.push_back({offset, kClipScissor, group, scale, shift});
        return offset;
    }
    // GXSetViewport(left, top, w, h) as its XF load.
    u32 viewport(float left, float top, float w, float h, float scale = 1, float shift = 0) {
        const u32 offset = static_cast<u32>(t.bytes.size());
        t.bytes.insert(t.bytes.end(), {0x10, 0x00, 0x05, 0x10, 0x1A});
        for (const float f : {w / 2, -h / 2, 16777215.0f, left + w / 2 + 342, top + h / 2 + 342, 16777215.0f})
            putFloat(t.bytes, f);
        t.groupClips.push_back({offset, kClipViewport, group, scale, shift});
        return offset;
    }
    u32 values(u32 kind, const std::vector<float>& v, u32 extra = 0, bool withExtra = false) {
        t.bytes.insert(t.bytes.end(), {0x10, 0x00, 0x0B, 0x00, 0x00});
        MatrixRecord r;
        r.kind = kind;
        r.dataOffset = static_cast<u32>(t.bytes.size());
        r.count = static_cast<u16>(v.size());
        r.policy = kPolicyFlat;
        r.group = group;
        for (const float f : v) putFloat(t.bytes, f);
        if (withExtra) put32(t.bytes, extra);
        t.records.push_back(r);
        return static_cast<u32>(t.records.size() - 1);
    }
    u32 matrix(float tx, float ty) { return values(kKindPosition, {1, 0, 0, tx, 0, 1, 0, ty, 0, 0, 1, 0}); }
    u32 ortho() { return values(kKindProjection, {2.0f / 640, -1, -2.0f / 480, 1, -1, 0}, 1, true); }

    // A text box: a panel at (x, y) with a line of letters on it.
    void box(float x, float y, u32 letters, u16 firstGlyph = 1) {
        panel(x, y, 200, 80);
        for (u32 k = 0; k < letters; ++k) quad({x + 10 + 12 * k, y + 10, 10, 12, static_cast<u16>(firstGlyph + k)});
    }
};

// Vertex v of a draw record in a copy of the tape bytes.
inline std::pair<float, float> xy(const std::vector<u8>& bytes, const MatrixRecord& r, u32 v) {
    float x = NAN, y = NAN;
    readXY(bytes, r, v, x, y);
    return {x, y};
}
inline u8 alphaOf(const std::vector<u8>& bytes, const MatrixRecord& r, u32 v) {
    return bytes[r.dataOffset + v * r.stride + r.colorOffset + 3];
}

}  // namespace text_fixture
