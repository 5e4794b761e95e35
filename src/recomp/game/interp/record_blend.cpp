// The per-record, extra-light and vertex-array passes of the blended replay:
// for every value B's draws use, whether it is blended with A's, seen
// through the blended camera, snapped to B's, or left alone; the result
// goes in place into the patched copy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/instances.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/pictures.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/snaps.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "src/recomp/game/interp/view_pairs.h"

namespace recomp::interp {

namespace {

// Walks B's captured values and overwrites them in the patched copy with what should be seen at
// alpha. The record pass sends each record to the colour, vertex or matrix path, or to the
// snapping helpers when it has no partner or moved implausibly. Motion is mostly judged in world
// space through a view pair, so a turning camera is not mistaken for a moving object. Projections
// left without a partner are queued and resolved after the record pass, from those it blended.
// Lights and vertex arrays have their own passes, and a value that is not written stays as B
// captured it.
constexpr u32 kLightEntry = 88;

// Record indices gathered by the record pass and read by runUnpairedProjections; resetRecordPass
// must empty them before the next replay, or they would index another tape.
std::vector<u32> g_unpairedProjections, g_blendedProjections;
std::unordered_map<u64, s32> g_lightKeys;

bool shadowDraw(const Tape& t, s32 draw) {
    return draw >= 0 && static_cast<size_t>(draw) < t.drawShadowPass.size() && t.drawShadowPass[draw] != 0;
}

// The arguments are 64-bit so that an offset near the 32-bit limit plus a length does not wrap and
// pass the test.
bool inTape(const std::vector<u8>& bytes, u64 offset, u64 n) { return offset + n <= bytes.size(); }

u64 drawKey(const Tape& t, s32 draw) {
    return draw >= 0 && static_cast<size_t>(draw) < t.drawKeys.size() ? t.drawKeys[static_cast<size_t>(draw)] : 0;
}

// The view pair of a record of B with its partner in A (partner's view, view).
const ViewPair* recordPair(const Tape& a, const MatrixRecord& ra, const Tape& b, const MatrixRecord& rb, float alpha) {
    // Null also covers records without a view, so callers test the pointer before looking at valid
    // or cut.
    if (ra.view == kNoView || rb.view == kNoView) return nullptr;
    return pairViews(a, ra.view, b, rb.view, alpha);
}

// A snapped record keeps B's value seen through the blended camera (when it
// can be) and is then offered to the unpaired handler.
void snapAndStep(const Tape& a, const Tape& b, u32 i, float alpha) {
    snapRecordLogged(a, b, i, alpha);
    snapAlongStep(a, b, i, alpha);
}

void reView(const Tape& a, const Tape& b, u32 i, float alpha) {
    // Counted when a re-viewed value was produced; otherwise the record keeps B's captured bytes.
    if (snapRecord(a, b, i, alpha)) ++replayCounters().rebuilt;
}

void snapLine(const MatrixRecord& r) {
    ReplayCounters& c = replayCounters();
    const u32 kind = std::min<u32>(r.kind, 6);
    // At most 12 lines are logged per kind, with kinds above 6 sharing the last counter, so a busy
    // scene does not flood the log.
    if (!selfCheck() || c.snapLines[kind] >= 12) return;
    ++c.snapLines[kind];
    logf("[interp]   snap kind %u cat %s site %08X slot %u:", r.kind, categoryName(r.category), r.site, r.slot);
}

// Colour register acceptance and blend.
void blendColourRecord(const Tape& a, Tape& b, u32 i, s32 p, float alpha) {
    const MatrixRecord& rb = b.records[i];
    const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
    ReplayCounters& c = replayCounters();
    bool accepted;
    // A posOffset of 1 marks colours matched by draw key. Both indices are range-checked because
    // drawKey answers 0 for a missing key, and two missing keys would look equal.
    if (rb.posOffset == 1) {
        const u64 kb = drawKey(b, rb.drawIndex), ka = drawKey(a, ra.drawIndex);
        accepted = rb.drawIndex >= 0 && static_cast<size_t>(rb.drawIndex) < b.drawKeys.size() && ra.drawIndex >= 0 &&
                   static_cast<size_t>(ra.drawIndex) < a.drawKeys.size() && ka == kb;
    } else if (rb.slot != 0) {
        // The slot is one-based here: slot 5 refers to record 4. The colour follows that record,
        // so it blends only if B's record 4 is partnered with the record A's slot names.
        const u32 sb = rb.slot - 1, sa = ra.slot - 1;
        accepted = ra.slot != 0 && sb < b.partners.size() && b.partners[sb] == static_cast<s32>(sa);
    } else if (rb.category == static_cast<u8>(DrawCategory::World)) {
        accepted = true;
    } else {
        // Without another link, the two colours must belong to draws that were paired with each
        // other.
        const std::vector<s32>& pairs = detail::drawPairs();
        accepted = rb.drawIndex >= 0 && static_cast<size_t>(rb.drawIndex) < pairs.size() &&
                   pairs[static_cast<size_t>(rb.drawIndex)] == ra.drawIndex && ra.drawIndex >= 0;
    }
    std::vector<u8>& patched = detail::patchedCopy();
    if (!accepted || !inTape(a.bytes, ra.dataOffset, 4) || !inTape(b.bytes, rb.dataOffset, 4) ||
        !inTape(patched, rb.dataOffset, 4)) {
        ++c.coloursSwitched;
        return;
    }
    if (blendColor(rb.stride, a.bytes.data() + ra.dataOffset, b.bytes.data() + rb.dataOffset, alpha,
                   patched.data() + rb.dataOffset))
        ++c.coloursBlended;
    else ++c.coloursSwitched;
}

// Draw records (inline vertices). True when the record is done.
void blendDrawRecord(const Tape& a, Tape& b, u32 i, s32 p, float alpha) {
    const MatrixRecord& rb = b.records[i];
    const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
    ReplayCounters& c = replayCounters();
    // Flat draws are handled as 2-D pictures. Source and colour layout must agree, and a picture
    // whose bytes did not change is skipped, since blending equal vertices would yield the same
    // picture.
    if (rb.policy == kPolicyFlat) {
        if (ra.policy == kPolicyFlat && ra.source == rb.source && rb.colorSize != 0 && ra.colorSize == rb.colorSize &&
            ra.colorOffset == rb.colorOffset) {
            const u64 sa = u64{ra.count} * ra.stride, sb = u64{rb.count} * rb.stride;
            if (inTape(a.bytes, ra.dataOffset, sa) && inTape(b.bytes, rb.dataOffset, sb) &&
                (sa != sb || std::memcmp(a.bytes.data() + ra.dataOffset, b.bytes.data() + rb.dataOffset, sb) != 0))
                blend2DPicture(a, ra, static_cast<u32>(p), b, rb, i, alpha);
        }
        return;
    }
    // Blending goes vertex by vertex, so the counts must agree, while the strides may differ
    // because each side is read through its own record. The zero test also protects the count
    // minus one below.
    if (rb.count == 0 || ra.count != rb.count || rb.stride == 0 || ra.stride == 0) return;
    // One past the last position: for 4 vertices with stride 24 and position offset 0 this is 3 *
    // 24 + 12 = 84 bytes after the data. A stride includes more than the position, so multiplying
    // the full count would reject valid records at the end of a tape.
    const u64 lastB = u64{rb.dataOffset} + (u64{rb.count} - 1) * rb.stride + rb.posOffset + 12;
    const u64 lastA = u64{ra.dataOffset} + (u64{ra.count} - 1) * ra.stride + ra.posOffset + 12;
    std::vector<u8>& patched = detail::patchedCopy();
    if (lastB > b.bytes.size() || lastA > a.bytes.size() || lastB > patched.size()) return;
    float largest = 0;
    bool bad = false;
    double mean[3] = {0, 0, 0};
    for (u32 v = 0; v < rb.count; ++v) {
        for (u32 k = 0; k < 3; ++k) {
            const float va = vertexValue(a.bytes, ra, v, k), vb = vertexValue(b.bytes, rb, v, k);
            const float d = std::fabs(vb - va);
            // std::max keeps its first argument when the second is NaN, so a NaN difference would
            // go unnoticed without this flag.
            if (std::isnan(d)) bad = true;
            largest = std::max(largest, d);
            mean[k] += static_cast<double>(vb) - va;
        }
    }
    // A single coordinate that changed by more than 200 disqualifies the whole draw, so no shape
    // is left with some vertices blended and others not.
    if (bad || largest > 200) {
        ++c.movedTooFar;
        ++c.snaps[kKindDraw];
        snapLine(rb);
        reView(a, b, i, alpha);
        snapAlongStep(a, b, i, alpha);
        return;
    }
    const float n = static_cast<float>(std::max<u32>(rb.count, 1));
    const std::array<float, 3> m = {static_cast<float>(mean[0]) / n, static_cast<float>(mean[1]) / n,
                                    static_cast<float>(mean[2]) / n};
    // Stored on B for the time when B is the older tape of a pair. It comes before the reversal
    // test, so a draw that turned back also leaves its motion for the next comparison.
    if (i < b.recordMotion.size()) b.recordMotion[i] = m;
    if (!rb.flag1 && static_cast<size_t>(p) < a.recordMotion.size()) {
        const std::array<float, 3>& q = a.recordMotion[static_cast<size_t>(p)];
        // Records without a noted motion hold NaN and skip the reversal test.
        if (std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])) {
            const float dot = m[0] * q[0] + m[1] * q[1] + m[2] * q[2];
            const float lm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            const float lq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            // True when the motions point more than about 104 degrees apart. A step of -3 after
            // one of 4 along an axis gives -12 against a limit of -3, so the draw is not blended
            // through the turn. Zero motion gives 0 on both sides and passes.
            if (dot < -0.25f * lm * lq) {
                ++c.reversed;
                ++c.snaps[kKindDraw];
                ++c.turnedBack;
                snapAlongStep(a, b, i, alpha);
                return;
            }
        }
    }
    for (u32 v = 0; v < rb.count; ++v) {
        for (u32 k = 0; k < 3; ++k) {
            const float va = vertexValue(a.bytes, ra, v, k), vb = vertexValue(b.bytes, rb, v, k);
            storeFloatBE(patched.data() + rb.dataOffset + u64{v} * rb.stride + rb.posOffset + 4 * k,
                         va + (vb - va) * alpha);
        }
    }
    // Bytes can be mixed only if both vertices keep their colours in the same place; otherwise B's
    // colours stay.
    if (rb.colorSize != 0 && rb.colorSize == ra.colorSize && rb.colorOffset == ra.colorOffset)
        blendVertexBytes(a.bytes, ra, b.bytes, rb, alpha, patched);
    ++c.drawsBlended;
}

