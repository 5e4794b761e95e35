// The allocation functions' system side: pages for the tables, the stack
// capture, and the C heap functions of the whole process (heap mode): the
// program defines malloc and its kin, so every module's calls come here, and
// hands each call on to the C library's own allocator.
#include <errno.h>
#include <sys/mman.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "port/diagnostics/allocation.h"
#include "port/diagnostics/allocation_internal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_HEAP 1
#endif
#endif

extern "C" {
extern const char __start_qv_alloc_text[] __attribute__((visibility("hidden")));
extern const char __stop_qv_alloc_text[] __attribute__((visibility("hidden")));
}

namespace port::mem {

void* mapPages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

namespace detail {

bool inAllocationCode(std::uint64_t address) {
    return address >= reinterpret_cast<std::uint64_t>(__start_qv_alloc_text) &&
           address < reinterpret_cast<std::uint64_t>(__stop_qv_alloc_text);
}

}  // namespace detail

namespace {

struct Capture {
    std::uint64_t* frames;
    int max;
    int count;
    bool inside;  // the walk has reached the allocation functions' frames
};

_Unwind_Reason_Code onFrame(_Unwind_Context* context, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const auto ip = static_cast<std::uint64_t>(_Unwind_GetIP(context));
    if (ip == 0) return _URC_END_OF_STACK;
    if (detail::inAllocationCode(ip)) {
        c->inside = true;
        return _URC_NO_REASON;
    }
    // Frames before the allocation functions' are the unwinder's own.
    if (!c->inside) return _URC_NO_REASON;
    c->frames[c->count++] = ip;
    return c->count < c->max ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

QV_ALLOCATION_CODE int captureStack(std::uint64_t* frames, int max, std::uint32_t& hash) {
    Capture c{frames, max, 0, false};
    _Unwind_Backtrace(onFrame, &c);
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < c.count; ++i) {
        h ^= frames[i];
        h *= 0x100000001B3ull;
        h ^= h >> 29;
    }
    hash = static_cast<std::uint32_t>(h ^ (h >> 32));
    for (int i = c.count; i < max; ++i) frames[i] = 0;
    return c.count;
}

}  // namespace port::mem

// ---- the C heap functions -------------------------------------------------------------

namespace {

// Heap mode records a block the heap handed out.
QV_ALLOCATION_CODE inline void recordHeap(void* p, std::size_t n) {
    if (p && port::mem::heapRecordingArmed()) port::mem::recordAllocation(p, n);
}

QV_ALLOCATION_CODE inline void eraseHeap(void* p) {
    if (p && !port::mem::detail::t_reentry && port::mem::heapRecordingArmed()) port::mem::eraseAllocation(p);
}

}  // namespace

#if defined(QV_SANITIZER_HEAP)

// A sanitizer build leaves the C heap functions to the sanitizer, which
// replaces them itself (and runs before anything of ours is set up); heap
// mode hears of each block through the sanitizer's allocation hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

QV_ALLOCATION_CODE void onSanitizerMalloc(const volatile void* p, std::size_t n) {
    recordHeap(const_cast<void*>(p), n);
}

QV_ALLOCATION_CODE void onSanitizerFree(const volatile void* p) { eraseHeap(const_cast<void*>(p)); }

}  // namespace

namespace port::mem::detail {
void startHeapRecording() { __sanitizer_install_malloc_and_free_hooks(onSanitizerMalloc, onSanitizerFree); }
}  // namespace port::mem::detail

#else

namespace port::mem::detail {
void startHeapRecording() {}
}  // namespace port::mem::detail

// The C library's allocator under its own names.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
}

extern "C" {

QV_ALLOCATION_CODE void* malloc(std::size_t n) noexcept {
    void* p = __libc_malloc(n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void free(void* p) noexcept {
    eraseHeap(p);
    __libc_free(p);
}

QV_ALLOCATION_CODE void* calloc(std::size_t count, std::size_t size) noexcept {
    void* p = __libc_calloc(count, size);
    recordHeap(p, count * size);
    return p;
}

QV_ALLOCATION_CODE void* realloc(void* old, std::size_t n) noexcept {
    void* p = __libc_realloc(old, n);
    if (!p) {
        // realloc(p, 0) frees p and answers null; any other null keeps the
        // old block as it was.
        if (old && n == 0) eraseHeap(old);
        return nullptr;
    }
    eraseHeap(old);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void* reallocarray(void* old, std::size_t count, std::size_t size) noexcept {
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(old, count * size);
}

QV_ALLOCATION_CODE void* memalign(std::size_t alignment, std::size_t n) noexcept {
    void* p = __libc_memalign(alignment, n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    recordHeap(p, n);
    return 0;
}

QV_ALLOCATION_CODE void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = __libc_memalign(alignment, n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void* valloc(std::size_t n) noexcept {
    void* p = __libc_valloc(n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void* pvalloc(std::size_t n) noexcept {
    void* p = __libc_pvalloc(n);
    recordHeap(p, n);
    return p;
}

}  // extern "C"

#endif
