// What frame interpolation costs: a game frame of draws through the bridge
// with and without capture (the difference is the capture's cost per draw on
// the game thread, the tape's close and pairing included), and the pairing of
// two 5,000-draw tapes on its own, and the snap and 2-D picture paths of the
// blended replay per record. Run by hand.
#include <benchmark/benchmark.h>

#include <cmath>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/array_scan.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/pictures.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/snaps.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/text_groups.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "src/recomp/game/interp/view_pairs.h"
#include "tests/recomp/game/gx/bridge_harness.h"
#include "tests/recomp/game/interp/text_fixture.h"

namespace {

using namespace recomp;
namespace fifo = prism::gx::fifo;
namespace ip = recomp::interp;

constexpr u32 kMatrices = 0x80100000, kColours = 0x80110000, kObjects = 0x80200000;

struct Scene {
    Ctx c;
    HleFn loadMatrix = hleLookup("GXLoadPosMtxImm");
    HleFn matColor = hleLookup("GXSetChanMatColor");
    HleFn begin = hleLookup("GXBegin");

    Scene() {
        allocGuestMemory();
        bridge_harness::startBridge();
        ip::detail::resetCaptureForTest();
        c.r[1] = 0x80F00000;
        auto call = [&](const char* name, std::initializer_list<u32> args) {
            int i = 3;
            for (u32 a : args) c.r[i++] = a;
            hleLookup(name)(c);
        };
        call("GXSetVtxDesc", {9, 1});
        call("GXSetVtxDesc", {11, 1});
        call("GXSetVtxAttrFmt", {0, 9, 1, 4, 0});
        call("GXSetVtxAttrFmt", {0, 11, 1, 5, 0});
        for (u32 i = 0; i < 64; ++i) {
            const float m[12] = {1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, -100};
            for (int k = 0; k < 12; ++k) wr32(kMatrices + 48 * i + 4 * k, bits32(m[k]));
            wr32(kColours + 4 * i, 0x10203040 + i);
        }
    }

    // One object's draw as a game's draw routine makes it, in its scope.
    void draw(u32 i) {
        ip::pushTagScope(3, kObjects + 0x40 * (i & 63), 7, 0);
        c.lr = 0x80005100;
        c.r[3] = kMatrices + 48 * (i & 63);
        c.r[4] = 0;
        loadMatrix(c);
        c.lr = 0x80005104;
        c.r[3] = 4;
        c.r[4] = kColours + 4 * (i & 63);
        matColor(c);
        c.lr = 0x80005108;
        c.r[3] = 0x90;
        c.r[4] = 0;
        c.r[5] = 3;
        begin(c);
        for (int v = 0; v < 3; ++v) {
            gx::pipeWriteBody(bits32(float(v)), 4);
            gx::pipeWriteBody(bits32(2.0f), 4);
            gx::pipeWriteBody(bits32(1.0f), 4);
            gx::pipeWriteBody(0xFF8040FFu, 4);
        }
        ip::popTagScope();
    }

    void frame(u32 draws, bool capture) {
        if (capture) ip::beginTape();
        for (u32 i = 0; i < draws; ++i) draw(i);
        gx::endGameFrameBody();
        if (capture) {
            ip::endTape(2);
        } else {
            fifo::clear_buffer();
        }
    }
};

// Nanoseconds per draw of a whole frame; capture on minus off is what the
// capture adds on the game thread.
void BM_FrameOfDraws(benchmark::State& state) {
    Scene scene;
    const bool capture = state.range(0) != 0;
    const u32 draws = static_cast<u32>(state.range(1));
    for (auto _ : state) scene.frame(draws, capture);
    state.SetItemsProcessed(state.iterations() * draws);
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations() * draws),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_FrameOfDraws)->ArgNames({"capture", "draws"})->Args({0, 5000})->Args({1, 5000})->Args({1, 500});

