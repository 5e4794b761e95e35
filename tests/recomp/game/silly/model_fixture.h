#pragma once
// A synthetic 65-joint model of the player's shape in guest memory: a chain
// up the body with a neck at joint 55, four legs off the root, a CMPR cap
// texture drawn by joints 56, 57 and envelope 0 (joint 58), and an instance
// with its joint matrices posed facing (0.6, 0, 0.8).
#include <array>
#include <cstring>

#include "src/recomp/ctx.h"

namespace joints_fixture {

using namespace recomp;

constexpr u32 kModel = 0x80500000, kNodes = 0x80501000, kInverse = 0x80502000, kTextureTable = 0x80504000,
              kCap = 0x80505000, kMaterials = 0x80508000, kSlots = 0x80509000, kShapes = 0x80509100,
              kPairs = 0x80509200, kPackets = 0x80509300, kEnvelopes = 0x80509400, kInstance = 0x80510000,
              kJoints = 0x80520000;
constexpr u32 kCount = 65;

// Joint j's height: 1 a joint up the body to 50, then 5 a joint (the neck
// at 55: the first step up from the head's root whose rise shows); the legs
// (61..64) at the root's.
inline float height(u32 j) { return j <= 50 ? float(j) : j <= 60 ? 50.0f + 5.0f * float(j - 50) : 0.0f; }

inline void wrf(u32 a, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    wr32(a, v);
}
inline float rdf(u32 a) {
    const u32 v = rd32(a);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
using M = std::array<float, 12>;
inline M joint(u32 j) {
    M m;
    for (int i = 0; i < 12; ++i) m[size_t(i)] = rdf(kJoints + 48 * j + 4 * u32(i));
    return m;
}

// The pose: every joint turned so that it faces (0.6, 0, 0.8), standing at
// (100, height, 200).
inline void pose(float facingScale = 1.0f) {
    const float s = 0.6f, c = 0.8f;
    for (u32 j = 0; j < kCount; ++j) {
        const float m[12] = {c, 0, s * facingScale, 100, 0, 1, 0, height(j), -s, 0, c * facingScale, 200};
        for (int i = 0; i < 12; ++i) wrf(kJoints + 48 * j + 4 * u32(i), m[i]);
    }
}

inline void buildModel(u32 joints = kCount) {
    std::memset(hostp(0x80500000), 0, 0x30000);
    wr32(kModel, 0x04B40000);
    wr16(kModel + 8, u16(joints));
    wr16(kModel + 12, 1);
    wr16(kModel + 32, 1);
    wr16(kModel + 42, 1);
    wr32(kModel + 48, kNodes);
    wr32(kModel + 52, kPackets);
    wr32(kModel + 56, kInverse);
    wr32(kModel + 64, kEnvelopes);
    wr32(kModel + 68, kEnvelopes + 0x40);
    wr32(kModel + 72, 0x80000000);
    wr32(kModel + 96, kTextureTable);
    wr32(kModel + 104, kMaterials);
    wr32(kModel + 108, kSlots);
    wr32(kModel + 112, kShapes);
    wr32(kModel + 116, kPairs);
    // Nodes: node j holds joint j; the chain 0..60, the legs siblings of 1.
    for (u32 j = 0; j < joints; ++j) {
        const u32 n = kNodes + 16 * j;
        wr16(n, u16(j));
        if (j < 60 && j + 1 < joints) wr16(n + 2, 1);
        if (j == 1 && joints > 61) wr16(n + 4, 60);
        if (j >= 61 && j + 1 < joints) wr16(n + 4, 1);
        // Inverse bind: identity less the height.
        const float inv[12] = {1, 0, 0, 0, 0, 1, 0, -height(j), 0, 0, 1, 0};
        for (int i = 0; i < 12; ++i) wrf(kInverse + 48 * j + 4 * u32(i), inv[i]);
    }
    // The cap texture, drawn by pair 0 -> material 0 -> slot 0 -> shape 0
    // -> packet 0, whose slots are joints 56 and 57 and envelope 0 (joint 58).
    wr32(kTextureTable, kCap);
    wr8(kCap, 10);
    wr16(kCap + 2, 128);
    wr16(kCap + 4, 128);
    for (u32 i = 0; i < 8192; ++i) wr8(kCap + 32 + i, u8(i * 37 + 11));
    wr8(kMaterials + 7, 1);
    wr16(kMaterials + 34, 0);
    wr16(kSlots, 0);
    wr16(kShapes + 4, 1);
    wr16(kShapes + 6, 0);
    wr16(kPairs, 0);
    wr16(kPairs + 2, 0);
    wr16(kPackets + 10, 3);
    wr16(kPackets + 12, 56);
    wr16(kPackets + 14, 57);
    wr16(kPackets + 16, u16(joints));  // envelope 0
    wr16(kEnvelopes, 58);
    wr8(kEnvelopes + 0x40, 1);
    wr32(kInstance + 4, kModel);
    wr32(kInstance + 20, kJoints);
    pose();
}

}  // namespace joints_fixture
