// How a GX configuration splits into render pipelines, and the shader-module
// map's insertion-order eviction.
#include "prism/pipeline/gx_pipeline_build.h"

#include <gtest/gtest.h>

#include <atomic>

#include "prism/pipeline/shader_module_map.h"

namespace prism::pipeline {
namespace {

// Two independent parts are covered: a table of configurations run through plan_gx_build, and a
// module map filled to its cap with counted fake modules. Each table row gives the inputs, whether
// a separate alpha pipeline is expected, and the main pipeline's variant. The map test follows
// ownership through g_modules, which fake_module raises and the module's deleter lowers.
TEST(GxBuildPlan, SeparateAlphaDualSourceAndConstantAlpha) {
    struct Case {
        const char* what;
        uint32_t dst_alpha, blend_mode, src, dst;
        uint8_t color_update, alpha_update;
        bool dual;
        uint32_t targets;
        bool alpha_pipeline;
        // When alpha gets its own pipeline, the main one stops writing it. With dst_alpha 128 and
        // blending, the "no dual source" row expects {0, 1, 0, 1} plus an alpha pipeline, while
        // dual source with one target expects a single pipeline in alpha mode 2.
        GxPipelineVariant main;
    } cases[] = {
        {"destination alpha off", 0xFFFFFFFF, 1, 4, 5, 1, 1, false, 1, false, {0, 1, 1, 1}},
        {"destination alpha 0", 0, 1, 4, 5, 1, 1, false, 1, false, {0, 1, 1, 1}},
        {"dual source, one target", 128, 1, 4, 1, 1, 1, true, 1, false, {2, 1, 1, 1}},
        {"no dual source", 128, 1, 4, 1, 1, 1, false, 1, true, {0, 1, 0, 1}},
        {"dual source, two targets", 128, 1, 1, 5, 1, 1, true, 2, true, {0, 1, 0, 1}},
        {"no blending", 128, 0, 4, 5, 1, 1, true, 1, false, {1, 1, 1, 1}},
        {"blending without source alpha", 128, 1, 1, 0, 1, 1, false, 1, false, {1, 1, 1, 1}},
        {"no colour update", 128, 1, 4, 5, 0, 1, false, 1, false, {1, 0, 1, 1}},
        {"no alpha update", 128, 1, 4, 5, 1, 0, false, 1, false, {0, 1, 0, 1}},
    };
    // EXPECT lets the loop continue after a mismatch, so c.what is what identifies the failing
    // row.
    for (const Case& c : cases) {
        command_processor::PipelineConfig config;
        config.dst_alpha = c.dst_alpha;
        config.blend_mode = c.blend_mode;
        config.blend_src = c.src;
        config.blend_dst = c.dst;
        config.color_update = c.color_update;
        config.alpha_update = c.alpha_update;
        config.depth_update = 1;
        gfx::RenderTargetLayout layout;
        layout.color_count = c.targets;
        const GxBuildPlan plan = plan_gx_build(config, layout, c.dual);
        EXPECT_EQ(plan.alpha_pipeline, c.alpha_pipeline) << c.what;
        EXPECT_EQ(plan.main.alpha_mode, c.main.alpha_mode) << c.what;
        EXPECT_EQ(plan.main.color_write, c.main.color_write) << c.what;
        EXPECT_EQ(plan.main.alpha_write, c.main.alpha_write) << c.what;
        EXPECT_EQ(plan.main.depth_write, c.main.depth_write) << c.what;
    }
}

std::atomic<int> g_modules{0};
ShaderModuleMap::Module fake_module(uintptr_t n) {
    ++g_modules;
    // Each n yields a distinct, non-null value, even n = 0; n = 5 gives 0x1050. It is never
    // dereferenced.
    return ShaderModuleMap::Module(reinterpret_cast<WGPUShaderModule>(0x1000 + 16 * n),
                                   [](WGPUShaderModule) { --g_modules; });
}

TEST(ShaderModuleMap, EvictsTheOldestInsertionAtTheCap) {
    {
        ShaderModuleMap map(kMaxShaderModules);
        // Keys 0 to kMaxShaderModules - 1 fill the map exactly, so nothing is evicted yet.
        for (uint64_t k = 0; k < kMaxShaderModules; ++k) ASSERT_TRUE(map.insert(k, fake_module(k)));
        ShaderModuleMap::Module held = map.find(0);  // a lookup does not make it younger
        ASSERT_TRUE(held);
        // The rejected module is destroyed along with its handle, so it adds nothing to the count
        // checked below.
        EXPECT_FALSE(map.insert(5, fake_module(999))) << "the stored module stays";
        EXPECT_EQ(map.find(5).get(), reinterpret_cast<WGPUShaderModule>(0x1000 + 16 * 5));
        EXPECT_TRUE(map.insert(kMaxShaderModules, fake_module(kMaxShaderModules)));
        EXPECT_EQ(map.size(), kMaxShaderModules);
        EXPECT_FALSE(map.find(0)) << "the first key inserted went first";
        EXPECT_TRUE(map.find(1));
        // The map owns kMaxShaderModules modules and held keeps the one for key 0 alive, hence the
        // extra one until the reset.
        EXPECT_EQ(g_modules.load(), static_cast<int>(kMaxShaderModules) + 1) << "the evicted one lives while held";
        held.reset();
        EXPECT_EQ(g_modules.load(), static_cast<int>(kMaxShaderModules));
        map.clear();
        EXPECT_EQ(map.size(), 0u);
        EXPECT_EQ(g_modules.load(), 0);
        map.clear();  // empty: nothing to do
        // A cleared map accepts a key it held before. This last module is left in place on purpose
        // for the check after the block.
        EXPECT_TRUE(map.insert(0, fake_module(0)));
        EXPECT_EQ(map.size(), 1u);
    }
    // The map has gone out of scope here, so zero shows that its destructor released the remaining
    // module.
    EXPECT_EQ(g_modules.load(), 0);
}

}  // namespace
}  // namespace prism::pipeline
