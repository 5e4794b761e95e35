#pragma once
// Depth peek: the CPU side reads a recent copy of the EFB depth as GX 24-bit
// Z values, one per pixel of the render size. A request (Prism subcommand
// 0x38) makes the next EFB pass on the render worker convert the depth into
// a storage buffer and copy it into a readback buffer; the frame poll maps
// it and the values are kept until the next result. At most one peek starts
// per 33,333,333 ns, in one of three slots. request comes from the GX
// command thread, run_pass and poll from the render worker, the map callback
// from WebGPU's event processing; one mutex guards it all.
#include <cstdint>
#include <optional>
#include <vector>

#include "prism/webgpu/webgpu.h"

namespace prism::copy::depth_peek {

void initialize();
void shutdown();
void request();
bool is_requested();
void run_pass(WGPUCommandEncoder encoder, WGPUTextureView depth_view, uint32_t efb_width, uint32_t efb_height,
              uint32_t sample_count);
void poll();
// The value at (x, y) of the last result, AND 0xFFFFFF.
std::optional<uint32_t> value_at(uint32_t x, uint32_t y);
void set_result(uint32_t width, uint32_t height, std::vector<uint32_t> values);

// Where the render size reads the EFB (viewport scaling mode 0 keeps the
// aspect, 1 stretches, 2 is unscaled).
struct Params {
    uint32_t dst_size[2] = {0, 0};
    uint32_t src_size[2] = {0, 0};
    float offset[2] = {0, 0};
    float scale[2] = {1, 1};
};
Params make_params(uint32_t efb_width, uint32_t efb_height, uint32_t render_width, uint32_t render_height,
                   int32_t mode);
inline constexpr uint64_t kMinIntervalNs = 33333333;

}  // namespace prism::copy::depth_peek