bool perspectiveMatch(const Tape& a, const MatrixRecord& ra, const Tape& b, const MatrixRecord& rb, const float* va,
                      const float* vb) {
    if (!inTape(a.bytes, ra.dataOffset + 24, 4) || !inTape(b.bytes, rb.dataOffset + 24, 4)) return false;
    const u32 ta = readBE32(a.bytes.data() + ra.dataOffset + 24), tb = readBE32(b.bytes.data() + rb.dataOffset + 24);
    // The word after the six values must be 0 in both tapes. Other projections are left as
    // captured.
    if (ta != tb || tb != 0) return false;
    if (shadowDraw(b, rb.drawIndex)) return true;
    // Compares the ratio of the first and third values, which survives a zoom that scales both
    // alike. Ratios of 1.50 and 1.51 pass, since 0.01 is below 1 percent of 1.51; shadow draws
    // skip this test.
    const float ratioA = va[2] != 0 ? va[0] / va[2] : 0.0f, ratioB = vb[2] != 0 ? vb[0] / vb[2] : 0.0f;
    return std::fabs(ratioA - ratioB) <= 0.01f * std::max(std::fabs(ratioA), std::fabs(ratioB));
}

// Moves the translation of a blended matrix so that `anchor` lands on `target`.
float pivotOnto(float* out, const float* anchor, const float* target) {
    float placed[3];
    transformPoint(out, anchor, placed);
    const float d[3] = {target[0] - placed[0], target[1] - placed[1], target[2] - placed[2]};
    // A non-finite shift would destroy the matrix, so it is left as it was and 0 is returned.
    // Otherwise the result is the distance moved; the rotation part is not touched.
    if (!allFinite(d, 3)) return 0;
    out[3] += d[0];
    out[7] += d[1];
    out[11] += d[2];
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A pair with a non-finite member takes B's value, so one bad entry does not spoil the others.
void blendValueByValue(const float* va, const float* vb, u32 n, float alpha, float* out) {
    for (u32 k = 0; k < n; ++k)
        out[k] = (std::isfinite(va[k]) && std::isfinite(vb[k])) ? va[k] + (vb[k] - va[k]) * alpha : vb[k];
}

void blendMatrixValues(const Tape& a, Tape& b, u32 i, s32 p, float alpha) {
    const MatrixRecord& rb = b.records[i];
    const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
    const ReplaySwitches& rs = replaySwitches();
    const bool screw = switches().screwBlend;
    ReplayCounters& c = replayCounters();
    // The local arrays hold 16 values, so larger records have to be refused before anything is
    // read.
    if (rb.count > 16) return;
    float va[16], vb[16];
    if (!detail::readValues(a, ra, va, rb.count) || !detail::readValues(b, rb, vb, rb.count)) return;
    const bool linear = forcedLinear();
    const ViewPair* pair = nullptr;
    // Set once a branch has applied its own acceptance test; a record that reaches the end with it
    // false gets the general test.
    bool judged = false;
    // Both matrices with their cameras taken out. They serve the judgement and the pivot, while
    // the blend itself starts from va and vb.
    float wa[12], wb[12];
    bool keepPivot = false;

    if (rb.kind == kKindLight) {
        // A light from another source, or one whose attenuation changed, is not the same light in
        // motion, so it takes B's value.
        if (ra.source != rb.source || lightAttenuationChanged(rb, ra.dataOffset, a.bytes, b.bytes)) {
            snapAndStep(a, b, i, alpha);
            return;
        }
    } else if (rb.kind == kKindProjection) {
        // Returns without queueing, so a paired projection that fails the match keeps B's values
        // and is not given another's blend later.
        if (!perspectiveMatch(a, ra, b, rb, va, vb)) return;
    } else if (rb.kind == kKindTexture && rb.policy == kPolicyNormal) {
        const TexWrapTables& w = b.texWrapTables;
        const u8 mode = i < w.mode.size() ? w.mode[i] : kWrapPlain;
        if (mode == kWrapJump) {
            snapAndStep(a, b, i, alpha);
            return;
        }
        float out[16];
        if (mode == kWrapWrapped) {
            for (u32 k = 0; k < rb.count; ++k) {
                // The shift applies to the fourth column of the first three rows, the texture
                // translation. If it goes from 0.9 to 0.1 with a shift of -1, the true step is
                // 0.2, so alpha 0.5 gives 0.0 rather than running back through 0.5. Alpha 1 gives
                // B exactly.
                const float off = (k % 4 == 3 && i < w.shift.size() && k / 4 < 3) ? w.shift[i][k / 4] : 0.0f;
                out[k] = vb[k] - (1 - alpha) * (vb[k] - va[k] - off);
            }
            if (allFinite(out, rb.count) && detail::writeValues(rb, out, rb.count)) ++c.drawsBlended;
            return;
        }
        // If this declines, the record falls through to the general test and blend below.
        if (blendTextureWrap(va, vb, rb.count, alpha, out, true)) {
            if (detail::writeValues(rb, out, rb.count)) ++c.drawsBlended;
            return;
        }
    }
    // The three translation changes are summed: 50, 30 and 20 make 100 and snap the record.
    if (rb.kind == kKindPosition && rb.policy == kPolicyFlat && rb.count == 12 &&
        std::fabs(va[3] - vb[3]) + std::fabs(va[7] - vb[7]) + std::fabs(va[11] - vb[11]) > 96) {
        snapAndStep(a, b, i, alpha);
        return;
    }
    const std::optional<Point> anchor = anchorPoint(b, rb);
    const bool skinFlag = i < b.skinFlags.size() && b.skinFlags[i] != 0;
    if (rb.kind == kKindPosition && rb.count == 12 && rb.policy == kPolicyNormal) {
        pair = recordPair(a, ra, b, rb, alpha);
        // Without a usable view pair the branch leaves the record unjudged, and it is tested
        // further down in eye space.
        if (pair && pair->valid && !pair->cut) {
            judged = true;
            concat34(pair->inverseA, va, wa);
            concat34(pair->inverseB, vb, wb);
            const float allowance = freeSpinAllowance(rb.flag0 ? 1u : 0u, measureTurn(&a, p, b, i, wa, wb));
            const bool skew = isSkewFlipPair(wa, wb, 4) || flipsHandedness(rb.flag0 != 0, wa, wb);
            bool half = false, axis = false;
            if (!skew) {
                half = repairHalfTurn(wb, wa, 4);
                axis = repairAxisTurn(wa, wb, 4);
            }
            // A member allowed to turn by more than 60 is held to its anchor afterwards, because a
            // wide turn can swing it off its path between the two poses. Skinned members take part
            // only when the switch asks for it.
            keepPivot = !linear && !skew && allowance > 60 && (rs.pivotMembers || !skinFlag);
            const float step = memberDistance(wa, wb, anchor);
            // Kept on B so that the next pair can compare its step with this one; a missing
            // earlier step is passed as -1.
            if (i < b.recordStep.size()) b.recordStep[i] = step;
            // Forced linear records were already accepted by their instance's policy, so the
            // distance and turn limits are not applied.
            bool ok = linear;
            if (!ok) {
                const float previous = static_cast<size_t>(p) < a.recordStep.size() ? a.recordStep[p] : -1.0f;
                const float dist = eyeDistance(vb, anchor);
                const u32 flags = recordFlags(rb);
                ok = mayBlendInstance(wa, wb, dist, previous, allowance, flags, anchor);
                // A refused skinned member gets a second test without its previous step, unless a
                // jump hold is set for it.
                const u8 hold = i < b.recordJumpHold.size() ? b.recordJumpHold[i] : 0;
                if (!ok && skinFlag && !rs.pivotMembers && screw && hold == 0)
                    ok = mayBlendInstance(wa, wb, dist, -1, allowance, flags, anchor);
            }
            if (detail::groupLogging() && rb.instanceKey != 0)
                detail::noteMemberJudgement(rb.instanceKey, !ok, !linear && half, !linear && axis,
                                            !linear && rotationAngleBetween(wa, wb, 4) > 90);
            if (!ok) {
                snapAndStep(a, b, i, alpha);
                return;
            }
        }
    } else if (rb.kind == kKindNormal && rb.count == 9 && rb.policy == kPolicyNormal) {
        judged = true;
        pair = recordPair(a, ra, b, rb, alpha);
        bool ok;
        if (pair && pair->valid && !pair->cut) {
            float na[9], nb[9];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) {
                    // Multiplies by the transpose of the view's rotation, which undoes a pure
                    // rotation. The normals are then compared in world space, where turning the
                    // camera alone makes no difference.
                    na[3 * r + k] =
                        pair->viewA[r] * va[k] + pair->viewA[4 + r] * va[3 + k] + pair->viewA[8 + r] * va[6 + k];
                    nb[3 * r + k] =
                        pair->viewB[r] * vb[k] + pair->viewB[4 + r] * vb[3 + k] + pair->viewB[8 + r] * vb[6 + k];
                }
            ok = mayBlend(kKindNormal, na, nb, 9, -1);
        } else {
            ok = mayBlend(kKindNormal, va, vb, 9, -1);
        }
        if (!ok) {
            snapAndStep(a, b, i, alpha);
            return;
        }
    }
    if (!judged && rb.ownCamera && rb.kind == kKindPosition && rb.count == 12) {
        judged = true;
        const float step = memberDistance(va, vb, anchor);
        // The step may be 20 units or a tenth of the distance to the eye, whichever is larger: 20
        // at distance 100, 50 at 500. The negated comparison also snaps a NaN step.
        if (!mayBlend(kKindPosition, va, vb, 12, -1) || !(step <= std::max(20.0f, 0.1f * eyeDistance(vb, anchor)))) {
            snapAndStep(a, b, i, alpha);
            return;
        }
    }
    if (!judged) {
        // With a valid shadow camera, shadow draws need only finite values, since the motion
        // limits are meant for ordinary views.
        const bool ok = (shadowDraw(b, rb.drawIndex) && shadowCameraValid())
                            ? allFinite(va, rb.count) && allFinite(vb, rb.count)
                            : mayBlend(rb.kind, va, vb, rb.count, -1);
        if (!ok) {
            snapAndStep(a, b, i, alpha);
            return;
        }
    }

    float out[16];
    if (rb.policy == kPolicyShadowTexture) {
        if (!blendShadowTexMatrix(ra.slot, ra.drawIndex, b, rb, vb, alpha, out)) return;
    } else if (!blendMatrixRecord(a, ra.view, va, b, rb, vb, alpha, out)) {
        bool done = false;
        if (!linear && rb.kind == kKindPosition && rb.count == 12) done = blendMatrix(va, vb, 4, alpha, out);
        else if (!linear && rb.kind == kKindNormal && rb.count == 9) done = blendMatrix(va, vb, 3, alpha, out);
        if (!done && rb.kind == kKindTexture && rb.count == 8) done = blendTexture2D(va, vb, alpha, out);
        if (!done) blendValueByValue(va, vb, rb.count, alpha, out);
    }
    // Own-camera pivot: the anchor follows the straight line between its two
    // eye-space places.
    if (switches().owncamInstances != 0 && (!screw || rs.ownCamPivot) && rb.ownCamera && rb.kind == kKindPosition &&
        rb.count == 12 && rb.policy == kPolicyNormal && !linear && anchor) {
        float pa[3], pb[3], target[3];
        transformPoint(va, anchor->data(), pa);
        transformPoint(vb, anchor->data(), pb);
        for (int k = 0; k < 3; ++k) target[k] = pa[k] + (pb[k] - pa[k]) * alpha;
        // Rotation and translation blended apart can carry the anchor along an arc; this shifts
        // the translation to put it back on the line.
        pivotOnto(out, anchor->data(), target);
        ++c.pivots;
        ++c.rigidPivoted;
    }
    // The same correction in world space: the anchor is interpolated between its two world places
    // and then seen through the blended camera, so a moving camera does not bend its path.
    if (keepPivot && pair && anchor) {
        float pa[3], pb[3], world[3], target[3];
        transformPoint(wa, anchor->data(), pa);
        transformPoint(wb, anchor->data(), pb);
        for (int k = 0; k < 3; ++k) world[k] = pa[k] + (pb[k] - pa[k]) * alpha;
        transformPoint(pair->blended, world, target);
        const float moved = pivotOnto(out, anchor->data(), target);
        ++c.memberPivots;
        if (detail::groupLogging() && rb.instanceKey != 0 && !rb.flag0) detail::noteMemberPivot(rb.instanceKey, moved);
    }
    // A projection is listed only after its blend was written, because runUnpairedProjections
    // copies from the patched bytes.
    if (detail::writeValues(rb, out, rb.count)) {
        ++c.blended;
        if (rb.kind == kKindProjection) g_blendedProjections.push_back(i);
    }
}

