#pragma once
// An owning WebGPU handle: add-ref on copy, release on overwrite and
// destruction. Pass records hold their views and textures through it so a
// copied pass keeps its targets alive.
#include <utility>

#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

template <class T>
struct WgpuRefTraits;
template <>
struct WgpuRefTraits<WGPUTexture> {
    static void add_ref(WGPUTexture h) { wgpuTextureAddRef(h); }
    static void release(WGPUTexture h) { wgpuTextureRelease(h); }
};
template <>
struct WgpuRefTraits<WGPUTextureView> {
    static void add_ref(WGPUTextureView h) { wgpuTextureViewAddRef(h); }
    static void release(WGPUTextureView h) { wgpuTextureViewRelease(h); }
};
template <>
struct WgpuRefTraits<WGPUBuffer> {
    static void add_ref(WGPUBuffer h) { wgpuBufferAddRef(h); }
    static void release(WGPUBuffer h) { wgpuBufferRelease(h); }
};

template <class T>
class WgpuRef {
public:
    WgpuRef() = default;
    // Takes a new reference to `handle` (the caller keeps its own).
    static WgpuRef share(T handle) {
        WgpuRef r;
        r.handle_ = handle;
        if (handle) WgpuRefTraits<T>::add_ref(handle);
        return r;
    }
    // Takes over the caller's reference.
    static WgpuRef adopt(T handle) {
        WgpuRef r;
        r.handle_ = handle;
        return r;
    }
    WgpuRef(const WgpuRef& o) : handle_(o.handle_) {
        if (handle_) WgpuRefTraits<T>::add_ref(handle_);
    }
    WgpuRef(WgpuRef&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
    WgpuRef& operator=(const WgpuRef& o) {
        if (this != &o) {
            if (o.handle_) WgpuRefTraits<T>::add_ref(o.handle_);
            reset();
            handle_ = o.handle_;
        }
        return *this;
    }
    WgpuRef& operator=(WgpuRef&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    ~WgpuRef() { reset(); }
    void reset() {
        if (handle_) WgpuRefTraits<T>::release(handle_);
        handle_ = nullptr;
    }
    T get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    T handle_ = nullptr;
};

}  // namespace prism::gfx
