// Pipeline variants and the settings rebuild, on the pipeline cache with a
// stand-in build: accuracy bits re-derived on stored configurations, what a
// new configuration and a rebuild queue, the early-depth split, the
// rebuild's trigger, the quarantine, and the one-time blob-cache prune it
// arms.
#include "prism/draw/pipeline_variants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "prism/base/log.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/recording.h"
#include "prism/gx/extension.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/pipeline/store_configs.h"

namespace prism::draw {
namespace {

using store_test::valid_gx;

// A configuration the early-depth split takes: depth test and update with
// an alpha test that can fail.
command_processor::PipelineConfig alpha_tested() {
    command_processor::PipelineConfig c = valid_gx(1);
    c.shader.alpha_compare.comp0 = 4;  // greater
    c.shader.alpha_compare.ref0 = 128;
    c.shader.alpha_compare.comp1 = 7;
    c.shader.alpha_compare.op = 0;
    c.canonicalize();
    return c;
}

class Variants : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        pipeline::clear_bad_list();
        prism_set_accuracy_flags(0);
        pipeline::PipelineStoreHooks hooks;
        hooks.on_begin_frame = check_pipeline_settings;
        hooks.prune_blob_cache = [this] { ++prunes; };
        pipeline::set_pipeline_store_hooks(hooks);
        pipeline::set_gx_pipeline_factory([this](const pipeline::PipelineKey&) {
            ++builds;
            return pipeline::CompiledPipeline(
                pipeline::CompiledPipeline::Handle(reinterpret_cast<WGPURenderPipeline>(0x20), [](auto) {}), nullptr);
        });
        pipeline::PipelineCacheSettings s;
        s.workers = true;
        s.hardware_threads = 4;
        pipeline::set_pipeline_cache_settings(s);
        pipeline::initialize_pipeline_cache();
        forget_pipeline_settings();
        want_blob_cache_prune(false);
    }
    void TearDown() override {
        pipeline::shutdown_pipeline_cache();
        pipeline::set_pipeline_store_hooks({});
        pipeline::set_gx_pipeline_factory({});
        pipeline::clear_bad_list();
        prism_set_accuracy_flags(0);
    }
    uint32_t queued() {
        pipeline::PipelineCacheStatus st;
        pipeline::get_pipeline_cache_status(&st);
        return st.background_queued;
    }
    void drain() {
        for (int i = 0; i < 2000 && pipeline::pipelines_pending() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(pipeline::pipelines_pending(), 0u);
    }
    std::atomic<int> builds{0}, prunes{0};
};

TEST_F(Variants, AccuracyBitsAreReDerivedOnStoredConfigurations) {
    using namespace prism::gx;
    struct Case {
        const char* what;
        uint32_t accuracy;
        uint8_t flags2, flags3;
        uint32_t blend, src, dst, logic;
        uint8_t want2, want3;
    };
    const Case cases[] = {
        {"integer TEV on", 0x1, 0x00, 0x00, 0, 4, 5, 0, 0x08, 0x00},
        {"integer TEV off", 0x0, 0x08, 0x00, 0, 4, 5, 0, 0x00, 0x00},
        {"colour depth off drops the EFB bits", 0x0, 0x30, 0x30, 0, 4, 5, 0, 0x00, 0x00},
        {"colour depth on keeps them", 0x2, 0x10, 0x20, 0, 4, 5, 0, 0x10, 0x20},
        {"6-bit blending of a blend", 0xA, 0x20, 0x10, 1, 4, 5, 0, 0x00, 0x00},
        {"6-bit blending of a plain write", 0xA, 0x20, 0x10, 1, 1, 0, 0, 0x20, 0x10},
        {"6-bit blending of a copy logic op", 0xA, 0x20, 0x10, 2, 4, 5, 3, 0x20, 0x10},
        {"RGB565 is not 6-bit", 0xA, 0x20, 0x20, 1, 4, 5, 0, 0x20, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command_processor::PipelineConfig p = valid_gx();
        p.shader.flags2 = c.flags2;
        p.shader.flags3 = c.flags3;
        p.blend_mode = c.blend;
        p.blend_src = c.src;
        p.blend_dst = c.dst;
        p.logic_op = c.logic;
        apply_accuracy_to_config(p, c.accuracy);
        EXPECT_EQ(p.shader.flags2, c.want2);
        EXPECT_EQ(p.shader.flags3, c.want3);
    }
}

TEST_F(Variants, ANewConfigurationQueuesItsVariantsOnce) {
    const uint32_t before = queued();
    VariantDedup dedup;
    queue_gx_variants(valid_gx(), 0, enhanced::variant_mask(), &dedup);
    // The EFB layout (its single-sample form is the same without MSAA).
    EXPECT_EQ(queued() - before, 1u);
    queue_gx_variants(valid_gx(), 0, 0, &dedup);
    EXPECT_EQ(queued() - before, 1u) << "a variant already in the set queues nothing";
    // With the early-depth split on, an alpha-tested draw also gets its
    // depth prepass and colour pass.
    queue_gx_variants(alpha_tested(), 0x10, 0, &dedup);
    EXPECT_EQ(queued() - before, 4u);
    drain();
    EXPECT_EQ(builds.load(), 4);
}

TEST_F(Variants, RebuildsOnlyWhenTheSettingsChange) {
    pipeline::note_config_used(pipeline::gx_pipeline_key(valid_gx(1)), 5, false);
    pipeline::note_config_used(pipeline::gx_pipeline_key(valid_gx(2)), 3, false);
    pipeline::note_config_used(pipeline::clear_pipeline_key(gfx::ClearPipelineConfig{5, 1, 1, 1, 0}), 9, false);
    const uint32_t rebuilds = pipeline_rebuilds();
    pipeline::pipeline_cache_begin_frame();  // the first frame after start
    EXPECT_EQ(pipeline_rebuilds(), rebuilds + 1);
    EXPECT_TRUE(test::log_contains(
        "Pipeline precache: 3 known configs -> 2 configs for accuracy 0x0 enhanced 0x0, 3 new pipelines queued",
        kLogInfo));
    drain();
    pipeline::pipeline_cache_begin_frame();
    pipeline::pipeline_cache_begin_frame();
    EXPECT_EQ(pipeline_rebuilds(), rebuilds + 1);
    // New accuracy options: another rebuild, with new ids for the GX ones.
    prism_set_accuracy_flags(0x1);
    test::clear_log();
    pipeline::pipeline_cache_begin_frame();
    EXPECT_EQ(pipeline_rebuilds(), rebuilds + 2);
    EXPECT_TRUE(test::log_contains("for accuracy 0x1 enhanced 0x0, 2 new pipelines queued", kLogInfo));
    drain();
    EXPECT_EQ(builds.load(), 4);
}

TEST_F(Variants, AQuarantinedConfigurationIsNeverQueuedByARebuild) {
    command_processor::PipelineConfig bad = valid_gx(5);
    pipeline::note_config_used(pipeline::gx_pipeline_key(bad), 1, false);
    pipeline::note_config_used(pipeline::gx_pipeline_key(valid_gx(6)), 2, false);
    pipeline::load_bad_entry(1, pipeline::config_hash(bad), 1, 0);
    pipeline::pipeline_cache_begin_frame();
    EXPECT_TRUE(
        test::log_contains("2 known configs -> 2 configs for accuracy 0x0 enhanced 0x0, 1 new pipelines queued"));
    drain();
    EXPECT_EQ(builds.load(), 1);
}

// The one-time prune of Dawn's blob cache: wanted at start, armed by the
// first rebuild, run once when what that rebuild queued has been built.
TEST_F(Variants, TheBlobCachePruneRunsOnceAfterTheFirstRebuildsBuilds) {
    for (uint32_t i = 0; i < 6; ++i) pipeline::note_config_used(pipeline::gx_pipeline_key(valid_gx(i)), i, false);
    want_blob_cache_prune(true);
    pipeline::pipeline_cache_begin_frame();
    drain();
    for (int i = 0; i < 500 && prunes.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(prunes.load(), 1);
    prism_set_accuracy_flags(0x1);
    pipeline::pipeline_cache_begin_frame();
    drain();
    EXPECT_EQ(prunes.load(), 1) << "only once a run";
}

}  // namespace
}  // namespace prism::draw
