// Judder measurement (QV_JUDDER_LOG): on sampled interpolated presents the
// replayed stream is tagged draw by draw, the command processor reports
// each tagged draw it renders, and a worker thread compares where the draw
// landed with where blending the two tapes at the present's alpha puts it.
// With the track log open as well, it also places each full-view draw
// against the player's pose ("H", "HG", "HV", "HR" lines).
//
// Threads: the sampler and the tape hand-over run on the main thread (in
// the replay), the per-draw observer on the command processor's thread, the
// judging on the worker. The sample mutex guards the sample queue, the
// present mutex the queue of sampled presents; the worker never holds
// either while judging. The worker runs until stopJudder (or the end of the
// program), which stops and joins it.
#include "src/recomp/game/interp/judder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "prism/draw/draw_observer.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/instances.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/view_pairs.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

constexpr u32 kUnsampled = 0xFFFFF;
constexpr size_t kSampleLimit = 0x3FFFF + 1;
constexpr size_t kPresentsKept = 32;
constexpr size_t kSequencesKept = 256;

// Why a draw may sit away from the plain blend of its two matrices. Turns,
// switched instances and jumps are the replay's own choices (it shows them
// unblended), so they explain a deviation; the others only label one.
enum Reason : u8 { kBlend, kTurn, kCamera, kNotNoted, kOther, kSwitch, kJump, kUnknown };
constexpr const char* kReasonNames[kJudderReasons] = {"blend", "turn",   "camera", "not-noted",
                                                      "other", "switch", "jump",   "?"};
bool explains(u8 reason) { return reason == kTurn || reason == kSwitch || reason == kJump; }
// Besides the replay's own holds, a draw counts as turned past 60 degrees
// between the frames, as jumped past a step of 250 units (the instance
// pass's smallest outlier step), and as other past a size change of a
// quarter.
constexpr float kTurnDegrees = 60.0f, kJumpDistance = 250.0f, kScaleLow = 0.8f, kScaleHigh = 1.25f;
// Areas are counted on a 1080-line screen; the frame buffer has 480 lines.
constexpr float kAreaScale = 1080.0f / 480.0f;
constexpr float kVisibleArea = 64.0f;

struct PresentRecord {
    u32 sequence = 0;
    TapeRef older, newer;
    float alpha = 1.0f;
    u32 count = 0;
};

struct Judder {
    std::mutex sampleMutex;
    std::vector<DrawSample> samples;
    std::mutex presentMutex;
    std::deque<PresentRecord> presents;
    std::atomic<bool> pairWanted{false};
    u32 counter = 0;       // main thread
    u32 interpolated = 0;  // main thread
    // Written by the worker, read by anyone.
    std::atomic<u64> presentsJudged{0}, judged{0}, flagged{0};
    std::atomic<float> worst{0.0f};
    std::atomic<u64> explained[kJudderReasons] = {}, explainedVisible[kJudderReasons] = {};
    std::atomic<u64> defects[3] = {}, defectsVisible[3] = {};
    std::atomic<float> worstVisible{0.0f};
    std::atomic<u64> tracked{0}, nearJudged{0}, nearOff{0}, nozzleJudged{0}, nozzleOff{0}, withoutMatrix{0},
        unpaired{0};
    std::atomic<float> trackWorst{0.0f};
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stop = false;
    std::thread worker;
    // At the end of the program: no draw may reach the observer once the
    // queues are gone.
    ~Judder() {
        stopWorker();
        if (counter) prism::draw::set_draw_observer({});
    }
    void stopWorker() {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stop = true;
        }
        stopCv.notify_all();
        if (worker.joinable()) worker.join();
    }
};

Judder& judder() {
    static Judder j;
    return j;
}

// The statistics zero what they read while the worker may be adding to it:
// a largest value is raised by compare-and-swap so that a zeroing between
// its read and its write is not undone.
void raiseMax(std::atomic<float>& max, float v) {
    float seen = max.load();
    while (v > seen && !max.compare_exchange_weak(seen, v)) {}
}

// Flagged draws by label: blend, camera, the rest.
u32 defectOf(u8 reason) { return reason == kBlend ? 0 : reason == kCamera ? 1 : 2; }

void putBE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

void tagCommand(std::vector<u8>& out, u32 tag) {
    const u8 head[3] = {0x50, 0x00, 0x68};
    out.insert(out.end(), head, head + 3);
    u8 b[4];
    putBE32(b, tag);
    out.insert(out.end(), b, b + 4);
}

