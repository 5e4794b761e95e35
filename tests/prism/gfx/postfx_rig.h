#pragma once
// The post-process chain on the real device without a window: a picture of
// the test's put into the frame buffer, the chain run as the render worker
// runs it before presentation, its last pass drawn into a target of the
// surface's format in place of the surface, and that target read back.
#include <cstdint>
#include <vector>

#include "prism/gfx/gpu.h"

namespace prism::test {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Writes the picture into the frame buffer (its size must be the frame
// buffer's).
bool put_frame_buffer(const Picture& picture);

struct ChainRun {
    bool drawn = false;  // render() asked for the last pass
    Picture picture;     // the target: the last pass, or the clear colour
};
// One presented frame: postfx::render with the viewport (x, y, w, h in
// target pixels), then the last pass drawn into a cleared (0, 0, 0, 0)
// target of `width` x `height` with that viewport set. Without `read_back`
// it only waits until the device has done the work (benchmarks).
ChainRun run_chain(uint32_t width, uint32_t height, const float viewport[4], bool read_back = true);

}  // namespace prism::test
