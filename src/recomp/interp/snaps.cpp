// Snaps, steps of unpaired records, unpaired shadow texture matrices and 2-D
// pictures.
#include "src/recomp/interp/snaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "src/recomp/interp/matrix.h"
#include "src/recomp/interp/replay.h"
#include "src/recomp/interp/replay_internal.h"
#include "src/recomp/interp/switches.h"
#include "src/recomp/interp/texwrap.h"
#include "src/recomp/interp/vertex_values.h"
#include "src/recomp/log.h"

namespace recomp::interp {

namespace {

// Stands for a 2-D motion that is not known; blend2DPicture treats it as no earlier motion.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The record's own view pair: its view of B with the partner view in A.
const ViewPair* ownPair(const Tape& a, const Tape& b, const MatrixRecord& r, float alpha) {
    if (r.view == kNoView || r.view >= b.viewPartners.size()) return nullptr;
    const s32 pa = b.viewPartners[r.view];
    if (pa < 0) return nullptr;
    return pairViews(a, static_cast<u32>(pa), b, r.view, alpha);
}

// Works from the record's values in B alone, carried over to the blended view by rebaseOnView, so
// it needs no counterpart record in A. Nothing is written to the patched copy here; the callers do
// that once this returns true.
bool snapValues(const Tape& a, const Tape& b, const MatrixRecord& r, float alpha, float* out) {
    // The limit of 16 protects the local buffer as well as the out arrays of both callers.
    if (r.policy != kPolicyNormal || r.count > 16) return false;
    if (r.kind != kKindPosition && r.kind != kKindNormal && r.kind != kKindLight) return false;
    if (r.key == 0 && !r.inScope) return false;
    const ViewPair* pair = ownPair(a, b, r, alpha);
    if (!pair || !pair->valid) return false;
    float values[16];
    if (!detail::readValues(b, r, values, r.count)) return false;
    return rebaseOnView(*pair, r.count, r.kind, values, out);
}

// Component k of a 2-D draw's vertex v (position attribute in its format).
bool component2d(std::span<const u8> bytes, const MatrixRecord& r, u32 v, u32 k, float& out) {
    const auto [size, count] = positionLayout(r);
    if (k >= count) return false;
    // The sum is done in 64 bits so that large offsets cannot wrap past the bounds test. With data
    // at 100, stride 20, position at 4 and 2-byte components, component 1 of vertex 2 lies at 100
    // + 40 + 4 + 2 = 146.
    const u64 at = u64{r.dataOffset} + u64{v} * r.stride + r.posOffset + u64{k} * size;
    if (at + size > bytes.size()) return false;
    out = readComponent(bytes.data() + at, r.posFormat & 7, (r.posFormat >> 3) & 31);
    return true;
}

// Uses the same addressing as component2d, but on a writable buffer; out of range writes nothing
// and returns false.
bool writeComponent2d(std::span<u8> bytes, const MatrixRecord& r, u32 v, u32 k, float value) {
    const auto [size, count] = positionLayout(r);
    if (k >= count) return false;
    const u64 at = u64{r.dataOffset} + u64{v} * r.stride + r.posOffset + u64{k} * size;
    if (at + size > bytes.size()) return false;
    writeComponent(bytes.data() + at, r.posFormat & 7, (r.posFormat >> 3) & 31, value);
    return true;
}

struct Box {
    // Starts inside out, so the first point added sets all four edges. Width and height mean
    // nothing until then.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void add(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
};

// Gives each record a motion slot, NaN until one is stored. Motions already stored survive unless
// the number of records differs.
void ensure2dMotion(Tape& t) {
    if (t.record2dMotion.size() != t.records.size()) t.record2dMotion.assign(t.records.size(), {kNaN, kNaN});
}

}  // namespace

bool snapRecord(const Tape& a, const Tape& b, u32 i, float alpha) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    float out[16];
    if (!snapValues(a, b, r, alpha, out)) return false;
    return detail::writeValues(r, out, r.count);
}

bool snapRecordLogged(const Tape& a, const Tape& b, u32 i, float alpha) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    ReplayCounters& c = replayCounters();
    const u32 kind = std::min<u32>(r.kind, 6);
    // Counted before the attempt, so snaps that fail are included.
    ++c.snaps[kind];
    ++c.snapped;
    float out[16];
    const bool made = snapValues(a, b, r, alpha, out);
    if (switches().test && c.snapLines[kind] < 12) {
        ++c.snapLines[kind];
        char line[512];
        int n = std::snprintf(line, sizeof line, "[interp]   snap kind %u cat %s site %08X slot %u:", r.kind,
                              categoryName(r.category), r.site, r.slot);
        float old[16];
        if (made && detail::readValues(b, r, old, r.count)) {
            // Stopping at 480 leaves at least 32 bytes for the next pair. A longer pair is cut by
            // snprintf, and the full length it returns then ends the loop.
            for (u32 k = 0; k < r.count && n < 480; ++k)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.2f>%.2f", old[k], out[k]);
        }
        logf("%s", line);
    }
    return made && detail::writeValues(r, out, r.count);
}

