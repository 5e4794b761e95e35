#pragma once
// The recorder's process-wide state, shared by the units that record
// (passes and copies, offscreen passes, encoder tasks and snapshots).
#include <functional>

#include "prism/gfx/frame.h"
#include "prism/gfx/recording.h"

namespace prism::gfx::detail {

struct RecordingState {
    FramePacket* packet = nullptr;
    uint64_t slot = 0;
    uint32_t pass = kNoPass;
    uint32_t draws = 0;
    uint32_t merged = 0;
    bool offscreen = false;
    // The EFB pass parked while offscreen passes run.
    RenderPass suspended;
    bool has_suspended = false;
    ViewportValues viewport;
    ScissorValues scissor;
    ViewportValues saved_viewport;
    ScissorValues saved_scissor;
    bool posting_suppressed = false;
    bool normal_target_request = false;
    std::function<void(WGPUCommandEncoder)> pending_copy;
};
RecordingState& recording_state();

// Attaches the EFB's colour, depth and copy-source targets.
void attach_efb_targets(RenderPass& pass);
// The targets a following pass shares with `from`, set to load.
void copy_targets(RenderPass& to, const RenderPass& from);
// Records SetViewport and SetScissor with the current values.
void record_viewport_scissor();

// Offscreen targets: dropped from the cache when unused for a while (at
// frame start), and all released on reset.
void age_offscreen_targets();
void reset_offscreen();

// A render target of one sample and level (empty without a device); logs
// its creation when PRISM_TEX_LOG is set.
gfx::gpu::RenderTexture make_render_target(const char* label, uint32_t width, uint32_t height, WGPUTextureFormat format,
                                           WGPUTextureUsage usage);
// Snapshot pools: a frame reuses its slot's pool from the start; reset
// releases both.
void begin_snapshot_frame(uint64_t slot);
void reset_snapshots();
bool enhanced_normals();
// The extension entries change state the FIFO processor owns: after their
// drain they go on only on the processor's own thread or while it is idle
// (a warning names the entry otherwise).
bool recording_thread_ok(const char* entry);

}  // namespace prism::gfx::detail
