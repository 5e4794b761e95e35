#pragma once
// Set-up the effect passes' device tests and bench share: textures filled
// from the CPU, one-triangle pipelines and passes of the tests' own, the
// glow layout's light source, and read-backs waited for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "prism/enhanced/fx_resources.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/ref.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

namespace prism::test {

// A 2D texture of one mip level and one sample.
webgpu::Ref<WGPUTexture> texture_2d(uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage);
webgpu::Ref<WGPUTextureView> view_of(WGPUTexture t);
// The whole texture written from `data`, rows packed.
void write_texture(WGPUTexture t, const void* data, uint32_t texel_bytes);

webgpu::Ref<WGPUCommandEncoder> encoder();
void submit(WGPUCommandEncoder enc);  // finishes the encoder first
void wait_idle();                     // all submitted work done

// WGSL of the vertex stage `vs`: one triangle over the whole target at `z`.
std::string fullscreen_vs(float z = 0);
// A depth state that leaves the stencil alone.
WGPUDepthStencilState depth_state(WGPUTextureFormat format, bool write, WGPUCompareFunction compare);
// A triangle-list pipeline of `wgsl`'s vs and fs into `color` and/or `depth`.
// With `texture_layout`, group 0 binding 0 is an unfilterable float texture
// of the fragment stage, its layout handed back there.
webgpu::Ref<WGPURenderPipeline> make_pipeline(const std::string& wgsl, const WGPUColorTargetState* color,
                                              const WGPUDepthStencilState* depth,
                                              webgpu::Ref<WGPUBindGroupLayout>* texture_layout = nullptr);
webgpu::Ref<WGPUBindGroup> texture_group(WGPUBindGroupLayout layout, WGPUTextureView view);
// A pass that clears the depth `target` to `clear` and stores it, drawing
// one triangle of `pipeline` (with `group`) when given.
void depth_pass(WGPUCommandEncoder enc, WGPUTextureView target, float clear, WGPURenderPipeline pipeline = nullptr,
                WGPUBindGroup group = nullptr);

// A light source as the glow layout draws it: additive colour into the glow
// buffer, the depth test of a reversed GX LEQUAL, no depth write; it fills
// its viewport at `depth` of its depth range.
webgpu::Ref<WGPURenderPipeline> glow_source_pipeline(float depth, const float color[4]);

// The buffer mapped for reading, waited for up to 10 s; null when it failed.
const uint8_t* map_read(WGPUBuffer buf, uint64_t size);
// The texture's bytes, rows packed, after what `enc` holds (finished and
// submitted here).
std::vector<uint8_t> read_texture(WGPUCommandEncoder enc, WGPUTexture t, uint32_t texel_bytes);
float half_to_float(uint16_t h);

// A suite on the CPU Vulkan device of a W x H picture, brought up once; the
// effect passes' resources go with it. Each test skips without the device.
template <uint32_t W, uint32_t H>
class FxDeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { up_ = bring_up(gfx::gpu::kBackendVulkan, W, H); }
    static void TearDownTestSuite() {
        enhanced::release_fx_resources();
        tear_down();
    }
    void SetUp() override {
        if (!up_) GTEST_SKIP() << "no CPU Vulkan device";
        clear_log();
    }
    static inline bool up_ = false;
};

}  // namespace prism::test
