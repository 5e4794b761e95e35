#include "prism/gx/gx_frame.h"

namespace prism::gx {

void initialize() {}
void shutdown() {}
void frame_start() { fifo::begin_frame(); }
void close_frame() { fifo::end_frame(); }
void texture_cache_end_frame() {}
void clear_texture_bindings() {}

}  // namespace prism::gx
