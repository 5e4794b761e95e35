#pragma once
// GPU textures made from GX data: the shared texture record, static
// textures converted and uploaded level by level, render and dynamic
// textures that copies and decodes draw into, and refills.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prism/efb/texture_handle.h"
#include "prism/texture/gx_decode.h"
#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::texture {

struct TextureRef {
    webgpu::Ref<WGPUTexture> texture;
    webgpu::Ref<WGPUTextureView> view;
    // Null for static textures; the same view for render and dynamic ones.
    webgpu::Ref<WGPUTextureView> view2;
    WGPUExtent3D size{0, 0, 1};
    uint32_t format = 0;
    uint32_t mip_count = 0;
    uint32_t gx_format = kNoGxFormat;
    uint8_t custom_mips = 0;
    // A mipmap filter the texture's creator may force (0: none).
    uint8_t mip_filter_override = 0;
    // Made from a replacement file, not from the game's data.
    uint8_t replacement = 0;
    uint64_t byte_size = 0;

    // Takes over one reference of the texture and of each view.
    TextureRef(WGPUTexture texture, WGPUTextureView view, WGPUTextureView view2, WGPUExtent3D size, uint32_t format,
               uint32_t mip_count, uint32_t gx_format);
    ~TextureRef();
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;
};

// Live textures and their bytes, over the whole process.
uint64_t live_texture_count();
uint64_t live_texture_bytes();

// One level's write of the upload plan.
struct LevelUpload {
    uint32_t level = 0;
    uint64_t offset = 0;  // into the converted (or given) bytes
    uint32_t bytes_per_row = 0;
    uint32_t rows = 0;
    WGPUExtent3D extent{0, 0, 1};  // rounded up to whole blocks
};
struct UploadPlan {
    std::vector<LevelUpload> levels;
    uint64_t bytes = 0;  // all levels together
};
UploadPlan plan_texture_upload(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mip_count);

// A span of length kUnknownLength is trusted; any other length shorter than
// the levels need is refused (the texture stays cleared, with a warning).
TextureHandle new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mip_count, uint32_t gx_format,
                                    ByteSpan data, bool is_palette, const char* label);
TextureHandle new_render_texture(uint32_t width, uint32_t height, uint32_t gx_format, const char* label);
TextureHandle new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t gx_format, const char* label);
// Converts by the texture's GX format and writes all its levels.
void write_texture(TextureRef& texture, ByteSpan data);

}  // namespace prism::texture
