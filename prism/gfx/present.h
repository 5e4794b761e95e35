#pragma once
// What happens to a recorded frame on the render worker after its last op:
// keep-warm, submission, screenshot readback, the present pass, ImGui,
// Surface::Present, surface recovery and present-timing records.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"

namespace prism::gfx {

struct PresentTiming {
    uint64_t frame;
    uint64_t submit_ns;
    uint64_t present_ns;     // 0 when the frame was not presented
    uint64_t completion_ns;  // 0 when the GPU did not report within 5 s
};
static_assert(sizeof(PresentTiming) == 32);

struct FrameCapture {
    WGPUBindGroup overlay = nullptr;
    uint8_t overlay_mode = 0;
    gfx::gpu::Viewport viewport;
    // Draws the frame's ImGui snapshot into the ImGui pass; may be empty.
    std::function<void(WGPURenderPassEncoder)> draw_imgui;
    uint64_t frame = 0;
};

// The end-frame callback (render worker).
void render_frame(const FrameCapture& capture, WGPUCommandEncoder encoder, gfx::AfterSubmitList& after_submit);

void track_submitted_frame(uint64_t frame, uint64_t submit_ns, uint64_t present_ns);
void stop_present_timing();
void reset_present_state();

void set_present_timing(bool on);
void set_gpu_keep_warm(uint32_t iterations);
uint32_t keep_warm_iterations_used();  // min(count, 400); 0 when off or failed
size_t pop_present_timings(PresentTiming* out, size_t n);
uint64_t frames_unreported();
bool wait_frame_completed(uint64_t frame, uint64_t timeout_ns);
void request_screenshot(const char* path);
bool screenshot_pending();

// Writes a "P6" file from texel rows (4 bytes a texel, `row_pitch` apart),
// swapping red and blue for BGRA8.
bool write_ppm(const std::string& path, const uint8_t* texels, uint32_t width, uint32_t height, uint32_t row_pitch,
               bool bgra);

// Test hook: the status the next acquisition reports instead of the real one
// (0 = none).
void debug_force_acquire_status(uint32_t status);
// Test hook: a work-done wait that never completes, for the unreported path.
void debug_set_completion_poll(std::function<bool(uint64_t frame)> poll, uint64_t limit_ns);

}  // namespace prism::gfx