void unpairedRecord(const Tape& a, const Tape& b, u32 i, float alpha) {
    const MatrixRecord& rb = b.records[i];
    if (rb.policy == kPolicyShadowTexture && rb.count == 12) {
        float out[12];
        // A shadow texture that cannot be recomputed stays as captured; it does not fall through
        // to the general handling below.
        if (snapShadowTexture(b, i, mainViewPairOf(a, b, alpha), out) && detail::writeValues(rb, out, 12))
            ++replayCounters().rebuilt;
        return;
    }
    if (rb.kind == kKindProjection && rb.count == 6) {
        // Whether an identical projection gets blended is not known until all records are done, so
        // the decision is put off.
        g_unpairedProjections.push_back(i);
        return;
    }
    // The record's own step has priority, and viewing B's value through the blended camera is the
    // fallback.
    if (!snapAlongStep(a, b, i, alpha)) reView(a, b, i, alpha);
}

}  // namespace

const ViewPair* mainViewPairOf(const Tape& a, const Tape& b, float alpha) {
    const u32 main = b.mainView;
    if (main >= b.views.size() || main >= b.viewPartners.size() || b.viewPartners[main] < 0) return nullptr;
    const ViewPair* p = pairViews(a, static_cast<u32>(b.viewPartners[main]), b, main, alpha);
    // Invalid and cut pairs come back as null too, so callers need a single test.
    return (p && p->valid && !p->cut) ? p : nullptr;
}

