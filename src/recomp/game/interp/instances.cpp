// The instance pass: groups, medians, outliers, jump votes and the policies.
#include "src/recomp/game/interp/instances.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/view_pairs.h"

namespace recomp::interp {

namespace {

constexpr float kDegrees = 57.29578f;

// Tally of one instance in a pass. `voters` holds the members that were neither outliers, erratic
// nor held, and `jumped` those among them whose only failing test was the step limit.
struct Votes {
    u32 voters = 0;
    u32 jumped = 0;
};

// Per-instance figures for the group log, filled only while g_logging is set. `lo` starts at the
// largest value and `hi` at 0, so the first member's source sets both.
struct GroupStats {
    u32 members = 0, outliers = 0, erratic = 0, held = 0, fast = 0, skin = 0, skew = 0, turn90 = 0, unpaired = 0;
    u32 voters = 0, jumped = 0;
    u32 lo = 0xFFFFFFFF, hi = 0;
    // The record pass's judgement of the members (the companion file).
    u32 judged = 0, refused = 0, halfTurns = 0, axisTurns = 0, turns90 = 0;
    u32 pivoted = 0;
    float maxPivot = 0;
};

// Reused from pass to pass (cleared, not freed).
std::unordered_map<u64, std::vector<u32>> g_groups;
// Instance keys in the order the current pass first met them. g_groups keeps the keys of earlier
// passes with emptied lists, so a walk over the groups goes through this list and not through the
// map.
std::vector<u64> g_groupOrder;
std::unordered_map<u64, Votes> g_votes;
// g_shapeChanged and g_sheared are two halves of one condition: an instance goes linear by that
// route only when it is in both, possibly through different members. g_skinLinear leads to linear
// on its own, unless the instance switched.
std::unordered_set<u64> g_switched, g_linear, g_shapeChanged, g_sheared, g_skinLinear;
// g_steps, g_medians and g_outlier run parallel to the member list, so they are indexed by member
// number and not by record index.
std::vector<float> g_steps, g_medians, g_scratch;
std::vector<u8> g_outlier;
std::map<u64, GroupStats> g_stats;
// Sequence of the tape logged last. A tape that is replayed for several presents in a row is
// logged on the first of them only.
u64 g_loggedTape = 0;
bool g_logging = false;

// Reorders its argument, so callers hand it a scratch copy. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
float median(std::vector<float>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Tests whether two scales differ by more than a factor of 16, signs ignored. Two values of at
// most 0.05 pass whatever their ratio, so nearly collapsed axes do not count as a change. Against
// 1.0, a value of 0.06 fails (1 > 0.9601) and 0.07 passes.
bool ratioFails(float a, float b) {
    a = std::fabs(a);
    b = std::fabs(b);
    if (!(std::max(a, b) > 0.05f)) return false;
    return a > 16.0f * b + 0.0001f || b > 16.0f * a + 0.0001f;
}

float columnLength(const float* m, int c) { return std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]); }

// For unit quaternions this is the cosine of half the angle between the two rotations. Callers
// take its absolute value because q and -q are the same rotation.
float quatDot(const MatrixParts& a, const MatrixParts& b) {
    return a.qx * b.qx + a.qy * b.qy + a.qz * b.qz + a.qw * b.qw;
}

float largestShear(const MatrixParts& p) {
    return std::max({std::fabs(p.shearXY), std::fabs(p.shearXZ), std::fabs(p.shearYZ)});
}
float largestScale(const MatrixParts& p) {
    return std::max({std::fabs(p.scaleX), std::fabs(p.scaleY), std::fabs(p.scaleZ)});
}

// Takes a signed index so that a partner of -1 is rejected here, before the cast to size_t would
// turn it into a huge number.
bool inRange(const std::vector<u8>& v, s64 i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }
bool inRange(const std::vector<float>& v, s64 i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

// Null unless this pass is being logged, so callers must test the result. While logging, it
// creates the instance's entry on first use.
GroupStats* stats(u64 instance) { return g_logging ? &g_stats[instance] : nullptr; }

}  // namespace

u32 recordFlags(const MatrixRecord& r) { return (r.flag0 ? 1u : 0u) | (r.flag1 ? 2u : 0u); }

float memberStep(const Tape& b, const MatrixRecord& r, const float* wa, const float* wb) {
    return memberDistance(wa, wb, anchorPoint(b, r));
}

// Measures the rotation between the two placements and stores it in B, while the returned
// allowance comes from what A stored for the partner record, that is from the turn before this
// one. If either matrix does not decompose it returns -1 and leaves B's turn, axis and hold as
// they were.
float measureTurn(const Tape* a, s32 partner, Tape& b, u32 index, const float* ma, const float* mb) {
    MatrixParts pa, pb;
    if (!decomposeMatrix(ma, 4, pa) || !decomposeMatrix(mb, 4, pb)) return -1;
    // q = qB * conj(qA)
    const float ax = -pa.qx, ay = -pa.qy, az = -pa.qz, aw = pa.qw;
    float w = pb.qw * aw - pb.qx * ax - pb.qy * ay - pb.qz * az;
    float x = pb.qw * ax + pb.qx * aw + pb.qy * az - pb.qz * ay;
    float y = pb.qw * ay - pb.qx * az + pb.qy * aw + pb.qz * ax;
    float z = pb.qw * az + pb.qx * ay - pb.qy * ax + pb.qz * aw;
    // Of the two quaternions for the same rotation, take the one with positive w. This keeps the
    // turn between 0 and 180 degrees and gives the axis that belongs to the shorter way round.
    if (w < 0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    // Rounding can push w slightly above 1, where acos would return NaN.
    const float turn = 2.0f * std::acos(std::min(w, 1.0f)) * kDegrees;
    const float len = std::sqrt(x * x + y * y + z * z);
    std::array<float, 3> axis = {0, 0, 0};
    // With hardly any rotation the axis is undefined and stays zero; the same length test below
    // keeps it from counting as a changed axis.
    if (len > 0.000001f) axis = {x / len, y / len, z / len};
    if (index < b.recordTurn.size() && index < b.recordTurnAxis.size()) {
        b.recordTurn[index] = turn;
        b.recordTurnAxis[index] = axis;
    }
    if (!a || partner < 0 || static_cast<size_t>(partner) >= a->recordTurn.size() ||
        static_cast<size_t>(partner) >= a->recordTurnHold.size() ||
        static_cast<size_t>(partner) >= a->recordTurnAxis.size())
        return -1;
    const float v = a->recordTurn[static_cast<size_t>(partner)];
    const u8 k = a->recordTurnHold[static_cast<size_t>(partner)];
    const std::array<float, 3>& pAxis = a->recordTurnAxis[static_cast<size_t>(partner)];
    // The axis changed when both turns exceed 20 degrees and the axes lie more than 45 degrees
    // apart. The absolute value makes opposite axes equal, so an object that merely reverses its
    // spin does not count.
    const bool changed = len > 0.000001f && turn > 20 && v > 20 &&
                         std::fabs(axis[0] * pAxis[0] + axis[1] * pAxis[1] + axis[2] * pAxis[2]) < 0.7071f;
    // A changed axis or a turn above 150 degrees starts a hold of 8, which loses one with each
    // paired tape after that. The next eight tapes thus read 8 down to 1 from their partner, and
    // the ninth reads 0.
    if (index < b.recordTurnHold.size())
        b.recordTurnHold[index] = (changed || turn > 150) ? 8 : (k > 0 ? static_cast<u8>(k - 1) : 0);
    // A previous turn above 60 degrees is returned even during a hold, so 1000 appears only when
    // the previous turn was smaller. Either result exceeds 60, which is what mayBlendInstance
    // tests.
    if (v > 60) return v;
    if (k > 0 || changed) return 1000;
    return -1;
}

float freeSpinAllowance(u32 flags, float allowance) { return (flags & 1) ? std::max(allowance, 1000.0f) : allowance; }

// Runs the shape tests first and the step test last. Any scope flag makes the record loose, which
// waives the scale tests and the sign test on scaleZ but not the step limit.
bool mayBlendInstance(const float* ma, const float* mb, float distance, float previous, float allowance, u32 flags,
                      const std::optional<Point>& point) {
    const bool loose = flags != 0;
    MatrixParts pa, pb;
    // Without a decomposition the matrices are compared entry by entry: up to 0.35 per rotation
    // entry, or practically anything when loose, and 400 units per translation axis. The negated
    // comparisons make a NaN entry fail. `distance`, `previous` and `allowance` play no part on
    // this path.
    if (!decomposeMatrix(ma, 4, pa) || !decomposeMatrix(mb, 4, pb)) {
        const float rot = loose ? 1e30f : 0.35f;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(ma[4 * r + c] - mb[4 * r + c]) <= rot)) return false;
            if (!(std::fabs(ma[4 * r + 3] - mb[4 * r + 3]) <= 400.0f)) return false;
        }
        return true;
    }
    // Set when a loose record's scaleZ changed sign; the angle and scale tests are then skipped
    // and only the step decides.
    bool toStep = false;
    const bool decomposed = !isFlat(ma) && !isFlat(mb) && !isSkewFlipPair(ma, mb, 4);
    if (decomposed) {
        if ((pa.scaleZ < 0) != (pb.scaleZ < 0)) {
            if (!loose) return false;
            toStep = true;
        }
        if (!toStep) {
            // A dot of 0.26 corresponds to a turn of about 150 degrees. Larger turns are refused
            // unless the allowance shows that the record was already turning fast or is held.
            if (!(allowance > 60) && std::fabs(quatDot(pa, pb)) < 0.26f) return false;
            if (!loose && (ratioFails(pa.scaleX, pb.scaleX) || ratioFails(pa.scaleY, pb.scaleY))) return false;
        }
    } else if (!loose) {
        // For flat or skew-flipped pairs the decomposed scales are not used, so the lengths of the
        // matrix columns stand in for them.
        if (ratioFails(columnLength(ma, 0), columnLength(mb, 0)) ||
            ratioFails(columnLength(ma, 1), columnLength(mb, 1)))
            return false;
    }
    if (!toStep && !loose) {
        if (decomposed ? ratioFails(pa.scaleZ, pb.scaleZ) : ratioFails(columnLength(ma, 2), columnLength(mb, 2)))
            return false;
    }
    // The limit is the largest of three terms, and a negative `previous` drops the last. With a
    // distance of 1000 and a previous step of 250 they are 200, 500 and 560, so a step of 560
    // still passes.
    const float allowed = std::max({200.0f, distance * 0.5f, previous >= 0 ? 2.0f * previous + 60.0f : 0.0f});
    const float step = memberDistance(ma, mb, point);
    return step <= allowed;
}