// Moves an unpaired record back along its point's step by the part of the frame still to come.
// With alpha 0.25 and a step of 8 in x, it is drawn 6 before its place in B; with alpha 1 it stays
// there. False means the record has no usable step or is of a kind not handled here.
bool snapAlongStep(const Tape& a, const Tape& b, u32 i, float alpha) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    if (r.point < 0 || static_cast<size_t>(r.point) >= b.points.size()) return false;
    const Point step = b.points[static_cast<size_t>(r.point)];
    if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2])) return false;
    const float back = 1.0f - alpha;
    std::vector<u8>& patched = detail::patchedCopy();
    if (r.kind == kKindDraw && r.policy == kPolicyNormal) {
        if (r.stride == 0) return false;
        // End of the last vertex's three 4-byte floats. The test for a zero count keeps count - 1
        // from wrapping; such a draw is refused on the next line.
        const u64 last = u64{r.dataOffset} + (r.count ? u64{r.count} - 1 : 0) * r.stride + r.posOffset + 12;
        if (r.count == 0 || last > patched.size() || last > b.bytes.size()) return false;
        for (u32 v = 0; v < r.count; ++v) {
            for (u32 k = 0; k < 3; ++k) {
                // Read from B's own bytes, not the patched copy, so that repeated calls with other
                // alphas do not add up.
                const float newest = vertexValue(b.bytes, r, v, k);
                if (!std::isfinite(newest)) continue;
                storeFloatBE(patched.data() + r.dataOffset + u64{v} * r.stride + r.posOffset + 4 * k,
                             newest - back * step[k]);
            }
        }
        ++replayCounters().stepSnaps;
        return true;
    }
    // The step is in world space, so B's view is taken off first, the translation moved, and the
    // blended view put on. A pair marked as a cut is refused.
    if (r.kind == kKindPosition && r.count == 12 && r.policy == kPolicyNormal && !r.ownCamera) {
        const ViewPair* pair = ownPair(a, b, r, alpha);
        if (!pair || !pair->valid || pair->cut) return false;
        float values[12], world[12], out[12];
        if (!detail::readValues(b, r, values, 12)) return false;
        concat34(pair->inverseB, values, world);
        // Elements 3, 7 and 11 are the translation column of the 3x4 matrix.
        for (u32 k = 0; k < 3; ++k) world[4 * k + 3] -= back * step[k];
        concat34(pair->blended, world, out);
        if (!detail::writeValues(r, out, 12)) return false;
        ++replayCounters().stepSnaps;
        return true;
    }
    return false;
}

bool snapShadowTexture(const Tape& b, u32 i, const ViewPair* pair, float* out) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    if (r.count != 12 || !shadowCameraValid()) return false;
    float values[12], placement[12], shadow[12];
    if (!detail::readValues(b, r, values, 12) || !shadowTexPlacement(b, r, values, placement, shadow)) return false;
    if (pair && pair->valid && r.slot >= 64 && matrixDifference(placement, pair->inverseB) < 0.05f)
        std::memcpy(shadow, pair->blended, sizeof shadow);
    concat34(shadow, placement, out);
    // The result is already in out at this point, so a caller must use it only when this returns
    // true.
    for (int k = 0; k < 12; ++k)
        if (!std::isfinite(out[k])) return false;
    return true;
}

// Compares the six floats stored in the 24 bytes just before each light record's data. The
// tolerance is 2% of the larger magnitude: 1.00 against 1.03 counts as changed, since 0.03 exceeds
// 0.0206.
bool lightAttenuationChanged(const MatrixRecord& rb, u32 offsetA, const std::vector<u8>& bytesA,
                             const std::vector<u8>& bytesB) {
    if (rb.kind != kKindLight || rb.dataOffset < 24 || offsetA < 24) return false;
    if (u64{rb.dataOffset} > bytesB.size() || u64{offsetA} > bytesA.size()) return false;
    for (u32 k = 0; k < 6; ++k) {
        const float a = flt(readBE32(bytesA.data() + offsetA - 24 + 4 * k));
        const float b = flt(readBE32(bytesB.data() + rb.dataOffset - 24 + 4 * k));
        // The floor of 0.001 keeps tiny values from needing an exact match. The negated test makes
        // a NaN on either side count as changed.
        if (!(std::fabs(a - b) <= 0.02f * std::max({std::fabs(a), std::fabs(b), 0.001f}))) return true;
    }
    return false;
}

