#pragma once
// The host address range of guest memory. Pointers the GX stream carries
// (arrays, texture and palette bytes) are read only inside it. The runtime
// sets it once guest memory exists; while unset, host pointers are trusted
// (host-only programs and tests).
//
// Besides it, host buffers our own runtime fills and points the stream at
// (copies of guest bytes) are trusted once registered. Only the code that
// owns a buffer registers it, with its final address, and removes it before
// the memory is freed; nothing the guest names is ever added.
#include <cstdint>

namespace prism::gx {

void set_guest_window(const void* base, uint64_t size);
// True when [ptr, ptr + length) lies inside the window or inside one
// trusted host range (or no window is set).
bool guest_range_ok(const void* ptr, uint64_t length);
// The same for the window alone: where the renderer writes (copies to main
// RAM), our own copies are never a target.
bool guest_window_holds(const void* ptr, uint64_t length);
// Bytes readable from ptr up to the end of the window or of the trusted
// range it lies in, at most `wanted`; 0 when ptr lies outside both. Without
// a window: `wanted`.
uint64_t guest_bytes_available(const void* ptr, uint64_t wanted);

// Any thread. Ranges are keyed by their base; a base registered twice needs
// two removals. Removing a base never registered does nothing.
void trust_host_range(const void* base, uint64_t size);
void untrust_host_range(const void* base);

// A registration that ends with its owner: declare it after the buffer it
// covers, so that it is removed before the buffer is freed.
class TrustedHostRange {
public:
    TrustedHostRange() = default;
    TrustedHostRange(const void* base, uint64_t size) : base_(base) { trust_host_range(base, size); }
    TrustedHostRange(TrustedHostRange&& other) noexcept : base_(other.base_) { other.base_ = nullptr; }
    TrustedHostRange& operator=(TrustedHostRange&& other) noexcept {
        if (this != &other) {
            reset();
            base_ = other.base_;
            other.base_ = nullptr;
        }
        return *this;
    }
    TrustedHostRange(const TrustedHostRange&) = delete;
    TrustedHostRange& operator=(const TrustedHostRange&) = delete;
    ~TrustedHostRange() { reset(); }
    void reset() {
        if (base_) untrust_host_range(base_);
        base_ = nullptr;
    }

private:
    const void* base_ = nullptr;
};

}  // namespace prism::gx