namespace detail {

bool groupLogging() { return g_logging; }

// Adds to the figures that runInstancePass cleared and began for this tape, so notes made before
// that pass would be lost. Does nothing when the tape is not being logged.
void noteMemberJudgement(u64 instance, bool refused, bool halfTurn, bool axisTurn, bool turn90) {
    GroupStats* s = stats(instance);
    if (!s) return;
    ++s->judged;
    s->refused += refused;
    s->halfTurns += halfTurn;
    s->axisTurns += axisTurn;
    s->turns90 += turn90;
}

void noteMemberPivot(u64 instance, float correction) {
    GroupStats* s = stats(instance);
    if (!s) return;
    ++s->pivoted;
    s->maxPivot = std::max(s->maxPivot, correction);
}

// The order of the stages matters: groups first, then medians and outliers over whole groups, then
// one vote per member, and policies only once every vote is in, since one member can change the
// policy of all records under its key.
void runInstancePass(const Tape& a, Tape& b) {
    const bool screw = switches().screwBlend;
    const bool trace = switches().trace;
    std::vector<MemberEntry>& members = memberEntries();
    for (auto& g : g_groups) g.second.clear();
    g_groupOrder.clear();
    g_votes.clear();
    g_switched.clear();
    g_linear.clear();
    g_shapeChanged.clear();
    g_sheared.clear();
    g_skinLinear.clear();
    g_logging = groupLog().isOpen() && b.sequence != g_loggedTape;
    if (g_logging) {
        g_loggedTape = b.sequence;
        g_stats.clear();
    }

    for (u32 m = 0; m < members.size(); ++m) {
        const u64 inst = b.records[members[m].index].instanceKey;
        std::vector<u32>& g = g_groups[inst];
        if (g.empty()) g_groupOrder.push_back(inst);
        g.push_back(m);
    }
    g_steps.assign(members.size(), 0);
    // Groups of fewer than four members keep this huge median. The erratic test asks for a step
    // above three medians plus 60, so no member of a small group can be erratic; its jump goes to
    // the vote instead.
    g_medians.assign(members.size(), 1e9f);
    g_outlier.assign(members.size(), 0);
    for (u32 m = 0; m < members.size(); ++m) {
        const MemberEntry& e = members[m];
        g_steps[m] = memberStep(b, b.records[e.index], e.worldA, e.worldB);
    }
    for (u64 inst : g_groupOrder) {
        const std::vector<u32>& g = g_groups[inst];
        if (GroupStats* s = stats(inst)) {
            s->members = static_cast<u32>(g.size());
            for (u32 m : g) {
                s->lo = std::min(s->lo, b.records[members[m].index].source);
                s->hi = std::max(s->hi, b.records[members[m].index].source);
            }
        }
        if (g.size() < 4) continue;
        g_scratch.clear();
        for (u32 m : g) g_scratch.push_back(g_steps[m]);
        const float med = median(g_scratch);
        for (u32 m : g) g_medians[m] = med;
        // The centre is a median per axis rather than a mean, so a few stray members do not drag
        // it towards themselves.
        float centre[3];
        for (int k = 0; k < 3; ++k) {
            g_scratch.clear();
            for (u32 m : g) g_scratch.push_back(members[m].position[k]);
            centre[k] = median(g_scratch);
        }
        std::vector<float> dist;
        dist.reserve(g.size());
        for (u32 m : g) {
            const Point& p = members[m].position;
            const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
            dist.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // The median reorders its input, while `dist` must stay in step with `g` for the loop
        // below; hence the copy.
        g_scratch = dist;
        const float md = median(g_scratch);
        // The floor of 250 units keeps compact groups from shedding members: a median distance of
        // 30 gives a limit of 250 rather than 120, and one of 100 gives 400.
        const float limit = std::max(4.0f * md, 250.0f);
        for (size_t k = 0; k < g.size(); ++k) {
            if (dist[k] > limit) {
                g_outlier[g[k]] = 1;
                if (GroupStats* s = stats(inst)) ++s->outliers;
            }
        }
    }

    const ReplaySwitches& rs = replaySwitches();
    for (u32 m = 0; m < members.size(); ++m) {
        // An outlier neither votes nor gets its turn, step or holds written here, yet it still
        // receives the policy of its instance at the end.
        if (g_outlier[m]) continue;
        const MemberEntry& e = members[m];
        const MatrixRecord& r = b.records[e.index];
        const u64 inst = r.instanceKey;
        const u32 flags = recordFlags(r);
        const bool skinFlag = inRange(b.skinFlags, e.index) && b.skinFlags[e.index] != 0;
        const std::optional<Point> anchor = anchorPoint(b, r);
        // Called before the hold test below, since it also writes B's turn, axis and hold; members
        // that are skipped as erratic or held need these for the next tape too.
        const float allowance =
            freeSpinAllowance(flags, measureTurn(&a, static_cast<s32>(e.partner), b, e.index, e.worldA, e.worldB));
        const u8 h = inRange(a.recordJumpHold, e.partner) ? a.recordJumpHold[e.partner] : 0;
        const float step = g_steps[m], med = g_medians[m];
        // Erratic means moving far more than the rest of the group. At distance 1000, a step of
        // 400 is erratic when the median is 50 (limit 210), but not when it is 120 (limit 420),
        // because then the group moves along.
        const bool erratic = step > 150 && step > e.distance * 0.25f && step > 3 * med + 60;
        if (inRange(b.recordJumpHold, e.index))
            b.recordJumpHold[e.index] = erratic ? 16 : (h > 0 ? static_cast<u8>(h - 1) : 0);
        // Written only while still negative, so replaying the same tape again keeps the first
        // value. The next tape reads it as the previous step.
        if (inRange(b.recordStep, e.index) && b.recordStep[e.index] < 0) b.recordStep[e.index] = step;
        GroupStats* s = stats(inst);
        // Erratic and held members do not vote, so one flickering part cannot switch the whole
        // instance.
        if (h > 0 || erratic) {
            if (s) {
                ++(erratic ? s->erratic : s->held);
                const size_t size = g_groups[inst].size();
                if (size > 3)
                    groupLog().printf(
                        "E %llu %016llX key %016llX src %08X site %08X %s step %.0f median %.0f dist %.0f\n",
                        static_cast<unsigned long long>(b.sequence), static_cast<unsigned long long>(inst),
                        static_cast<unsigned long long>(r.key), r.source, r.site, erratic ? "erratic" : "held", step,
                        med, e.distance);
            }
            if (screw && skinFlag && rotationAngleBetween(e.worldA, e.worldB, 4) > 170) g_skinLinear.insert(inst);
            continue;
        }
        const float previous = inRange(a.recordStep, e.partner) ? a.recordStep[e.partner] : -1.0f;
        const bool near = mayBlendInstance(e.worldA, e.worldB, e.distance, previous, allowance, flags, anchor);
        // The same tests with the step limit raised out of reach. Failing the first call and
        // passing this one means that only the step was too large, which is what counts as a jump.
        const bool any = mayBlendInstance(e.worldA, e.worldB, 1e9f, -1, allowance, flags, anchor);
        Votes& v = g_votes[inst];
        ++v.voters;
        if (s) ++s->voters;
        bool flat = false, skew = false, fast = false, skin = false;
        if (!near && any) {
            if (++v.jumped == 1 && trace)
                logf(
                    "[interp] tape %llu: instance %016llX jump vote by key %016llX site %08X step %.0f prev %.0f dist "
                    "%.0f median %.0f (%zu members)",
                    static_cast<unsigned long long>(b.sequence), static_cast<unsigned long long>(inst),
                    static_cast<unsigned long long>(r.key), r.site, step, previous, e.distance, med,
                    g_groups[inst].size());
            if (s) ++s->jumped;
            if (screw && skinFlag) g_skinLinear.insert(inst);
        } else {
            flat = isFlat(e.worldA) || isFlat(e.worldB);
            MatrixParts pa, pb;
            const bool both = decomposeMatrix(e.worldA, 4, pa) && decomposeMatrix(e.worldB, 4, pb);
            bool turn90 = !both;
            if (both) {
                const float d = std::fabs(quatDot(pa, pb));
                // 0.7071 is the cosine of 45 degrees, so this marks turns above 90 degrees. The
                // 0.087 below marks turns above about 170.
                turn90 = d < 0.7071f;
                if (screw && skinFlag) {
                    bool stretched = d < 0.087f;
                    for (int c = 0; c < 3; ++c) {
                        const float la = columnLength(e.worldA, c), lb = columnLength(e.worldB, c);
                        if (std::max(la, lb) > 1.3f * std::min(la, lb)) stretched = true;
                    }
                    if (stretched) g_skinLinear.insert(inst);
                }
            }
            const bool reject = !any || flat || turn90;
            // The order of the terms matters: pa and pb are read only after `both` is known to be
            // true. Shear counts from 8 percent of the largest scale.
            skin = flat || !both || largestShear(pa) > 0.08f * std::max(largestScale(pa), 0.000001f) ||
                   largestShear(pb) > 0.08f * std::max(largestScale(pb), 0.000001f);
            if (isSkewFlipPair(e.worldA, e.worldB, 4) || flipsHandedness(r.flag0 != 0, e.worldA, e.worldB)) {
                skew = fast = skin = true;
            } else if (screw && skinFlag) {
                skew = (determinant3(e.worldA, 4) < 0) != (determinant3(e.worldB, 4) < 0);
                if (skew || reject) {
                    fast = true;
                    skin = skin || skew;
                }
            } else {
                fast = reject;
            }
            if (fast) g_shapeChanged.insert(inst);
            if (skin) g_sheared.insert(inst);
            if (s) {
                s->fast += fast;
                s->skin += skin;
                s->skew += skew;
                s->turn90 += turn90;
            }
        }
        if (rs.groupTape >= 0 && static_cast<u64>(rs.groupTape) == b.sequence)
            logf("[group] tape %llu group %016llX key %016llX near %d any %d flat %d skew %d fast %d skin %d",
                 static_cast<unsigned long long>(b.sequence), static_cast<unsigned long long>(inst),
                 static_cast<unsigned long long>(r.key), near, any, flat, skew, fast, skin);
    }

    for (const auto& [inst, v] : g_votes) {
        if (v.jumped == 0) continue;
        // With fewer than four voters a single jump switches the instance; otherwise half must
        // agree. Of ten voters, five jumps switch it and four do not. Outliers, erratic and held
        // members are not in the count, so a large group can fall under the small-group rule.
        if (v.voters < 4 || 2 * v.jumped >= v.voters) {
            g_switched.insert(inst);
            if (trace)
                logf("[interp] tape %llu: instance %016llX switched (%u of %u members jumped)",
                     static_cast<unsigned long long>(b.sequence), static_cast<unsigned long long>(inst), v.jumped,
                     v.voters);
        }
    }
    if (switches().owncamInstances != 0) {
        // Walks all records, not just the member list, for those drawn with their own camera. One
        // sheared matrix on either side makes the instance linear, and the g_linear test in the
        // condition then skips its other records, so the counter rises once per instance.
        for (size_t i = 0; i < b.records.size(); ++i) {
            const MatrixRecord& r = b.records[i];
            if (!r.ownCamera || r.instanceKey == 0 || r.kind != kKindPosition || r.count != 12 ||
                r.policy != kPolicyNormal || g_linear.count(r.instanceKey))
                continue;
            const s32 p = i < b.partners.size() ? b.partners[i] : -1;
            if (p < 0 || static_cast<size_t>(p) >= a.records.size()) continue;
            float va[12], vb[12];
            if (!readValues(a, a.records[static_cast<size_t>(p)], va, 12) || !readValues(b, r, vb, 12)) continue;
            if (isSheared(va) || isSheared(vb)) {
                g_linear.insert(r.instanceKey);
                ++replayCounters().skinnedLinear;
            }
        }
    }
    for (u64 inst : g_shapeChanged)
        if (g_sheared.count(inst)) g_linear.insert(inst);
    // A switched instance shows B as it is, so the skinned-mesh route does not add it to the
    // linear set.
    for (u64 inst : g_skinLinear)
        if (!g_switched.count(inst)) g_linear.insert(inst);
    if (b.recordPolicy.size() != b.records.size()) b.recordPolicy.assign(b.records.size(), kInstanceBlend);
    for (size_t i = 0; i < b.records.size(); ++i) {
        const u64 inst = b.records[i].instanceKey;
        u8 policy = kInstanceBlend;
        if (inst != 0) {
            // An instance can be in both sets through the shape route; switched is tested first
            // and wins. The policy numbers in both logs follow the same precedence.
            if (g_switched.count(inst)) policy = kInstanceSwitched;
            else if (g_linear.count(inst)) policy = kInstanceLinear;
        }
        b.recordPolicy[i] = policy;
    }
    ReplayCounters& c = replayCounters();
    c.instancesSwitched += g_switched.size();
    c.instancesLinear += g_linear.size();

    if (!g_logging) return;
    for (size_t i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        if (r.instanceKey == 0 || r.kind != kKindPosition || r.count != 12 || r.policy != kPolicyNormal) continue;
        // Indexing creates an entry for an instance without a single member. Its member count
        // stays 0, so the G lines leave it out, while the companion file lists it.
        if (i < b.partners.size() && b.partners[i] < 0) ++g_stats[r.instanceKey].unpaired;
    }
    const u32 frame = b.dumpFrame ? b.dumpFrame : b.gameFrame;
    for (const auto& [inst, s] : g_stats) {
        if (s.members <= 3) continue;
        const int policy = g_switched.count(inst) ? 1 : (g_linear.count(inst) ? 2 : 0);
        groupLog().printf(
            "G %llu f%u %016llX members %u outliers %u erratic %u held %u voters %u jumped %u fast %u turn90 %u skin "
            "%u "
            "skew %u unpaired %u src %08X-%08X policy %d\n",
            static_cast<unsigned long long>(b.sequence), frame, static_cast<unsigned long long>(inst), s.members,
            s.outliers, s.erratic, s.held, s.voters, s.jumped, s.fast, s.turn90, s.skin, s.skew, s.unpaired, s.lo, s.hi,
            policy);
    }
    groupLog().flush();
}

// Has to run after the per-record pass has made its judgement and pivot notes and before the next
// logged pass clears them. It relies on g_logging as the last runInstancePass left it.
void writeGroupCompanion(const Tape& b) {
    if (!g_logging) return;
    LogFile& x = groupLogCompanion();
    for (const auto& [inst, s] : g_stats) {
        const int policy = g_switched.count(inst) ? 1 : (g_linear.count(inst) ? 2 : 0);
        x.printf("X %llu %016llX excluded %u snapped %u flipped %u untwisted %u turn90 %u policy %u\n",
                 static_cast<unsigned long long>(b.sequence), static_cast<unsigned long long>(inst), s.judged,
                 s.refused, s.halfTurns, s.axisTurns, s.turns90, static_cast<unsigned>(policy));
        x.printf("V %llu %016llX pivoted %u max %.1f\n", static_cast<unsigned long long>(b.sequence),
                 static_cast<unsigned long long>(inst), s.pivoted, s.maxPivot);
    }
    x.flush();
}

}  // namespace detail

}  // namespace recomp::interp
