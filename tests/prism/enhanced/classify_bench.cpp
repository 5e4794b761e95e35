// The enhanced front's cost per draw on the FIFO thread: the variant choice
// and the classification of a scene's draws (lit textured geometry kept for
// the pre-pass and the light-shadow casters, emissive draws kept for the
// glow, untagged 2D), against the same draws with enhanced lighting off
// (one switch test each). Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <vector>

#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/enhanced_fixture.h"

namespace {

using namespace prism;
using namespace prism::enhanced;

uint64_t g_next = 0x100;
gfx::PipelineId derived(const command_processor::PipelineConfig&, const gfx::RenderTargetLayout&) { return ++g_next; }

// A scene of 2000 draws over 40 source pipelines: 70 % lit textured scene
// geometry, 10 % ghosts, 10 % emissive effects, 10 % untagged HUD.
void Classify(benchmark::State& state) {
    const bool enabled = state.range(0) != 0;
    detail::reset_config_for_test();
    detail::reset_classify_for_test();
    EnhancedConfig c = test::defaults();
    c.enabled = enabled ? 1 : 0;
    set_config(&c);
    sync_config();
    ExtraLight shadowed = test::light(0, 0, -200, 300, 1, 1);
    shadowed.flags = kExtraLightShadow;
    set_extra_lights(&shadowed, 1);
    set_derived_pipeline_resolver(&derived);
    gfx::detail::FramePacket packet;
    gfx::reset_recording();
    gfx::begin_recording(&packet, 0);
    std::vector<command_processor::PipelineConfig> configs;
    std::vector<uint8_t> tags;
    for (int i = 0; i < 40; ++i) {
        const int kind = i % 10;
        command_processor::PipelineConfig p = kind < 8 ? test::textured(test::lit(test::plain()))
                                                       : test::additive(test::textured(test::plain()), test::kOne);
        p.shader.stages[0].color_a = uint32_t(i);  // a configuration of its own
        configs.push_back(p);
        tags.push_back(kind < 7 ? kTagLit : kind == 7 ? kTagGhost : kind == 8 ? kTagLit : kTagNone);
    }
    constexpr int kDraws = 2000;
    uint64_t variants = 0;
    for (auto _ : state) {
        begin_frame();
        for (int d = 0; d < kDraws; ++d) {
            const int k = d % 40;
            gfx::DrawParams draw;
            draw.pipeline = 0x1000 + uint64_t(k);
            variants += variant_for_draw(configs[size_t(k)].shader, tags[size_t(k)], is_additive(configs[size_t(k)]));
            if (config().enabled == 1)
                benchmark::DoNotOptimize(classify_draw(configs[size_t(k)], tags[size_t(k)], 24, draw));
        }
    }
    benchmark::DoNotOptimize(variants);
    state.counters["ns_per_draw"] = benchmark::Counter(double(kDraws) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["kept"] = double(glow_draws().size() + shadow_casters().size());
    gfx::finish();
    gfx::end_recording(nullptr);
    set_derived_pipeline_resolver(nullptr);
    gfx::reset_recording();
}
BENCHMARK(Classify)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
