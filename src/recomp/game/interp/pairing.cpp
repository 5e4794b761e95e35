/*
 * Matches what two captured tapes hold, so that each record, array and view of the newer tape b
 * knows its counterpart in the earlier tape a. Matching goes by key through small index tables,
 * and a key that occurs twice in a gives no partner at all. From the paired views it then picks
 * the main view of b and decides whether the camera cut between the tapes. A separate measurement
 * follows these partner links back over three consecutive tapes and counts objects that jerk back
 * and forth. Pairing has to be done before that measurement, since it reads only the stored
 * partner indices.
 */
#include "src/recomp/game/interp/pairing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/key_table.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

// Marks a key seen more than once. It is negative like the -1 for an absent key, so callers reject
// both with a single j < 0 test.
constexpr s32 kAmbiguous = -2;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Working tables, kept for the run (game thread only).
KeyTable<s32> g_keys, g_viewKeys, g_arrayKeys;
// Keys of b already handled in the current pairing pass.
KeyTable<u8> g_met;
KeyTable<u32> g_instances;
std::vector<u32> g_viewCounts;

// Running totals over all logJerk calls. They are separate atomics, so a reader may see one
// updated before the next.
std::atomic<u64> g_matricesCompared{0}, g_matricesJumped{0}, g_blocksCompared{0}, g_blocksJumped{0};

// Keeps the index for a key's first occurrence and spoils the entry on the second. A key at
// indices 3, 7 and 9 goes 3, -2, -2: once ambiguous it never becomes usable again.
void mapFirst(KeyTable<s32>& table, u64 key, s32 index) {
    s32& v = table.at(key, -1);
    v = v == -1 ? index : kAmbiguous;
}

s32 lookup(const KeyTable<s32>& table, u64 key) {
    const s32* v = table.find(key);
    return v ? *v : -1;
}

// A negative draw index, or one beyond the table, counts as not shadow.
bool shadowDraw(const Tape& t, s32 draw) {
    return draw >= 0 && static_cast<size_t>(draw) < t.drawShadowPass.size() && t.drawShadowPass[draw] != 0;
}

// The pointer refers into the tape's own storage; null means the record has no copied bytes.
const std::vector<u8>* copyOf(const Tape& t, const ArrayValueRecord& r) {
    if (r.copy < 0 || static_cast<size_t>(r.copy) >= t.arrays.size()) return nullptr;
    return &t.arrays[static_cast<size_t>(r.copy)];
}

// The largest change of the first three components of any element.
float arrayJump(const Tape& a, const ArrayValueRecord& ra, const Tape& b, const ArrayValueRecord& rb) {
    // Returns -1 when the two cannot be compared. Only rb's stride, type and fraction are used to
    // read both sides, so the caller must pass records whose layouts already match, as partners
    // from pairArrays do.
    const std::vector<u8>* ca = copyOf(a, ra);
    const std::vector<u8>* cb = copyOf(b, rb);
    if (!ca || !cb || rb.componentType > 4 || ca->size() != cb->size()) return -1;
    const u32 size = componentSize(rb.componentType);
    // Three components must fit in one element, and a zero stride would keep the loop below from
    // advancing.
    if (3 * size > rb.stride || rb.stride == 0) return -1;
    float jump = 0;
    // The bound asks for three components, not a whole stride, so a shorter last element still
    // counts. With size 2, stride 8 and 22 bytes, offsets 0, 8 and 16 are read.
    for (size_t off = 0; off + 3 * size <= cb->size(); off += rb.stride) {
        for (u32 k = 0; k < 3; ++k) {
            const float va = readComponent(ca->data() + off + k * size, rb.componentType, rb.fraction);
            const float vb = readComponent(cb->data() + off + k * size, rb.componentType, rb.fraction);
            // A NaN difference is ignored, because std::max keeps its first argument when the
            // comparison fails.
            jump = std::max(jump, std::fabs(vb - va));
        }
    }
    return jump;
}

