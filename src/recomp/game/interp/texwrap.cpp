/*
 * Compares matrices between captured tapes whose records are paired by index. Small readers take
 * big-endian floats out of a tape's bytes and return NaN outside them, and the view helpers undo a
 * camera transform. The texture analysis fills the tables of the newer tape from the tables of the
 * older one, so tapes must be analysed in capture order. The match report changes no tape and logs
 * how smoothly position matrices move over three tapes.
 */
#include "src/recomp/game/interp/texwrap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDegrees = 57.2958f;

float valueAt(const std::vector<u8>& bytes, u64 at) {
    // Subtracting after the first test keeps the bounds check from overflowing. With 10 bytes,
    // offset 6 is readable and offset 7 gives NaN.
    if (at > bytes.size() || bytes.size() - at < 4) return kNaN;
    return flt(readBE32(bytes.data() + at));
}

bool finite3(const Point& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

float recordValue(const std::vector<u8>& bytes, const MatrixRecord& r, u32 i) {
    return valueAt(bytes, u64{r.dataOffset} + 4 * u64{i});
}

float vertexValue(const std::vector<u8>& bytes, const MatrixRecord& r, u32 vertex, u32 i) {
    // The sum is done in 64 bits so large offsets cannot wrap back into the buffer. Data offset
    // 100, position offset 8, stride 24, vertex 2 and component 1 read at 100 + 8 + 4 + 48 = 160.
    return valueAt(bytes, u64{r.dataOffset} + r.posOffset + 4 * u64{i} + u64{vertex} * r.stride);
}

bool sameShape(const MatrixRecord& a, const MatrixRecord& b) {
    return a.kind == b.kind && a.count == b.count && a.stride == b.stride;
}

// A view is three rows of four, with the translation in 3, 7 and 11. The eye is minus the
// transposed rotation times the translation, which holds only for orthonormal rows. An identity
// rotation with translation (0, 0, -10) puts the eye at (0, 0, 10).
Point viewEye(const View& v) {
    const float t[3] = {v[3], v[7], v[11]};
    Point e;
    for (int j = 0; j < 3; ++j) e[j] = -(v[j] * t[0] + v[4 + j] * t[1] + v[8 + j] * t[2]);
    return e;
}

void viewDifference(const View& a, const View& b, float& distance, float& angle) {
    const Point ea = viewEye(a), eb = viewEye(b);
    const float dx = ea[0] - eb[0], dy = ea[1] - eb[1], dz = ea[2] - eb[2];
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The angle is between the third rows, so a pure roll about that axis measures as zero.
    // Rounding can push the dot product just past 1, where acos would give NaN, hence the clamp.
    const float d = a[8] * b[8] + a[9] * b[9] + a[10] * b[10];
    angle = std::acos(std::clamp(d, -1.0f, 1.0f)) * kDegrees;
}

bool isOrthonormal(const View& v) {
    auto row = [&v](int r, int k) { return v[4 * r + k]; };
    for (int r = 0; r < 3; ++r) {
        const float len = std::sqrt(row(r, 0) * row(r, 0) + row(r, 1) * row(r, 1) + row(r, 2) * row(r, 2));
        // Written as a negated comparison so that a NaN length fails too.
        if (!(std::fabs(len - 1.0f) <= 0.002f)) return false;
    }
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        const float d = row(p[0], 0) * row(p[1], 0) + row(p[0], 1) * row(p[1], 1) + row(p[0], 2) * row(p[1], 2);
        if (!(std::fabs(d) <= 0.002f)) return false;
    }
    return true;
}

// Takes the view back out of a record's translation, using the transposed rotation as its inverse.
// With an identity rotation and view translation (0, 0, -10), a record at (1, 2, -7) gives (1, 2,
// 3). On a non-finite result it returns false, but `out` has already been written.
bool recordWorldPosition(const Tape& t, const MatrixRecord& r, Point& out) {
    if (r.count != 12 || r.view >= t.views.size()) return false;
    const View& v = t.views[r.view];
    const float d[3] = {recordValue(t.bytes, r, 3) - v[3], recordValue(t.bytes, r, 7) - v[7],
                        recordValue(t.bytes, r, 11) - v[11]};
    for (int j = 0; j < 3; ++j) out[j] = v[j] * d[0] + v[4 + j] * d[1] + v[8 + j] * d[2];
    return finite3(out);
}

