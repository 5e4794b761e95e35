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
void texture_cache_end_frame();
void clear_texture_bindings();

}  // namespace prism::gx