// Unlike the matrix records, repeated keys within b are not filtered here: several records of b
// may share one partner in a.
void pairArrays(const Tape& a, Tape& b) {
    b.arrayPartners.assign(b.arrayRecords.size(), -1);
    g_arrayKeys.clear();
    g_arrayKeys.reserve(a.arrayRecords.size());
    for (size_t j = 0; j < a.arrayRecords.size(); ++j)
        mapFirst(g_arrayKeys, a.arrayRecords[j].key, static_cast<s32>(j));
    for (size_t i = 0; i < b.arrayRecords.size(); ++i) {
        const ArrayValueRecord& rb = b.arrayRecords[i];
        const s32 j = lookup(g_arrayKeys, rb.key);
        if (j < 0) continue;
        const ArrayValueRecord& ra = a.arrayRecords[static_cast<size_t>(j)];
        const std::vector<u8>* ca = copyOf(a, ra);
        const std::vector<u8>* cb = copyOf(b, rb);
        // The layout and byte size must agree, so that the same offset means the same component in
        // both copies.
        if (ra.stride == rb.stride && ra.componentCount == rb.componentCount && ra.componentType == rb.componentType &&
            ra.fraction == rb.fraction && ca && cb && ca->size() == cb->size())
            b.arrayPartners[i] = j;
    }
    // Everything from here on only writes the log; the partners are already final.
    LogFile& log = arrayLog();
    if (!log.isOpen()) return;
    for (size_t i = 0; i < b.arrayRecords.size(); ++i) {
        const ArrayValueRecord& rb = b.arrayRecords[i];
        const std::vector<u8>* cb = copyOf(b, rb);
        const s32 p = b.arrayPartners[i];
        const float jump = p >= 0 ? arrayJump(a, a.arrayRecords[static_cast<size_t>(p)], b, rb) : -1.0f;
        log.printf("%llu %zu key %016llX bytes %zu stride %u type %u partner %d jump %.2f\n",
                   static_cast<unsigned long long>(b.sequence), i, static_cast<unsigned long long>(rb.key),
                   cb ? cb->size() : size_t{0}, rb.stride, rb.componentType, p, jump);
    }
    log.printf("%llu end %zu records\n", static_cast<unsigned long long>(b.sequence), b.arrayRecords.size());
    log.flush();
}

// Takes the view with the most ordinary position matrices outside shadow passes as the main one.
// It relies on b.viewPartners being filled already.
void chooseMainView(const Tape& a, Tape& b) {
    g_viewCounts.assign(b.views.size(), 0);
    for (const MatrixRecord& r : b.records) {
        if (r.kind != kKindPosition || r.policy != kPolicyNormal || r.view >= b.views.size()) continue;
        if (shadowDraw(b, r.drawIndex)) continue;
        ++g_viewCounts[r.view];
    }
    u32 best = 0;
    size_t bestView = 0;
    for (size_t v = 0; v < g_viewCounts.size(); ++v) {
        // The strict comparison lets the lowest index win a tie: counts 5, 12, 12 choose view 1.
        if (g_viewCounts[v] > best) {
            best = g_viewCounts[v];
            bestView = v;
        }
    }
    b.cut = 0;
    // Fewer than 8 matrices are too little evidence for a main view, and then no cut is reported
    // either.
    if (b.views.empty() || best < 8) {
        b.mainView = kNoView;
        return;
    }
    b.mainView = static_cast<u16>(bestView);
    const s32 p = b.viewPartners[bestView];
    float moved = 0, turned = 0;
    bool jumped = false;
    // The main view continues a view of a that was not a's main one. Comparing it with a's main
    // view tells whether the change of view is visible as a jump.
    if (p >= 0 && p != a.mainView && a.mainView < a.views.size()) {
        float m, t;
        viewDifference(a.views[a.mainView], b.views[bestView], m, t);
        jumped = m > 250 || t > 30;
    }
    // A changed number of views together with a different main index also counts as a cut, even if
    // the chosen view has a partner.
    const bool switched = a.views.size() != b.views.size() && a.mainView != kNoView && b.mainView != a.mainView;
    if (p < 0 || jumped || switched) {
        b.cut = 1;
    } else {
        const View& va = a.views[static_cast<size_t>(p)];
        const View& vb = b.views[bestView];
        // The difference is measured only between orthonormal views; otherwise the cut stays 0.
        if (isOrthonormal(va) && isOrthonormal(vb)) {
            viewDifference(va, vb, moved, turned);
            b.eyeMoved = moved;
            b.eyeTurned = turned;
            // The limit grows with the eye's previous speed, so a fast camera is not taken for a
            // cut. If the eye moved 100 before, the limit is 360: a move of 300 passes and 400
            // cuts. Above 1500 it cuts regardless.
            const bool far = moved > 1500 || (moved > 250 && moved > 3 * a.eyeMoved + 60);
            // Both limits must be exceeded. After a turn of 10 degrees the limit is 38; after 5 it
            // would be 23, so the floor of 30 decides.
            const bool turn = turned > 30 && turned > 3 * a.eyeTurned + 8;
            b.cut = (far || turn) ? 1 : 0;
        }
    }
    if (switches().trace) {
        const int aMain = a.mainView == kNoView ? -1 : static_cast<int>(a.mainView);
        if (a.views.size() != b.views.size() || p != aMain)
            logf("[interp] tape %llu: views %zu -> %zu, main %d -> %u (paired with %d), moved %.0f turned %.0f, cut %d",
                 static_cast<unsigned long long>(b.sequence), a.views.size(), b.views.size(), aMain, b.mainView, p,
                 moved, turned, b.cut);
        if (b.cut)
            logf("[interp] tape %llu: camera cut (%s; eye moved %.0f, turned %.0f degrees)",
                 static_cast<unsigned long long>(b.sequence), p < 0 ? "no main camera before" : "jump", moved, turned);
    }
}