// The screen point of a model-space origin under a 3x4 matrix, a GX
// projection and a viewport; false when it does not project.
bool screenPoint(const float* m, const float (&p)[4][4], const float* viewport, float& x, float& y) {
    const float v[3] = {m[3], m[7], m[11]};
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = p[r][0] * v[0] + p[r][1] * v[1] + p[r][2] * v[2] + p[r][3];
    if (!(clip[3] > 1.0f)) return false;
    x = viewport[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * viewport[2];
    y = viewport[1] + (1.0f - clip[1] / clip[3]) * 0.5f * viewport[3];
    return std::isfinite(x) && std::isfinite(y);
}

// A camera's blend at alpha: its rotation blended, its eye moved in a
// straight line.
bool blendView(const float* va, const float* vb, float alpha, float* out) {
    if (!blendMatrix(va, vb, 4, alpha, out)) return false;
    float eye[3];
    for (int k = 0; k < 3; ++k) {
        float ea = 0, eb = 0;
        for (int r = 0; r < 3; ++r) {
            ea -= va[4 * r + k] * va[4 * r + 3];
            eb -= vb[4 * r + k] * vb[4 * r + 3];
        }
        eye[k] = ea + (eb - ea) * alpha;
    }
    for (int r = 0; r < 3; ++r)
        out[4 * r + 3] = -(out[4 * r] * eye[0] + out[4 * r + 1] * eye[1] + out[4 * r + 2] * eye[2]);
    return true;
}

// What judging one draw found.
struct Judged {
    float ideal[12];   // where the blend puts the draw's matrix
    float world[3];    // the newer placement in the world (in its camera without views)
    float worldA[3];   // the older placement, the same way
    float worldAt[3];  // the blended placement, the same way
    float why[3];      // turn in degrees, size ratio, distance moved
    u8 reason = kBlend;
};

bool judgeDraw(const Tape& a, const MatrixRecord& ra, const float* ma, const Tape& b, const MatrixRecord& rb,
               u32 record, const float* mb, float alpha, Judged& out) {
    // Out of their cameras when both frames noted one, so that a camera
    // move is blended as the replay blends it.
    float wa[12], wb[12];
    std::memcpy(wa, ma, sizeof wa);
    std::memcpy(wb, mb, sizeof wb);
    const bool viewed = ra.view < a.views.size() && rb.view < b.views.size();
    if (viewed) {
        float ia[12], ib[12];
        if (!invertAffine(a.views[ra.view].data(), ia) || !invertAffine(b.views[rb.view].data(), ib)) return false;
        concat34(ia, ma, wa);
        concat34(ib, mb, wb);
        float world[12], view[12];
        if (!blendMatrix(wa, wb, 4, alpha, world) ||
            !blendView(a.views[ra.view].data(), b.views[rb.view].data(), alpha, view))
            return false;
        concat34(view, world, out.ideal);
        for (int k = 0; k < 3; ++k) out.worldAt[k] = world[4 * k + 3];
    } else if (!blendMatrix(ma, mb, 4, alpha, out.ideal)) {
        return false;
    } else {
        for (int k = 0; k < 3; ++k) out.worldAt[k] = out.ideal[4 * k + 3];
    }
    for (int k = 0; k < 3; ++k) out.worldA[k] = wa[4 * k + 3];
    out.world[0] = wb[3];
    out.world[1] = wb[7];
    out.world[2] = wb[11];
    out.why[2] = std::sqrt((wb[3] - wa[3]) * (wb[3] - wa[3]) + (wb[7] - wa[7]) * (wb[7] - wa[7]) +
                           (wb[11] - wa[11]) * (wb[11] - wa[11]));
    MatrixParts pa, pb;
    const bool parts = decomposeMatrix(wa, 4, pa) && decomposeMatrix(wb, 4, pb);
    out.why[0] = out.why[1] = 0;
    if (parts) {
        const float dot = std::fabs(pa.qx * pb.qx + pa.qy * pb.qy + pa.qz * pb.qz + pa.qw * pb.qw);
        out.why[0] = 2.0f * std::acos(std::min(1.0f, dot)) * 57.29578f;
        const float sa = pa.scaleX + pa.scaleY + pa.scaleZ, sb = pb.scaleX + pb.scaleY + pb.scaleZ;
        out.why[1] = sa > 0 ? sb / sa : 0;
    }
    const auto held = [&](const std::vector<u8>& v) { return record < v.size() && v[record] != 0; };
    const bool cameraPaired = !viewed || (rb.view < b.viewPartners.size() && b.viewPartners[rb.view] >= 0);
    if (record < b.recordPolicy.size() && b.recordPolicy[record] == kInstanceSwitched) out.reason = kSwitch;
    else if (held(b.recordJumpHold) || out.why[2] > kJumpDistance) out.reason = kJump;
    else if (held(b.recordTurnHold) || (parts && out.why[0] > kTurnDegrees)) out.reason = kTurn;
    else if (!parts) out.reason = kUnknown;
    else if (rb.key == 0) out.reason = kNotNoted;
    else if (rb.ownCamera || !cameraPaired) out.reason = kCamera;
    else if (out.why[1] < kScaleLow || out.why[1] > kScaleHigh) out.reason = kOther;
    return true;
}

// The draw's bounds inside its viewport, counted on a 1080-line screen.
float drawArea(const DrawSample& s) {
    const float x0 = std::max(s.bounds[0], s.viewport[0]), y0 = std::max(s.bounds[1], s.viewport[1]);
    const float x1 = std::min(s.bounds[2], s.viewport[0] + s.viewport[2]);
    const float y1 = std::min(s.bounds[3], s.viewport[1] + s.viewport[3]);
    if (!(x1 > x0) || !(y1 > y0)) return 0;
    return (x1 - x0) * (y1 - y0) * kAreaScale * kAreaScale;
}

bool judderMatrices() {
    static const bool on = support::envFlag("QV_JUDDER_MATRICES");
    return on;
}

void matrixLine(LogFile& log, const char* which, const float* m) {
    log.printf("M %s %.3f %.3f %.3f %.1f | %.3f %.3f %.3f %.1f | %.3f %.3f %.3f %.1f\n", which, m[0], m[1], m[2], m[3],
               m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
}

// One sample placed against the blend: its records, the judging, and the
// ideal and actual screen points of its matrix's origin.
struct Placed {
    u32 draw = 0, slot = 0, record = 0;
    const MatrixRecord* rb = nullptr;
    const MatrixRecord* ra = nullptr;
    float ma[12], mb[12];
    Judged v;
    float ix = 0, iy = 0, ax = 0, ay = 0;
    float deviation = 0;
};

// Why a sample was not placed: not judged at all, no matrix record for
// its slot, or a record without a partner in the older tape.
enum class Placement { Placed, Skipped, NoMatrix, Unpaired };

Placement placeSample(const PresentRecord& p, const DrawSample& s, Placed& out) {
    const Tape& b = *p.newer;
    const Tape& a = *p.older;
    const u32 draw = s.tag & kUnsampled;
    if (draw >= b.drawKeys.size() || !s.validBounds) return Placement::Skipped;
    const bool perspective =
        s.projection[3][0] == 0 && s.projection[3][1] == 0 && s.projection[3][2] == -1 && s.projection[3][3] == 0;
    const u32 slot = s.matrixIndex / 3;
    if (!perspective || draw >= b.drawShadowPass.size() || b.drawShadowPass[draw]) return Placement::Skipped;
    if (slot > 9 || draw >= b.drawSlots.size()) return Placement::NoMatrix;
    const s32 record = b.drawSlots[draw][slot];
    if (record < 0 || static_cast<size_t>(record) >= b.records.size()) return Placement::NoMatrix;
    const s32 partner = static_cast<size_t>(record) < b.partners.size() ? b.partners[static_cast<size_t>(record)] : -1;
    if (partner < 0 || static_cast<size_t>(partner) >= a.records.size()) return Placement::Unpaired;
    const MatrixRecord& rb = b.records[static_cast<size_t>(record)];
    const MatrixRecord& ra = a.records[static_cast<size_t>(partner)];
    if (rb.count != 12 || ra.count != 12 || !detail::readValues(a, ra, out.ma, 12) ||
        !detail::readValues(b, rb, out.mb, 12) ||
        !judgeDraw(a, ra, out.ma, b, rb, static_cast<u32>(record), out.mb, p.alpha, out.v))
        return Placement::Skipped;
    if (!screenPoint(out.v.ideal, s.projection, s.viewport, out.ix, out.iy) ||
        !screenPoint(&s.matrix[0][0], s.projection, s.viewport, out.ax, out.ay))
        return Placement::Skipped;
    out.draw = draw;
    out.slot = slot;
    out.record = static_cast<u32>(record);
    out.rb = &rb;
    out.ra = &ra;
    out.deviation = std::hypot(out.ix - out.ax, out.iy - out.ay);
    return Placement::Placed;
}

bool fullView(const DrawSample& s) { return s.viewport[2] >= 600 && s.viewport[3] >= 440; }

bool judgeable(const PresentRecord& p) {
    const Tape* a = p.older.get();
    return p.newer && a && p.newer->pairedWith == a && !p.newer->cut;
}

void judgePresent(const PresentRecord& p, const std::vector<DrawSample>& samples) {
    if (!judgeable(p)) return;
    const Tape& b = *p.newer;
    LogFile& log = judderLog();
    Judder& j = judder();
    const unsigned long long seq = b.sequence;
    u32 judged = 0, flagged = 0;
    u64 lastExplained = 0;
    bool anyExplained = false;
    for (const DrawSample& s : samples) {
        Placed d;
        if (placeSample(p, s, d) != Placement::Placed) continue;
        const MatrixRecord& rb = *d.rb;
        const Judged& v = d.v;
        const u32 slot = d.slot, draw = d.draw;
        const float deviation = d.deviation, ix = d.ix, iy = d.iy, ax = d.ax, ay = d.ay;
        ++judged;
        const float area = drawArea(s);
        const bool large = fullView(s);
        const char* cls = !large ? "subview" : area >= kVisibleArea ? "visible" : "tiny";
        const char* cat = categoryName(rb.category);
        const unsigned long long key = rb.key;
        if (explains(v.reason)) {
            ++j.explained[v.reason];
            if (large && area >= kVisibleArea) ++j.explainedVisible[v.reason];
            if (anyExplained && key == lastExplained) continue;
            anyExplained = true;
            lastExplained = key;
            log.printf(
                "S %u %llu %.3f %s cat %s key %016llX site %08X area %.0f %s why %.0f %.2f %.0f world %.0f %.0f "
                "%.0f src %08X\n",
                p.count, seq, p.alpha, kReasonNames[v.reason], cat, key, rb.site, area, cls, v.why[0], v.why[1],
                v.why[2], v.world[0], v.world[1], v.world[2], rb.source);
            if (judderMatrices()) {
                matrixLine(log, "A", d.ma);
                matrixLine(log, "B", d.mb);
            }
            continue;
        }
        if (!(deviation > switches().judderPx)) continue;
        ++flagged;
        raiseMax(j.worst, deviation);
        ++j.defects[defectOf(v.reason)];
        if (large && area >= kVisibleArea) {
            ++j.defectsVisible[defectOf(v.reason)];
            raiseMax(j.worstVisible, deviation);
        }
        log.printf(
            "J %u %llu %.3f %s %.2f cat %s key %016llX site %08X slot %u draw %u act %.0f %.0f ideal %.0f %.0f "
            "world %.0f %.0f %.0f area %.0f %s why %.0f %.2f %.0f\n",
            p.count, seq, p.alpha, kReasonNames[v.reason], deviation, cat, key, rb.site, slot, draw, ax, ay, ix, iy,
            v.world[0], v.world[1], v.world[2], area, cls, v.why[0], v.why[1], v.why[2]);
    }
    j.judged += judged;
    j.flagged += flagged;
    log.printf("R %u %llu %.3f judged %u flagged %u\n", p.count, seq, p.alpha, judged, flagged);
}

// The tracking log (QV_TRACK_LOG beside the judder log): per full-view
// draw of a judged present, where it sits against the blend and against
// the player, whose pose both tapes recorded. "World" below is the draw's
// placement out of its camera when both tapes noted one (else in its
// camera), blended as judgeDraw blends it. The player is the pose's first
// point, the nozzle its first linked object (values 3-5); both are blended
// linearly at the present's alpha. "Near" is within QV_TRACK_LOG's a world
// units, "off" is more than its b pixels from the blend.
float distance3(const float* x, const float* y) {
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

struct TrackGroup {
    u64 key = 0;
    std::vector<u32> draws;                // distinct, in sample order
    std::vector<u32> records;              // distinct position-matrix records
    std::vector<std::array<float, 3>> at;  // per record: its blended world placement
};

void trackPresent(const PresentRecord& p, const std::vector<DrawSample>& samples) {
    if (!judgeable(p)) return;
    const Tape& b = *p.newer;
    const Tape& a = *p.older;
    if (!a.playerPose.valid || !b.playerPose.valid) return;
    LogFile& log = trackLog();
    const Switches& sw = switches();
    const unsigned long long seq = b.sequence;
    float pose[9];
    for (int i = 0; i < 9; ++i)
        pose[i] = a.playerPose.values[i] + (b.playerPose.values[i] - a.playerPose.values[i]) * p.alpha;
    const float* player = pose;
    const float* nozzle = pose + 3;
    u32 judged = 0, flagged = 0, nozJudged = 0, nozFlagged = 0, withoutMatrix = 0, unpaired = 0;
    float worst = 0;
    std::vector<TrackGroup> groups;  // in the order the samples meet them
    std::unordered_map<u64, size_t> groupIndex;
    for (const DrawSample& s : samples) {
        if (!fullView(s)) continue;
        Placed d;
        const Placement placed = placeSample(p, s, d);
        withoutMatrix += placed == Placement::NoMatrix;
        unpaired += placed == Placement::Unpaired;
        if (placed != Placement::Placed) continue;
        const Judged& v = d.v;
        // px: pixels between the rendered origin of the draw and where the
        // blend puts it; 0 means the replay drew it where the blend says.
        const float px = d.deviation;
        // w: the rendered origin's clip-space w, its depth before the camera.
        float w = 0;
        for (int k = 0; k < 3; ++k) w += s.projection[3][k] * s.matrix[k][3];
        w += s.projection[3][3];
        // chord: pixels between the blend's two ends (alpha 0 and 1, the
        // older and the newer placement) under the present's projection.
        // frac: where the rendered origin falls along that chord (0 older,
        // 1 newer); for a straight move drawn on the blend it is alpha.
        float chord = 0, frac = 0;
        Judged e0, e1;
        float x0, y0, x1, y1;
        if (judgeDraw(a, *d.ra, d.ma, b, *d.rb, d.record, d.mb, 0.0f, e0) &&
            judgeDraw(a, *d.ra, d.ma, b, *d.rb, d.record, d.mb, 1.0f, e1) &&
            screenPoint(e0.ideal, s.projection, s.viewport, x0, y0) &&
            screenPoint(e1.ideal, s.projection, s.viewport, x1, y1)) {
            chord = std::hypot(x1 - x0, y1 - y0);
            if (chord > 0.01f) frac = ((d.ax - x0) * (x1 - x0) + (d.ay - y0) * (y1 - y0)) / (chord * chord);
        }
        // turn: degrees the draw turned between the tapes (as judged).
        // ostep: world units its offset from the player changed between the
        // tapes; a held object keeps it near 0 while the player walks.
        float offA[3], offB[3];
        for (int k = 0; k < 3; ++k) {
            offA[k] = v.worldA[k] - a.playerPose.values[k];
            offB[k] = v.world[k] - b.playerPose.values[k];
        }
        const float ostep = distance3(offA, offB);
        // cen: the rendered origin lies inside the draw's rendered bounds,
        // so it is a fair stand-in for where the draw is.
        const int cen = d.ax >= s.bounds[0] && d.ax <= s.bounds[2] && d.ay >= s.bounds[1] && d.ay <= s.bounds[3];
        // pol: the replay's instance decision for the record (0 none yet).
        const unsigned pol = d.record < b.recordPolicy.size() ? b.recordPolicy[d.record] : 0;
        // mm: the record is one matrix of a multi-matrix model.
        const int mm = d.record < b.skinFlags.size() && b.skinFlags[d.record] != 0;
        // noz / near the player: the blended placement lies within a units.
        const bool nearPlayer = distance3(v.worldAt, player) <= sw.trackA;
        const int noz = distance3(v.worldAt, nozzle) <= sw.trackA;
        // own: the draw rides with the player (near him, offset held within
        // a unit).
        const int own = nearPlayer && ostep < 1.0f;
        const u64 grp = d.draw < b.drawScopeKeys.size() ? b.drawScopeKeys[d.draw] : 0;
        log.printf(
            "H %u %llu f%u %.3f px %.1f w %.1f chord %.1f frac %.2f turn %.0f ostep %.1f cen %d pol %u mm %d noz %d "
            "own %d key %016llX grp %016llX site %08X src %08X slot %u draw %u prim %u at %.1f %.1f %.1f a %.1f "
            "%.1f %.1f b %.1f %.1f %.1f\n",
            p.count, seq, b.gameFrame, p.alpha, px, w, chord, frac, v.why[0], ostep, cen, pol, mm, noz, own,
            static_cast<unsigned long long>(d.rb->key), static_cast<unsigned long long>(grp), d.rb->site, d.rb->source,
            d.slot, d.draw, unsigned{s.primitive}, v.worldAt[0], v.worldAt[1], v.worldAt[2], v.worldA[0], v.worldA[1],
            v.worldA[2], v.world[0], v.world[1], v.world[2]);
        const bool off = px > sw.trackB;
        if (nearPlayer) {
            ++judged;
            flagged += off;
        }
        if (noz) {
            ++nozJudged;
            nozFlagged += off;
        }
        if (nearPlayer || noz) worst = std::max(worst, px);
        if (!grp) continue;
        const auto [slotOf, added] = groupIndex.try_emplace(grp, groups.size());
        if (added) groups.push_back(TrackGroup{grp, {}, {}, {}});
        TrackGroup* g = &groups[slotOf->second];
        if (std::find(g->draws.begin(), g->draws.end(), d.draw) == g->draws.end()) g->draws.push_back(d.draw);
        if (std::find(g->records.begin(), g->records.end(), d.record) == g->records.end()) {
            g->records.push_back(d.record);
            g->at.push_back({v.worldAt[0], v.worldAt[1], v.worldAt[2]});
        }
    }
    if (!groups.empty()) {
        // Per draw of the newer tape: the vertices its point records hold.
        std::vector<u32> vertices(b.drawKeys.size(), 0);
        for (const MatrixRecord& r : b.records)
            if (r.kind == 5 && r.drawIndex >= 0 && static_cast<size_t>(r.drawIndex) < vertices.size())
                vertices[static_cast<size_t>(r.drawIndex)] += r.count;
        for (const TrackGroup& g : groups) {
            // vertices: those of the group's sampled draws; src: the lowest
            // and highest source of its matrices; off: the mean of their
            // blended placements less the player's; nozzle: that mean's
            // distance from the nozzle.
            u32 count = 0;
            for (u32 draw : g.draws) count += vertices[draw];
            u32 lo = 0xFFFFFFFF, hi = 0;
            float centre[3] = {0, 0, 0};
            for (size_t i = 0; i < g.records.size(); ++i) {
                lo = std::min(lo, b.records[g.records[i]].source);
                hi = std::max(hi, b.records[g.records[i]].source);
                for (int k = 0; k < 3; ++k) centre[k] += g.at[i][k] / static_cast<float>(g.records.size());
            }
            const unsigned long long key = g.key;
            log.printf("HG %llu grp %016llX vertices %u matrices %zu src %08X-%08X off %.0f %.0f %.0f nozzle %.0f\n",
                       seq, key, count, g.records.size(), lo, hi, centre[0] - player[0], centre[1] - player[1],
                       centre[2] - player[2], distance3(centre, nozzle));
            for (size_t i = 0; i < g.records.size(); ++i)
                log.printf("HV %llu grp %016llX src %08X %.1f %.1f %.1f\n", seq, key, b.records[g.records[i]].source,
                           g.at[i][0], g.at[i][1], g.at[i][2]);
        }
    }
    log.printf("HR %u %llu %.3f judged %u flagged %u noz %u %u max %.1f\n", p.count, seq, p.alpha, judged, flagged,
               nozJudged, nozFlagged, worst);
    Judder& j = judder();
    j.nearJudged += judged;
    j.nearOff += flagged;
    j.nozzleJudged += nozJudged;
    j.nozzleOff += nozFlagged;
    j.withoutMatrix += withoutMatrix;
    j.unpaired += unpaired;
    raiseMax(j.trackWorst, worst);
    ++j.tracked;
}

void workerLoop() {
    Judder& j = judder();
    std::unordered_map<u32, std::vector<DrawSample>> bySequence;
    u32 passes = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(j.stopMutex);
            if (j.stopCv.wait_for(lock, std::chrono::milliseconds(4), [&] { return j.stop; })) return;
        }
        drainJudderSamples(bySequence);
        if (++passes % 64 == 0) {
            judderLog().flush();
            trackLog().flush();
        }
    }
}

}  // namespace

