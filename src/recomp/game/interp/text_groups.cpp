// The text replay at every present: boxes slide, their letters, panels,
// scissors and viewports follow, scrolled letters are carried back along the
// scroll, letters that moved alone are blended and new letters fade in.
#include "src/recomp/game/interp/text_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

// Route of a letter from the records registered at this present.
int groupOwnsRecord(const TextGroupEntry& e, s32 matrixRecord, s32 projectionRecord) {
    // The matrix is tried first, so a letter with both a usable matrix and a usable projection
    // moves by its matrix alone. A record absent from `uses`, or marked unusable there, falls
    // through to the vertex route, which needs no record.
    if (const auto it = e.uses.find(matrixRecord); matrixRecord >= 0 && it != e.uses.end() && it->second.usable)
        return kRouteMatrix;
    if (const auto it = e.uses.find(projectionRecord); projectionRecord >= 0 && it != e.uses.end() && it->second.usable)
        return kRouteProjection;
    return kRouteVertices;
}

// Marks a box without an earlier motion: boxBlends tests for it with isfinite and then refuses a
// long move.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Compared with the largest move of one box edge; a move of exactly this length still blends.
constexpr float kLongestMove = 160.0f;
// Beyond this, a box of unchanged size needs an earlier motion in a similar direction before it
// blends.
constexpr float kSuddenMove = 32.0f;
constexpr float kFullScissor = 469.0f;
constexpr float kFullViewport = 239.0f;

