#pragma once
// Tapes built by hand for the blended replay's tests: records over
// big-endian values, cameras and placements, a pair of tapes run through
// the real pairing, and a fixture that catches what the replay hands prism.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"

namespace replay_fixture {

using namespace recomp;
using namespace recomp::interp;

// ---- what the replay hands prism ----------------------------------------------------

struct Sink {
    std::vector<std::string> calls;
    std::vector<u8> bytes;
};
inline Sink g_sink;
inline void sinkRestore(u8 s) { g_sink.calls.push_back("restore " + std::to_string(s)); }
inline void sinkEfb(u8 f) { g_sink.calls.push_back("efb " + std::to_string(f)); }
inline void sinkReplay(const void* p, u32 n) {
    g_sink.calls.push_back("replay " + std::to_string(n));
    g_sink.bytes.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
}
inline void sinkSave(u8 s) { g_sink.calls.push_back("save " + std::to_string(s)); }
inline const ReplayOutput kSink{sinkRestore, sinkEfb, sinkReplay, sinkSave};

// ---- tapes ------------------------------------------------------------------------------

inline void putFloat(std::vector<u8>& b, float f) {
    const u32 w = bits32(f);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<u8>(w >> s));
}

inline MatrixRecord& add(Tape& t, MatrixRecord r, const std::vector<float>& values) {
    // A few bytes of command before the values, as a load has.
    for (int i = 0; i < 5; ++i) t.bytes.push_back(0x10);
    r.dataOffset = static_cast<u32>(t.bytes.size());
    if (r.count == 0) r.count = static_cast<u16>(values.size());
    for (float v : values) putFloat(t.bytes, v);
    t.records.push_back(r);
    return t.records.back();
}

inline MatrixRecord rec(u32 kind, u64 key, u16 view = 0) {
    MatrixRecord r;
    r.kind = kind;
    r.key = key;
    r.view = view;
    r.drawIndex = 0;
    r.inScope = 1;
    r.category = static_cast<u8>(DrawCategory::Object);
    return r;
}

using M34 = std::array<float, 12>;

// A camera at (ex, ey, ez) turned by `yaw` degrees about y.
inline M34 camera(float ex, float ey, float ez, float yaw = 0) {
    const float a = yaw / 57.29578f, c = std::cos(a), s = std::sin(a);
    const float r[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    M34 v{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v[4 * i + j] = r[i][j];
        v[4 * i + 3] = -(r[i][0] * ex + r[i][1] * ey + r[i][2] * ez);
    }
    return v;
}
inline M34 translation(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }
inline M34 mul(const M34& m, const M34& n) {
    M34 o{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) o[4 * i + j] = m[4 * i] * n[j] + m[4 * i + 1] * n[4 + j] + m[4 * i + 2] * n[8 + j];
        o[4 * i + 3] += m[4 * i + 3];
    }
    return o;
}
inline std::vector<float> vec(const M34& m) { return std::vector<float>(m.begin(), m.end()); }

inline float valueIn(const std::vector<u8>& bytes, const MatrixRecord& r, u32 i) { return recordValue(bytes, r, i); }

// Four draws of one key, every view keyed alike.
inline void prepareTape(Tape& t, u64 sequence) {
    t.sequence = sequence;
    t.drawKeys.assign(4, 0x99);
    t.drawShadowPass.assign(4, 0);
    t.drawPoints.assign(4, {std::nanf(""), 0, 0});
    t.viewKeys.assign(t.views.size(), 0x77);
}

// B paired with A, its main view 0 and no cut.
inline void pairAfter(Tape& a, Tape& b) {
    pairTapes(a, b);
    b.mainView = 0;
    b.cut = 0;
}

struct Pair {
    TapeRef a = std::make_shared<Tape>(), b = std::make_shared<Tape>();
    void finish() {
        prepareTape(*a, 1);
        prepareTape(*b, 2);
        pairAfter(*a, *b);
    }
};

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        detail::resetCaptureForTest();
        detail::resetReplayForTest();
        detail::setSwitchesForTest(Switches{});
        detail::setReplayOutputForTest(&kSink);
        g_sink = Sink{};
    }
    void TearDown() override {
        detail::setReplayOutputForTest(nullptr);
        detail::resetReplayForTest();
        detail::resetCaptureForTest();
        detail::setSwitchesForTest(Switches{});
    }
    // The patched value i of B's record r after a replay at alpha.
    float shown(const Pair& p, size_t r, u32 i) { return valueIn(g_sink.bytes, p.b->records[r], i); }
};

}  // namespace replay_fixture