void queueJudderSample(const prism::draw::DrawRecord& r) {
    if ((r.draw_tag & kUnsampled) == kUnsampled) return;
    DrawSample s;
    s.tag = r.draw_tag;
    s.primitive = r.primitive;
    s.matrixIndex = r.matrix_index;
    s.validBounds = r.projected > 0;
    std::memcpy(s.matrix, r.pos_mtx, sizeof s.matrix);
    std::memcpy(s.projection, r.projection, sizeof s.projection);
    std::memcpy(s.viewport, r.viewport, sizeof s.viewport);
    s.bounds[0] = r.min_x;
    s.bounds[1] = r.min_y;
    s.bounds[2] = r.max_x;
    s.bounds[3] = r.max_y;
    Judder& j = judder();
    std::lock_guard<std::mutex> lock(j.sampleMutex);
    if (j.samples.size() < kSampleLimit) j.samples.push_back(s);
}

void sampleJudder(const Tape* older, const Tape& newer, float alpha) {
    if (!judderLog().isOpen()) return;
    Judder& j = judder();
    if (!j.worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(j.stopMutex);
            j.stop = false;
        }
        prism::draw::set_draw_observer(&queueJudderSample);
        j.worker = std::thread(workerLoop);
    }
    const u32 seq = j.counter & 0xFFF;
    ++j.counter;
    std::vector<u8>& stream = detail::patchedCopy();
    if (older && alpha < 1.0f && ++j.interpolated % static_cast<u32>(std::max(1, switches().judderEvery)) == 0) {
        {
            std::lock_guard<std::mutex> lock(j.presentMutex);
            j.presents.push_back({seq, nullptr, nullptr, alpha, j.counter});
        }
        j.pairWanted.store(true);
        // Each draw of the newer tape between its own tag and the unsampled
        // tag; insertion points in offset order, equal offsets as listed.
        struct Point {
            u32 at;
            u32 tag;
        };
        std::vector<Point> points;
        for (size_t d = 0; d < newer.drawRanges.size(); ++d) {
            const DrawRange& r = newer.drawRanges[d];
            if (r.start < 0 || r.end < 0 || r.start >= r.end || static_cast<size_t>(r.end) > stream.size()) continue;
            points.push_back({static_cast<u32>(r.start), seq << 20 | (static_cast<u32>(d) & kUnsampled)});
            points.push_back({static_cast<u32>(r.end), seq << 20 | kUnsampled});
        }
        std::stable_sort(points.begin(), points.end(), [](const Point& x, const Point& y) { return x.at < y.at; });
        std::vector<u8> tagged;
        tagged.reserve(stream.size() + points.size() * 7);
        u32 from = 0;
        for (const Point& p : points) {
            tagged.insert(tagged.end(), stream.begin() + from, stream.begin() + p.at);
            tagCommand(tagged, p.tag);
            from = p.at;
        }
        tagged.insert(tagged.end(), stream.begin() + from, stream.end());
        stream = std::move(tagged);
        return;
    }
    // Not sampled: the present's draws report nothing.
    std::vector<u8> tagged;
    tagCommand(tagged, seq << 20 | kUnsampled);
    stream.insert(stream.begin(), tagged.begin(), tagged.end());
}