void analyseTexWrap(const Tape& a, Tape& b) {
    TexWrapTables& w = b.texWrapTables;
    const size_t n = b.records.size();
    // Skipped records keep these defaults. The NaN delta tells the analysis of the next tape that
    // there is no history to compare with.
    w.delta.assign(n, {kNaN, kNaN, kNaN});
    w.shift.assign(n, {0, 0, 0});
    w.mode.assign(n, kWrapPlain);
    LogFile& log = texWrapLog();
    const bool values = texWrapValues();
    for (size_t i = 0; i < n; ++i) {
        const MatrixRecord& rb = b.records[i];
        const s32 j = i < b.partners.size() ? b.partners[i] : -1;
        if (j < 0 || rb.kind != kKindTexture || rb.policy != kPolicyNormal || (rb.count != 8 && rb.count != 12) ||
            rb.slot < 30)
            continue;
        // The partner index is used unchecked, so the partners of `b` must come from pairing it
        // with this same `a`.
        const MatrixRecord& ra = a.records[static_cast<size_t>(j)];
        const u32 comps = rb.count / 4;
        float big = 0;
        float delta[3] = {0, 0, 0};
        bool jumped = false, usable = true;
        for (u32 k = 0; k < rb.count && usable; ++k) {
            const float va = recordValue(a.bytes, ra, k), vb = recordValue(b.bytes, rb, k);
            if (!std::isfinite(va) || !std::isfinite(vb)) {
                usable = false;
                break;
            }
            big = std::max({big, std::fabs(va), std::fabs(vb)});
            // The fourth value of each row is the translation. The others may change by at most 2
            // percent, or 0.02 for values below 1, since the translation delta means little once
            // scale or rotation changes.
            if (k % 4 != 3) {
                if (std::fabs(vb - va) > 0.02f * std::max({1.0f, std::fabs(va), std::fabs(vb)})) usable = false;
            } else {
                delta[k / 4] = vb - va;
                jumped = jumped || std::fabs(delta[k / 4]) > 0.5f;
            }
        }
        if (!usable) continue;
        const auto& prev = static_cast<size_t>(j) < a.texWrapTables.delta.size()
                               ? a.texWrapTables.delta[static_cast<size_t>(j)]
                               : std::array<float, 3>{kNaN, kNaN, kNaN};
        bool prevFinite = true;
        // Only the rows in use are tested: a record of 8 values leaves its third delta NaN.
        for (u32 k = 0; k < comps; ++k) prevFinite = prevFinite && std::isfinite(prev[k]);
        float shift[3] = {0, 0, 0};
        u8 mode;
        if (prevFinite) {
            bool jump = false;
            for (u32 k = 0; k < comps; ++k) {
                // A scroll that wraps differs from its previous step by a whole number. Going from
                // 0.98 to 0.01 after steps of 0.03 gives delta -0.97 and r = -1; the remainder
                // matches the old step, so the shift is -1 and the stored delta stays 0.03. Beyond
                // 16, or with a poor remainder, it is a jump.
                const float r = std::round(delta[k] - prev[k]);
                if (r == 0) continue;
                if (std::fabs(r) <= 16 && std::fabs(delta[k] - r - prev[k]) <= 0.25f * std::fabs(prev[k]) + 0.05f) {
                    shift[k] = r;
                } else {
                    jump = true;
                }
            }
            mode = jump ? kWrapJump : kWrapWrapped;
        } else {
            // Without history, a large translation change is a jump only when the matrix holds
            // values above 4 and is not sky.
            mode = (jumped && big > 4 && !rb.sky) ? kWrapJump : kWrapPlain;
        }
        for (u32 k = 0; k < comps; ++k) {
            w.shift[i][k] = shift[k];
            if (mode == kWrapPlain) {
                // A change above one half is taken as a wrap here and reduced to its nearest
                // fraction: 0.97 becomes -0.03. In jump mode neither branch runs, so the delta
                // stays NaN and the next tape starts afresh.
                w.delta[i][k] = (jumped && (big <= 4 || rb.sky)) ? delta[k] - std::round(delta[k]) : delta[k];
            } else if (mode == kWrapWrapped) {
                w.delta[i][k] = delta[k] - shift[k];
            }
        }
        w.mode[i] = mode;
        if (jumped && log.isOpen()) {
            log.printf(
                "%llu f%u site %08X key %016llX cat %u n %u sky %d big %.2f d %.3f %.3f %.3f prev %.4f %.4f %.4f shift "
                "%.0f %.0f %.0f mode %d\n",
                static_cast<unsigned long long>(b.sequence), b.gameFrame, rb.site,
                static_cast<unsigned long long>(rb.key), rb.category, rb.count, rb.sky, big, delta[0], delta[1],
                delta[2], prev[0], prev[1], prev[2], shift[0], shift[1], shift[2], mode);
            if (values) {
                log.printf("  a #%d:", j);
                for (u32 k = 0; k < ra.count; ++k) log.printf(" %.3f", recordValue(a.bytes, ra, k));
                log.printf("\n  b #%zu:", i);
                for (u32 k = 0; k < rb.count; ++k) log.printf(" %.3f", recordValue(b.bytes, rb, k));
                log.printf("\n");
            }
        }
    }
    log.flush();
}

