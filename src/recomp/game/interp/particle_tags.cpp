/*
 * Two hooks wrap the game's particle draws in tag scopes that let a particle be followed from one
 * frame to the next, and give newly started ones a motion point. onStreamElement works out the
 * element and its world position, then uses matchStreamElement or matchRebornElement and, for
 * fresh elements, findMotionPoint. onPointObject uses updatePointObject, whose motion samples
 * findMotionPoint also searches. Both hooks share g_state without a lock and push their scope
 * before the original routine runs. The element lists roll over at the first match of a new frame,
 * so results depend on the order of draws.
 */
#include "src/recomp/game/interp/particle_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/game/interp/records.h"
#include "src/recomp/game/interp/stream_moment.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/lights/lights.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

constexpr u32 kStreamType = 0x11FB40;  // the stream routine's type word
constexpr u32 kPointType = 0x120C30;
constexpr u32 kIdScopeBase = 0x7F000000;
constexpr float kUnmatchedReach = 40.0f;
// 80 squared, the radius of matchedGrid in particle_tags.h, as the next value is 120 squared for
// sampleGrid. Raise a limit without its radius and the search passes over elements in cells it
// does not visit.
constexpr float kMatchedNear = 6400.0f;  // squared distance to a matched element
constexpr float kSampleNear = 14400.0f;  // squared distance to a motion sample
constexpr float kPointVelocityMax = 40000.0f;
static_assert(kUnmatchedReach <= kExpectedReach, "unmatched elements are gridded");

float dist2(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}
float len2(const float a[3]) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }
bool finite3(const float a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

ParticleSwitches g_switches;
ParticleTagState g_state;
LogFile g_streamLog, g_pointLog;

void openLogs(const ParticleSwitches& s) {
    g_streamLog.open(s.streamLog, "QV_STREAM_LOG");
    g_pointLog.open(s.pointLog, "QV_POINT_LOG");
}

struct ReadAtStart {
    // g_readAtStart must stay below g_switches and the logs: globals of one source file are
    // initialized in order of definition, and this fills them.
    ReadAtStart() {
        g_switches = parseParticleSwitches();
        openLogs(g_switches);
    }
} g_readAtStart;

// Where a previous element is expected and how far it may be from there.
void expected(const StreamElement& q, float at[3], float& reach) {
    // An unmatched element is expected where it was, a matched one where its last step would take
    // it again. With x 100 and step 10 that is 110, with a reach of 0.3 * 10 + 8 = 11.
    for (int k = 0; k < 3; ++k) at[k] = q.pos[k] + (q.matched ? q.step[k] : 0.0f);
    reach = q.matched ? 0.3f * std::sqrt(len2(q.step)) + 8.0f : kUnmatchedReach;
}

// Reads the previous list, so it has to run after the swap in beginStreamFrame. Each previous
// index ends up in either expectedGrid or wide, so a search of both meets no candidate twice.
void buildExpected(ParticleTagState& s) {
    s.expectedGrid.clear();
    s.wide.clear();
    s.expectedAt.resize(s.previous.size());
    for (u32 i = 0; i < s.previous.size(); ++i) {
        float at[3], reach;
        expected(s.previous[i], at, reach);
        s.expectedAt[i] = {at[0], at[1], at[2], reach * reach};
        // A step longer than about 133 reaches further than the 48 the grid covers; a step of 200
        // reaches 68 and goes to wide. The negated test sends a NaN reach there too, where no
        // distance satisfies it.
        if (!(reach <= kExpectedReach) || !s.expectedGrid.insert(i, at)) s.wide.push_back(i);
    }
}

// Where a sample is in frame f (one of the frame before moved on by its velocity).
void sampleAt(const MotionSample& m, u32 f, float at[3]) {
    for (int k = 0; k < 3; ++k) at[k] = m.pos[k] + (m.frame + 1 == f ? m.velocity[k] : 0.0f);
}

void gridSample(ParticleTagState& s, u32 i) {
    const MotionSample& m = s.samples[i];
    // The list is trimmed only when a sample is added, so older ones can still be here. One
    // velocity step cannot place them in this frame.
    if (m.frame != s.sampleGridFrame && m.frame + 1 != s.sampleGridFrame) return;
    float at[3];
    sampleAt(m, s.sampleGridFrame, at);
    if (!s.sampleGrid.insert(i, at)) s.samplesAside.push_back(i);
}

void buildSampleGrid(ParticleTagState& s, u32 frame) {
    s.sampleGrid.clear();
    s.samplesAside.clear();
    s.sampleGridFrame = frame;
    s.sampleGridValid = true;
    for (u32 i = 0; i < s.samples.size(); ++i) gridSample(s, i);
}

// New id: the counter moves on to a value whose low 12 bits are not 0 and
// that neither list holds. With every id taken (more than 4,095 elements
// over two frames) the next nonzero one is shared rather than looping on.
u32 newStreamId(ParticleTagState& s) {
    // 4096 steps try each 12-bit value once. From 0xFFF the counter goes to 0x1000, whose low bits
    // are 0 and are passed over, then to 0x1001, which offers id 1.
    for (u32 tries = 0; tries < kStreamIds; ++tries) {
        ++s.idCounter;
        const u32 id = s.idCounter & (kStreamIds - 1);
        if (id && !s.idInCurrent[id] && !s.idInPrevious[id]) return id;
    }
    do ++s.idCounter;
    while (!(s.idCounter & (kStreamIds - 1)));
    return s.idCounter & (kStreamIds - 1);
}

}  // namespace