struct Shown {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Per axis, shown = scale * x + offset carries B's box edges onto the shown ones. A box at
// 100..200 shown at 90..190 gives scale 1 and offset -10; shown at 90..140 it gives scale 0.5 and
// offset 40.
BoxTransform transformOnto(const TextBox& b, const Shown& s) {
    BoxTransform t;
    t.blended = true;
    const float bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    // A box no wider than half a unit keeps scale 1 instead of dividing by nearly zero, and is
    // then only shifted by its left edge.
    t.scaleX = bw > 0.5f ? (s.x1 - s.x0) / bw : 1.0f;
    t.offsetX = s.x0 - t.scaleX * b.x0;
    t.scaleY = bh > 0.5f ? (s.y1 - s.y0) / bh : 1.0f;
    t.offsetY = s.y0 - t.scaleY * b.y0;
    return t;
}

// The `blended` flag counts too, so a box at rest never agrees with a blended one, however small
// the blended move is.
bool sameTransform(const BoxTransform& p, const BoxTransform& q) {
    return p.blended == q.blended && std::fabs(p.scaleX - q.scaleX) < 1e-5f && std::fabs(p.scaleY - q.scaleY) < 1e-5f &&
           std::fabs(p.offsetX - q.offsetX) < 0.001f && std::fabs(p.offsetY - q.offsetY) < 0.001f;
}

// Whether a box of B moves from its A box this present (see the rules of
// the box blend); `offset` is the move of its centre.
bool boxBlends(const TextBox& a, const TextBox& b, const std::array<float, 2>& offset,
               const std::array<float, 2>& previous) {
    const float m =
        std::max({std::fabs(b.x0 - a.x0), std::fabs(b.x1 - a.x1), std::fabs(b.y0 - a.y0), std::fabs(b.y1 - a.y1)});
    // Edges within 0.01 of their old place need no blend, and beyond the longest move the box
    // jumps. The negated form also refuses a NaN.
    if (!(m > 0.01f && m <= kLongestMove)) return false;
    const bool widthKept = std::fabs((b.x1 - b.x0) - (a.x1 - a.x0)) <= 0.5f;
    const bool heightKept = std::fabs((b.y1 - b.y0) - (a.y1 - a.y0)) <= 0.5f;
    if (!widthKept || m <= kSuddenMove || !heightKept) return true;
    // A long move of an unchanged box: only as the continuation of the last one.
    const float lp = std::hypot(previous[0], previous[1]), lo = std::hypot(offset[0], offset[1]);
    if (!std::isfinite(lp) || !(lp > 0.5f)) return false;
    // The two moves must point within 60 degrees of each other. After (40, 0), a move of (40, 40)
    // gives 1600 against 1131 and blends; (10, 50) gives 400 against 1020 and jumps.
    return previous[0] * offset[0] + previous[1] * offset[1] > 0.5f * lp * lo;
}

// x' = v[0] x + v[1] y + v[2], y' = v[3] x + v[4] y + v[5]: the move of a
// letter's vertices in its own units.
struct LetterMove {
    Matrix2d v = kIdentity2d;
    bool moves = false;
};

// Moved back by `back` times the scroll shift (layout units), then, with a
// box transform, through the letter's matrix, the transform and back. No
// move when the matrix is too flat to invert.
LetterMove letterMove(const LetterItem& item, const std::array<float, 2>& shift, float back,
                      const BoxTransform* carry) {
    LetterMove out;
    const Matrix2d& m = item.matrix;
    const float det = m[0] * m[4] - m[1] * m[3];
    const bool shifted = back != 0 && (shift[0] != 0 || shift[1] != 0);
    // With neither a shift nor a carry `moves` stays false, and applyMove skips the vertices
    // altogether. The negated determinant test also catches NaN.
    if (!(std::fabs(det) >= 1e-8f) || (!shifted && !carry)) return out;
    // Inverse of the linear part.
    const float i0 = m[4] / det, i1 = -m[1] / det, i3 = -m[3] / det, i4 = m[0] / det;
    // K = M^-1 S M and c = M^-1 (S t + o - t), with S, o the box transform.
    const float sx = carry ? carry->scaleX : 1, sy = carry ? carry->scaleY : 1;
    const float ox = carry ? carry->offsetX : 0, oy = carry ? carry->offsetY : 0;
    // Without a carry S is the identity, so K comes out as the identity and c as zero, up to
    // rounding; only the scroll part below then moves the letter.
    const float k0 = i0 * sx * m[0] + i1 * sy * m[3], k1 = i0 * sx * m[1] + i1 * sy * m[4];
    const float k3 = i3 * sx * m[0] + i4 * sy * m[3], k4 = i3 * sx * m[1] + i4 * sy * m[4];
    const float tx = sx * m[2] + ox - m[2], ty = sy * m[5] + oy - m[5];
    float cx = i0 * tx + i1 * ty, cy = i3 * tx + i4 * ty;
    if (shifted) {
        // The shift in the letter's units, applied before the carry.
        const float dx = back * (i0 * shift[0] + i1 * shift[1]), dy = back * (i3 * shift[0] + i4 * shift[1]);
        // The vertex becomes K (x - d) + c, so the box's scale acts on the scroll as well. With a
        // matrix scale of 2, a shift of 10 and `back` 0.25, d is 1.25 letter units.
        cx -= k0 * dx + k1 * dy;
        cy -= k3 * dx + k4 * dy;
    }
    out.v = {k0, k1, cx, k3, k4, cy};
    out.moves = true;
    return out;
}

// Positions are read back from the patched copy, so the move lands on top of what this present has
// already written there. A vertex that cannot be read is left alone.
void applyMove(std::span<u8> patched, const MatrixRecord& r, const LetterMove& move) {
    if (!move.moves) return;
    const Matrix2d& v = move.v;
    for (u32 k = 0; k < r.count; ++k) {
        float x, y;
        if (readPatchedXY(patched, r, k, x, y))
            writePatchedXY(patched, r, k, v[0] * x + v[1] * y + v[2], v[3] * x + v[4] * y + v[5]);
    }
}

// True when the component type is not float and the five bits above it are zero. One such letter
// on the vertex route makes presentGroup round its whole box.
bool integerPositions(const MatrixRecord& r) { return (r.posFormat & 7) != kCompF32 && ((r.posFormat >> 3) & 31) == 0; }

// Reads the first vertex only, for the log; 0 also stands for a draw without four-byte colours.
u8 alphaByte(std::span<const u8> bytes, const MatrixRecord& r) {
    if (r.colorSize != 4 || r.colorOffset == kNoOffset) return 0;
    const u64 at = u64{r.dataOffset} + r.colorOffset + 3;
    return spanFits(bytes.size(), at, 1) ? bytes[at] : 0;
}

// Scales the fourth colour byte of each vertex in the patched copy: 200 at alpha 0.25 becomes 50.
// False means that nothing was touched, so the letter is not counted as faded.
bool fadeIn(std::span<u8> patched, const MatrixRecord& r, float alpha) {
    if (r.colorSize != 4 || r.colorOffset == kNoOffset || r.count == 0) return false;
    // The last vertex's byte has the highest offset, so this one test covers the writes of the
    // whole loop.
    const u64 last = u64{r.dataOffset} + (u64{r.count} - 1) * r.stride + r.colorOffset + 3;
    if (!spanFits(patched.size(), last, 1)) return false;
    for (u32 v = 0; v < r.count; ++v) {
        u8& byte = patched[u64{r.dataOffset} + u64{v} * r.stride + r.colorOffset + 3];
        byte = static_cast<u8>(std::clamp(std::round(byte * alpha), 0.0f, 255.0f));
    }
    return true;
}

u32 field(u32 reg, int shift) { return (reg >> shift) & 0x7FF; }
u32 read24(const u8* p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }
void write24(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 16);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v);
}
// Reverses the decoding in remapScissor: round, add the bias, clamp to 11 bits, so 100.4 with bias
// 342 becomes 442. NaN is replaced first because clamp would let it through and converting it to
// an integer is undefined.
u32 encodeEdge(float v, int bias) {
    const float f = std::round(v) + static_cast<float>(bias);
    return static_cast<u32>(std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 2047.0f));
}

