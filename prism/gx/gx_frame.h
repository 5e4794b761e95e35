#pragma once
// What the frame core needs of the GX side (FIFO, command processing,
// texture cache) until those parts land; each call is a no-op here.
#include <cstdint>

namespace prism::gx {

namespace fifo {
void init();
void shutdown();
// Publishes what was written and waits until the processor has taken it.
void drain();
}  // namespace fifo

void initialize();
void shutdown();
void apply_aspect_mode();
void frame_start();
void close_frame();
void texture_cache_end_frame();
void clear_texture_bindings();

}  // namespace prism::gx