// The count must not be zero, since the sum is divided by it; logJerk checks this first.
Point meanVertex(const Tape& t, const MatrixRecord& r) {
    Point sum{0, 0, 0};
    for (u32 v = 0; v < r.count; ++v)
        for (u32 k = 0; k < 3; ++k) sum[k] += vertexValue(t.bytes, r, v, k);
    const float n = static_cast<float>(r.count);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

float distance(const Point& a, const Point& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Length of the second difference a - 2b + c, which is zero for steady motion. Positions 0, 10, 20
// on one axis give 0, while 0, 40, 0 give 80.
float jerkOf(const Point& a, const Point& b, const Point& c) {
    const float x = a[0] - 2 * b[0] + c[0], y = a[1] - 2 * b[1] + c[1], z = a[2] - 2 * b[2] + c[2];
    return std::sqrt(x * x + y * y + z * z);
}

bool finite3(const Point& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

// Stores the address of a in b, so a must stay alive and in place for as long as that pointer is
// used. The per-record tables are refilled to b's record count, so nothing from an earlier pairing
// survives.
void pairTapes(const Tape& a, Tape& b) {
    s64 stamp = steadyNanos();
    const size_t n = b.records.size();
    b.pairedWith = &a;
    b.partners.assign(n, -1);
    b.recordStep.assign(n, -1.0f);
    b.recordTurn.assign(n, -1.0f);
    b.recordTurnAxis.assign(n, {0, 0, 0});
    b.recordTurnHold.assign(n, 0);
    b.recordJumpHold.assign(n, 0);
    b.recordPolicy.assign(n, 0);
    b.recordMotion.assign(n, {kNaN, kNaN, kNaN});

    g_keys.clear();
    g_keys.reserve(a.records.size());
    // Key 0 means untagged and is left out; otherwise all such records would collide under one
    // key.
    for (size_t j = 0; j < a.records.size(); ++j)
        if (a.records[j].key != 0) mapFirst(g_keys, a.records[j].key, static_cast<s32>(j));

    // Each record of b ends in exactly one of the three counts, so they add up to n.
    b.pairedCount = b.unpairedCount = b.untaggedCount = 0;
    g_met.clear();
    g_met.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const MatrixRecord& r = b.records[i];
        if (r.key == 0) {
            ++b.untaggedCount;
            continue;
        }
        u8& met = g_met.at(r.key, 0);
        // Only the first record of b with a given key may take a partner. The key is marked before
        // the lookup, so later ones are refused even if the first found nothing.
        if (met) {
            ++b.unpairedCount;
            continue;
        }
        met = 1;
        const s32 j = lookup(g_keys, r.key);
        if (j < 0) {
            ++b.unpairedCount;
            continue;
        }
        const MatrixRecord& ra = a.records[static_cast<size_t>(j)];
        // An equal key is not enough: the shape must match too, or values at the same index would
        // not correspond.
        if (ra.kind == r.kind && ra.count == r.count && ra.stride == r.stride && ra.posOffset == r.posOffset) {
            b.partners[i] = j;
            ++b.pairedCount;
        } else {
            ++b.unpairedCount;
        }
    }

    analyseTexWrap(a, b);

    g_instances.clear();
    auto skinCandidate = [](const MatrixRecord& r) {
        return r.kind == kKindPosition && r.count == 12 && r.policy == kPolicyNormal && r.instanceKey != 0;
    };
    for (const MatrixRecord& r : b.records)
        if (skinCandidate(r)) ++g_instances.at(r.instanceKey, 0);
    b.skinFlags.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const MatrixRecord& r = b.records[i];
        // The find cannot fail, because the loop above entered the key of every candidate. Records
        // with flag0 set are not flagged but still count towards the two: one with it and one
        // without flags the latter.
        if (skinCandidate(r) && r.flag0 == 0 && *g_instances.find(r.instanceKey) >= 2) b.skinFlags[i] = 1;
    }

    b.viewPartners.assign(b.views.size(), -1);
    g_viewKeys.clear();
    g_viewKeys.reserve(a.viewKeys.size());
    for (size_t j = 0; j < a.viewKeys.size(); ++j) mapFirst(g_viewKeys, a.viewKeys[j], static_cast<s32>(j));
    // Bounded by both sizes, as views and their keys are separate arrays; a view without a key
    // stays unpaired.
    for (size_t i = 0; i < b.views.size() && i < b.viewKeys.size(); ++i) {
        const s32 j = lookup(g_viewKeys, b.viewKeys[i]);
        if (j >= 0) b.viewPartners[i] = j;
    }

    pairArrays(a, b);
    b.pairingMicros = elapsedMicros(stamp);
    // Must follow the view pairing above, whose partner indices it reads.
    chooseMainView(a, b);
    b.cutMicros = elapsedMicros(stamp);
}

// Expects consecutive tapes, oldest first, with b already paired with a and c with b. A record is
// measured only if its chain of partners reaches back to a.
void logJerk(const Tape& a, const Tape& b, const Tape& c) {
    u64 compared = 0, jumped = 0, blocks = 0, blockJumps = 0;
    u32 lines = 0, blockLines = 0;
    LogFile& log = judderLog();
    // A tape that was never paired has an empty partner table, which reads here as no partner.
    auto partnerIn = [](const Tape& t, size_t i) { return i < t.partners.size() ? t.partners[i] : -1; };
    for (size_t r = 0; r < c.records.size(); ++r) {
        const MatrixRecord& rc = c.records[r];
        const bool position = rc.kind == kKindPosition && rc.policy == kPolicyNormal && rc.category != 0 &&
                              rc.category != static_cast<u8>(DrawCategory::World) && !shadowDraw(c, rc.drawIndex);
        const bool vertices = rc.kind == kKindDraw && rc.policy != kPolicyFlat;
        if (!position && !vertices) continue;
        const s32 q = partnerIn(c, r);
        if (q < 0) continue;
        const s32 s = partnerIn(b, static_cast<size_t>(q));
        if (s < 0) continue;
        const MatrixRecord& rb = b.records[static_cast<size_t>(q)];
        const MatrixRecord& ra = a.records[static_cast<size_t>(s)];
        if (position) {
            Point pa, pb, pc;
            if (!recordWorldPosition(a, ra, pa) || !recordWorldPosition(b, rb, pb) || !recordWorldPosition(c, rc, pc))
                continue;
            ++compared;
            // Records sharing one nonzero source in all three tapes count as compared but never as
            // jumped.
            if (rc.source != 0 && ra.source == rc.source && rb.source == rc.source) continue;
            const float jerk = jerkOf(pa, pb, pc), step1 = distance(pb, pa), step2 = distance(pc, pb);
            // The factor 1.5 singles out reversals. Positions 0, 40, 0 give jerk 80 against a
            // limit of 60 and count; a sudden start 0, 0, 40 gives 40 against 60 and does not.
            if (jerk > 30 && jerk > 1.5f * std::max(step1, step2)) {
                ++jumped;
                // Only the first 20 jumps of a call are printed, while the totals keep counting.
                // Vertex blocks have their own allowance.
                if (lines++ < 20)
                    log.printf("P %llu %s jerk %.1f steps %.1f %.1f key %016llX site %08X world %.0f %.0f %.0f\n",
                               static_cast<unsigned long long>(c.sequence), categoryName(rc.category), jerk, step1,
                               step2, static_cast<unsigned long long>(rc.key), rc.site, pc[0], pc[1], pc[2]);
            }
        } else {
            if (ra.count == 0 || rb.count == 0 || rc.count == 0) continue;
            const Point ca = meanVertex(a, ra), cb = meanVertex(b, rb), cc = meanVertex(c, rc);
            // Blocks with a non-finite mean are dropped before being counted, so they do not enter
            // the compared total.
            if (!finite3(ca) || !finite3(cb) || !finite3(cc)) continue;
            ++blocks;
            const float jerk = jerkOf(ca, cb, cc), step1 = distance(cb, ca), step2 = distance(cc, cb);
            if (jerk > 20 && jerk > 1.5f * std::max(step1, step2)) {
                ++blockJumps;
                if (blockLines++ < 20)
                    log.printf(
                        "P %llu verts %s jerk %.1f steps %.1f %.1f key %016llX site %08X n %u at %.0f %.0f %.0f\n",
                        static_cast<unsigned long long>(c.sequence), categoryName(rc.category), jerk, step1, step2,
                        static_cast<unsigned long long>(rc.key), rc.site, rc.count, cc[0], cc[1], cc[2]);
            }
        }
    }
    g_matricesCompared += compared;
    g_matricesJumped += jumped;
    g_blocksCompared += blocks;
    g_blocksJumped += blockJumps;
}

// The four values are loaded one after another, so they need not form one consistent snapshot
// while logJerk is adding.
JerkTotals jerkTotals() {
    return {g_matricesCompared.load(), g_matricesJumped.load(), g_blocksCompared.load(), g_blocksJumped.load()};
}

namespace detail {
// Overwrites the totals instead of adding to them.
void setJerkTotalsForTest(const JerkTotals& t) {
    g_matricesCompared = t.matricesCompared;
    g_matricesJumped = t.matricesJumped;
    g_blocksCompared = t.blocksCompared;
    g_blocksJumped = t.blocksJumped;
}
}  // namespace detail

}  // namespace recomp::interp