void remapScissor(std::span<u8> patched, u32 offset, const BoxTransform& t, float xOffset, std::string* log) {
    if (!spanFits(patched.size(), offset, 10)) return;
    u8* p = patched.data() + offset;
    // Two five-byte loads must lie back to back here, each a two-byte prefix and a three-byte
    // value; anything else is left unchanged.
    if (p[0] != 0x61 || p[1] != 0x20 || p[5] != 0x61 || p[6] != 0x21) return;
    const u32 r0 = read24(p + 2), r1 = read24(p + 7);
    // The biases differ by one, which makes right and bottom exclusive edges: stored 342 and 441
    // decode to 0 and 100, a height of 100.
    const int top = static_cast<int>(field(r0, 0)) - 342, left = static_cast<int>(field(r0, 12)) - 342;
    const int bottom = static_cast<int>(field(r1, 0)) - 341, right = static_cast<int>(field(r1, 12)) - 341;
    // Height alone decides: a scissor 469 or taller is not tied to a box and stays as it is.
    if (!(static_cast<float>(bottom - top) < kFullScissor)) return;
    const u32 nt = encodeEdge(top * t.scaleY + t.offsetY, 342), nl = encodeEdge(left * t.scaleX + xOffset, 342);
    const u32 nb = encodeEdge(bottom * t.scaleY + t.offsetY, 341), nr = encodeEdge(right * t.scaleX + xOffset, 341);
    // The mask clears just the two 11-bit edges; the other bits of the value are kept.
    write24(p + 2, (r0 & ~0x7FF7FFu) | nt | nl << 12);
    write24(p + 7, (r1 & ~0x7FF7FFu) | nb | nr << 12);
    if (log) {
        char line[160];
        std::snprintf(line, sizeof line, "  V scissor %d %d %d %d -> %d %d %d %d\n", left, top, right, bottom,
                      static_cast<int>(nl) - 342, static_cast<int>(nt) - 342, static_cast<int>(nr) - 341,
                      static_cast<int>(nb) - 341);
        *log += line;
    }
}

void remapViewport(std::span<u8> patched, u32 offset, const BoxTransform& t, float xOffset, std::string* log) {
    // Five header bytes and six big-endian floats.
    if (!spanFits(patched.size(), offset, 29)) return;
    u8* p = patched.data() + offset;
    if (p[0] != 0x10 || p[3] != 0x10 || p[4] != 0x1A) return;
    float v[6];
    for (int k = 0; k < 6; ++k) v[k] = flt(readBE32(p + 5 + 4 * k));
    if (!(std::fabs(v[0]) < kFullViewport)) return;
    // The origin is scaled relative to 340 and then offset: 440 at scale 0.5 with an offset of 10
    // becomes 10 + 50 + 340 = 400.
    const float ox = xOffset + (v[3] - 340.0f) * t.scaleX + 340.0f;
    const float oy = (v[4] - 340.0f) * t.scaleY + 340.0f + t.offsetY;
    // The third and sixth floats are not written, since the box transform has no part for them.
    storeFloatBE(p + 5, v[0] * t.scaleX);
    storeFloatBE(p + 9, v[1] * t.scaleY);
    storeFloatBE(p + 17, ox);
    storeFloatBE(p + 21, oy);
    if (log) {
        char line[160];
        std::snprintf(line, sizeof line, "  V viewport origin %.2f %.2f -> %.2f %.2f\n", v[3], v[4], ox, oy);
        *log += line;
    }
}

