// What the judder worker spends per reported draw: one drain pass over a
// present of 5,000 sampled draws, judged alone and with the track log open
// as well (the difference is the tracking's cost per draw). Run by hand.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "prism/draw/draw_observer.h"
#include "src/recomp/game/interp/judder.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "tests/recomp/game/interp/judder_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;
namespace ip = recomp::interp;

// Times the judging of one finished present on the benchmark's own thread. The two tapes are built
// once. Each iteration then resets the judder state, hands over two presents, stops the worker and
// queues the rendered draws, all with the clock paused, so that only the drain is timed. The
// queued tags rely on the reset, after which presents count from 0 again. The draw count has to
// stay below 0xFFFFF, the draw number that marks an unsampled present in the low 20 bits of a tag.
constexpr u32 kDraws = 5000;

// Two paired tapes, one matrix per draw moving 10 units along x, keyed
// groups of 16 draws, the player walking beside them.
struct Pair {
    ip::TapeRef a = std::make_shared<ip::Tape>(), b = std::make_shared<ip::Tape>();
    Pair() {
        for (ip::Tape* t : {a.get(), b.get()}) {
            const float x = t == a.get() ? 0.0f : 10.0f;
            t->bytes.resize(48 * kDraws);
            for (u32 d = 0; d < kDraws; ++d) {
                // Draws lie on a grid 50 wide: draw 120 sits at (20, 2, -100) in the older tape
                // and (30, 2, -100) in the newer.
                const float m[12] = {1, 0, 0, x + float(d % 50), 0, 1, 0, float(d / 50), 0, 0, 1, -100};
                for (int i = 0; i < 12; ++i) ip::writeBE32(t->bytes.data() + 48 * d + 4 * i, bits32(m[i]));
                ip::MatrixRecord r;
                r.dataOffset = 48 * d;
                r.count = 12;
                r.key = d + 1;
                r.drawIndex = static_cast<s32>(d);
                t->records.push_back(r);
                t->drawKeys.push_back(d + 1);
                t->drawScopeKeys.push_back(d / 16 + 1);
                t->drawShadowPass.push_back(0);
                t->drawRanges.push_back({-1, -1});
                ip::SlotTable slots;
                slots.fill(-1);
                // Slot 0 points at the draw's own record, the slot a rendered draw with matrix
                // index 0 is looked up in.
                slots[0] = static_cast<s32>(d);
                t->drawSlots.push_back(slots);
            }
            t->playerPose = {{x, 0, -100, x, 0, -90, 0, 0, 0}, 1};
        }
        b->pairedWith = a.get();
        b->sequence = 2;
        // Both tapes hold their records in the same order, so each record's partner has its own
        // index.
        for (u32 d = 0; d < kDraws; ++d) b->partners.push_back(static_cast<s32>(d));
    }
};

// A draw rendered exactly on the blend at alpha 0.5: draw 120 goes from x = 20 to 30 and is
// reported at 25.
prism::draw::DrawRecord rendered(u32 tag, u32 d) {
    const float m[3][4] = {{1, 0, 0, 5 + float(d % 50)}, {0, 1, 0, float(d / 50)}, {0, 0, 1, -100}};
    return judder_fixture::rendered(tag, m);
}

void BM_DrainPresent5000Draws(benchmark::State& state) {
    const test_support::TempDir dir("judder_bench");
    if (dir.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string judderPath = (dir / "judder.log").string(), trackPath = (dir / "track.log").string();
    ip::Switches s;
    s.judderLog = judderPath;
    if (state.range(0)) s.trackLog = trackPath;
    s.judderEvery = 1;
    ip::detail::setSwitchesForTest(s);
    const Pair pair;
    std::unordered_map<u32, std::vector<ip::DrawSample>> bySequence;
    for (auto _ : state) {
        state.PauseTiming();
        ip::detail::resetJudderForTest();
        for (int k = 0; k < 2; ++k) {
            // Sampling inserts tags into the patched copy, so each present starts from the tape's
            // plain bytes.
            ip::detail::patchedCopy() = pair.b->bytes;
            ip::sampleJudder(pair.a.get(), *pair.b, 0.5f);
            ip::takeJudderPair(pair.a, pair.b);
        }
        ip::stopJudder();  // the pass below runs here, not on the worker
        // The present's number sits above bit 20 of the tag, so a bare d means draw d of present
        // 0.
        for (u32 d = 0; d < kDraws; ++d) ip::queueJudderSample(rendered(d, d));
        // A draw of present 1 tells the drain that present 0 is complete and can be judged.
        ip::queueJudderSample(rendered(1u << 20, 0));
        state.ResumeTiming();
        ip::drainJudderSamples(bySequence);
        state.PauseTiming();
        // The next iteration uses the same present numbers, so samples left over from this one
        // must not remain.
        bySequence.clear();
        state.ResumeTiming();
    }
    // An inverted rate is time per draw rather than draws per second.
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations() * kDraws),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ip::detail::resetJudderForTest();
    ip::detail::setSwitchesForTest(ip::Switches{});
}
BENCHMARK(BM_DrainPresent5000Draws)->ArgNames({"track"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
