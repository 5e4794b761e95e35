#pragma once
// Appending draw data to the frame's staging writers. Ranges are offsets
// into each staging range; {0, 0} means the push was refused (no frame, or
// a mapped range that is full) and the caller must drop what needed it.
#include <cstdint>

#include "prism/gfx/frame.h"
#include "prism/gfx/render_pass.h"

namespace prism::gfx {

// Appends at the write position rounded up to `alignment` (0: none); the
// skipped bytes are zeroed. Owned memory grows; mapped memory refuses.
Range staging_append(StagingWriter& writer, const void* bytes, uint64_t length, uint64_t alignment);
// As append, leaving the bytes to the caller (zeroed).
Range staging_reserve(StagingWriter& writer, uint64_t length, uint64_t alignment);
// Grows by `length` zero bytes (the uniform tail pad at frame end).
void staging_pad(StagingWriter& writer, uint64_t length);

Range push_verts(const void* bytes, uint64_t length, uint64_t alignment);
Range push_indices(const void* bytes, uint64_t length, uint64_t alignment);
Range push_uniform(const void* bytes, uint64_t length);
Range push_storage(const void* bytes, uint64_t length);
uint64_t align_uniform(uint64_t size);

// Pushes refused because a range was full, over the run.
uint64_t refused_pushes();

}  // namespace prism::gfx
