#pragma once
// Recording one frame into its packet: the open render pass, its commands,
// the passes closed by copies, feature splits and frame end, and the ops
// that post closed passes to the render worker. One recorder at a time (the
// thread that runs the command processor, or the main thread around the
// frame's begin and end); nothing here is thread-safe.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/gfx/draw_params.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_pass.h"

namespace prism::gfx {

inline constexpr uint32_t kNoPass = 0xFFFFFFFFu;

void begin_recording(detail::FramePacket* packet, uint32_t slot);
// Returns the packet (null when none was recording) and its slot.
detail::FramePacket* end_recording(uint32_t* slot);
void finish();
void reset_recording();
detail::FramePacket* current_packet();

Command* push_command(CommandKind kind, const uint8_t (&payload)[kCommandPayloadSize]);
Command* push_draw(const DrawPayload& payload);
Command* push_gx_draw(const gfx::DrawParams& params);
void count_merged_draw();
// The replay's executor of GX draws; a Draw command is a GX draw exactly
// when it carries this callback. Filled in by the pipeline runtime.
DrawCallback gx_draw_executor();
void set_gx_draw_executor(DrawCallback callback);

struct ViewportValues {
    float left = 0, top = 0, width = 0, height = 0, znear = 0, zfar = 0;
};
struct ScissorValues {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};
// The command processor's target-pixel rectangles as a pass takes them (a
// negative scissor edge or size as 0).
ViewportValues viewport_values(const command_processor::Rect4f& px);
ScissorValues scissor_values(const command_processor::RectI& px);
// Record a SetViewport / SetScissor command when the value changes.
void set_viewport(float left, float top, float width, float height, float znear, float zfar);
void set_viewport(const command_processor::Rect4f& px);
void set_scissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void set_scissor(const command_processor::RectI& px);
ViewportValues get_viewport();
ScissorValues get_scissor();

std::pair<uint32_t, uint32_t> current_pass_position();
gfx::DrawParams* find_gx_draw(uint32_t pass, uint32_t command);
gfx::DrawParams* last_gx_draw();
gfx::DrawParams* previous_gx_draw();
RenderPass* current_pass();

struct TargetExtent {
    uint32_t width = 0, height = 0;
};
TargetExtent current_target_size();
RenderTargetLayout current_render_target_layout();
// The layout of the EFB pass a frame starts with (its colour and depth
// targets as they are now), as pipelines are built for it ahead of use.
RenderTargetLayout efb_render_target_layout();

void require_pass_feature(uint32_t feature);
// Marks the open pass for 6-bit quantisation after its draws (bits of
// RenderPass::blend6).
void mark_pass_blend6(uint8_t bits);
bool append_pass_ops(std::vector<std::function<void(WGPUCommandEncoder)>>& ops);
void set_pending_copy_op(std::function<void(WGPUCommandEncoder)> op);

struct CopyRect {
    int32_t left = 0, top = 0, width = 0, height = 0;
};
void queue_efb_copy(texture::TextureHandle dest, CopyRect rect, bool clear_color, bool clear_alpha, bool clear_depth,
                    const float (&clear_value)[4], float clear_depth_value, uint32_t copy_format,
                    uint32_t pixel_format);
// The clear record of an EFB clear draw.
struct EfbClearRecord {
    uint64_t pipeline = 0;
    double color[4] = {};
    float depth = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};
DrawCallback efb_clear_executor();
void set_efb_clear_executor(DrawCallback callback);

void close_current_pass(uint32_t index);
void end_pass();
void enqueue_op(uint32_t index);
bool offscreen_active();
void set_op_posting_suppressed(bool suppressed);
bool pass_has_scene_texture();
// Appends an EFB pass that loads what the closed pass left (copies, splits,
// encoder tasks).
void continue_efb_pass();

// Executes a posted op on the render worker (installed by the worker's op
// execution; without one, ops stay queued in the packet).
using OpHandler = void (*)(detail::FramePacket& packet, const PassOp& op);
OpHandler set_op_handler(OpHandler handler);
OpHandler op_handler();
// Runs at end_recording (the draw path's per-frame statistics and log).
using FrameEndHook = void (*)();
FrameEndHook set_frame_end_hook(FrameEndHook hook);
FrameEndHook frame_end_hook();
// Runs at begin_recording (the enhanced renderer's per-frame reset).
using FrameBeginHook = void (*)();
FrameBeginHook set_frame_begin_hook(FrameBeginHook hook);
// Runs for each EFB copy before its pass closes: the share of the target
// it clears (0 when it clears nothing) and whether colour and depth are
// cleared (the enhanced renderer's lists follow the scene's clears).
using EfbCopyHook = void (*)(float cleared_fraction, bool color, bool depth);
EfbCopyHook set_efb_copy_hook(EfbCopyHook hook);

// Offscreen passes: while they run, the EFB pass is suspended (parked
// outside the packet when it can be) and restored after them.
struct OffscreenTargets {
    gfx::gpu::RenderTexture color;
    gfx::gpu::RenderTexture depth;
};
void begin_offscreen(uint32_t width, uint32_t height);
void start_offscreen(uint32_t width, uint32_t height);
void finish_current_offscreen();
void end_offscreen();
void suspend_efb();
void restore_efb();
// Extension entry: false (with a warning) on bad use.
bool create_pass(uint32_t width, uint32_t height);
OffscreenTargets get_offscreen_targets(uint32_t width, uint32_t height);
// Sizes cached now, and frames an unused size stays cached.
size_t offscreen_cache_size();
inline constexpr uint32_t kOffscreenTargetMaxAge = 120;

// Other code's GPU work among the recorded passes. Bad use warns and
// returns false.
bool push_custom_draw(uint64_t draw_type, const void* payload, uint64_t length);
bool push_encoder_task(uint64_t task_type, const void* payload, uint64_t length);
struct ScenePassTargets {
    WGPUTextureView color_view = nullptr;
    WGPUTextureView resolve_view = nullptr;
    uint32_t color_format = 0;
    WGPUTexture color_texture = nullptr;
    WGPUTextureView depth_view = nullptr;
    uint32_t sample_count = 1;
    uint32_t width = 0, height = 0;
};
using SceneOp = std::function<void(WGPUCommandEncoder, const ScenePassTargets&)>;
bool push_scene_op(SceneOp op);
void push_palette_conversion(PaletteConversion conversion);
// Snapshots of the open pass's colour, depth and normals, taken at its end
// for later passes of the frame; the pass closes (an offscreen pass ends)
// and the EFB continues in a new pass.
struct SnapshotRequest {
    uint8_t color = 0, depth = 0, normal = 0;
};
// Holds its own references; resolve_pass releases what it held before.
struct PassSnapshot {
    webgpu::Ref<WGPUTexture> color_texture;
    webgpu::Ref<WGPUTextureView> color_view;
    webgpu::Ref<WGPUTexture> depth_texture;
    webgpu::Ref<WGPUTextureView> depth_view;
    webgpu::Ref<WGPUTexture> normal_texture;
    webgpu::Ref<WGPUTextureView> normal_view;
    uint32_t color_format = 0;
    uint32_t width = 0, height = 0;
};
bool resolve_pass(const SnapshotRequest& request, PassSnapshot& out);
// Whether the worker can fill depth snapshots on this device (on unless
// turned off).
void set_depth_snapshots_supported(bool supported);
// The enhanced normal setting: while on, a normal snapshot asked for before
// the scene-normal target exists makes the next frame's EFB create it.
void set_enhanced_normals(bool on);
// Snapshot textures in the frame slot's pool (tests and statistics).
size_t snapshot_pool_size(uint32_t slot);

struct TextureCopyEnd {
    WGPUTexture texture = nullptr;
    uint32_t mip_level = 0;
    uint32_t origin[3] = {0, 0, 0};
    uint32_t aspect = 0;
};
void queue_texture_copy(const TextureCopyEnd& source, const TextureCopyEnd& destination, const uint32_t (&extent)[3]);

// Frame statistics so far.
uint32_t recorded_draws();
uint32_t recorded_merged_draws();

}  // namespace prism::gfx
