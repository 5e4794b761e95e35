#pragma once
// The one owner of a WebGPU handle: a copy adds a reference, overwriting,
// reset() and destruction release one. A named owner converts to the plain
// handle for the C calls; a temporary one does not (its handle would be gone
// by the time it is used), so those go through get() by hand.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "prism/webgpu/webgpu.h"

namespace prism::webgpu {

template <class T>
struct RefTraits;

#define PRISM_WGPU_REF_TRAITS(Name)                                             \
    template <>                                                                 \
    struct RefTraits<WGPU##Name> {                                              \
        static void add_ref(WGPU##Name handle) { wgpu##Name##AddRef(handle); }  \
        static void release(WGPU##Name handle) { wgpu##Name##Release(handle); } \
    }
PRISM_WGPU_REF_TRAITS(Instance);
PRISM_WGPU_REF_TRAITS(Adapter);
PRISM_WGPU_REF_TRAITS(Device);
PRISM_WGPU_REF_TRAITS(Queue);
PRISM_WGPU_REF_TRAITS(Surface);
PRISM_WGPU_REF_TRAITS(ShaderModule);
PRISM_WGPU_REF_TRAITS(RenderPipeline);
PRISM_WGPU_REF_TRAITS(ComputePipeline);
PRISM_WGPU_REF_TRAITS(PipelineLayout);
PRISM_WGPU_REF_TRAITS(BindGroupLayout);
PRISM_WGPU_REF_TRAITS(BindGroup);
PRISM_WGPU_REF_TRAITS(Sampler);
PRISM_WGPU_REF_TRAITS(Texture);
PRISM_WGPU_REF_TRAITS(TextureView);
PRISM_WGPU_REF_TRAITS(Buffer);
PRISM_WGPU_REF_TRAITS(QuerySet);
PRISM_WGPU_REF_TRAITS(CommandEncoder);
PRISM_WGPU_REF_TRAITS(CommandBuffer);
PRISM_WGPU_REF_TRAITS(RenderPassEncoder);
PRISM_WGPU_REF_TRAITS(ComputePassEncoder);
#undef PRISM_WGPU_REF_TRAITS

template <class T>
class Ref;
// Takes over the caller's reference (what a create call returns).
template <class T>
Ref<T> adopt(T handle);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref& o) : handle_(o.handle_) {
        if (handle_) RefTraits<T>::add_ref(handle_);
    }
    Ref(Ref&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
    Ref& operator=(const Ref& o) {
        if (this != &o) {
            if (o.handle_) RefTraits<T>::add_ref(o.handle_);
            reset();
            handle_ = o.handle_;
        }
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (handle_) RefTraits<T>::release(std::exchange(handle_, nullptr));
    }
    T get() const { return handle_; }
    operator T() const& { return handle_; }
    operator T() const&& = delete;

private:
    friend Ref adopt<T>(T handle);
    T handle_ = nullptr;
};

template <class T>
Ref<T> adopt(T handle) {
    Ref<T> r;
    r.handle_ = handle;
    return r;
}
// Takes a reference of its own; the caller keeps its one.
template <class T>
Ref<T> share(T handle) {
    if (handle) RefTraits<T>::add_ref(handle);
    return adopt(handle);
}

// A shared_ptr over the handle's object that owns it through `ref`, for
// records whose other owners come with deleters of their own (tests' fakes).
template <class T>
std::shared_ptr<std::remove_pointer_t<T>> to_shared(Ref<T> ref) {
    if (!ref) return {};
    auto owner = std::make_shared<Ref<T>>(std::move(ref));
    return std::shared_ptr<std::remove_pointer_t<T>>(owner, owner->get());
}

}  // namespace prism::webgpu
