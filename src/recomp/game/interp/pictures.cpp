// 2-D pictures: the sameness test, the size and jump rules, the vertex
// blend and the 2-D picture log.
#include "src/recomp/game/interp/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/text_groups.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

// Stands for an unknown earlier motion: it fails the isfinite test in blend2DPicture, so the
// picture counts as a jump.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLargestMove = 96.0f;
constexpr float kRigid = 0.5f;

// Tape offset of component k of vertex v's position.
u64 componentAt(const MatrixRecord& r, u32 v, u32 k, u32 size) {
    // Widened to 64 bits before multiplying, so large vertex numbers and strides cannot wrap.
    return u64{r.dataOffset} + u64{v} * r.stride + r.posOffset + u64{k} * size;
}

// Every vertex's used components and compared bytes lie within `bytes`.
bool fitsIn(const MatrixRecord& r, u32 size, u32 count, u64 bytes) {
    // Offsets only grow with the vertex number, so checking the last vertex covers the rest. The
    // count must be at least 1 or the subtraction wraps; blend2DPicture has refused anything below
    // 3 by then.
    const u64 last = u64{r.dataOffset} + (u64{r.count} - 1) * r.stride;
    return spanFits(bytes, last + r.posOffset, u64{count} * size) && spanFits(bytes, last + r.texOffset, r.texSize);
}

void log2dLine(const Tape& b, const MatrixRecord& rb, float alpha, const TextBounds& boxA, const TextBounds& boxB,
               std::span<const u8> patched) {
    LogFile& log = log2dFile();
    if (!log.isOpen()) return;
    TextBounds shown;
    for (u32 v = 0; v < rb.count; ++v) {
        float x = 0, y = 0;
        if (readPatchedXY(patched, rb, v, x, y)) shown.add(x, y);
    }
    log.printf(
        "%llu %.3f %016llX a %.1f %.1f %.1f %.1f b %.1f %.1f %.1f %.1f shown %.1f %.1f %.1f %.1f site %08X f%u\n",
        static_cast<unsigned long long>(b.sequence), alpha, static_cast<unsigned long long>(rb.key), boxA.x0, boxA.y0,
        boxA.x1, boxA.y1, boxB.x0, boxB.y0, boxB.x1, boxB.y1, shown.x0, shown.y0, shown.x1, shown.y1, rb.site,
        b.gameFrame);
}

}  // namespace

// The first pass checks each vertex and measures both pictures, the second writes. Every refusal
// comes before the first write, so a false return leaves the patched copy as it was, never half
// moved.
bool blend2DPicture(const Tape& a, const MatrixRecord& ra, u32 ia, Tape& b, const MatrixRecord& rb, u32 ib,
                    float alpha) {
    if (switches().layout2dSwitch || !std::isfinite(alpha)) return false;
    // The low 3 bits are the type, the next 5 the shift, and bit 8 must be set: 0x14A gives type 2
    // and shift 9. Formats must be equal, so one type and shift serve both tapes, while stride and
    // dataOffset may differ.
    const u32 type = rb.posFormat & 7, shift = (rb.posFormat >> 3) & 31;
    if (!(rb.posFormat & 0x100) || type > kCompF32 || ra.posFormat != rb.posFormat || ra.count != rb.count ||
        rb.count < 3 || rb.texSize == 0 || ra.texSize != rb.texSize || ra.texOffset != rb.texOffset ||
        ra.posOffset != rb.posOffset)
        return false;
    const auto [size, count] = positionLayout(rb);
    // A's position attribute must hold as many components as B's.
    if (count < 2 || positionLayout(ra).second < count) return false;
    std::vector<u8>& patched = detail::patchedCopy();
    if (!fitsIn(ra, size, count, a.bytes.size()) || !fitsIn(rb, size, count, b.bytes.size()) ||
        !fitsIn(rb, size, count, patched.size()))
        return false;

    ReplayCounters& c = replayCounters();
    TextBounds boxA, boxB;
    float largest = 0;
    for (u32 v = 0; v < rb.count; ++v) {
        const u8* ta = a.bytes.data() + u64{ra.dataOffset} + u64{v} * ra.stride + ra.texOffset;
        const u8* tb = b.bytes.data() + u64{rb.dataOffset} + u64{v} * rb.stride + rb.texOffset;
        if (std::memcmp(ta, tb, rb.texSize) != 0) {
            ++c.pictures2dCaptured;  // another picture (an animated sprite's next frame)
            return false;
        }
        float pa[3] = {}, pb[3] = {};
        for (u32 k = 0; k < count; ++k) {
            pa[k] = readComponent(a.bytes.data() + componentAt(ra, v, k, size), type, shift);
            pb[k] = readComponent(b.bytes.data() + componentAt(rb, v, k, size), type, shift);
            if (!std::isfinite(pa[k]) || !std::isfinite(pb[k])) return false;
            largest = std::max(largest, std::fabs(pa[k] - pb[k]));
        }
        boxA.add(pa[0], pa[1]);
        boxB.add(pb[0], pb[1]);
    }
    // Smaller pictures are letters and icons (the text groups' business).
    if (std::max(boxA.width(), boxA.height()) < kGlyphSize || std::max(boxB.width(), boxB.height()) < kGlyphSize ||
        largest > kLargestMove) {
        ++c.pictures2dCaptured;
        return false;
    }
    const float ox = boxB.centreX() - boxA.centreX(), oy = boxB.centreY() - boxA.centreY();
    // Stored before the jump test, for jumps too, because the next pair reads it when this tape
    // has become a. A picture that starts to move is thus held for one pair and blended in the
    // next if it keeps its direction.
    if (ib < b.record2dMotion.size()) b.record2dMotion[ib] = {ox, oy};
    if (std::fabs(boxA.width() - boxB.width()) <= kRigid && std::fabs(boxA.height() - boxB.height()) <= kRigid) {
        // A rigid move must go on the way the picture went the frame before;
        // a sudden one is a jump (a marker placed elsewhere).
        const bool known = ia < a.record2dMotion.size();
        const float px = known ? a.record2dMotion[ia][0] : kNaN, py = known ? a.record2dMotion[ia][1] : kNaN;
        const float lp = std::sqrt(px * px + py * py), lo = std::sqrt(ox * ox + oy * oy);
        // The product test asks for less than 60 degrees between the two moves. After (10, 0), a
        // move of (6, 8) gives 60 against a limit of 50 and is blended; (0, 10) gives 0 and is
        // not. A picture that stood still before, or does now, also ends here.
        if (!(std::isfinite(lp) && lp > kRigid && px * ox + py * oy > 0.5f * lp * lo)) {
            ++c.pictures2dCaptured;
            return false;
        }
    }
    // Both ends are read from the tapes, not the patched copy, so a second blend with another
    // alpha does not build on the first. 100 and 110 at 0.25 give 102.5.
    for (u32 v = 0; v < rb.count; ++v) {
        for (u32 k = 0; k < count; ++k) {
            const float pa = readComponent(a.bytes.data() + componentAt(ra, v, k, size), type, shift);
            const float pb = readComponent(b.bytes.data() + componentAt(rb, v, k, size), type, shift);
            writeComponent(patched.data() + componentAt(rb, v, k, size), type, shift, pa + (pb - pa) * alpha);
        }
    }
    ++c.pictures2dBlended;
    // Has to follow the loop, since the shown box is read back from the patched bytes.
    log2dLine(b, rb, alpha, boxA, boxB, patched);
    return true;
}

}  // namespace recomp::interp
