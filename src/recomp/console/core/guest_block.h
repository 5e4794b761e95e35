#pragma once
// The system services behind the guest memory block and the guest space that
// shows it.

#include <cstddef>
#include <cstdint>

namespace recomp::guest_block {

// Part of the block seen at `at` bytes into the space.
struct View {
    std::uint64_t at;
    std::size_t offset;
    std::size_t length;
};

// Reserves `span` bytes of address space and maps the views (sorted by `at`,
// apart, offsets and lengths multiples of 64 KiB) of one zeroed read-write
// block of `size` bytes into it; the rest stays inaccessible. Returns the
// start of the space, or null on failure.
void* mapSpace(std::size_t size, std::size_t span, const View* views, std::size_t count);

}  // namespace recomp::guest_block
