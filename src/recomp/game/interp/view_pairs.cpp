// View pairs, the world-space blend of one record, the shadow camera and
// the helpers of the instance pass.
#include "src/recomp/game/interp/view_pairs.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"

namespace recomp::interp {

namespace {

constexpr float kDegrees = 57.29578f;

// The current replay's tables (main thread).
std::deque<ViewPair> g_pairs;
// Indexed by B's view; holds the index of A's view paired with it, negative when there is none.
std::vector<s32> g_viewPartners;
bool g_forcedLinear = false;
std::vector<MemberEntry> g_members;

// The blended shadow camera and two shadow matrices under it: t0 comes from block 1 of the shadow
// views, t1 from block 2. The matrices may be used only while valid is set.
struct ShadowState {
    bool valid = false;
    float camera[12] = {};
    float t0[12] = {}, t1[12] = {};
};
ShadowState g_shadow;
// Index 0 belongs to tape A and 1 to tape B; the keys come from shadowKey.
std::unordered_map<u32, std::array<float, 12>> g_shadowMaps[2];

View asView(const float* m) {
    View v;
    std::memcpy(v.data(), m, sizeof(float) * 12);
    return v;
}

// Puts the eye of the blended view m on the linear blend of the two eyes.
void placeEye(const float* va, const float* vb, float alpha, float* m) {
    const Point ea = viewEye(asView(va)), eb = viewEye(asView(vb));
    float eye[3];
    for (int k = 0; k < 3; ++k) eye[k] = ea[k] + (eb[k] - ea[k]) * alpha;
    // With rotation R the translation of a view is -R times the eye. R is read from m itself, so
    // the rotation must already be blended when this runs.
    for (int r = 0; r < 3; ++r) m[4 * r + 3] = -(m[4 * r] * eye[0] + m[4 * r + 1] * eye[1] + m[4 * r + 2] * eye[2]);
}

float eyeGap(const float* va, const float* vb) {
    float distance = 0, angle = 0;
    viewDifference(asView(va), asView(vb), distance, angle);
    return distance;
}

// The dot product of the third rows, which is a cosine only while both rows have length 1.
float directionCosine(const float* va, const float* vb) { return va[8] * vb[8] + va[9] * vb[9] + va[10] * vb[10]; }

// Returns null for a pair that was built but is unusable as well as for an unknown key; cached
// tells the two apart, so pairViews does not build a failed pair again.
const ViewPair* lookUp(u32 key) {
    for (const ViewPair& p : g_pairs)
        if (p.key == key) return (p.valid || p.cut) ? &p : nullptr;
    return nullptr;
}

bool cached(u32 key) {
    for (const ViewPair& p : g_pairs)
        if (p.key == key) return true;
    return false;
}

// 3x3 products of row-major matrices with row strides sa and sb.
void mul33(const float* a, int sa, const float* b, int sb, float* out) {
    // The strides let the 3x3 part of a 3x4 view (stride 4) be multiplied with a packed normal
    // matrix (stride 3). The result is written directly, so out must not overlap an input.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[sa * i] * b[j] + a[sa * i + 1] * b[sb + j] + a[sa * i + 2] * b[2 * sb + j];
}
// Multiplies by the transpose of a. For an orthonormal view that is the inverse rotation, which
// takes a normal matrix out of its camera.
void transposedMul33(const float* a, int sa, const float* b, int sb, float* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[i] * b[j] + a[sa + i] * b[sb + j] + a[2 * sa + i] * b[2 * sb + j];
}

void mtxTrace(const Tape& b, const MatrixRecord& rb, float alpha, const float* wa, const float* wb, const float* w) {
    const ReplaySwitches& s = replaySwitches();
    if (!(rb.source >= s.mtxLo && rb.source < s.mtxHi)) return;
    logf("[mtx] seq %llu alpha %.3f src %08X key %016llX", static_cast<unsigned long long>(b.sequence), alpha,
         rb.source, static_cast<unsigned long long>(rb.key));
    const char* names[3] = {"A", "B", "T"};
    const float* ms[3] = {wa, wb, w};
    for (int k = 0; k < 3; ++k) {
        const float* m = ms[k];
        logf("[mtx]   %s %7.3f %7.3f %7.3f %8.1f | %7.3f %7.3f %7.3f %8.1f | %7.3f %7.3f %7.3f %8.1f", names[k], m[0],
             m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
    }
}

void twistTrace(const Tape& b, const MatrixRecord& rb, float alpha, const float* wa, const float* wb) {
    LogFile& log = twistLog();
    if (!log.isOpen() || !(alpha < 0.3f)) return;
    MatrixParts pa, pb;
    if (!decomposeMatrix(wa, 4, pa) || !decomposeMatrix(wb, 4, pb)) return;
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped. A dot of 0.7071 gives a turn of 90 degrees.
    const float d = std::fabs(pa.qx * pb.qx + pa.qy * pb.qy + pa.qz * pb.qz + pa.qw * pb.qw);
    const float turn = 2.0f * std::acos(std::min(d, 1.0f)) * kDegrees;
    if (!(turn > 30.0f)) return;
    float axes[3];
    for (int c = 0; c < 3; ++c) {
        const float ax[3] = {wa[c], wa[4 + c], wa[8 + c]}, bx[3] = {wb[c], wb[4 + c], wb[8 + c]};
        const float la = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        const float lb = std::sqrt(bx[0] * bx[0] + bx[1] * bx[1] + bx[2] * bx[2]);
        // The lower bound avoids dividing by zero: a column of length zero yields cosine 0 and is
        // logged as 90 degrees.
        const float cosv = (ax[0] * bx[0] + ax[1] * bx[1] + ax[2] * bx[2]) / std::max(la * lb, 1e-12f);
        axes[c] = std::acos(std::clamp(cosv, -1.0f, 1.0f)) * kDegrees;
    }
    const float dx = wb[3] - wa[3], dy = wb[7] - wa[7], dz = wb[11] - wa[11];
    log.printf("%llu site %08X src %08X key %016llX turn %.0f axes %.0f %.0f %.0f move %.1f at %.0f %.0f %.0f\n",
               static_cast<unsigned long long>(b.sequence), rb.site, rb.source, static_cast<unsigned long long>(rb.key),
               turn, axes[0], axes[1], axes[2], std::sqrt(dx * dx + dy * dy + dz * dz), wb[3], wb[7], wb[11]);
}

// Takes both matrices out of their cameras, blends the two world placements and puts the result
// under the blended camera. It does not fail: whatever blendMatrix cannot handle is blended entry
// by entry.
bool blendPosition(const ViewPair& pair, const Tape& b, const MatrixRecord& rb, const float* va, const float* vb,
                   float alpha, float* out) {
    float wa[12], wb[12], w[12];
    concat34(pair.inverseA, va, wa);
    concat34(pair.inverseB, vb, wb);
    bool linear = isSkewFlipPair(wa, wb, 4) || flipsHandedness(rb.flag0 != 0, wa, wb);
    if (!linear && !g_forcedLinear) {
        repairHalfTurn(wb, wa, 4);
        repairAxisTurn(wa, wb, 4);
    }
    twistTrace(b, rb, alpha, wa, wb);
    // The tests short-circuit, so blendMatrix runs only for pairs that passed the others, and its
    // failure also ends in the linear blend. That blend uses wa and wb as the repair calls left
    // them.
    if (linear || g_forcedLinear || isFlat(wa) || isFlat(wb) || !blendMatrix(wa, wb, 4, alpha, w)) {
        for (int i = 0; i < 12; ++i) w[i] = wa[i] + (wb[i] - wa[i]) * alpha;
        ++replayCounters().linear;
    }
    mtxTrace(b, rb, alpha, wa, wb, w);
    concat34(pair.blended, w, out);
    return true;
}

// The transposed view rotation can stand in for an inverse because a valid pair has orthonormal
// views. Unlike blendPosition, a failed blendMatrix is reported to the caller instead of falling
// back to a linear blend.
bool blendNormal(const ViewPair& pair, const float* va, const float* vb, float alpha, float* out) {
    float na[9], nb[9], n[9];
    transposedMul33(pair.viewA, 4, va, 3, na);
    transposedMul33(pair.viewB, 4, vb, 3, nb);
    if (g_forcedLinear || isSkewFlipPair(na, nb, 3)) {
        for (int i = 0; i < 9; ++i) n[i] = na[i] + (nb[i] - na[i]) * alpha;
    } else {
        repairHalfTurn(nb, na, 3);
        repairAxisTurn(na, nb, 3);
        if (!blendMatrix(na, nb, 3, alpha, n)) return false;
    }
    mul33(pair.blended, 4, n, 3, out);
    return true;
}

// Eye-space position and direction of a light back into the world.
void lightToWorld(const float* view, const float* v, float* pos, float* dir) {
    // Undoes a rigid view: the translation is subtracted first, then the transposed rotation is
    // applied. The direction has no translation to remove.
    const float d[3] = {v[0] - view[3], v[1] - view[7], v[2] - view[11]};
    rotateVectorTransposed(view, d, pos);
    rotateVectorTransposed(view, v + 3, dir);
}

bool blendLight(const ViewPair& pair, const float* va, const float* vb, float alpha, float* out) {
    float pa[3], da[3], pb[3], db[3];
    lightToWorld(pair.viewA, va, pa, da);
    lightToWorld(pair.viewB, vb, pb, db);
    float p[3], d[3];
    for (int k = 0; k < 3; ++k) p[k] = pa[k] + (pb[k] - pa[k]) * alpha;
    const float la = std::sqrt(da[0] * da[0] + da[1] * da[1] + da[2] * da[2]);
    const float lb = std::sqrt(db[0] * db[0] + db[1] * db[1] + db[2] * db[2]);
    bool arc = false;
    if (la > 1e-6f && lb > 1e-6f && std::isfinite(la) && std::isfinite(lb)) {
        const float c = std::clamp((da[0] * db[0] + da[1] * db[1] + da[2] * db[2]) / (la * lb), -1.0f, 1.0f);
        const float t = std::acos(c);
        // Near 0 the division by the sine loses its meaning, and near a half turn the arc has no
        // definite plane; both cases use the linear blend below.
        if (t > 0.001f && t < 3.1f) {
            // For unit directions 90 degrees apart at alpha 0.5 both weights are 0.7071, so the
            // result keeps length 1, where a linear blend would shrink it to 0.7071.
            const float s = std::sin(t), wa = std::sin((1 - alpha) * t) / s, wb = std::sin(alpha * t) / s;
            const float len = la + (lb - la) * alpha;
            for (int k = 0; k < 3; ++k) d[k] = (wa * da[k] / la + wb * db[k] / lb) * len;
            arc = true;
        }
    }
    if (!arc)
        for (int k = 0; k < 3; ++k) d[k] = da[k] + (db[k] - da[k]) * alpha;
    transformPoint(pair.blended, p, out);
    rotateVector(pair.blended, d, out + 3);
    return true;
}

// Sums the absolute dot products of the three column pairs. The columns are not normalised, so the
// limit depends on the matrix's scale; a NaN fails the test.
bool nearlyOrthogonalColumns(const float* m) {
    float sum = 0;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs)
        sum += std::fabs(m[p[0]] * m[p[1]] + m[4 + p[0]] * m[4 + p[1]] + m[8 + p[0]] * m[8 + p[1]]);
    return sum < 0.05f;
}

// Draw 5 gives key 10 for slots below 64 and 11 from 64 up, so slots on the same side of 64 share
// one entry per draw.
u32 shadowKey(s32 draw, u32 slot) { return static_cast<u32>(draw) * 2u + (slot >= 64 ? 1u : 0u); }

bool viewUsable(const float* v) { return isOrthonormal(asView(v)); }

}  // namespace

// Must run before pairs for another tape or alpha are requested: cache keys hold only view
// indices, so old blends would be returned. Pointers obtained from pairViews end here.
void resetViewPairs(const Tape& b) {
    g_pairs.clear();
    g_viewPartners = b.viewPartners;
    g_shadow = ShadowState{};
    g_shadowMaps[0].clear();
    g_shadowMaps[1].clear();
    g_members.clear();
    g_forcedLinear = false;
}

const ViewPair* pairViews(const Tape& a, u32 ia, const Tape& b, u32 ib, float alpha) {
    if (ia >= a.views.size() || ib >= b.views.size()) return nullptr;
    // A's view 2 and B's view 5 give 0x00020005.
    const u32 key = ia << 16 | (ib & 0xFFFF);
    if (cached(key)) return lookUp(key);
    ViewPair p;
    p.key = key;
    std::memcpy(p.viewA, a.views[ia].data(), sizeof p.viewA);
    std::memcpy(p.viewB, b.views[ib].data(), sizeof p.viewB);
    const float gap = eyeGap(p.viewA, p.viewB);
    const float cosine = directionCosine(p.viewA, p.viewB);
    // 0.866 is the cosine of 30 degrees. The comparisons are negated so that a NaN counts as a
    // cut.
    const bool geometricCut = !(cosine >= 0.866f) || !(gap <= 250.0f);
    if (ib == b.mainView) {
        // For the main view with its recorded partner, the tape's own cut decision overrides the
        // geometry test.
        const bool partnered = ib < g_viewPartners.size() && g_viewPartners[ib] == static_cast<s32>(ia);
        p.cut = partnered ? b.cut : geometricCut;
    } else if (geometricCut) {
        const u32 main = b.mainView;
        // A secondary view that practically equals B's main view takes over the main pair instead
        // of being called a cut. The recursion goes one level deep, since the main view takes the
        // first branch, and the returned pair carries the main pair's key.
        if (main < b.views.size() && main < g_viewPartners.size() && g_viewPartners[main] >= 0 &&
            matrixDifference(p.viewB, b.views[main].data()) < 0.001f)
            return pairViews(a, static_cast<u32>(g_viewPartners[main]), b, main, alpha);
        p.cut = 1;
    }
    if (selfCheck())
        logf("[interp]   view pair a%u b%u: eye moved %.0f, turned %.1f deg%s", ia, ib, gap,
             std::acos(std::clamp(cosine, -1.0f, 1.0f)) * kDegrees, p.cut ? " CUT" : "");
    // blendMatrix has to come before placeEye, which needs the blended rotation and replaces the
    // translation. The blended view is inverted last so that its inverse includes the moved eye.
    if (viewUsable(p.viewA) && viewUsable(p.viewB) && blendMatrix(p.viewA, p.viewB, 4, alpha, p.blended) &&
        invertAffine(p.viewA, p.inverseA)) {
        const bool inverseB = invertAffine(p.viewB, p.inverseB);
        placeEye(p.viewA, p.viewB, alpha, p.blended);
        p.valid = inverseB && allFinite(p.blended, 12) && invertAffine(p.blended, p.inverseBlended);
    }
    // Unusable pairs are stored too, so the next request gets null without repeating the work.
    // Appending to a deque does not move its elements, so pointers returned earlier stay usable
    // until the reset.
    g_pairs.push_back(p);
    const ViewPair& e = g_pairs.back();
    return (e.valid || e.cut) ? &e : nullptr;
}

void setForcedLinear(bool on) { g_forcedLinear = on; }
bool forcedLinear() { return g_forcedLinear; }

// Only B's placement is used: the object stays where B put it in the world while the camera moves
// to the blended view. On false, out is left unwritten.
bool rebaseOnView(const ViewPair& pair, u32 count, u32 kind, const float* values, float* out) {
    if (!pair.valid || !allFinite(values, count)) return false;
    if (kind == kKindPosition && count == 12) {
        float world[12];
        concat34(pair.inverseB, values, world);
        concat34(pair.blended, world, out);
        return true;
    }
    if (kind == kKindNormal && count == 9) {
        float world[9];
        transposedMul33(pair.viewB, 4, values, 3, world);
        mul33(pair.blended, 4, world, 3, out);
        return true;
    }
    if (kind == kKindLight && count == 6) {
        float p[3], d[3];
        lightToWorld(pair.viewB, values, p, d);
        transformPoint(pair.blended, p, out);
        rotateVector(pair.blended, d, out + 3);
        return true;
    }
    return false;
}

bool blendMatrixRecord(const Tape& a, u16 viewA, const float* va, const Tape& b, const MatrixRecord& rb,
                       const float* vb, float alpha, float* out) {
    const u16 v = rb.view;
    if (v == kNoView || viewA == kNoView) return false;
    // The partner record was drawn under a different camera than the one paired with this view.
    // Its values are then ignored, and B's are moved under the blend of the proper view pair, or
    // copied as they are when that pair is missing, cut or refuses them.
    if (v < g_viewPartners.size() && g_viewPartners[v] >= 0 && g_viewPartners[v] != viewA) {
        const ViewPair* other = pairViews(a, static_cast<u32>(g_viewPartners[v]), b, v, alpha);
        if (!other || other->cut || !rebaseOnView(*other, rb.count, rb.kind, vb, out))
            std::memcpy(out, vb, sizeof(float) * rb.count);
        ++replayCounters().crossView;
        return true;
    }
    const ViewPair* pair = pairViews(a, viewA, b, v, alpha);
    // Null means neither valid nor cut, so past the cut branch below the pair is valid and its
    // inverses can be used.
    if (!pair) return false;
    if (pair->cut) {
        std::memcpy(out, vb, sizeof(float) * rb.count);
        return true;
    }
    if (rb.kind == kKindPosition && rb.count == 12) return blendPosition(*pair, b, rb, va, vb, alpha, out);
    if (rb.kind == kKindNormal && rb.count == 9) return blendNormal(*pair, va, vb, alpha, out);
    if (rb.kind == kKindLight && rb.count == 6) return blendLight(*pair, va, vb, alpha, out);
    return false;
}

void blendShadowCamera(const Tape& a, const Tape& b, float alpha) {
    // Cleared first, so that each early return leaves the shadow state invalid.
    g_shadow = ShadowState{};
    if (!a.shadowView.valid || !b.shadowView.valid) return;
    const float* ca = a.shadowView.blocks[0];
    const float* cb = b.shadowView.blocks[0];
    if (!(eyeGap(ca, cb) <= 250.0f) || !(directionCosine(ca, cb) >= 0.866f)) return;
    if (!viewUsable(ca) || !viewUsable(cb)) return;
    float invA[12], invB[12];
    if (!invertAffine(ca, invA) || !invertAffine(cb, invB)) return;
    float cam[12];
    if (!blendMatrix(ca, cb, 4, alpha, cam)) return;
    // With lightArc off the eye moves on a straight line; with it on, the translation that
    // blendMatrix produced is kept.
    if (!switches().lightArc) placeEye(ca, cb, alpha, cam);
    float s1a[12], s1b[12], s2b[12], s1[12];
    // Multiplying by the inverse camera leaves the part of each block that does not depend on it.
    // Block 1's part is blended between the tapes, block 2's is taken from B alone; both then go
    // under the blended camera.
    concat34(a.shadowView.blocks[1], invA, s1a);
    concat34(b.shadowView.blocks[1], invB, s1b);
    concat34(b.shadowView.blocks[2], invB, s2b);
    for (int i = 0; i < 12; ++i) s1[i] = s1a[i] + (s1b[i] - s1a[i]) * alpha;
    concat34(s1, cam, g_shadow.t0);
    concat34(s2b, cam, g_shadow.t1);
    std::memcpy(g_shadow.camera, cam, sizeof cam);
    g_shadow.valid = allFinite(g_shadow.t0, 12) && allFinite(g_shadow.t1, 12);
}

bool shadowCameraValid() { return g_shadow.valid; }

void collectShadowTexMatrices(const Tape& t, int which) {
    auto& map = g_shadowMaps[which & 1];
    map.clear();
    if (!t.shadowView.valid) return;
    const float* s1 = t.shadowView.blocks[1];
    for (const MatrixRecord& r : t.records) {
        if (r.policy != kPolicyShadowTexture || r.count != 12 || r.drawIndex < 0) continue;
        const u32 key = shadowKey(r.drawIndex, r.slot);
        // The first usable record of a key wins. A record rejected below does not occupy the key,
        // so a later one can still fill it.
        if (map.count(key)) continue;
        float values[12], p[12];
        for (u32 i = 0; i < 12; ++i) values[i] = recordValue(t.bytes, r, i);
        // recordValue gives NaN outside the tape's bytes, so the finite check also drops truncated
        // records.
        if (!allFinite(values, 12) || !relativeMatrix(s1, values, p)) continue;
        if (!nearlyOrthogonalColumns(p)) continue;
        std::array<float, 12> kept;
        std::memcpy(kept.data(), p, sizeof p);
        map.emplace(key, kept);
    }
}

// Needs blendShadowCamera and collectShadowTexMatrices(b, 1) to have run in this replay. The
// outputs are written only when it returns true.
bool shadowTexPlacement(const Tape& b, const MatrixRecord& rb, const float* vb, float placement[12], float shadow[12]) {
    if (!g_shadow.valid || rb.count != 12 || rb.drawIndex < 0) return false;
    const auto it = g_shadowMaps[1].find(shadowKey(rb.drawIndex, rb.slot));
    if (it == g_shadowMaps[1].end()) return false;
    std::memcpy(placement, it->second.data(), sizeof(float) * 12);
    float via1[12], via2[12];
    concat34(b.shadowView.blocks[1], placement, via1);
    concat34(b.shadowView.blocks[2], placement, via2);
    // The stored placement is put under both of B's shadow matrices, and the product closer to the
    // record's values tells which one it was drawn with. A tie selects t0.
    const bool second = matrixDifference(via2, vb) < matrixDifference(via1, vb);
    std::memcpy(shadow, second ? g_shadow.t1 : g_shadow.t0, sizeof(float) * 12);
    return true;
}

bool blendShadowTexMatrix(u32 slotA, s32 drawA, const Tape& b, const MatrixRecord& rb, const float* vb, float alpha,
                          float* out) {
    if (!g_shadow.valid || rb.count != 12 || drawA < 0) return false;
    const auto ia = g_shadowMaps[0].find(shadowKey(drawA, slotA));
    if (ia == g_shadowMaps[0].end()) return false;
    float pb[12], t[12];
    if (!shadowTexPlacement(b, rb, vb, pb, t)) return false;
    const float* pa = ia->second.data();
    float p[12];
    // When blendMatrix refuses the two placements they are blended entry by entry, so only missing
    // data or a non-finite result makes this function fail.
    if (!blendMatrix(pa, pb, 4, alpha, p))
        for (int i = 0; i < 12; ++i) p[i] = pa[i] + (pb[i] - pa[i]) * alpha;
    concat34(t, p, out);
    return allFinite(out, 12);
}

void concat34(const float* m, const float* n, float* out) {
    // The product is built in a local array, so out may be the same array as m or n.
    float r[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) r[4 * i + j] = m[4 * i] * n[j] + m[4 * i + 1] * n[4 + j] + m[4 * i + 2] * n[8 + j];
        // The implied fourth row is 0 0 0 1, so m's translation is added to the last column only:
        // with an identity rotation, translations 5 and 2 give 7.
        r[4 * i + 3] += m[4 * i + 3];
    }
    std::memcpy(out, r, sizeof r);
}