void takeJudderPair(const TapeRef& previous, const TapeRef& newest) {
    Judder& j = judder();
    if (!j.pairWanted.exchange(false)) return;
    std::lock_guard<std::mutex> lock(j.presentMutex);
    if (j.presents.empty()) return;
    j.presents.back().older = previous;
    j.presents.back().newer = newest;
}

void drainJudderSamples(std::unordered_map<u32, std::vector<DrawSample>>& bySequence) {
    if (!judderLog().isOpen()) return;
    Judder& j = judder();
    std::vector<DrawSample> taken;
    {
        std::lock_guard<std::mutex> lock(j.sampleMutex);
        taken.swap(j.samples);
    }
    for (const DrawSample& s : taken) bySequence[s.tag >> 20].push_back(s);
    for (;;) {
        PresentRecord ready;
        {
            std::lock_guard<std::mutex> lock(j.presentMutex);
            if (j.presents.size() < 2) break;
            // The processor works in order: once a later present has samples,
            // the front one's are all in.
            bool later = j.presents.size() >= kPresentsKept;
            for (size_t i = 1; i < j.presents.size() && !later; ++i)
                later = bySequence.count(j.presents[i].sequence) != 0;
            if (!later) break;
            ready = std::move(j.presents.front());
            j.presents.pop_front();
        }
        auto it = bySequence.find(ready.sequence);
        if (it == bySequence.end()) continue;
        if (ready.newer) {
            judgePresent(ready, it->second);
            if (trackLog().isOpen()) trackPresent(ready, it->second);
            ++j.presentsJudged;
        }
        bySequence.erase(it);
    }
    if (bySequence.size() > kSequencesKept) bySequence.clear();
}