// Only a matrix recorded inside this group's range counts; a negative end means up to the end of
// the tape. The count of 12 also matters to step 4, which reads the values into an array of that
// size.
bool ownMatrix(const Tape& b, const TextGroup& g, s32 i) {
    if (i < 0 || static_cast<size_t>(i) >= b.records.size()) return false;
    const MatrixRecord& r = b.records[static_cast<size_t>(i)];
    const s32 end = g.end < 0 ? static_cast<s32>(b.records.size()) : g.end;
    return r.kind == kKindPosition && r.count == 12 && i >= g.first && i < end &&
           spanFits(b.bytes.size(), r.dataOffset, 48);
}

// Six values take 24 bytes, and the word after them must be 1 for the projection to be used as a
// carrier.
bool orthographic(const Tape& b, s32 i) {
    if (i < 0 || static_cast<size_t>(i) >= b.records.size()) return false;
    const MatrixRecord& r = b.records[static_cast<size_t>(i)];
    return r.kind == kKindProjection && r.count == 6 && spanFits(b.bytes.size(), r.dataOffset, 28) &&
           readBE32(b.bytes.data() + r.dataOffset + 24) == 1;
}

struct GroupTally {
    u32 matched = 0, fresh = 0, faded = 0, own = 0;
    size_t panels = 0;
    bool moving = false, scrolling = false;
};