// Blends a 2-D draw's corners between the tapes if both draw the same picture in the same layout.
// False leaves the patched copy untouched, though b may already have received its motion. The
// indices must belong to the records passed, as motions are stored by index.
bool blend2DPicture(const Tape& a, const MatrixRecord& ra, u32 ia, Tape& b, const MatrixRecord& rb, u32 ib,
                    float alpha) {
    if (switches().layout2dSwitch) return false;
    if (!(rb.posFormat & 0x100) || ra.posFormat != rb.posFormat || ra.count != rb.count || rb.count < 3 ||
        rb.texSize == 0 || ra.texSize != rb.texSize || ra.texOffset != rb.texOffset || ra.posOffset != rb.posOffset)
        return false;
    const auto [size, count] = positionLayout(rb);
    if (count < 2) return false;
    ReplayCounters& c = replayCounters();
    Box boxA, boxB;
    float largest = 0;
    for (u32 v = 0; v < rb.count; ++v) {
        const u64 ta = u64{ra.dataOffset} + u64{v} * ra.stride + ra.texOffset;
        const u64 tb = u64{rb.dataOffset} + u64{v} * rb.stride + rb.texOffset;
        if (ta + rb.texSize > a.bytes.size() || tb + rb.texSize > b.bytes.size()) return false;
        // Texture coordinates must match byte for byte; otherwise the draw shows another part of
        // the texture, and moving its corners would not give an in-between picture.
        if (std::memcmp(a.bytes.data() + ta, b.bytes.data() + tb, rb.texSize) != 0) {
            ++c.pictures2dCaptured;
            return false;
        }
        float pa[3] = {}, pb[3] = {};
        for (u32 k = 0; k < count; ++k) {
            if (!component2d(a.bytes, ra, v, k, pa[k]) || !component2d(b.bytes, rb, v, k, pb[k])) return false;
            if (!std::isfinite(pa[k]) || !std::isfinite(pb[k])) return false;
            largest = std::max(largest, std::fabs(pa[k] - pb[k]));
        }
        boxA.add(pa[0], pa[1]);
        boxB.add(pb[0], pb[1]);
    }
    // Size is judged by the longer side, so 100 by 20 passes and 40 by 40 does not. No single
    // coordinate may move more than 96.
    if (std::max(boxA.w(), boxA.h()) < 48 || std::max(boxB.w(), boxB.h()) < 48 || largest > 96) {
        ++c.pictures2dCaptured;
        return false;
    }
    ensure2dMotion(b);
    const float ox = (boxB.x0 + boxB.x1) * 0.5f - (boxA.x0 + boxA.x1) * 0.5f;
    const float oy = (boxB.y0 + boxB.y1) * 0.5f - (boxA.y0 + boxA.y1) * 0.5f;
    // Stored before the direction test below, so a first move that is refused still serves as the
    // earlier motion when b becomes the older tape.
    b.record2dMotion[ib] = {ox, oy};
    // Sizes equal to within half a unit mean a pure move; a picture that grows or shrinks skips
    // the direction test.
    if (std::fabs(boxA.w() - boxB.w()) <= 0.5f && std::fabs(boxA.h() - boxB.h()) <= 0.5f) {
        // A rigid move must go on the way the picture went before.
        const bool known = ia < a.record2dMotion.size();
        const float px = known ? a.record2dMotion[ia][0] : kNaN, py = known ? a.record2dMotion[ia][1] : kNaN;
        const float lp = std::sqrt(px * px + py * py), lo = std::sqrt(ox * ox + oy * oy);
        // The earlier move must be longer than 0.5 and lie within 60 degrees of this one. After
        // (4, 0), a move of (3, 3) passes with 12 > 8.5, while (1, 3) fails with 4 < 6.3. A NaN or
        // a picture at rest fails too.
        if (!(std::isfinite(lp) && lp > 0.5f && px * ox + py * oy > 0.5f * lp * lo)) {
            ++c.pictures2dCaptured;
            return false;
        }
    }
    std::vector<u8>& patched = detail::patchedCopy();
    for (u32 v = 0; v < rb.count; ++v) {
        for (u32 k = 0; k < count; ++k) {
            float pa = 0, pb = 0;
            // The first loop has already proved these reads to be in range and finite, so their
            // results are not tested again.
            component2d(a.bytes, ra, v, k, pa);
            component2d(b.bytes, rb, v, k, pb);
            writeComponent2d(patched, rb, v, k, pa + (pb - pa) * alpha);
        }
    }
    ++c.pictures2dBlended;
    LogFile& log = log2dFile();
    if (log.isOpen()) {
        Box shown;
        // Read back from the patched copy, so the log shows the corners as stored in the draw's
        // own format.
        for (u32 v = 0; v < rb.count; ++v) {
            float x = 0, y = 0;
            if (readPatchedXY(patched, rb, v, x, y)) shown.add(x, y);
        }
        log.printf(
            "%llu %.3f %016llX a %.1f %.1f %.1f %.1f b %.1f %.1f %.1f %.1f shown %.1f %.1f %.1f %.1f site %08X f%u\n",
            static_cast<unsigned long long>(b.sequence), alpha, static_cast<unsigned long long>(rb.key), boxA.x0,
            boxA.y0, boxA.x1, boxA.y1, boxB.x0, boxB.y0, boxB.x1, boxB.y1, shown.x0, shown.y0, shown.x1, shown.y1,
            rb.site, b.gameFrame);
    }
    return true;
}

}  // namespace recomp::interp