void stopJudder() {
    Judder& j = judder();
    j.stopWorker();
    if (j.counter) prism::draw::set_draw_observer({});
}

namespace {

// Reads the counts, or takes them (leaving zeros) when `take` is set; each
// counter is exchanged on its own, so what the worker adds meanwhile shows
// in this reading or the next.
template <typename T>
T readCount(std::atomic<T>& v, bool take) {
    return take ? v.exchange(T{}) : v.load();
}

JudderCounts readJudderCounts(bool take) {
    Judder& j = judder();
    JudderCounts c;
    c.presents = readCount(j.presentsJudged, take);
    c.judged = readCount(j.judged, take);
    c.flagged = readCount(j.flagged, take);
    c.worst = readCount(j.worst, take);
    for (u32 r = 0; r < kJudderReasons; ++r) {
        c.explained[r] = readCount(j.explained[r], take);
        c.explainedVisible[r] = readCount(j.explainedVisible[r], take);
    }
    for (u32 k = 0; k < 3; ++k) {
        c.defects[k] = readCount(j.defects[k], take);
        c.defectsVisible[k] = readCount(j.defectsVisible[k], take);
    }
    c.worstVisible = readCount(j.worstVisible, take);
    return c;
}

TrackCounts readTrackCounts(bool take) {
    Judder& j = judder();
    TrackCounts c;
    c.presents = readCount(j.tracked, take);
    c.nearJudged = readCount(j.nearJudged, take);
    c.nearOff = readCount(j.nearOff, take);
    c.worst = readCount(j.trackWorst, take);
    c.nozzleJudged = readCount(j.nozzleJudged, take);
    c.nozzleOff = readCount(j.nozzleOff, take);
    c.withoutMatrix = readCount(j.withoutMatrix, take);
    c.unpaired = readCount(j.unpaired, take);
    return c;
}

}  // namespace