ParticleSwitches parseParticleSwitches() {
    ParticleSwitches s;
    s.streamOld = support::envFlag("QV_STREAM_OLD");
    if (const char* v = support::envText("QV_STREAM_LOG")) s.streamLog = v;
    s.pointOld = support::envFlag("QV_POINT_OLD");
    if (const std::optional<std::int64_t> n = support::envInteger("QV_POINT_PEEK"))
        s.pointPeek = *n > 0 ? static_cast<u32>(std::min<std::int64_t>(*n, 1 << 20)) : 0;
    if (const char* v = support::envText("QV_POINT_LOG")) s.pointLog = v;
    return s;
}

ParticleTagState& particleTagState() { return g_state; }

// ---- grids ----------------------------------------------------------------------------

namespace {
constexpr float kGridCoordMax = 1.0e6f;  // cells further out are not gridded
}  // namespace

void NearGrid::clear() {
    heads_.clear();
    next_.clear();
}

// Gives the cell of p moved by shift on each axis. The comparison is negated so that NaN and
// infinity are refused before the cast to s32.
bool NearGrid::cellOf(const float p[3], float shift, s32 out[3]) const {
    const float inv = 1.0f / cell_;
    // Searches start at the cell of p - radius and look one further; a
    // position is gridded one cell further in than a search may start, so a
    // search refused near the edge has no candidate in the grid.
    const float limit = shift == 0.0f ? kGridCoordMax - 2.0f : kGridCoordMax - 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float c = std::floor((p[k] + shift) * inv);
        if (!(std::fabs(c) < limit)) return false;
        out[k] = static_cast<s32>(c);
    }
    return true;
}

// Cell coordinates stay within 1,000,000 either way, less than 2^20, so 21 bits hold each with its
// sign and different cells never share a key. -1 becomes 0x1FFFFF.
u64 NearGrid::key(s32 x, s32 y, s32 z) {
    return (u64{static_cast<u32>(x) & 0x1FFFFFu} << 42) | (u64{static_cast<u32>(y) & 0x1FFFFFu} << 21) |
           u64{static_cast<u32>(z) & 0x1FFFFFu};
}

// Each cell is a linked list through next_, newest first, started by heads_ and ended by -1. An
// index may go in only once between clears: a second insert into the same cell would link it to
// itself and forNear would not end. Visiting order is not index order, so searches break ties by
// index themselves.
bool NearGrid::insert(u32 index, const float p[3]) {
    s32 c[3];
    if (!cellOf(p, 0.0f, c)) return false;
    if (next_.size() <= index) next_.resize(index + 1, -1);
    auto [it, added] = heads_.try_emplace(key(c[0], c[1], c[2]), static_cast<s32>(index));
    if (!added) {
        next_[index] = it->second;
        it->second = static_cast<s32>(index);
    } else {
        next_[index] = -1;
    }
    return true;
}

// ---- stream elements ------------------------------------------------------------------

