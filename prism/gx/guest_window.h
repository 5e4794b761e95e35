#pragma once
// The host address range of guest memory. Pointers the GX stream carries
// (arrays, texture and palette bytes) are read only inside it. The runtime
// sets it once guest memory exists; while unset, host pointers are trusted
// (host-only programs and tests).
#include <cstdint>

namespace prism::gx {

void set_guest_window(const void* base, uint64_t size);
// True when [ptr, ptr + length) lies inside the window (or no window is set).
bool guest_range_ok(const void* ptr, uint64_t length);
// Bytes readable from ptr up to the window's end, at most `wanted`; 0 when
// ptr lies outside. Without a window: `wanted`.
uint64_t guest_bytes_available(const void* ptr, uint64_t wanted);

}  // namespace prism::gx
