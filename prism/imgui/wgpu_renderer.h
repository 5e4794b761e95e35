#pragma once
// Draws ImGui draw data with WebGPU. Debian's ImGui carries a WebGPU backend
// for an older revision of the API, so prism has its own.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

struct ImDrawData;

namespace prism::imgui {

class WgpuRenderer {
public:
    bool init(WGPUDevice device, int frames_in_flight, WGPUTextureFormat color_format, WGPUTextureFormat depth_format);
    void shutdown();
    // Pipeline, sampler, uniforms and the font texture; true when ready.
    bool create_device_objects();
    // Callers make sure the render worker is idle first.
    void invalidate_device_objects();
    bool has_device_objects() const { return pipeline_ != nullptr; }
    // Builds the device objects when missing.
    void new_frame();
    // Render worker: draws into a pass whose target has the colour format.
    void render_draw_data(const ImDrawData* data, WGPURenderPassEncoder pass);
    uint64_t device_object_builds() const { return builds_; }

private:
    struct FrameBuffers {
        webgpu::Ref<WGPUBuffer> vertex;
        webgpu::Ref<WGPUBuffer> index;
        uint64_t vertex_size = 0;
        uint64_t index_size = 0;
    };
    WGPUBindGroup texture_group(WGPUTextureView view);
    bool ensure_buffer(webgpu::Ref<WGPUBuffer>& buffer, uint64_t& size, uint64_t needed, WGPUBufferUsage usage,
                       const char* label);

    WGPUDevice device_ = nullptr;
    WGPUTextureFormat color_format_ = WGPUTextureFormat_Undefined;
    WGPUTextureFormat depth_format_ = WGPUTextureFormat_Undefined;
    int frames_in_flight_ = 3;
    uint32_t frame_index_ = 0;
    webgpu::Ref<WGPURenderPipeline> pipeline_;
    webgpu::Ref<WGPUBindGroupLayout> common_layout_;
    webgpu::Ref<WGPUBindGroupLayout> texture_layout_;
    webgpu::Ref<WGPUBindGroup> common_group_;
    webgpu::Ref<WGPUBuffer> uniforms_;
    webgpu::Ref<WGPUSampler> sampler_;
    webgpu::Ref<WGPUTexture> font_texture_;
    webgpu::Ref<WGPUTextureView> font_view_;
    std::vector<FrameBuffers> frames_;
    std::unordered_map<WGPUTextureView, webgpu::Ref<WGPUBindGroup>> groups_;
    std::vector<uint8_t> vertex_scratch_, index_scratch_;
    uint64_t builds_ = 0;
};

}  // namespace prism::imgui
