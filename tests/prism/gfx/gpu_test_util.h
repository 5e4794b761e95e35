#pragma once
// Bringing the real device up without a window, and a test draw of our own
// that goes through the frame core and the render worker.
#include <cstdint>
#include <string>
#include <vector>

#include "prism/gfx/gpu.h"

namespace prism::test {

struct Ppm {
    uint32_t width = 0, height = 0;
    size_t header_bytes = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
bool read_ppm(const std::string& path, Ppm& out);

// Environment the CPU adapters need; then gfx::gpu::initialize + gfx::initialize.
// Buffers are an eighth of their size unless `full_buffers`.
bool bring_up(uint32_t backend, uint32_t width = 320, uint32_t height = 240, uint32_t msaa = 1,
              bool full_buffers = false);
void tear_down();

// One frame: clears the EFB colour target to `clear` and draws an orange
// triangle through the render worker, then submits through render_frame.
// With a path, the frame's screenshot is written there.
bool draw_frame(const float clear[4], const std::string& screenshot = {});

// A shader module of WGSL text on the device (null when creation failed).
WGPUShaderModule wgsl_module(const std::string& text);

// The answer of the device's innermost error scope, waited for up to 10 s;
// no answer in that time counts as an error.
struct ScopeAnswer {
    bool answered = false;
    bool error = false;
    std::string message;
};
ScopeAnswer pop_error_scope();

std::string temp_path(const std::string& name);
const char* backend_label(uint32_t backend);

}  // namespace prism::test
