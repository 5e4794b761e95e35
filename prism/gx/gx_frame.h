#pragma once
// What the frame core needs of the GX side: the FIFO (fifo.h), and the
// command processing and texture cache steps, no-ops until those parts land.
#include <cstdint>

#include "prism/gx/fifo.h"

namespace prism::gx {

void initialize();
void shutdown();
void frame_start();
void close_frame();
// The texture cache's frame-end steps (aging, copy-pool upkeep), run by the
// frame end after the FIFO drain; the draw path installs them.
void texture_cache_end_frame();
using FrameStep = void (*)();
FrameStep set_texture_cache_end_frame(FrameStep step);
void clear_texture_bindings();

}  // namespace prism::gx
