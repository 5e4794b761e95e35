/*
 * Passes frame start and close on to the FIFO and runs one replaceable texture cache callback at
 * frame end; the remaining steps are empty.
 */
#include "prism/gx/gx_frame.h"

#include <utility>

namespace prism::gx {

void initialize() {}
void shutdown() {}
void frame_start() { fifo::begin_frame(); }
void close_frame() { fifo::end_frame(); }
namespace {
FrameStep g_texture_cache_end_frame = nullptr;
}
void texture_cache_end_frame() {
    if (g_texture_cache_end_frame) g_texture_cache_end_frame();
}
// Hands back the step it replaces so a caller can restore it; null turns the step off.
FrameStep set_texture_cache_end_frame(FrameStep step) { return std::exchange(g_texture_cache_end_frame, step); }
void clear_texture_bindings() {}

}  // namespace prism::gx
