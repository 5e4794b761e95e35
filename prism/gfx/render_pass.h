#pragma once
// The records of one frame's recording: render passes with their fixed-size
// commands, the ops that hand closed passes (and copies and encoder tasks)
// to the render worker, and the texture-upload and palette records they
// carry. Commands are plain bytes copied with memcpy; WebGPU handles in the
// passes are owned references.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "prism/efb/texture_handle.h"
#include "prism/gfx/render_target_layout.h"
#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

using PipelineId = uint64_t;

// A staging range: offset in the low and size in the high 32 bits when
// packed. {0, 0} means the push was refused.
struct Range {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint64_t packed() const { return uint64_t(offset) | uint64_t(size) << 32; }
    static Range unpack(uint64_t v) { return Range{uint32_t(v), uint32_t(v >> 32)}; }
    bool operator==(const Range&) const = default;
};

enum class CommandKind : uint32_t { SetViewport = 0, SetScissor = 1, Draw = 2, CustomDraw = 3 };
const char* command_kind_name(CommandKind kind);

struct RenderPass;
// Replays one Draw command: its 128 data bytes, the pass encoder, the pass.
using DrawCallback = void (*)(const void* data, WGPURenderPassEncoder encoder, const RenderPass& pass);

inline constexpr size_t kDrawDataSize = 128;
inline constexpr size_t kCommandPayloadSize = 144;
inline constexpr size_t kCustomPayloadSize = 128;

struct ViewportPayload {
    float left, top, width, height, znear, zfar;
};
struct ScissorPayload {
    uint32_t x, y, width, height;
};
struct DrawPayload {
    DrawCallback callback;
    alignas(8) uint8_t data[kDrawDataSize];
};
struct CustomDrawPayload {
    uint64_t draw_type;  // registered draw function
    uint32_t length;
    uint8_t data[kCustomPayloadSize];
};
static_assert(sizeof(DrawPayload) == 136);
static_assert(sizeof(CustomDrawPayload) <= kCommandPayloadSize);

struct Command {
    CommandKind kind = CommandKind::SetViewport;
    alignas(8) uint8_t payload[kCommandPayloadSize] = {};

    const ViewportPayload& viewport() const { return *reinterpret_cast<const ViewportPayload*>(payload); }
    const ScissorPayload& scissor() const { return *reinterpret_cast<const ScissorPayload*>(payload); }
    const DrawPayload& draw() const { return *reinterpret_cast<const DrawPayload*>(payload); }
    DrawPayload& draw() { return *reinterpret_cast<DrawPayload*>(payload); }
    const CustomDrawPayload& custom() const { return *reinterpret_cast<const CustomDrawPayload*>(payload); }
};

enum class AttachmentRole : uint8_t { Efb = 0, SceneTexture = 1, None = 2 };

struct ColorAttachment {
    AttachmentRole role = AttachmentRole::None;
    uint32_t format = 0;  // WGPUTextureFormat
    uint32_t extent[3] = {0, 1, 1};
    webgpu::Ref<WGPUTextureView> view;
    webgpu::Ref<WGPUTextureView> resolve_view;
    float clear_color[4] = {0, 0, 0, 0};
    uint32_t load_op = 0;  // 0: Clear when `clear` is set, else Load
    uint32_t store_op = WGPUStoreOp_Store;
    uint8_t clear = 1;
};

inline constexpr size_t kMaxColorAttachments = kMaxColorTargets;

// A palette conversion the worker runs before its pass: kind 1, or 2 for C4.
struct PaletteConversion {
    uint8_t kind = 1;
    texture::TextureHandle source;
    texture::TextureHandle palette;
    texture::TextureHandle destination;
};

struct RenderPass {
    std::string name;
    ColorAttachment colors[kMaxColorAttachments];
    uint32_t color_count = 0;
    webgpu::Ref<WGPUTextureView> depth_view;
    uint32_t depth_format = 0;
    webgpu::Ref<WGPUTexture> copy_source_color;
    webgpu::Ref<WGPUTextureView> copy_source_view;
    webgpu::Ref<WGPUTextureView> copy_source_depth;
    webgpu::Ref<WGPUTexture> scene_normal;
    uint32_t sample_count = 1;
    texture::TextureHandle copy_dest;  // empty: the pass ends without an EFB copy
    uint32_t copy_format = 6;
    uint32_t copy_pixel_format = 1;
    int32_t copy_rect[4] = {0, 0, 0, 0};  // left, top, width, height
    uint64_t copy_uniform = 0;            // packed Range in the uniform staging range
    uint8_t copy_vertical_filter = 0;
    webgpu::Ref<WGPUTexture> snapshot_color;
    webgpu::Ref<WGPUTextureView> snapshot_depth;
    webgpu::Ref<WGPUTexture> snapshot_normal;
    float depth_clear_value = 1.0f;
    uint32_t depth_load_op = 0;  // 0: derived from depth_clear
    uint32_t depth_store_op = WGPUStoreOp_Store;
    uint32_t stencil_load_op = 0;
    uint32_t stencil_store_op = 0;
    uint32_t stencil_clear_value = 0;
    std::vector<Command> commands;
    uint8_t depth_clear = 1;
    uint8_t has_depth = 1;
    uint8_t has_stencil = 0;
    uint8_t has_draws = 0;
    uint8_t skip = 0;  // worker runs the pre-pass work only, encodes no render pass
    uint8_t final_pass = 0;
    uint8_t sealed = 0;
    uint8_t features = 0;
    uint8_t has_scene_ops = 0;
    // Draws into a 6-bit EFB asked for its quantisation after the pass:
    // bit 0 quantise, bit 1 with the 2x2 dither.
    uint8_t blend6 = 0;
    std::vector<PaletteConversion> palette_conversions;
    // Run before the pass, with the frame's command encoder.
    std::vector<std::function<void(WGPUCommandEncoder)>> pre_ops;
    // Run after the pass and its copy, with the frame's command encoder.
    std::vector<std::function<void(WGPUCommandEncoder)>> post_ops;
};

// One texture level write the worker performs before the first op that
// lists it.
struct TextureUpload {
    uint64_t offset = 0;  // in the texture staging range; 0 for an overflow buffer
    uint32_t bytes_per_row = 0;
    uint32_t rows = 0;
    webgpu::Ref<WGPUTexture> texture;
    uint32_t mip_level = 0;
    uint32_t origin[3] = {0, 0, 0};
    uint32_t aspect = 0;
    uint32_t extent[3] = {0, 0, 1};
    webgpu::Ref<WGPUBuffer> overflow;
};

struct TextureCopy {
    struct End {
        webgpu::Ref<WGPUTexture> texture;
        uint32_t mip_level = 0;
        uint32_t origin[3] = {0, 0, 0};
        uint32_t aspect = 0;
    } source, destination;
    uint32_t extent[3] = {0, 0, 1};
};

struct EncoderTask {
    uint64_t type = 0;
    uint8_t payload[kCustomPayloadSize] = {};
    uint64_t length = 0;
};

enum class PassOpKind : uint8_t { RenderPass = 0, TextureCopy = 1, EncoderTask = 2 };

struct PassOp {
    PassOpKind kind = PassOpKind::RenderPass;
    uint32_t index = 0;
    RenderPass* pass = nullptr;
    TextureCopy* copy = nullptr;
    EncoderTask* task = nullptr;
    uint32_t staging_sizes[5] = {};  // vertex, uniform, index, storage, texture
    uint64_t upload_count = 0;
    // The uploads queued so far in the frame, from the first, in order.
    std::vector<TextureUpload*> uploads;
};

}  // namespace prism::gfx
