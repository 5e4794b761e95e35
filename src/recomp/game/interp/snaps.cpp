// Snaps, steps of unpaired records, unpaired shadow texture matrices and the
// light test.
#include "src/recomp/game/interp/snaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

// The record's own view pair: its view of B with the partner view in A; null
// unless the pair is valid and not across a cut (where the view's other
// records show B as captured, and a snapped record goes with them).
const ViewPair* ownPair(const Tape& a, const Tape& b, const MatrixRecord& r, float alpha) {
    // The view number indexes viewPartners, so it is checked against its size first. A negative
    // partner means that B's view has none in A.
    if (r.view == kNoView || r.view >= b.viewPartners.size()) return nullptr;
    const s32 pa = b.viewPartners[r.view];
    if (pa < 0) return nullptr;
    const ViewPair* pair = pairViews(a, static_cast<u32>(pa), b, r.view, alpha);
    return pair && pair->valid && !pair->cut ? pair : nullptr;
}

// Computes the snapped values into out without touching the patched copy. They start from B's own
// values; A has a say only through the view pair. The limit of 16 is the size of the local buffers
// here and in the callers, so a larger count must be refused before anything is read.
bool snapValues(const Tape& a, const Tape& b, const MatrixRecord& r, float alpha, float* out) {
    if (r.policy != kPolicyNormal || r.count > 16) return false;
    if (r.kind != kKindPosition && r.kind != kKindNormal && r.kind != kKindLight) return false;
    if (r.key == 0 && !r.inScope) return false;
    const ViewPair* pair = ownPair(a, b, r, alpha);
    if (!pair) return false;
    float values[16];
    if (!detail::readValues(b, r, values, r.count)) return false;
    return rebaseOnView(*pair, r.count, r.kind, values, out);
}

}  // namespace

// On false nothing has been written, so the record keeps what the patched copy already held.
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
    // The counter arrays have seven entries, so a kind above 6 is counted under 6.
    const u32 kind = std::min<u32>(r.kind, 6);
    // Counted before the attempt, so the totals include records whose snap then fails.
    ++c.snaps[kind];
    ++c.snapped;
    float out[16];
    const bool made = snapValues(a, b, r, alpha, out);
    // At most 12 lines per kind are written until the counters are reset.
    if (switches().test && c.snapLines[kind] < 12) {
        ++c.snapLines[kind];
        char line[512];
        int n = std::snprintf(line, sizeof line, "[interp]   snap kind %u cat %s site %08X slot %u:", r.kind,
                              categoryName(r.category), r.site, r.slot);
        float old[16];
        if (made && detail::readValues(b, r, old, r.count)) {
            // snprintf returns the length it wanted, so n can pass the buffer's end after a
            // cut-off write. The test against 480 stops the loop before the remaining size is
            // computed from such an n, which would wrap round to a huge value.
            for (u32 k = 0; k < r.count && n < 480; ++k)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.2f>%.2f", old[k], out[k]);
        }
        logf("%s", line);
    }
    return made && detail::writeValues(r, out, r.count);
}

