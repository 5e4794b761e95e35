#include "prism/gx/gx_frame.h"

namespace prism::gx {

namespace fifo {
void init() {}
void shutdown() {}
void drain() {}
}  // namespace fifo

void initialize() {}
void shutdown() {}
void apply_aspect_mode() {}
void frame_start() {}
void close_frame() {}
void texture_cache_end_frame() {}
void clear_texture_bindings() {}

}  // namespace prism::gx