// The steps depend on their order: transforms first, then the records that may carry them, then
// the rounding, and only then the writes, because rounding can still change a transform. Matrices
// are read from the tape and written to the patched copy, so moves do not pile up from one present
// to the next.
void presentGroup(const Tape& a, Tape& b, TextCache& cache, u32 gi, float alpha, std::span<u8> patched) {
    TextGroupEntry& e = cache.groups[gi];
    const TextGroup& g = b.textGroups[gi];
    const TextMatches& m = cache.matches;
    const size_t boxes = e.b.boxes.size();
    std::vector<BoxTransform> xf(boxes);
    std::vector<Shown> shown(boxes);
    GroupTally tally;

    // 1. The box blend.
    for (size_t j = 0; j < boxes; ++j) {
        const TextBox& bb = e.b.boxes[j];
        shown[j] = {bb.x0, bb.y0, bb.x1, bb.y1};
        const s32 k = j < e.boxMap.size() ? e.boxMap[j] : -1;
        // Box 0 spans the whole group and never blends; its letters move only when they scroll or
        // were matched as having moved alone.
        if (j == 0 || k < 0 || e.partner < 0) continue;
        const TextBox& ab = e.a.boxes[static_cast<size_t>(k)];
        const std::array<float, 2> offset{(bb.x0 + bb.x1 - ab.x0 - ab.x1) / 2, (bb.y0 + bb.y1 - ab.y0 - ab.y1) / 2};
        if (bb.firstItem >= 0) {
            const u32 first = e.b.items[static_cast<size_t>(bb.firstItem)].record;
            // Stored even if the blend is refused below. When this tape later serves as `a`, the
            // value is read as `previous`, so a second long move in the same direction can blend
            // although the first one jumped.
            if (first < b.record2dMotion.size()) b.record2dMotion[first] = offset;
        }
        std::array<float, 2> previous{kNaN, kNaN};
        if (ab.firstItem >= 0) {
            const u32 first = e.a.items[static_cast<size_t>(ab.firstItem)].record;
            if (first < a.record2dMotion.size()) previous = a.record2dMotion[first];
        }
        if (!boxBlends(ab, bb, offset, previous)) continue;
        // Each edge is blended linearly, so a change of size is spread out too: an edge going from
        // 100 to 120 shows at 105 for alpha 0.25.
        shown[j] = {ab.x0 + (bb.x0 - ab.x0) * alpha, ab.y0 + (bb.y0 - ab.y0) * alpha, ab.x1 + (bb.x1 - ab.x1) * alpha,
                    ab.y1 + (bb.y1 - ab.y1) * alpha};
        xf[j] = transformOnto(bb, shown[j]);
        tally.moving = true;
    }

    // 2. Routes: the records that carry a box's move, used by one box only.
    e.uses.clear();
    const u16 number = static_cast<u16>(gi + 1);
    // The first letter sets the record's transform. Another group on the same record, or a later
    // letter whose box moves differently, makes it unusable for this present, because changing it
    // would drag along draws that must not follow.
    auto enter = [&](s32 record, const BoxTransform& t, const std::unordered_map<s32, std::vector<u16>>& map) {
        auto [it, made] = e.uses.try_emplace(record);
        if (made) {
            it->second.transform = t;
            const auto known = map.find(record);
            if (known != map.end())
                for (const u16 n : known->second)
                    if (n != number) it->second.usable = false;
        } else if (!sameTransform(it->second.transform, t)) {
            it->second.usable = false;
        }
    };
    // Letters of resting boxes are entered as well, with their unblended transform; that is what
    // rules out a record shared by a moving and a resting box.
    for (const LetterItem& item : e.b.items) {
        const MatrixRecord& r = b.records[item.record];
        const BoxTransform& t = xf[static_cast<size_t>(item.box)];
        if (ownMatrix(b, g, r.slotRecord)) enter(r.slotRecord, t, cache.byMatrix);
        if (orthographic(b, r.projRecord)) enter(r.projRecord, t, cache.byProjection);
    }
    std::vector<int> routes(e.b.items.size());
    auto route = [&] {
        for (size_t i = 0; i < e.b.items.size(); ++i) {
            const MatrixRecord& r = b.records[e.b.items[i].record];
            routes[i] = groupOwnsRecord(e, r.slotRecord, r.projRecord);
        }
    };
    route();
    // A projection under a letter moved by its matrix must not move it again.
    bool again = false;
    for (size_t i = 0; i < e.b.items.size(); ++i) {
        const s32 proj = b.records[e.b.items[i].record].projRecord;
        if (routes[i] != kRouteMatrix || proj < 0) continue;
        if (const auto it = e.uses.find(proj); it != e.uses.end() && it->second.usable) {
            // This affects every letter on the projection: those without a usable matrix drop to
            // the vertex route, hence the second route() pass. One more pass is enough, as matrix
            // routes do not depend on projections.
            it->second.usable = false;
            again = true;
        }
    }
    if (again) route();

    // 3. Whole-unit positions stay on whole units.
    std::vector<u8> snapped(boxes, 0);
    // One whole-unit letter on the vertex route rounds its entire box. A box at 110..210 shown at
    // 100.4..200.4 goes to 100..200, and the transform derived again from those edges shifts its
    // letters by exactly -10.
    for (size_t i = 0; i < e.b.items.size(); ++i) {
        const size_t j = static_cast<size_t>(e.b.items[i].box);
        if (snapped[j] || !xf[j].blended || routes[i] != kRouteVertices ||
            !integerPositions(b.records[e.b.items[i].record]))
            continue;
        snapped[j] = 1;
        Shown& s = shown[j];
        s = {std::round(s.x0), std::round(s.y0), std::round(s.x1), std::round(s.y1)};
        xf[j] = transformOnto(e.b.boxes[j], s);
    }

    // 4. Matrices and projections, once per record, with the final transforms.
    for (size_t i = 0; i < e.b.items.size(); ++i) {
        const LetterItem& item = e.b.items[i];
        const MatrixRecord& r = b.records[item.record];
        const BoxTransform& t = xf[static_cast<size_t>(item.box)];
        // `enter` stored the transforms before the rounding. Without this update, letters moved by
        // a record and letters moved by their vertices could end up a fraction of a unit apart in
        // one box.
        if (routes[i] == kRouteMatrix) e.uses[r.slotRecord].transform = t;
        else if (routes[i] == kRouteProjection) e.uses[r.projRecord].transform = t;
    }
    for (const auto& [record, use] : e.uses) {
        if (!use.usable || !use.transform.blended) continue;
        const MatrixRecord& r = b.records[static_cast<size_t>(record)];
        const BoxTransform& t = use.transform;
        float v[12];
        if (!detail::readValues(b, r, v, r.count)) continue;
        if (r.kind == kKindPosition) {
            for (int k = 0; k < 4; ++k) {
                // The box transform acts after the letter's matrix, so both rows are scaled whole,
                // translation included, and the offset is added afterwards unscaled.
                v[k] *= t.scaleX;
                v[4 + k] *= t.scaleY;
            }
            v[3] += t.offsetX;
            v[7] += t.offsetY;
        } else {
            // The transform goes in front of x * v[0] + v[1], and the offset needs v[0] before it
            // is scaled, so v[1] comes first: 0.01 and -1 with an offset of 10 give v[1] = -0.9.
            v[1] += v[0] * t.offsetX;
            v[0] *= t.scaleX;
            v[3] += v[2] * t.offsetY;
            v[2] *= t.scaleY;
        }
        detail::writeValues(r, v, r.count);
    }

    const bool blocks = switches().textboxLogBlocks && textboxLogFile().isOpen();
    std::string extra;

    // 5. Scissors and viewports follow the box of the letter drawn before them.
    for (const u32 k : e.clips) {
        const GroupClip& clip = b.groupClips[k];
        s32 box = -1;
        for (const LetterItem& item : e.b.items) {
            // Relies on the items being in drawing order: the last one whose data lies before the
            // clip decides. A clip ahead of the first letter keeps box -1 and is left unchanged.
            if (b.records[item.record].dataOffset >= clip.offset) break;
            box = item.box;
        }
        if (box < 0 || !xf[static_cast<size_t>(box)].blended) continue;
        const BoxTransform& t = xf[static_cast<size_t>(box)];
        // With clip x = scale * layout x + shift, moving the layout by s x + o turns a clip value
        // X into s X + scale * o + (1 - s) * shift. Scale 0.5, s = 1 and o = 10 move it by 5.
        // Vertically t.offsetY is used directly.
        const float xOffset = clip.scale * t.offsetX + (1.0f - t.scaleX) * clip.shift;
        if (clip.kind == kClipScissor) remapScissor(patched, clip.offset, t, xOffset, blocks ? &extra : nullptr);
        else remapViewport(patched, clip.offset, t, xOffset, blocks ? &extra : nullptr);
    }

    // 6. Letters.
    const float fade = std::clamp(alpha, 0.0f, 1.0f);
    // The share of the scroll still to go: all of it at alpha 0, none at alpha 1, where the letter
    // stands at its place in B.
    const float back = 1.0f - alpha;
    const bool onePanel = g.flag == 1;
    for (size_t i = 0; i < e.b.items.size(); ++i) {
        const LetterItem& item = e.b.items[i];
        const MatrixRecord& r = b.records[item.record];
        const s32 p = m.partner[item.record];
        const std::array<float, 2>& shift = m.shift[item.record];
        const BoxTransform& t = xf[static_cast<size_t>(item.box)];
        if (shift[0] != 0 || shift[1] != 0) tally.scrolling = true;
        if (item.panel) ++tally.panels;
        bool own = false, faded = false, scrolled = false;
        // A new letter still takes its box's scroll, so it comes in together with the text around
        // it. Only small draws fade, and none in a group with flag 1.
        if (p < 0 || static_cast<size_t>(p) >= a.records.size()) {
            ++tally.fresh;
            scrolled = !item.panel;
            if (!onePanel && item.placed.width() < kGlyphSize && item.placed.height() < kGlyphSize)
                faded = fadeIn(patched, r, fade);
            if (faded) ++tally.faded;
        } else {
            ++tally.matched;
            const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
            const u8 kind = m.kind[item.record];
            // Blending vertex by vertex needs equal counts. `own` then keeps the box transform
            // from being applied on top of the blended positions.
            if (kind == kTextNearby && ra.count == r.count) {
                own = true;
                for (u32 v = 0; v < r.count; ++v) {
                    float xa, ya, xb, yb;
                    if (readXY(a.bytes, ra, v, xa, ya) && readXY(b.bytes, r, v, xb, yb) && std::isfinite(xa) &&
                        std::isfinite(ya))
                        writePatchedXY(patched, r, v, xa + (xb - xa) * alpha, ya + (yb - ya) * alpha);
                }
                ++tally.own;
            } else {
                // A letter matched at the same place is not carried back, even when its box has a
                // shift.
                scrolled = kind == kTextScrolled;
            }
            blendVertexBytes(a.bytes, ra, b.bytes, r, alpha, patched);
        }
        // Letters on the other two routes already moved through their record in step 4 and would
        // otherwise move twice.
        const bool carried = routes[i] == kRouteVertices && t.blended && !own;
        applyMove(patched, r, letterMove(item, shift, scrolled ? back : 0.0f, carried ? &t : nullptr));
        if (blocks) {
            char line[400];
            std::snprintf(line, sizeof line,
                          "  B %u %s%s k%u m %d p %u b %.2f %.2f %.2f %.2f shown %.2f %.2f layout %.2f %.2f al %d mtx "
                          "%d site %08X i %u alb %d route %d\n",
                          static_cast<u32>(i), item.panel ? "box" : "glyph", own ? " own" : "", m.kind[item.record], p,
                          static_cast<u32>(item.box), item.placed.x0, item.placed.y0, item.placed.x1, item.placed.y1,
                          t.scaleX * item.placed.x0 + t.offsetX, t.scaleY * item.placed.y0 + t.offsetY, item.layoutX,
                          item.layoutY, alphaByte(b.bytes, r), r.slotRecord, r.site, item.record, alphaByte(patched, r),
                          routes[i]);
            extra += line;
        }
    }

    // 7. The present summary and the log.
    if (e.partner >= 0) {
        ReplayCounters& c = replayCounters();
        ++c.textBoxes;
        if (tally.moving) ++c.textBoxesMoving;
        if (tally.scrolling) ++c.textBoxesScrolling;
        if (tally.faded) ++c.textBoxesFading;
    }
    LogFile& log = textboxLogFile();
    if (!log.isOpen()) return;
    std::string line;
    char part[256];
    std::snprintf(
        part, sizeof part, "P %llu %.3f f%u gf %u g %08X%s blocks %zu matched %u new %u faded %u own %u panels %zu",
        static_cast<unsigned long long>(b.sequence), alpha, b.gameFrame, b.dumpFrame, static_cast<u32>(g.key),
        e.partner < 0 ? " (new)" : "", boxes, tally.matched, tally.fresh, tally.faded, tally.own, tally.panels);
    line = part;
    for (size_t j = 0; j < boxes; ++j) {
        const TextBox& bb = e.b.boxes[j];
        std::snprintf(part, sizeof part, " | box %.2f %.2f %.2f %.2f shown %.2f %.2f %.2f %.2f a %d", bb.x0, bb.y0,
                      bb.x1, bb.y1, shown[j].x0, shown[j].y0, shown[j].x1, shown[j].y1, xf[j].blended ? 1 : 0);
        line += part;
    }
    log.printf("%s\n%s", line.c_str(), extra.c_str());
}

}  // namespace

void replayTextGroups(const Tape& a, Tape& b, float alpha) {
    // A NaN or infinite alpha would spread into the positions, so nothing is replayed with one.
    if (b.textGroups.empty() || !std::isfinite(alpha)) return;
    // Built once and kept on the tape; later presents of the same tape reuse the matches and redo
    // only the blending.
    if (!b.textCache) b.textCache = buildTextCache(a, b);
    TextCache& cache = *b.textCache;
    // presentGroup indexes the groups and the matches without checking, so a cache whose sizes do
    // not fit the tape has to be turned away here.
    if (cache.groups.size() != b.textGroups.size() || cache.matches.partner.size() != b.records.size()) return;
    std::vector<u8>& patched = detail::patchedCopy();
    for (u32 i = 0; i < cache.groups.size(); ++i) presentGroup(a, b, cache, i, alpha, patched);
    textboxLogFile().flush();
}

}  // namespace recomp::interp
