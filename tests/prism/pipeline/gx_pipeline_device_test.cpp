// GX pipeline builds on the real device: shader modules from the generator
// under a validation scope, shared through the module map, and the variant
// order and failure handling of a configuration that writes alpha apart.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/gx_pipeline_build.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/shader/config_corpus.h"

namespace prism::pipeline {
namespace {

struct Made {
    GxPipelineVariant variant;
    WGPUShaderModule module;
    std::string label;
};

TEST(GxPipelineDevice, ModulesAreSharedAndVariantsBuiltInOrder) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    std::vector<Made> made;
    set_gx_render_pipeline_creator(
        [&](const PipelineKey&, const GxPipelineVariant& v, WGPUShaderModule m, const char* label) {
            made.push_back({v, m, label});
            return static_cast<WGPURenderPipeline>(nullptr);  // creation fails: nothing to release
        });
    command_processor::PipelineConfig config = test::base_pipeline_config();
    config.alpha_update = 1;
    config.color_update = 1;
    config.dst_alpha = 128;
    config.blend_mode = 1;
    config.blend_src = 4;
    config.canonicalize();
    gfx::RenderTargetLayout layout;
    layout.color_count = 2;  // no dual-source path with two targets
    layout.color_formats[0] = layout.color_formats[1] = 22;
    gfx::rehash_layout(layout);
    const gfx::PipelineId id = pipeline_id(config_hash(config), layout);

    clear_shader_module_cache();
    PipelineCacheStatus before;
    get_pipeline_cache_status(&before);
    CompiledPipeline p = build_gx_pipeline(gx_pipeline_key(config, layout));
    EXPECT_FALSE(p.ok());
    ASSERT_EQ(made.size(), 1u) << "a failed alpha pipeline stops the build";
    EXPECT_EQ(made[0].variant.alpha_mode, 1);
    EXPECT_EQ(made[0].variant.alpha_write, 1);
    EXPECT_EQ(made[0].variant.color_write, 0);
    EXPECT_NE(made[0].module, nullptr);
    char label[64];
    std::snprintf(label, sizeof label, "GX Pipeline %llx alpha", static_cast<unsigned long long>(id));
    EXPECT_EQ(made[0].label, label);
    gfx::MemoryStats stats;
    pipeline::shader_module_cache_size(stats);
    EXPECT_EQ(stats.shader_modules, 1u);

    // The same shader configuration with other render state reuses the module.
    config.depth_func = 1;
    made.clear();
    build_gx_pipeline(gx_pipeline_key(config, layout));
    ASSERT_EQ(made.size(), 1u);
    PipelineCacheStatus after;
    get_pipeline_cache_status(&after);
    EXPECT_EQ(after.module_reuses - before.module_reuses, 1u);
    EXPECT_GT(after.module_ns, before.module_ns);

    // Without a separate alpha write: one main pipeline, alpha mode 0.
    config.dst_alpha = 0xFFFFFFFF;
    made.clear();
    build_gx_pipeline(gx_pipeline_key(config, layout));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].variant.alpha_mode, 0);
    EXPECT_NE(made[0].label.find(" main"), std::string::npos);

    trim_shader_module_cache();
    shader_module_cache_size(stats);
    EXPECT_EQ(stats.shader_modules, 0u);
    set_gx_render_pipeline_creator(nullptr);
    test::tear_down();
}

// Resolution, a worker build through the generator on the device, and the
// draw side: the module is made, and without a render-pipeline creation the
// build is published as failed and the draw skipped, never waited on again.
TEST(GxPipelineDevice, ResolvedConfigurationsBuildOnWorkers) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    test::clear_log();
    std::atomic<int> creations{0};
    set_gx_render_pipeline_creator(
        [&](const PipelineKey&, const GxPipelineVariant&, WGPUShaderModule module, const char*) {
            if (module) ++creations;
            return static_cast<WGPURenderPipeline>(nullptr);
        });
    set_gx_pipeline_factory(nullptr);  // the device build
    initialize_pipeline_cache();
    gfx::RenderTargetLayout layout;
    layout.color_count = 1;
    layout.color_formats[0] = 22;
    gfx::rehash_layout(layout);
    const gfx::PipelineId id = resolve_draw_pipeline(draw_pipeline_key(test::base_pipeline_config(), layout));
    CompiledPipeline p;
    EXPECT_FALSE(lookup_pipeline(id, p, "draw"));
    EXPECT_EQ(creations.load(), 1);
    EXPECT_EQ(test::log_count("creation failed"), 1u);
    EXPECT_FALSE(lookup_pipeline(id, p, "draw"));
    EXPECT_EQ(creations.load(), 1) << "a failed build is not retried";
    shutdown_pipeline_cache();
    set_gx_render_pipeline_creator(nullptr);
    test::tear_down();
}

// A render pipeline the device refuses fails the build with an error in the
// log; it never reaches the device's error callback (which is fatal).
TEST(GxPipelineDevice, RefusedRenderPipelineFailsTheBuild) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    test::clear_log();
    set_gx_render_pipeline_creator(
        [](const PipelineKey&, const GxPipelineVariant&, WGPUShaderModule module, const char*) {
            WGPUColorTargetState target{};
            target.format = WGPUTextureFormat_RGBA8Unorm;
            target.writeMask = WGPUColorWriteMask_All;
            WGPUFragmentState fs{};
            fs.module = module;
            fs.entryPoint = {"no_such_entry", WGPU_STRLEN};
            fs.targetCount = 1;
            fs.targets = &target;
            WGPURenderPipelineDescriptor pd{};
            pd.vertex.module = module;
            pd.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
            pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
            pd.multisample.count = 1;
            pd.multisample.mask = 0xFFFFFFFFu;
            pd.fragment = &fs;
            return wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd);
        });
    gfx::RenderTargetLayout layout;
    layout.color_count = 1;
    layout.color_formats[0] = WGPUTextureFormat_RGBA8Unorm;
    gfx::rehash_layout(layout);
    CompiledPipeline p = build_gx_pipeline(gx_pipeline_key(test::base_pipeline_config(), layout));
    EXPECT_FALSE(p.ok());
    EXPECT_TRUE(test::log_contains("GX pipeline failed to compile: ", prism::kLogError));
    set_gx_render_pipeline_creator(nullptr);
    clear_shader_module_cache();
    test::tear_down();
}

TEST(GxPipelineDevice, ValidationScopesReportErrors) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    test::clear_log();
    push_validation_scope();
    EXPECT_TRUE(pop_validation_scope("empty"));
    push_validation_scope();
    WGPUShaderSourceWGSL src{};
    src.chain.sType = WGPUSType_ShaderSourceWGSL;
    src.code = {"this is not wgsl", WGPU_STRLEN};
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &src.chain;
    WGPUShaderModule broken = wgpuDeviceCreateShaderModule(gfx::gpu::device(), &desc);
    EXPECT_FALSE(pop_validation_scope("GX shader"));
    EXPECT_TRUE(test::log_contains("GX shader failed to compile: ", prism::kLogError));
    if (broken) wgpuShaderModuleRelease(broken);
    test::tear_down();
}

}  // namespace
}  // namespace prism::pipeline