// Moves an unpaired record back from its place in B by the part of its step that alpha hasn't
// reached. With alpha 0.25 and a step of 8 along x it is shown 6 units back; at alpha 1 it stays
// where B has it. Draws have each vertex moved, position matrices their translation. Records of
// other forms return false and are left alone.
bool snapAlongStep(const Tape& a, const Tape& b, u32 i, float alpha) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    if (r.point < 0 || static_cast<size_t>(r.point) >= b.points.size()) return false;
    const Point step = b.points[static_cast<size_t>(r.point)];
    if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2])) return false;
    const float back = 1.0f - alpha;
    std::vector<u8>& patched = detail::patchedCopy();
    if (r.kind == kKindDraw && r.policy == kPolicyNormal) {
        if (r.count == 0 || r.stride == 0) return false;
        // End of the last vertex's three floats, in 64 bits so that large counts can't wrap.
        // Offset 100, three vertices, stride 24 and posOffset 0 give 100 + 48 + 12 = 160. A count
        // of 0 was refused above because count - 1 would wrap.
        const u64 last = u64{r.dataOffset} + (u64{r.count} - 1) * r.stride + r.posOffset + 12;
        if (last > patched.size() || last > b.bytes.size()) return false;
        // All or nothing: a draw half placed back would tear.
        for (u32 v = 0; v < r.count; ++v)
            for (u32 k = 0; k < 3; ++k)
                if (!std::isfinite(vertexValue(b.bytes, r, v, k))) return false;
        // Reads from B's captured bytes and writes to the patched copy, so a second call gives the
        // same positions instead of stepping back twice.
        for (u32 v = 0; v < r.count; ++v)
            for (u32 k = 0; k < 3; ++k)
                storeFloatBE(patched.data() + r.dataOffset + u64{v} * r.stride + r.posOffset + 4 * k,
                             vertexValue(b.bytes, r, v, k) - back * step[k]);
        ++replayCounters().stepSnaps;
        return true;
    }
    if (r.kind == kKindPosition && r.count == 12 && r.policy == kPolicyNormal && !r.ownCamera) {
        const ViewPair* pair = ownPair(a, b, r, alpha);
        if (!pair) return false;
        float values[12], world[12], out[12];
        if (!detail::readValues(b, r, values, 12)) return false;
        // The step is applied in world space: B's view is taken out, the translation (entries 3, 7
        // and 11) is moved, and the blended view is put in front. Subtracting it from the captured
        // matrix would move the object along the camera's axes instead.
        concat34(pair->inverseB, values, world);
        for (u32 k = 0; k < 3; ++k) world[4 * k + 3] -= back * step[k];
        concat34(pair->blended, world, out);
        // Checked before writing, so a matrix that isn't finite never reaches the patched copy.
        if (!allFinite(out, 12) || !detail::writeValues(r, out, 12)) return false;
        ++replayCounters().stepSnaps;
        return true;
    }
    return false;
}

// Delivers the matrix in out and leaves the patched copy to the caller. The pair may be null.
// After false, out may be untouched or hold values that aren't finite, so it must not be used.
bool snapShadowTexture(const Tape& b, u32 i, const ViewPair* pair, float* out) {
    if (i >= b.records.size()) return false;
    const MatrixRecord& r = b.records[i];
    if (r.count != 12 || !shadowCameraValid()) return false;
    float values[12], placement[12], shadow[12];
    if (!detail::readValues(b, r, values, 12) || !shadowTexPlacement(b, r, values, placement, shadow)) return false;
    if (pair && pair->valid && !pair->cut && r.slot >= 64 && matrixDifference(placement, pair->inverseB) < 0.05f)
        std::memcpy(shadow, pair->blended, sizeof shadow);
    concat34(shadow, placement, out);
    return allFinite(out, 12);
}

// Compares the six floats in the 24 bytes just before the light record's values in both tapes.
// Offsets that leave no room for them, or lie past the end of the bytes, give false, the same
// answer as for unchanged values.
bool lightAttenuationChanged(const MatrixRecord& rb, u32 offsetA, const std::vector<u8>& bytesA,
                             const std::vector<u8>& bytesB) {
    if (rb.kind != kKindLight || rb.dataOffset < 24 || offsetA < 24) return false;
    if (u64{rb.dataOffset} > bytesB.size() || u64{offsetA} > bytesA.size()) return false;
    for (u32 k = 0; k < 6; ++k) {
        const float a = flt(readBE32(bytesA.data() + offsetA - 24 + 4 * k));
        const float b = flt(readBE32(bytesB.data() + rb.dataOffset - 24 + 4 * k));
        // The tolerance is 2 percent of the larger magnitude: 1.0 against 1.01 passes, 1.0 against
        // 1.03 counts as changed. The floor of 0.001 keeps tiny differences around zero from
        // counting. The test is negated so that a NaN, which fails every comparison, counts as
        // changed.
        if (!(std::fabs(a - b) <= 0.02f * std::max({std::fabs(a), std::fabs(b), 0.001f}))) return true;
    }
    return false;
}

}  // namespace recomp::interp