void matchReport(const Tape& a, const Tape& b, const Tape& c) {
    // The three tapes must form one chain of pairings, otherwise the partner indices would refer
    // to other tapes.
    if (b.pairedWith != &a || c.pairedWith != &b) return;
    // Partners point backwards, from `c` to `b`; this inverts them to find each record's
    // successor. If two records share a partner, the later one wins.
    std::vector<s32> next(b.records.size(), -1);
    for (size_t k = 0; k < c.records.size() && k < c.partners.size(); ++k) {
        const s32 p = c.partners[k];
        if (p >= 0 && static_cast<size_t>(p) < next.size()) next[static_cast<size_t>(p)] = static_cast<s32>(k);
    }
    u32 positions = 0, notPrev = 0, notNext = 0, jerky = 0, billboards = 0, billboardsTracked = 0, billboardJumps = 0;
    u32 kinds[7] = {}, pairedVerts = 0;
    for (size_t i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        if (r.kind < 7) ++kinds[r.kind];
        const s32 pa = i < b.partners.size() ? b.partners[i] : -1;
        if (r.kind == kKindDraw && pa >= 0) ++pairedVerts;
        if (r.kind != kKindPosition || r.policy == kPolicyFlat) continue;
        ++positions;
        float flatness = 0;
        // Sums the off-diagonal terms of the 3x3 part. Near zero means the object is only scaled
        // along the view axes, so it counts as a billboard.
        for (u32 k : {1u, 2u, 4u, 6u, 8u, 9u}) flatness += std::fabs(recordValue(b.bytes, r, k));
        const bool billboard = flatness < 0.001f;
        if (billboard) ++billboards;
        if (pa < 0) ++notPrev;
        if (next[i] < 0) ++notNext;
        if (pa < 0 || next[i] < 0) continue;
        const MatrixRecord& ra = a.records[static_cast<size_t>(pa)];
        const MatrixRecord& rc = c.records[static_cast<size_t>(next[i])];
        auto va = [&](u32 k) { return recordValue(a.bytes, ra, k); };
        auto vb = [&](u32 k) { return recordValue(b.bytes, r, k); };
        auto vc = [&](u32 k) { return recordValue(c.bytes, rc, k); };
        float trans = 0, rot = 0, step = 0;
        for (u32 k : {3u, 7u, 11u}) {
            // The second difference is zero for steady motion: 10, 12, 14 gives 0. For 0, 20, 0 it
            // is 40 with a step of 20, above the limit of 15, so the record counts as jerky.
            trans = std::max(trans, std::fabs(va(k) - 2 * vb(k) + vc(k)));
            step = std::max({step, std::fabs(vb(k) - va(k)), std::fabs(vc(k) - vb(k))});
        }
        for (u32 k : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) rot = std::max(rot, std::fabs(va(k) - 2 * vb(k) + vc(k)));
        if (rot > 0.2f || trans > 0.5f * step + 5) {
            if (jerky < 4)
                logf("[interp]   jerk %.1f (step %.1f, rot %.3f) src %08X slot %u", trans, step, rot, r.source, r.slot);
            ++jerky;
        }
        if (billboard) {
            ++billboardsTracked;
            // Billboards get a tighter margin, 3 instead of 5, and are counted separately, so one
            // record can appear in both totals. Only the first six are printed, but all are
            // counted.
            if (trans > 0.5f * step + 3) {
                if (billboardJumps < 6)
                    logf(
                        "[interp]   billboard bundle %u: (%.1f %.1f %.1f s%.2f) (%.1f %.1f %.1f s%.2f) (%.1f %.1f %.1f "
                        "s%.2f)",
                        static_cast<unsigned>(r.drawIndex), va(3), va(7), va(11), va(0), vb(3), vb(7), vb(11), vb(0),
                        vc(3), vc(7), vc(11), vc(0));
                ++billboardJumps;
            }
        }
    }
    logf(
        "[interp] match f%u: %u pos matrices, %u not in previous, %u not in next, %u jerky; cut %d; nrm %u tex %u "
        "proj %u light %u verts %u (%u paired); billboards %u, %u tracked over 3 frames, %u jerky",
        b.gameFrame, positions, notPrev, notNext, jerky, b.cut, kinds[1], kinds[2], kinds[3], kinds[4], kinds[5],
        pairedVerts, billboards, billboardsTracked, billboardJumps);
}

}  // namespace recomp::interp