namespace detail {

void resetRecordPass(const Tape&) {
    g_unpairedProjections.clear();
    g_blendedProjections.clear();
}

void runRecordPass(const Tape& a, const Tape& b0, float alpha) {
    // B is constant to the caller, but this pass records motion and steps on it for the next pair,
    // so the tape object itself must be writable.
    Tape& b = const_cast<Tape&>(b0);
    const u32 noBlend = replaySwitches().noBlend;
    // New entries start as NaN, which the reversal test reads as no known motion. A tape shown
    // again already has the right size and keeps its values.
    if (b.recordMotion.size() != b.records.size()) b.recordMotion.resize(b.records.size(), {NAN, NAN, NAN});
    for (u32 i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        // Grouped records are passed over here, except projections, which are still blended one by
        // one.
        if (r.group != 0 && r.kind != kKindProjection) continue;
        s32 p = i < b.partners.size() ? b.partners[i] : -1;
        // A partner index beyond A's records is treated as no partner, so the later code may index
        // A without checking again.
        if (p >= 0 && static_cast<size_t>(p) >= a.records.size()) p = -1;
        if (r.kind == kKindColor) {
            if (p >= 0) blendColourRecord(a, b, i, p, alpha);
            continue;
        }
        const u8 policy = i < b.recordPolicy.size() ? b.recordPolicy[i] : kInstanceBlend;
        // The flag is shared state read while a record is blended, so it is set afresh for each
        // one and cleared after the loop; otherwise one instance's policy would leak into the next
        // record.
        setForcedLinear(false);
        if (policy == kInstanceLinear && (r.kind == kKindPosition || r.kind == kKindNormal)) setForcedLinear(true);
        if (policy == kInstanceSwitched && (r.kind == kKindPosition || r.kind == kKindNormal) && p >= 0) {
            snapAndStep(a, b, i, alpha);
            continue;
        }
        if (p < 0) {
            unpairedRecord(a, b, i, alpha);
            continue;
        }
        // World geometry takes B's value under the blended camera instead of a mix of two
        // matrices, so it follows the camera without being blended itself.
        if (r.category == static_cast<u8>(DrawCategory::World) && (r.kind == kKindPosition || r.kind == kKindNormal)) {
            reView(a, b, i, alpha);
            continue;
        }
        // One bit per kind: a mask of 5 turns off blending for kinds 0 and 2. The range test keeps
        // larger kinds from being matched against unrelated bits.
        if (r.kind <= 6 && (noBlend >> r.kind & 1)) {
            reView(a, b, i, alpha);
            continue;
        }
        if (r.kind == kKindDraw) {
            blendDrawRecord(a, b, i, p, alpha);
            continue;
        }
        blendMatrixValues(a, b, i, p, alpha);
    }
    setForcedLinear(false);
}

void runUnpairedProjections(const Tape& b) {
    std::vector<u8>& patched = patchedCopy();
    for (u32 u : g_unpairedProjections) {
        const MatrixRecord& ru = b.records[u];
        if (!inTape(b.bytes, ru.dataOffset, 28) || !inTape(patched, ru.dataOffset, 24)) continue;
        for (u32 k : g_blendedProjections) {
            const MatrixRecord& rk = b.records[k];
            if (!inTape(b.bytes, rk.dataOffset, 28) || !inTape(patched, rk.dataOffset, 24)) continue;
            // Compared in B's captured bytes, because the patched ones already hold the blend. All
            // 28 bytes must match, but only the 24 bytes of values are copied, as the last word is
            // equal anyway. Without this, draws that shared one projection would be shown under
            // two.
            if (std::memcmp(b.bytes.data() + ru.dataOffset, b.bytes.data() + rk.dataOffset, 28) != 0) continue;
            std::memmove(patched.data() + ru.dataOffset, patched.data() + rk.dataOffset, 24);
            ++replayCounters().projectionCopies;
            break;
        }
    }
}

void runExtraLightPass(const Tape& a, const Tape& b, float alpha) {
    const ViewPair* pair = mainViewPairOf(a, b, alpha);
    ReplayCounters& c = replayCounters();
    const bool slide = replaySwitches().boxSlide;
    std::vector<u8>& patched = patchedCopy();
    LogFile& log = xlLog();
    if (log.isOpen())
        log.printf("P %llu %.3f f%u a %llu lights %zu\n", static_cast<unsigned long long>(b.sequence), alpha,
                   b.dumpFrame, static_cast<unsigned long long>(a.sequence), b.beamKeys.size());
    // A's entries by key; a key met twice maps to none.
    g_lightKeys.clear();
    std::vector<u32> offsetsA;
    // Flattened in block order, so the position in this list is also the index into A's keys.
    for (const BeamBlock& blk : a.beamBlocks)
        for (u32 e = 0; e < blk.count; ++e) offsetsA.push_back(blk.offset + e * kLightEntry);
    for (size_t e = 0; e < offsetsA.size() && e < a.beamKeys.size(); ++e) {
        if (a.beamKeys[e] == 0) continue;
        auto [it, fresh] = g_lightKeys.emplace(a.beamKeys[e], static_cast<s32>(e));
        // An ambiguous key pairs with nothing rather than with whichever light came first, and a
        // third occurrence leaves it at -1.
        if (!fresh) it->second = -1;
    }
    float toBlended[12];
    // Leads from B's eye space through the world into the blended camera's eye space. It is filled
    // only with a pair, and read only under the same condition.
    if (pair) concat34(pair->blended, pair->inverseB, toBlended);
    size_t entry = 0;
    for (const BeamBlock& blk : b.beamBlocks) {
        // The entry counter advances in the loop header so that skipped entries still consume
        // their key; otherwise later lights would take the wrong one.
        for (u32 k = 0; k < blk.count; ++k, ++entry) {
            const u64 off = u64{blk.offset} + u64{k} * kLightEntry;
            if (!inTape(b.bytes, off, kLightEntry) || !inTape(patched, off, kLightEntry)) continue;
            const u64 key = entry < b.beamKeys.size() ? b.beamKeys[entry] : 0;
            s32 ja = -1;
            if (key != 0) {
                const auto it = g_lightKeys.find(key);
                if (it != g_lightKeys.end()) ja = it->second;
            }
            const u8* eb = b.bytes.data() + off;
            const u8* ea = nullptr;
            if (ja >= 0 && inTape(a.bytes, offsetsA[static_cast<size_t>(ja)], kLightEntry))
                ea = a.bytes.data() + offsetsA[static_cast<size_t>(ja)];
            float fb[8], fa[8] = {};
            for (int v = 0; v < 8; ++v) fb[v] = flt(readBE32(eb + 4 * v));
            if (ea)
                for (int v = 0; v < 8; ++v) fa[v] = flt(readBE32(ea + 4 * v));
            const bool box = (eb[35] >> 4) & 1;
            float wa[3] = {}, wb[3] = {};
            if (pair) {
                transformPoint(pair->inverseB, fb, wb);
                if (ea) transformPoint(pair->inverseA, fa, wa);
                if (box) {
                    // Four vectors of 12 bytes from offset 40 fill the entry to its end at 88.
                    // They are rotated without translation, and this happens for unpaired lights
                    // too, since the camera moved for them as well.
                    for (int v = 0; v < 4; ++v) {
                        float vec[3], turned[3];
                        for (int q = 0; q < 3; ++q) vec[q] = flt(readBE32(eb + 40 + 12 * v + 4 * q));
                        rotateVector(toBlended, vec, turned);
                        for (int q = 0; q < 3; ++q) storeFloatBE(patched.data() + off + 40 + 12 * v + 4 * q, turned[q]);
                    }
                }
            }
            bool paired = false;
            if (ea) {
                const float* pa = pair ? wa : fa;
                const float* pb = pair ? wb : fb;
                const float d = std::fabs(pa[0] - pb[0]) + std::fabs(pa[1] - pb[1]) + std::fabs(pa[2] - pb[2]);
                // The sum of the three axis distances: moves of 90, 80 and 40 make 210 and are
                // refused although the keys match. A NaN distance is refused too.
                paired = d <= 200.0f;
                if (!paired) ++c.lightsRejected;
            }
            float out[8];
            std::memcpy(out, fb, sizeof out);
            if (paired) {
                ++c.lightsPaired;
                blendValueByValue(fa, fb, 8, alpha, out);
                if (pair) {
                    float w[3];
                    for (int q = 0; q < 3; ++q) w[q] = wa[q] + (wb[q] - wa[q]) * alpha;
                    // Replaces the first three blended values. Mixing eye-space positions directly
                    // would let the camera's turn bend the light's path.
                    transformPoint(pair->blended, w, out);
                }
                for (int v = 0; v < 8; ++v) storeFloatBE(patched.data() + off + 4 * v, out[v]);
                if (box && !slide && pair) {
                    float still[3];
                    transformPoint(pair->blended, wb, still);
                    // Adds to the first vector what the light's position was moved by, in reverse,
                    // so position plus vector gives the same point as with B's unblended place.
                    // The box then stands still while its light slides.
                    for (int q = 0; q < 3; ++q) {
                        const float v = flt(readBE32(patched.data() + off + 40 + 4 * q));
                        storeFloatBE(patched.data() + off + 40 + 4 * q, v + (still[q] - out[q]));
                    }
                }
            } else {
                ++c.lightsNew;
                // A light without a partner keeps B's other values and is merely placed under the
                // blended camera; without a view pair its entry stays as captured.
                if (pair) {
                    transformPoint(pair->blended, wb, out);
                    for (int v = 0; v < 3; ++v) storeFloatBE(patched.data() + off + 4 * v, out[v]);
                }
            }
            if (log.isOpen())
                log.printf(
                    "R %llu %.3f id %08X key %016llX %s Ia %.3f Ib %.3f out %.3f flags %08X mvp %d wa %.1f %.1f %.1f "
                    "wb "
                    "%.1f %.1f %.1f\n",
                    static_cast<unsigned long long>(b.sequence), alpha, readBE32(eb + 36),
                    static_cast<unsigned long long>(key), paired ? "pair" : "new ", ea ? fa[7] : -1.0f, fb[7], out[7],
                    readBE32(eb + 32), pair ? 1 : 0, wa[0], wa[1], wa[2], wb[0], wb[1], wb[2]);
        }
    }
}

void runArrayPass(const Tape& a, const Tape& b, float alpha, std::vector<std::shared_ptr<std::vector<u8>>>& made) {
    std::vector<u8>& patched = patchedCopy();
    for (size_t i = 0; i < b.arrayRecords.size(); ++i) {
        const s32 j = i < b.arrayPartners.size() ? b.arrayPartners[i] : -1;
        if (j < 0 || static_cast<size_t>(j) >= a.arrayRecords.size()) continue;
        const ArrayValueRecord& rb = b.arrayRecords[i];
        const ArrayValueRecord& ra = a.arrayRecords[static_cast<size_t>(j)];
        if (rb.copy < 0 || ra.copy < 0 || static_cast<size_t>(rb.copy) >= b.arrays.size() ||
            static_cast<size_t>(ra.copy) >= a.arrays.size())
            continue;
        const std::vector<u8>& sb = b.arrays[static_cast<size_t>(rb.copy)];
        const std::vector<u8>& sa = a.arrays[static_cast<size_t>(ra.copy)];
        // Equal arrays need no buffer of their own. Different sizes cannot be matched element by
        // element, and a zero stride would keep the loops below from advancing.
        if (sa.size() != sb.size() || rb.stride == 0 || rb.componentType > 4 || sa == sb) continue;
        const u32 comps = rb.componentCount == 1 ? 3 : 2;
        const u32 size = componentSize(rb.componentType);
        // Components reaching past the stride would overlap the next element, and writing one
        // would alter the other.
        if (comps * size > rb.stride) continue;
        // The whole array is checked before a buffer is made: one component that moved by more
        // than 200, or is NaN, leaves all of it as captured instead of tearing the mesh.
        bool far = false;
        for (size_t at = 0; at + comps * size <= sb.size() && !far; at += rb.stride)
            for (u32 k = 0; k < comps; ++k) {
                const float va = readComponent(sa.data() + at + k * size, rb.componentType, rb.fraction);
                const float vb = readComponent(sb.data() + at + k * size, rb.componentType, rb.fraction);
                if (!(std::fabs(vb - va) <= 200.0f)) far = true;
            }
        if (far) continue;
        if (!inTape(patched, rb.pointerOffset, 8)) continue;
        // Starting from a copy of B keeps the bytes between the positions, which the loop does not
        // write.
        auto buffer = std::make_shared<std::vector<u8>>(sb);
        for (size_t at = 0; at + comps * size <= sb.size(); at += rb.stride)
            for (u32 k = 0; k < comps; ++k) {
                const float va = readComponent(sa.data() + at + k * size, rb.componentType, rb.fraction);
                const float vb = readComponent(sb.data() + at + k * size, rb.componentType, rb.fraction);
                writeComponent(buffer->data() + at + k * size, rb.componentType, rb.fraction, va + (vb - va) * alpha);
            }
        // The stream holds the host address as two big-endian words, high half first, and both are
        // replaced so that the draw reads the new buffer.
        const u64 host = static_cast<u64>(reinterpret_cast<uintptr_t>(buffer->data()));
        writeBE32(patched.data() + rb.pointerOffset, static_cast<u32>(host >> 32));
        writeBE32(patched.data() + rb.pointerOffset + 4, static_cast<u32>(host));
        // The patched stream now holds a bare address, so the caller must keep this list until the
        // replay has finished reading. Moving the shared pointer does not move the bytes it points
        // to.
        made.push_back(std::move(buffer));
        ++replayCounters().arraysBlended;
    }
}

}  // namespace detail

}  // namespace recomp::interp