// A 5,000-draw frame of indexed draws (a new position array every 16
// draws, 66 elements each, and a texture load per draw from 64 textures of
// 4 KiB): plain, captured into a tape (array and texture copies), and with
// live array copies outside capture. ns_per_draw of mode 1 or 2 minus mode
// 0 is the copies' cost per draw; bytes_per_frame what they copy a frame.
// With lists each draw is a call of one of 64 display lists (a strip of 96
// indexed vertices each) in place of a triangle through the pipe.
void BM_SnapshotFrame(benchmark::State& state) {
    Scene scene;
    const int mode = static_cast<int>(state.range(0));
    const bool lists = state.range(1) != 0;
    constexpr u32 draws = 5000, kArrays = 0x80300000, kImages = 0x80600000, kTexObjs = 0x80280000;
    constexpr u32 kLists = 0x80500000, kListSize = 0x80;
    auto call = [&](const char* name, std::initializer_list<u32> args) {
        int i = 3;
        for (u32 a : args) scene.c.r[i++] = a;
        hleLookup(name)(scene.c);
    };
    call("GXClearVtxDesc", {});
    call("GXSetVtxDesc", {9, 2});
    for (u32 i = 0; i < 0x40000; i += 4) wr32(kArrays + i, i);
    for (u32 t = 0; t < 64; ++t) call("GXInitTexObj", {kTexObjs + 0x40 * t, kImages + 0x1000 * t, 32, 32, 6, 0, 0, 0});
    for (u32 l = 0; l < 64; ++l) {
        const u32 list = kLists + kListSize * l;
        wr8(list, 0x98);
        wr8(list + 1, 0);
        wr8(list + 2, 96);
        for (u32 v = 0; v < 96; ++v) wr8(list + 3 + v, static_cast<u8>((l + v * 5) % 64));
        for (u32 k = 99; k < kListSize; ++k) wr8(list + k, 0);
    }
    ip::detail::setLiveSnapshotsForTest(mode == 2, false);
    HleFn setArray = hleLookup("GXSetArray"), loadTex = hleLookup("GXLoadTexObj");
    HleFn callList = hleLookup("GXCallDisplayList");
    u64 bytes = 0, frames = 0;
    for (auto _ : state) {
        if (mode == 1) ip::beginTape();
        for (u32 i = 0; i < draws; ++i) {
            if (i % 16 == 0) {
                scene.c.r[3] = 9;
                scene.c.r[4] = kArrays + 0x320 * (i / 16);
                scene.c.r[5] = 12;
                setArray(scene.c);
            }
            scene.c.r[3] = kTexObjs + 0x40 * (i & 63);
            scene.c.r[4] = 0;
            loadTex(scene.c);
            if (lists) {
                scene.c.r[3] = kLists + kListSize * (i & 63);
                scene.c.r[4] = kListSize;
                callList(scene.c);
                continue;
            }
            scene.c.r[3] = 0x90;
            scene.c.r[4] = 0;
            scene.c.r[5] = 3;
            scene.begin(scene.c);
            for (u32 v = 0; v < 3; ++v) gx::pipeWriteBody((i * 7 + v * 21) % 64, 1);
        }
        gx::endGameFrameBody();
        if (mode == 1) {
            ip::endTape(2);
            const ip::TapeRef t = ip::detail::lastTape();
            bytes += t->arrayBytes + t->textureBytes;
        } else {
            fifo::clear_buffer();
        }
        ++frames;
    }
    if (mode == 2) bytes = ip::detail::liveSnapshotCounts().bytes;
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations() * draws),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_frame"] = frames ? static_cast<double>(bytes) / frames : 0;
    ip::detail::setLiveSnapshotsForTest(false, false);
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_SnapshotFrame)
    ->ArgNames({"mode", "lists"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Pairing two captured 5,000-draw frames (four records a draw).
void BM_Pairing5000Draws(benchmark::State& state) {
    Scene scene;
    scene.frame(5000, true);
    scene.frame(5000, true);
    const ip::TapeRef a = ip::detail::beforeLastTape(), b = ip::detail::lastTape();
    for (auto _ : state) {
        ip::pairTapes(*a, *b);
        benchmark::DoNotOptimize(b->pairedCount);
    }
    state.counters["records"] = static_cast<double>(b->records.size());
    state.counters["paired"] = static_cast<double>(b->pairedCount);
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_Pairing5000Draws)->Unit(benchmark::kMicrosecond);

void noRestore(u8) {}
void noReplay(const void*, u32) {}
const ip::ReplayOutput kNoOutput{noRestore, noRestore, noReplay, noRestore};

// One blended replay of a 5,000-draw frame (the patched copy, the instance
// and per-record passes) under a camera that moved, without the FIFO.
void BM_BlendedReplay5000Draws(benchmark::State& state) {
    Scene scene;
    auto camera = [](float x) {
        const float v[12] = {1, 0, 0, -x, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int k = 0; k < 12; ++k) wr32(0x803A39AC + 4 * k, bits32(v[k]));
    };
    camera(0);
    scene.frame(5000, true);
    camera(5);
    scene.frame(5000, true);
    const ip::TapeRef a = ip::detail::beforeLastTape(), b = ip::detail::lastTape();
    ip::detail::setReplayOutputForTest(&kNoOutput);
    float alpha = 0.1f;
    for (auto _ : state) {
        ip::replayBlended(a.get(), *b, alpha, 0);
        alpha = alpha > 0.8f ? 0.1f : alpha + 0.1f;
    }
    state.counters["records"] = static_cast<double>(b->records.size());
    state.counters["blended"] = static_cast<double>(ip::replayCounters().blended) / state.iterations();
    ip::detail::setReplayOutputForTest(nullptr);
    ip::detail::resetReplayForTest();
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_BlendedReplay5000Draws)->Unit(benchmark::kMillisecond);

// A 5,000-draw frame built as tapes: per draw one keyed position matrix B
// alone has (snapped through the blended camera), one 3-vertex particle
// with a step (placed back along it), or one 64x64 2-D quad that slid 10
// units the way it went before (blended vertex by vertex). ns_per_record is
// the cost of that path per record, inside a replay's view-pair cache.
struct SnapFrame {
    ip::Tape a, b;
    static void putFloat(std::vector<u8>& t, float f) {
        t.resize(t.size() + 4);
        ip::storeFloatBE(t.data() + t.size() - 4, f);
    }
    static ip::View camera(float x, float yaw) {
        const float c = std::cos(yaw), s = std::sin(yaw);
        return {c, 0, -s, -c * x, 0, 1, 0, 0, s, 0, c, -s * x};
    }
    explicit SnapFrame(int path) {
        a.views = {camera(0, 0)};
        b.views = {camera(5, 0.05f)};
        for (ip::Tape* t : {&a, &b}) t->viewKeys = {0x77};
        a.sequence = 1;
        b.sequence = 2;
        for (u32 d = 0; d < 5000; ++d) {
            ip::MatrixRecord r;
            r.key = 0x1000 + d;
            r.view = 0;
            r.inScope = 1;
            r.drawIndex = static_cast<s32>(d);
            if (path == 0) {
                r.kind = ip::kKindPosition;
                r.count = 12;
                r.dataOffset = static_cast<u32>(b.bytes.size());
                const float m[12] = {1, 0, 0, float(d % 100), 0, 1, 0, 2, 0, 0, 1, -100};
                for (float f : m) putFloat(b.bytes, f);
                b.records.push_back(r);
                continue;
            }
            if (path == 1) {
                r.kind = ip::kKindDraw;
                r.count = 3;
                r.stride = 12;
                r.point = 0;
                r.dataOffset = static_cast<u32>(b.bytes.size());
                for (int v = 0; v < 9; ++v) putFloat(b.bytes, float(v + d % 7));
                b.records.push_back(r);
                continue;
            }
            r.kind = ip::kKindDraw;
            r.policy = ip::kPolicyFlat;
            r.count = 4;
            r.stride = 12;
            r.source = 8;
            r.posFormat = 0x100 | ip::kCompF32;
            r.texOffset = 8;
            r.texSize = 4;
            for (ip::Tape* t : {&a, &b}) {
                const float x = float(d % 50) + (t == &b ? 10.0f : 0.0f);
                r.dataOffset = static_cast<u32>(t->bytes.size());
                const float corners[4][2] = {{x, 0}, {x + 64, 0}, {x + 64, 64}, {x, 64}};
                for (const auto& c : corners) {
                    putFloat(t->bytes, c[0]);
                    putFloat(t->bytes, c[1]);
                    putFloat(t->bytes, float(&c - corners));
                }
                t->records.push_back(r);
            }
        }
        b.points = {{3, 0, 0}};
        ip::pairTapes(a, b);
        b.mainView = 0;
        b.cut = 0;
        a.record2dMotion.assign(a.records.size(), {10, 0});
        b.record2dMotion.assign(b.records.size(), {NAN, NAN});
    }
};

void BM_SnapPaths5000Draws(benchmark::State& state) {
    const int path = static_cast<int>(state.range(0));
    SnapFrame f(path);
    ip::detail::patchedCopy() = f.b.bytes;
    u64 done = 0;
    float alpha = 0.1f;
    for (auto _ : state) {
        ip::resetViewPairs(f.b);
        for (u32 i = 0; i < f.b.records.size(); ++i) {
            const bool made = path == 0   ? ip::snapRecord(f.a, f.b, i, alpha)
                              : path == 1 ? ip::snapAlongStep(f.a, f.b, i, alpha)
                                          : ip::blend2DPicture(f.a, f.a.records[i], i, f.b, f.b.records[i], i, alpha);
            done += made;
        }
        alpha = alpha > 0.8f ? 0.1f : alpha + 0.1f;
    }
    const double records = static_cast<double>(state.iterations()) * static_cast<double>(f.b.records.size());
    state.counters["ns_per_record"] =
        benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["done"] = static_cast<double>(done) / records;
    ip::detail::resetReplayForTest();
}
BENCHMARK(BM_SnapPaths5000Draws)->ArgNames({"path"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A frame of 2,000 letters in text boxes (`groups` groups, one box each),
// every box slid 10 units right and its text scrolled up one line.
struct TextFrame {
    ip::TapeRef a = std::make_shared<ip::Tape>(), b = std::make_shared<ip::Tape>();
    explicit TextFrame(u32 groups) {
        const u32 perGroup = 2000 / groups, perLine = 40;
        for (int side = 0; side < 2; ++side) {
            text_fixture::Builder t(side ? *b : *a);
            for (u32 g = 0; g < groups; ++g) {
                const float x = 20.0f + (side ? 10 : 0), y = 20.0f + 20 * static_cast<float>(g);
                t.begin(static_cast<s32>(0x80044138));
                t.panel(x, y, 600, 480);
                t.scissor(static_cast<u32>(x), static_cast<u32>(y), 600, 400);
                for (u32 k = 0; k < perGroup; ++k) {
                    const u32 line = k / perLine, text = line + (side ? 1 : 0);
                    t.quad({x + 4 + 14.0f * (k % perLine), y + 4 + 6.0f * static_cast<float>(line), 12, 5,
                            static_cast<u16>(1 + text * perLine + k % perLine)});
                }
                t.end();
            }
        }
        a->sequence = 1;
        b->sequence = 2;
        ip::pairTapes(*a, *b);
        b->mainView = ip::kNoView;
    }
};

// The once-per-tape work: layouts of both tapes and the letter matching.
void BM_TextCacheBuild2000Letters(benchmark::State& state) {
    TextFrame f(static_cast<u32>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ip::buildTextCache(*f.a, *f.b));
    const auto cache = ip::buildTextCache(*f.a, *f.b);
    u32 matched = 0;
    for (const s32 p : cache->matches.partner) matched += p >= 0;
    state.counters["matched"] = matched;
}
BENCHMARK(BM_TextCacheBuild2000Letters)->ArgNames({"groups"})->Arg(20)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every later present of the tape: a blended replay whose only work is the
// text replay with its cache kept (the patched copy of the frame included).
void BM_TextPresent2000Letters(benchmark::State& state) {
    TextFrame f(static_cast<u32>(state.range(0)));
    ip::detail::setReplayOutputForTest(&kNoOutput);
    ip::replayBlended(f.a.get(), *f.b, 0.5f, 0);
    float alpha = 0.1f;
    for (auto _ : state) {
        ip::replayBlended(f.a.get(), *f.b, alpha, 0);
        alpha = alpha > 0.8f ? 0.1f : alpha + 0.1f;
    }
    state.counters["bytes"] = static_cast<double>(f.b->bytes.size());
    ip::detail::setReplayOutputForTest(nullptr);
    ip::detail::resetReplayForTest();
}
BENCHMARK(BM_TextPresent2000Letters)->ArgNames({"groups"})->Arg(20)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the present road adds between a game frame's capture and the moment
// it is shown, on a 144 Hz display with a 30 fps game whose tapes close
// 2 ms after their retrace: the clock's steady lag of the shown moment
// behind the newest tape's capture (virtual clock).
void BM_AddedLatencyAt144Hz(benchmark::State& state) {
    double lag = 0;
    u64 n = 0;
    for (auto _ : state) {
        ip::PresentClock c;
        std::vector<ip::TapeRef> list;
        u64 seq = 0;
        for (int i = 0; i < 2000; ++i) {
            const double t = 2.0 + i / 144.0;
            while ((seq + 1) * 2 * ip::kFieldSeconds + 0.002 <= t) {
                auto tape = std::make_shared<ip::Tape>();
                tape->captureTime = static_cast<s64>(((seq + 1) * 2 * ip::kFieldSeconds + 0.002) * 1e9);
                tape->sequence = ++seq;
                tape->retraces = static_cast<u32>(2 * seq);
                tape->pairedWith = list.empty() ? nullptr : list.back().get();
                list.push_back(tape);
                if (list.size() > 8) list.erase(list.begin());
            }
            c.pick(static_cast<s64>(t * 1e9), list, true);
            if (i > 1000) {
                // The capture time of the moment shown is its display time plus 2 ms.
                lag += t - (c.position + 0.002);
                ++n;
            }
        }
    }
    state.counters["added_latency_ms"] = n ? lag / static_cast<double>(n) * 1000.0 : 0;
}
BENCHMARK(BM_AddedLatencyAt144Hz)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