void beginStreamFrame(ParticleTagState& s, u32 frame) {
    if (s.framed && s.frame == frame) return;
    // After a gap, or when the frame number goes back, old positions are no guide to this frame:
    // nothing can be matched and each element comes up fresh.
    if (s.framed && frame == s.frame + 1) {
        std::swap(s.previous, s.current);
        s.idInPrevious = s.idInCurrent;
    } else {
        s.previous.clear();
        s.idInPrevious.fill(0);
    }
    s.current.clear();
    s.idInCurrent.fill(0);
    // The index points into current and is emptied with it. taken and the expected grid depend on
    // previous, so they are set up after the swap.
    s.addressIndex.clear();
    s.taken.assign(s.previous.size(), 0);
    buildExpected(s);
    s.matchedGrid.clear();
    s.matchedAside.clear();
    s.framed = true;
    s.frame = frame;
}

StreamMatch matchStreamElement(ParticleTagState& s, u32 frame, u32 element, const float p[3]) {
    beginStreamFrame(s, frame);
    StreamMatch m;
    // An element drawn again in the same frame keeps its id; matching it anew would use up a
    // second previous element.
    if (const auto it = s.addressIndex.find(element); it != s.addressIndex.end()) {
        const StreamElement& e = s.current[it->second];
        m.id = e.id;
        m.fresh = !e.matched;
    } else {
        StreamElement e;
        // The nearest untaken candidate in reach; of equal ones the first.
        s32 best = -1;
        float bestD = 0;
        const auto consider = [&](u32 i) {
            if (s.taken[i]) return;
            const std::array<float, 4>& at = s.expectedAt[i];
            const float d = dist2(p, at.data());
            if (!(d <= at[3])) return;
            if (best < 0 || d < bestD || (d == bestD && static_cast<s32>(i) < best)) {
                best = static_cast<s32>(i);
                bestD = d;
            }
        };
        for (const u32 i : s.wide) consider(i);
        s.expectedGrid.forNear(p, consider);
        if (best >= 0) {
            const StreamElement& q = s.previous[static_cast<size_t>(best)];
            // A previous element is given away once, so two current ones cannot both continue it.
            // The first to come gets it, even if a later one is nearer.
            s.taken[static_cast<size_t>(best)] = 1;
            e.id = q.id;
            // Measured from the old position, not the expected one. In the example at expected(),
            // an element found at 118 is 8 away from 110, within the reach of 11, and gets a step
            // of 18.
            for (int k = 0; k < 3; ++k) e.step[k] = p[k] - q.pos[k];
            e.matched = 1;
        } else {
            e.id = newStreamId(s);
        }
        for (int k = 0; k < 3; ++k) e.pos[k] = p[k];
        const u32 index = static_cast<u32>(s.current.size());
        // index is the place e takes with the push_back below, so nothing may be added to current
        // in between. Only matched elements are gridded, because findMotionPoint copies their step
        // and a fresh one has none.
        if (e.matched && !s.matchedGrid.insert(index, e.pos)) s.matchedAside.push_back(index);
        s.idInCurrent[e.id] = 1;
        s.addressIndex.emplace(element, index);
        s.current.push_back(e);
        m.id = e.id;
        m.fresh = !e.matched;
    }
    m.scopeObject = kIdScopeBase | (m.id << 4);
    return m;
}

StreamMatch matchRebornElement(ParticleTagState& s, u32 frame, u32 element, u8 counter) {
    StreamMatch m;
    m.scopeObject = element;
    auto it = s.reborn.find(element);
    if (it == s.reborn.end()) {
        if (s.reborn.size() >= kRebornLimit) s.reborn.clear();
        s.reborn.emplace(element, RebornEntry{frame, counter});
        m.fresh = true;
        return m;
    }
    RebornEntry& e = it->second;
    // Only a rising counter is a rebirth. After 3 in frame 10, a 3 in frame 11 is neither fresh
    // nor bumped, a 4 is both, and a 3 in frame 13 is fresh because of the gap but not bumped.
    m.bump = counter > e.counter;
    if (e.frame != frame) m.fresh = e.frame + 1 != frame || m.bump;
    e.frame = frame;
    e.counter = counter;
    return m;
}

