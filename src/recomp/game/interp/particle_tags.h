#pragma once
// Identity for the game's particle-stream elements and point objects from
// one game frame to the next. The game redraws its particles from pools
// whose slots it reuses freely, so the address alone does not say which
// particle is which: stream elements of the first kind are matched to the
// nearest element of the frame before (predicted by its last step) and get
// a small id of their own; elements of the second kind and point objects
// keep their address but are told apart from a reborn particle by a
// counter byte or by how far they moved. Reborn objects get a motion point
// (where they are heading) from a matched neighbour or from the motion
// samples the point objects leave, so the blend can carry them forward.
//
// The two draw hooks (fn_800F3120 for stream elements, fn_80120C30 for
// point objects) run this on guest threads, one at a time; the state is a
// plain struct so the matching can be driven directly.

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::interp {

struct ParticleSwitches {
    bool streamOld = false;  // QV_STREAM_OLD: the earlier keying by element address
    std::string streamLog;   // QV_STREAM_LOG: file of stream-element lines
    bool pointOld = false;   // QV_POINT_OLD: the earlier reborn test
    u32 pointPeek = 0;       // QV_POINT_PEEK: "[point]" lines for the first N calls a frame
    std::string pointLog;    // QV_POINT_LOG: file of point-object lines
};
// The switches as the environment holds them now.
ParticleSwitches parseParticleSwitches();

struct StreamElement {
    u32 id = 0;
    float pos[3] = {};
    float step[3] = {};  // position minus the matched previous element's
    u8 matched = 0;
};

struct RebornEntry {
    u32 frame = 0;
    u8 counter = 0;
};

struct PointEntry {
    u32 frame = 0;
    float pos[3] = {};
    float velocity[3] = {};  // the velocity field as the object held it
    float step[3] = {};
    u8 stepValid = 0;
    u8 velocityMode = 0;
    u8 reborn = 0;
    u8 hasPoint = 0;
    float point[3] = {};
};

struct MotionSample {
    u32 frame = 0;
    float pos[3] = {};
    float velocity[3] = {};
};

inline constexpr u32 kRebornLimit = 4096;
inline constexpr u32 kPointLimit = 8192;
inline constexpr u32 kMotionSampleLimit = 4096;
inline constexpr u32 kStreamIds = 0x1000;  // ids are 12 bits, never 0
// The widest reach of a previous element the expected grid holds.
inline constexpr float kExpectedReach = 48.0f;

// Indices of positions by grid cell, for searches of what lies within a
// radius: cells are twice the radius wide, so the 8 cells around a position
// hold every candidate. A position too far out to grid is refused (the
// caller keeps it aside and searches it one by one).
class NearGrid {
public:
    explicit NearGrid(float radius) : cell_(2.0f * radius), radius_(radius) {}
    void clear();
    bool insert(u32 index, const float p[3]);
    // fn(index) for every index in the cells that could be within the radius.
    template <class Fn>
    void forNear(const float p[3], Fn&& fn) const {
        if (heads_.empty()) return;
        s32 lo[3];
        if (!cellOf(p, -radius_, lo)) return;
        for (s32 k = 0; k < 8; ++k) {
            const auto it = heads_.find(key(lo[0] + (k & 1), lo[1] + ((k >> 1) & 1), lo[2] + (k >> 2)));
            if (it == heads_.end()) continue;
            for (s32 i = it->second; i >= 0; i = next_[static_cast<size_t>(i)]) fn(static_cast<u32>(i));
        }
    }

private:
    bool cellOf(const float p[3], float shift, s32 out[3]) const;
    static u64 key(s32 x, s32 y, s32 z);
    float cell_, radius_;
    std::unordered_map<u64, s32> heads_;
    std::vector<s32> next_;
};

struct ParticleTagState {
    // Stream elements of the first kind.
    std::vector<StreamElement> current, previous;
    std::unordered_map<u32, u32> addressIndex;  // element address -> index in current
    std::vector<u8> taken;                      // one per previous element
    bool framed = false;                        // the lists belong to `frame`
    u32 frame = 0;
    u32 idCounter = 0;
    // Which ids the two lists hold, so a new id is found without a scan.
    std::array<u8, kStreamIds> idInCurrent = {}, idInPrevious = {};
    // Previous elements by where they are expected (those whose reach is
    // wider, or that cannot be gridded, aside), and matched current ones.
    NearGrid expectedGrid{kExpectedReach};
    std::vector<u32> wide;
    std::vector<std::array<float, 4>> expectedAt;  // x, y, z, squared reach
    NearGrid matchedGrid{80.0f};
    std::vector<u32> matchedAside;
    // Second kind.
    std::unordered_map<u32, RebornEntry> reborn;
    // Point objects.
    std::unordered_map<u32, PointEntry> points;
    std::vector<MotionSample> samples;
    u32 samplesFrame = 0;  // the newest frame a sample was added in
    // Samples by where they are in `sampleGridFrame` (a sample of the frame
    // before moved by its velocity); rebuilt when a search is for another frame.
    NearGrid sampleGrid{120.0f};
    std::vector<u32> samplesAside;
    bool sampleGridValid = false;
    u32 sampleGridFrame = 0;
    // "[point]" lines written in `peekFrame`.
    u32 peekFrame = 0;
    u32 peekCount = 0;
};

// What the matching decided about one stream element.
struct StreamMatch {
    u32 id = 0;           // first kind; 0 for the second
    u32 scopeObject = 0;  // the object its tag scope names
    bool fresh = false;   // new to the blend: no partner in the frame before
    bool bump = false;    // second kind: the counter byte rose (the slot was reborn)
};

// Element lists for `frame`: at the first element of a new frame the
// current list becomes the previous one when the frame follows by one,
// else both are emptied.
void beginStreamFrame(ParticleTagState& s, u32 frame);
// A first-kind element at address `element` and world position p.
StreamMatch matchStreamElement(ParticleTagState& s, u32 frame, u32 element, const float p[3]);
// A second-kind element and its counter byte.
StreamMatch matchRebornElement(ParticleTagState& s, u32 frame, u32 element, u8 counter);
// The motion point of a fresh element at p: the step of the nearest matched
// element this frame, else the velocity of the nearest recent motion sample.
bool findMotionPoint(ParticleTagState& s, u32 frame, const float p[3], float out[3]);

// What the reborn test decided about one point object.
struct PointResult {
    bool computed = false;  // false: a second call this frame, stored result reused
    bool reborn = false;
    bool hasPoint = false;
    float point[3] = {};
    float e1 = 0, e2 = 0, e3 = 0;
    int last = -1;  // frames since the entry's last update, -1 new
    bool bump = false;
};
// A point object at `object` with position p and velocity v this frame.
PointResult updatePointObject(ParticleTagState& s, u32 frame, u32 object, const float p[3], const float v[3], bool old);
// Appends a motion sample, dropping those older than the previous frame.
void addMotionSample(ParticleTagState& s, u32 frame, const float p[3], const float v[3]);

// The hooks' state (tests and benchmarks drive it through the hooks).
ParticleTagState& particleTagState();

namespace detail {
// Tests: a fresh state, these switches, their log files reopened.
void resetParticleTagsForTest(const ParticleSwitches& sw = {});
}  // namespace detail

}  // namespace recomp::interp
