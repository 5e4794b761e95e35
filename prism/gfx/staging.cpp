/*
 * Copies draw data into the current frame's writers and hands back offsets rather than pointers,
 * because a writer's memory can move when it grows. The typed push functions choose a writer and
 * an alignment, the shared push finds the frame packet and reports refusals, and the reserve and
 * append steps do the bounds check, zeroing and copy. A refusal leaves the write position where it
 * was.
 */
#include "prism/gfx/staging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gfx/recording.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};
// A full range refuses every push until the frame ends; say so a few times
// per run, not per draw.
constexpr uint64_t kRefusalWarnings = 8;
uint64_t g_refused = 0;

// Divides instead of masking, so the alignment need not be a power of two.
uint64_t round_up(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }

bool grow(StagingWriter& w, uint64_t needed) {
    if (needed <= w.size) return true;
    if (w.data && !w.owned) return false;  // mapped: fixed
    // At least doubling keeps reallocations rare: from 1024 bytes, a need of 1100 gives 2048 and a
    // need of 5000 gives 5000.
    const uint64_t cap = w.data ? std::max(2 * w.size, needed) : needed;
    auto* p = static_cast<uint8_t*>(std::realloc(w.data, cap));
    // A failed realloc leaves the old block valid, and w still describes it because its fields
    // change only below.
    if (!p) return false;
    std::memset(p + w.size, 0, cap - w.size);
    w.data = p;
    w.size = cap;
    w.owned = true;
    return true;
}

Range push(const char* name, uint32_t range, const void* bytes, uint64_t length, uint64_t alignment) {
    detail::FramePacket* packet = current_packet();
    if (!packet) {
        log_report(kLog, kLogWarning, "{}: called outside an active frame", name);
        return {};
    }
    StagingWriter& w = packet->writers[range];
    const Range r = staging_append(w, bytes, length, alignment);
    // A zero-length push also comes back with size 0; testing length keeps it out of the refusal
    // count.
    if (r.size == 0 && length != 0) {
        if (g_refused++ < kRefusalWarnings)
            log_report(kLog, kLogWarning,
                       "{}: staging range full ({} of {} bytes used, {} more asked); the draw is dropped", name, w.used,
                       w.size, length);
    }
    return r;
}
}  // namespace

Range staging_reserve(StagingWriter& w, uint64_t length, uint64_t alignment) {
    const uint64_t pos = round_up(w.used, alignment);
    // Ranges are 32-bit; nothing beyond 4 GiB is addressable.
    if (pos + length > 0xFFFFFFFFull || !grow(w, pos + length)) return {};
    // With 10 bytes used, alignment 4 and length 8, pos is 12, bytes 10 to 19 are zeroed and used
    // becomes 20.
    std::memset(w.data + w.used, 0, pos + length - w.used);
    w.used = pos + length;
    return Range{static_cast<uint32_t>(pos), static_cast<uint32_t>(length)};
}

Range staging_append(StagingWriter& w, const void* bytes, uint64_t length, uint64_t alignment) {
    const Range r = staging_reserve(w, length, alignment);
    if (r.size && bytes) std::memcpy(w.data + r.offset, bytes, length);
    return r;
}

void staging_pad(StagingWriter& w, uint64_t length) { staging_reserve(w, length, 0); }

Range push_verts(const void* bytes, uint64_t length, uint64_t alignment) {
    return push("push_verts", kRangeVertex, bytes, length, alignment);
}
Range push_indices(const void* bytes, uint64_t length, uint64_t alignment) {
    return push("push_indices", kRangeIndex, bytes, length, alignment);
}
Range push_uniform(const void* bytes, uint64_t length) {
    return push("push_uniform", kRangeUniform, bytes, length, shared_resources().uniform_alignment);
}
Range push_storage(const void* bytes, uint64_t length) {
    return push("push_storage", kRangeStorage, bytes, length, shared_resources().storage_alignment);
}
uint64_t align_uniform(uint64_t size) { return round_up(size, shared_resources().uniform_alignment); }
uint64_t refused_pushes() { return g_refused; }

}  // namespace prism::gfx