// Measures to the transformed anchor when there is one and screwBlend is on; a non-finite result
// falls through to the distance of the matrix's translation.
float eyeDistance(const float* m, const std::optional<Point>& anchor) {
    if (anchor && switches().screwBlend) {
        float p[3];
        transformPoint(m, anchor->data(), p);
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (std::isfinite(d)) return d;
    }
    return std::sqrt(m[3] * m[3] + m[7] * m[7] + m[11] * m[11]);
}

std::optional<Point> anchorPoint(const Tape& t, const MatrixRecord& r) {
    if (r.drawIndex < 0) return std::nullopt;
    // Accepts slots 0, 3, up to 27, that is ten matrices of three rows. Slot 6 tests bit 2 of the
    // mask and returns points[2]. The binary search relies on listDraws being sorted by drawIndex.
    if (r.kind == kKindPosition && r.slot < 30 && r.slot % 3 == 0) {
        const auto it = std::lower_bound(t.listDraws.begin(), t.listDraws.end(), r.drawIndex,
                                         [](const ListDraw& d, s32 index) { return d.drawIndex < index; });
        if (it != t.listDraws.end() && it->drawIndex == r.drawIndex && (it->slotMask >> (r.slot / 3) & 1))
            return it->points[r.slot / 3];
    }
    if (static_cast<size_t>(r.drawIndex) >= t.drawPoints.size()) return std::nullopt;
    const Point& p = t.drawPoints[static_cast<size_t>(r.drawIndex)];
    // A non-finite first coordinate marks a draw without a point; the other two are not examined.
    if (!std::isfinite(p[0])) return std::nullopt;
    return p;
}