JudderCounts judderCounts() { return readJudderCounts(false); }
TrackCounts trackCounts() { return readTrackCounts(false); }

void logJudderStatistics() {
    using ull = unsigned long long;
    const Switches& sw = switches();
    if (judderLog().isOpen() && judderCounts().presents) {
        const JudderCounts c = readJudderCounts(true);
        const JerkTotals jt = jerkTotals();
        logf(
            "[judder] %llu in-between frames, %llu tagged draws judged. DEFECTS (off the ideal by more than %.1f px): "
            "blend %llu, camera %llu, other %llu; visible (full view, >= %.0f px2): blend %llu, camera %llu, other "
            "%llu. Game-frame switches (policy): turn %llu, switch %llu, jump %llu (visible %llu / %llu / %llu). Worst "
            "%.1f px (visible %.1f); identity check: %llu of %llu tagged matrices and %llu of %llu CPU-built blocks "
            "jumped there and back",
            ull{c.presents}, ull{c.judged}, sw.judderPx, ull{c.defects[0]}, ull{c.defects[1]}, ull{c.defects[2]},
            kVisibleArea, ull{c.defectsVisible[0]}, ull{c.defectsVisible[1]}, ull{c.defectsVisible[2]},
            ull{c.explained[kTurn]}, ull{c.explained[kSwitch]}, ull{c.explained[kJump]}, ull{c.explainedVisible[kTurn]},
            ull{c.explainedVisible[kSwitch]}, ull{c.explainedVisible[kJump]}, c.worst, c.worstVisible,
            ull{jt.matricesJumped}, ull{jt.matricesCompared}, ull{jt.blocksJumped}, ull{jt.blocksCompared});
    }
    if (trackLog().isOpen() && trackCounts().presents) {
        const TrackCounts t = readTrackCounts(true);
        logf(
            "[track] %llu in-betweens: %llu vertices near Ollo judged, %llu off their path (> %.0f px; worst %.1f); "
            "near the nozzle %llu judged, %llu off; %llu without a known matrix, %llu unpaired",
            ull{t.presents}, ull{t.nearJudged}, ull{t.nearOff}, sw.trackB, t.worst, ull{t.nozzleJudged},
            ull{t.nozzleOff}, ull{t.withoutMatrix}, ull{t.unpaired});
    }
}

bool judderRunning() { return judder().worker.joinable(); }

namespace detail {
void resetJudderForTest() {
    stopJudder();
    Judder& j = judder();
    j.worker = std::thread();
    j.samples.clear();
    j.presents.clear();
    j.pairWanted = false;
    j.counter = j.interpolated = 0;
    readJudderCounts(true);
    readTrackCounts(true);
}
}  // namespace detail

}  // namespace recomp::interp