bool findMotionPoint(ParticleTagState& s, u32 frame, const float p[3], float out[3]) {
    // The nearest (of equal ones the first) below the limit.
    s32 best = -1;
    float bestD = 0;
    const auto nearest = [&](u32 i, const float at[3], float limit) {
        const float d = dist2(p, at);
        if (!(d < limit)) return;
        if (best < 0 || d < bestD || (d == bestD && static_cast<s32>(i) < best)) {
            best = static_cast<s32>(i);
            bestD = d;
        }
    };
    // Second-kind elements do not call beginStreamFrame, so the lists may belong to an older frame
    // and are then passed over. Only elements matched earlier in this frame can be found.
    if (s.framed && s.frame == frame) {
        const auto matched = [&](u32 i) { nearest(i, s.current[i].pos, kMatchedNear); };
        for (const u32 i : s.matchedAside) matched(i);
        s.matchedGrid.forNear(p, matched);
        if (best >= 0) {
            std::memcpy(out, s.current[static_cast<size_t>(best)].step, 3 * sizeof(float));
            return true;
        }
    }
    if (!s.sampleGridValid || s.sampleGridFrame != frame) buildSampleGrid(s, frame);
    const auto sample = [&](u32 i) {
        float at[3];
        sampleAt(s.samples[i], frame, at);
        nearest(i, at, kSampleNear);
    };
    for (const u32 i : s.samplesAside) sample(i);
    s.sampleGrid.forNear(p, sample);
    if (best < 0) return false;
    std::memcpy(out, s.samples[static_cast<size_t>(best)].velocity, 3 * sizeof(float));
    return true;
}

// ---- point objects --------------------------------------------------------------------

void addMotionSample(ParticleTagState& s, u32 frame, const float p[3], const float v[3]) {
    // Samples of this frame and the one before are kept; the trim runs once
    // a frame (the samples of one frame need no trim among themselves).
    if (frame != s.samplesFrame || s.samples.empty()) {
        // Erasing shifts the indices held by the sample grid, so the grid is marked invalid below
        // and the next search rebuilds it.
        std::erase_if(s.samples, [frame](const MotionSample& m) { return m.frame + 1 < frame || m.frame > frame; });
        s.samplesFrame = frame;
        s.sampleGridValid = false;
    }
    if (s.samples.size() >= kMotionSampleLimit) return;
    MotionSample m;
    m.frame = frame;
    std::memcpy(m.pos, p, sizeof m.pos);
    std::memcpy(m.velocity, v, sizeof m.velocity);
    s.samples.push_back(m);
    // A grid already built gets the new sample at once, or later searches in this frame would miss
    // it.
    if (s.sampleGridValid) gridSample(s, static_cast<u32>(s.samples.size() - 1));
}

PointResult updatePointObject(ParticleTagState& s, u32 frame, u32 object, const float p[3], const float v[3],
                              bool old) {
    PointResult r;
    auto it = s.points.find(object);
    // The stored verdict is repeated with bump left false, so an object drawn twice in a frame has
    // its generation raised no more than once.
    if (it != s.points.end() && it->second.frame == frame) {
        r.hasPoint = it->second.hasPoint;
        std::memcpy(r.point, it->second.point, sizeof r.point);
        r.reborn = it->second.reborn;
        return r;
    }
    r.computed = true;
    if (it == s.points.end() && s.points.size() >= kPointLimit) s.points.clear();
    const bool had = it != s.points.end();
    const PointEntry prior = had ? it->second : PointEntry{};
    const bool lastFrame = had && prior.frame + 1 == frame;
    float d[3] = {}, d1[3], d2[3], d3[3];
    // Measures how far the real move d is from three guesses: the velocity held last time, the
    // velocity held now and the last step. Without an earlier entry the results are not used.
    for (int k = 0; k < 3; ++k) {
        d[k] = p[k] - prior.pos[k];
        d1[k] = d[k] - prior.velocity[k];
        d2[k] = d[k] - v[k];
        d3[k] = d[k] - prior.step[k];
    }
    if (had) {
        r.e1 = std::sqrt(len2(d1));
        r.e2 = std::sqrt(len2(d2));
        r.e3 = std::sqrt(len2(d3));
        r.last = static_cast<int>(frame - prior.frame);
    }
    // Once an object has moved by its own velocity its entry stays in this mode, also through a
    // rebirth.
    u8 velocityMode = had ? prior.velocityMode : 0;
    if (lastFrame) {
        const float held = std::sqrt(len2(prior.velocity));
        if (old) {
            r.reborn = r.e1 * r.e1 > std::max(held * held / 4.0f, 25.0f);
        } else if (r.e2 <= 0.001f * held + 0.05f) {
            // A move equal to the current velocity settles the question, however sudden it looks.
            // The margin is small: 0.1 at a held speed of 50.
            r.reborn = false;
            velocityMode = 1;
        } else {
            // After a valid step of 20 the new one may differ by up to 8, a quarter plus 3. With
            // no valid step, as right after a rebirth, only a move over 30 counts.
            r.reborn = prior.stepValid ? r.e3 > 0.25f * std::sqrt(len2(prior.step)) + 3.0f : std::sqrt(len2(d)) > 30.0f;
        }
    }
    if (r.reborn && !velocityMode && !old) {
        // The hook reads 24 bytes per object, so these are the addresses right beside it. An
        // object reborn before it showed a velocity move of its own takes the mode from such a
        // neighbour.
        for (const u32 n : {object - 24, object + 24}) {
            const auto ne = s.points.find(n);
            if (ne != s.points.end() && ne->second.velocityMode) velocityMode = 1;
        }
    }
    if (!old && r.reborn && velocityMode && finite3(v) && len2(v) < kPointVelocityMax) {
        r.hasPoint = true;
        std::memcpy(r.point, v, sizeof r.point);
    }
    // Only an object that carried on from last frame and is in velocity mode leaves a sample,
    // since findMotionPoint hands that velocity to other particles.
    if (!r.reborn && lastFrame && velocityMode) addMotionSample(s, frame, p, v);
    r.bump = r.reborn && had;

    PointEntry& e = had ? it->second : s.points[object];
    e.frame = frame;
    std::memcpy(e.pos, p, sizeof e.pos);
    std::memcpy(e.velocity, v, sizeof e.velocity);
    e.stepValid = lastFrame && !r.reborn;
    for (int k = 0; k < 3; ++k) e.step[k] = e.stepValid ? d[k] : 0.0f;
    e.velocityMode = velocityMode;
    e.reborn = r.reborn;
    e.hasPoint = r.hasPoint;
    std::memcpy(e.point, r.point, sizeof e.point);
    return r;
}

