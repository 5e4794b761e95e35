// The silly options' costs on the game thread: recolouring a 256 x 256 CMPR
// image, a recoloured texture's cache hit at GXInitTexObj, and the joint
// pass over a 65-joint model per frame (head, body and wobble on). Run by
// hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "src/recomp/game/silly/joints.h"
#include "tests/recomp/game/silly/model_fixture.h"

namespace {

using namespace recomp;
namespace silly = recomp::silly;

// load() reads this when the code under test asks, so a benchmark changes the options by assigning
// here. The two benchmarks that use it start from {} so that nothing carries over from the one
// before.
silly::PlayerSettings g_settings;
silly::PlayerSettings load() { return g_settings; }

// Needs a multiple of 8 bytes, since each pass writes a whole 8-byte CMPR block: two big-endian
// RGB565 colours, then four bytes of 2-bit indices.
std::vector<u8> cmprImage(size_t bytes) {
    std::vector<u8> b(bytes);
    // The order of a pair picks the block's mode: first above second gives four opaque colours,
    // while the second pair (0x1A03 below 0x3D07) gives three and a transparent index.
    const u16 ends[][2] = {{0x3D07, 0x1A03}, {0x1A03, 0x3D07}, {0x2A5F, 0x1113}, {0x8410, 0x4208}};
    u32 seed = 1;
    for (size_t i = 0, n = 0; i < b.size(); i += 8, ++n) {
        b[i] = u8(ends[n % 4][0] >> 8), b[i + 1] = u8(ends[n % 4][0]);
        b[i + 2] = u8(ends[n % 4][1] >> 8), b[i + 3] = u8(ends[n % 4][1]);
        // The fixed seed makes the same image on each run, so timings compare; u32 arithmetic
        // wraps by definition.
        for (int k = 4; k < 8; ++k) b[i + size_t(k)] = u8((seed = seed * 1103515245u + 12345u) >> 16);
    }
    return b;
}

void BM_RecolourCmpr256(benchmark::State& state) {
    const std::vector<u8> image = cmprImage(256 * 256 / 2);
    silly::PlayerSettings s;
    s.pieceOn[1] = s.pieceOn[2] = true;
    for (auto _ : state) benchmark::DoNotOptimize(silly::buildRecoloured(image.data(), image.size(), 14, 1, s));
}
BENCHMARK(BM_RecolourCmpr256)->Unit(benchmark::kMicrosecond);

void BM_RecolourCacheHit(benchmark::State& state) {
    if (!allocGuestMemory()) return state.SkipWithError("no guest memory");
    const std::vector<u8> image = cmprImage(8192);
    std::memcpy(hostp(0x80400000), image.data(), image.size());
    silly::testing::reset();
    // The hash is of the same 8192 bytes (128 x 128 at half a byte a pixel) just copied to guest
    // memory.
    silly::testing::addKnownTexture({silly::fnv1a64(image.data(), image.size()), 14, 128, 128, 1});
    g_settings = {};
    g_settings.pieceOn[1] = true;
    silly::setPlayerSettingsLink({load, nullptr});
    // Called once untimed, so that the first recolouring stays out of the loop's figure.
    silly::recolouredImage(0x80400000, 128, 128, 14);
    for (auto _ : state) benchmark::DoNotOptimize(silly::recolouredImage(0x80400000, 128, 128, 14));
}
BENCHMARK(BM_RecolourCacheHit);

void BM_JointPass(benchmark::State& state) {
    if (!allocGuestMemory()) return state.SkipWithError("no guest memory");
    silly::testing::reset();
    silly::testing::resetJoints();
    joints_fixture::buildModel();
    // Has to follow buildModel, which fills the bytes hashed here.
    silly::testing::addKnownTexture({silly::fnv1a64(hostp(joints_fixture::kCap + 32), 8192), 14, 128, 128, 0});
    g_settings = {};
    g_settings.headScale = 1.5f;
    g_settings.bodyScale = 0.8f;
    g_settings.wobble = true;
    silly::setPlayerSettingsLink({load, nullptr});
    // 48 bytes (3 x 4 floats) for each of 65 joints, 3120 in all; copying them back is part of the
    // timed loop.
    std::vector<u8> posed(hostp(joints_fixture::kJoints), hostp(joints_fixture::kJoints) + 48 * joints_fixture::kCount);
    Ctx c{};
    u32 frame = 1;
    for (auto _ : state) {
        // The game's new pose each frame, then the pass.
        std::memcpy(hostp(joints_fixture::kJoints), posed.data(), posed.size());
        // Incremented first, so the loop begins at frame 2 and each iteration has a new frame
        // number.
        frame::setGameFramesForTest(++frame);
        silly::prepareModelDraw(c, joints_fixture::kInstance);
    }
}
BENCHMARK(BM_JointPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