// Compares where the two matrices put the same anchor, which catches motion that the translations
// hide: an anchor 100 units from the pivot moves 200 in a half turn although the translation stays
// put.
float memberDistance(const float* wa, const float* wb, const std::optional<Point>& anchor) {
    if (anchor && switches().screwBlend) {
        float pa[3], pb[3];
        transformPoint(wa, anchor->data(), pa);
        transformPoint(wb, anchor->data(), pb);
        const float d = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                  (pa[2] - pb[2]) * (pa[2] - pb[2]));
        if (std::isfinite(d)) return d;
    }
    const float dx = wa[3] - wb[3], dy = wa[7] - wb[7], dz = wa[11] - wb[11];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Hands out the list itself, so callers can change it. References to its elements may become
// invalid when pushMemberEntry makes the vector grow.
std::vector<MemberEntry>& memberEntries() { return g_members; }
void pushMemberEntry(const MemberEntry& e) { g_members.push_back(e); }

// Searches only pairs that pairViews has already built, in the order they were built, and skips
// cut ones, which lookUp would return.
const ViewPair* mainViewPair(const Tape& b) {
    for (const ViewPair& p : g_pairs)
        if ((p.key & 0xFFFF) == b.mainView && p.valid && !p.cut) return &p;
    return nullptr;
}

}  // namespace recomp::interp