// ---- the hooks ------------------------------------------------------------------------

namespace {

// Pops the scope and clears the element of the moment also when the game
// routine ends by an exception.
struct ScopeGuard {
    // False for point objects, which set no stream element. Create the guard only after
    // pushTagScope, so that its pop has a push to undo.
    bool stream;
    ~ScopeGuard() {
        popTagScope();
        if (stream) setStreamElementNow(0);
    }
};

// View-space translation t to world: R^T (t - c) for the camera view [R | c].
void toWorld(const float t[3], float p[3]) {
    // Matching needs world positions, because in view space a moving camera would shift every
    // particle. The transpose serves as the inverse of the rotation: with R the identity and c =
    // (0, 0, -100), t = (0, 0, -90) gives (0, 0, 10). Without a readable view, t is passed on
    // unchanged.
    const u32 view = lights::viewMatrixAddress();
    if (!tagBytesReadable(view, 48)) {
        std::memcpy(p, t, 3 * sizeof(float));
        return;
    }
    float m[12];
    for (int i = 0; i < 12; ++i) m[i] = rdf32(view + 4 * static_cast<u32>(i));
    const float u[3] = {t[0] - m[3], t[1] - m[7], t[2] - m[11]};
    for (int k = 0; k < 3; ++k) p[k] = m[k] * u[0] + m[4 + k] * u[1] + m[8 + k] * u[2];
}

void onStreamElement(Ctx& c) {
    int kind = 0;
    u32 element = 0;
    // The return address tells the two callers apart, and with that where the element is: a base
    // loaded through r31 plus an offset in r27 or r26.
    if (c.lr == ver::mapped<0x801201F4>() && tagBytesReadable(c.r[31] + 76, 4)) {
        kind = 1;
        element = rd32(c.r[31] + 76) + c.r[27];
    } else if (c.lr == ver::mapped<0x801202F8>() && tagBytesReadable(c.r[31] + 72, 4)) {
        kind = 2;
        element = rd32(c.r[31] + 72) + c.r[26];
    }
    // Elements we cannot read are drawn untouched.
    if (!kind || !element || !tagBytesReadable(element, 100)) {
        callOriginal(c, "fn_800F3120");
        return;
    }
    if (!capturing() || g_switches.streamOld) {
        pushTagScope(static_cast<u8>(DrawCategory::Particle), element, kStreamType, 0);
        ScopeGuard guard{true};
        markScopeStreamOld();
        setStreamElementNow(element);
        callOriginal(c, "fn_800F3120");
        return;
    }
    // The element's matrix translation: rows 16 bytes apart.
    const u32 at = kind == 1 ? 16 : 64;
    // For the second kind the last value lies at 64 + 32 = 96, hence the 100 readable bytes asked
    // for above.
    const float t[3] = {rdf32(element + at), rdf32(element + at + 16), rdf32(element + at + 32)};
    float p[3];
    toWorld(t, p);
    const u32 frame = detail::currentGameFrame();
    ParticleTagState& s = g_state;
    StreamMatch m;
    if (kind == 1) {
        m = matchStreamElement(s, frame, element, p);
    } else {
        m = matchRebornElement(s, frame, element, static_cast<u8>(rd8(element + 3)));
        // The scope object stays the address, so the raised generation is what separates the
        // reborn particle from the one before it.
        if (m.bump) bumpObjectGeneration(element);
    }
    float point[3] = {};
    const bool found = m.fresh && finite3(p) && findMotionPoint(s, frame, p, point);
    if (g_streamLog.isOpen())
        g_streamLog.printf("f%u L%d %08X %08X %.1f %.1f %.1f id %u fresh %d step %d %.1f %.1f %.1f\n", frame, kind,
                           element, rd32(element), p[0], p[1], p[2], m.id, m.fresh ? 1 : 0, found ? 1 : 0, point[0],
                           point[1], point[2]);
    pushTagScope(static_cast<u8>(DrawCategory::Particle), m.scopeObject, kStreamType, 0);
    ScopeGuard guard{true};
    markScopeStream();
    if (found) recordScopePoint(point[0], point[1], point[2]);
    setStreamElementNow(m.scopeObject);
    callOriginal(c, "fn_800F3120");
}

void onPointObject(Ctx& c) {
    const u32 object = c.r[3];
    const bool readable = tagBytesReadable(object, 24);
    const u32 frame = detail::currentGameFrame();
    ParticleTagState& s = g_state;
    if (g_switches.pointPeek && readable) {
        if (s.peekFrame != frame) {
            s.peekFrame = frame;
            s.peekCount = 0;
        }
        if (s.peekCount < g_switches.pointPeek) {
            ++s.peekCount;
            logf("[point] f%u %08X lr %08X %08X %08X %08X %08X %08X %08X", frame, object, c.lr, rd32(object),
                 rd32(object + 4), rd32(object + 8), rd32(object + 12), rd32(object + 16), rd32(object + 20));
        }
    }
    bool found = false;
    float point[3] = {};
    // Without capture or a readable object the scope below is still pushed, but the point entries
    // stay as they were.
    if (capturing() && readable) {
        float p[3], v[3];
        for (u32 k = 0; k < 3; ++k) {
            p[k] = rdf32(object + 4 * k);
            v[k] = rdf32(object + 12 + 4 * k);
        }
        const PointResult r = updatePointObject(s, frame, object, p, v, g_switches.pointOld);
        found = r.hasPoint;
        std::memcpy(point, r.point, sizeof point);
        if (r.computed && g_pointLog.isOpen())
            g_pointLog.printf(
                "f%u %08X lr %08X p %.2f %.2f %.2f v %.3f %.3f %.3f e1 %.3f e2 %.3f e3 %.3f last %d reborn %d back "
                "%d\n",
                frame, object, c.lr, p[0], p[1], p[2], v[0], v[1], v[2], r.e1, r.e2, r.e3, r.last, r.reborn ? 1 : 0,
                found ? 1 : 0);
        if (r.bump) bumpObjectGeneration(object);
    }
    pushTagScope(static_cast<u8>(DrawCategory::Particle), object, kPointType, 0);
    ScopeGuard guard{false};
    if (!g_switches.pointOld) markScopePoint();
    if (found) recordScopePoint(point[0], point[1], point[2]);
    callOriginal(c, "fn_80120C30");
}

struct Registrar {
    Registrar() {
        hleRegister("fn_800F3120", onStreamElement);
        hleRegister("fn_80120C30", onPointObject);
    }
} g_registrar;

}  // namespace

namespace detail {
// Switches and logs are replaced along with the state, so no ids, samples or verdicts carry over
// between tests.
void resetParticleTagsForTest(const ParticleSwitches& sw) {
    g_state = ParticleTagState{};
    g_switches = sw;
    openLogs(sw);
}
}  // namespace detail

}  // namespace recomp::interp
