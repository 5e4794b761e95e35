// The allocation functions' system side: pages for the tables, the stack
// capture, and the C heap functions of the whole process (heap mode): the
// program defines malloc and its kin, so every module's calls come here, and
// hands each call on to the C library's own allocator (or, in a sanitizer
// build, to the sanitizer's, which comes next in the lookup order).
#include <dlfcn.h>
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
#define QV_NEXT_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_NEXT_ALLOCATOR 1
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

using MallocFn = void* (*)(std::size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using MemalignFn = void* (*)(std::size_t, std::size_t);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);

#if defined(QV_NEXT_ALLOCATOR)

// The sanitizer's functions, found on the first call. The look-up itself may
// ask for memory; that comes from a small arena and is never given back.
struct Next {
    MallocFn malloc = nullptr;
    FreeFn free = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    MemalignFn memalign = nullptr;
    PosixMemalignFn posixMemalign = nullptr;
    MemalignFn alignedAlloc = nullptr;
    MallocFn valloc = nullptr;
    MallocFn pvalloc = nullptr;
};
Next g_next;
std::atomic<int> g_resolved{0};  // 0 no, 1 under way, 2 yes
thread_local bool t_resolving __attribute__((tls_model("initial-exec"))) = false;

alignas(64) unsigned char g_arena[256 * 1024];
std::atomic<std::size_t> g_arenaUsed{0};

bool fromArena(const void* p) {
    return p >= static_cast<const void*>(g_arena) && p < static_cast<const void*>(g_arena + sizeof g_arena);
}

void* arenaAllocate(std::size_t size, std::size_t alignment = 16) {
    if (alignment < 16) alignment = 16;
    // A header of one alignment unit holds the size, for a later realloc.
    const std::size_t need = ((size + 15) & ~std::size_t{15}) + alignment;
    std::size_t at = g_arenaUsed.fetch_add(need + alignment);
    if (at + need + alignment > sizeof g_arena) return nullptr;
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(g_arena + at) + alignment;
    p = (p + alignment - 1) & ~(alignment - 1);
    reinterpret_cast<std::size_t*>(p)[-1] = size;
    return reinterpret_cast<void*>(p);
}

void resolve() {
    int expected = 0;
    if (g_resolved.compare_exchange_strong(expected, 1)) {
        t_resolving = true;
        Next n;
        n.malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
        n.free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
        n.calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
        n.realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
        n.memalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign"));
        n.posixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
        n.alignedAlloc = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
        n.valloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "valloc"));
        n.pvalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "pvalloc"));
        g_next = n;
        t_resolving = false;
        g_resolved.store(2);
        return;
    }
    while (g_resolved.load() != 2) {}
}

// True when the arena must serve (the look-up is under way on this thread).
bool resolving() {
    if (g_resolved.load(std::memory_order_acquire) == 2) return false;
    if (t_resolving) return true;
    resolve();
    return false;
}

void* realMalloc(std::size_t n) { return resolving() ? arenaAllocate(n) : g_next.malloc(n); }
void realFree(void* p) {
    if (fromArena(p)) return;
    if (!resolving()) g_next.free(p);
}
void* realCalloc(std::size_t a, std::size_t b) {
    if (resolving()) {
        if (b && a > SIZE_MAX / b) return nullptr;
        void* p = arenaAllocate(a * b);
        if (p) std::memset(p, 0, a * b);
        return p;
    }
    return g_next.calloc(a, b);
}
void* realRealloc(void* p, std::size_t n) {
    if (fromArena(p)) {
        void* q = realMalloc(n ? n : 1);
        const std::size_t old = static_cast<const std::size_t*>(p)[-1];
        if (q) std::memcpy(q, p, old < n ? old : n);
        return q;
    }
    if (resolving()) return arenaAllocate(n);
    return g_next.realloc(p, n);
}
void* realMemalign(std::size_t alignment, std::size_t n) {
    return resolving() ? arenaAllocate(n, alignment) : g_next.memalign(alignment, n);
}
int realPosixMemalign(void** out, std::size_t alignment, std::size_t n) {
    if (resolving()) {
        *out = arenaAllocate(n, alignment);
        return *out ? 0 : ENOMEM;
    }
    return g_next.posixMemalign(out, alignment, n);
}
void* realAlignedAlloc(std::size_t alignment, std::size_t n) {
    return resolving() ? arenaAllocate(n, alignment) : g_next.alignedAlloc(alignment, n);
}
void* realValloc(std::size_t n) { return resolving() ? arenaAllocate(n, 4096) : g_next.valloc(n); }
void* realPvalloc(std::size_t n) { return resolving() ? arenaAllocate(n, 4096) : g_next.pvalloc(n); }

#else

}  // namespace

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

namespace {

void* realMalloc(std::size_t n) { return __libc_malloc(n); }
void realFree(void* p) { __libc_free(p); }
void* realCalloc(std::size_t a, std::size_t b) { return __libc_calloc(a, b); }
void* realRealloc(void* p, std::size_t n) { return __libc_realloc(p, n); }
void* realMemalign(std::size_t alignment, std::size_t n) { return __libc_memalign(alignment, n); }
int realPosixMemalign(void** out, std::size_t alignment, std::size_t n) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* realAlignedAlloc(std::size_t alignment, std::size_t n) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign(alignment, n);
}
void* realValloc(std::size_t n) { return __libc_valloc(n); }
void* realPvalloc(std::size_t n) { return __libc_pvalloc(n); }

#endif

// Heap mode records a block the heap handed out.
QV_ALLOCATION_CODE inline void recordHeap(void* p, std::size_t n) {
    if (p && port::mem::heapRecordingArmed()) port::mem::recordAllocation(p, n);
}

QV_ALLOCATION_CODE inline void eraseHeap(void* p) {
    if (p && !port::mem::detail::t_reentry && port::mem::heapRecordingArmed()) port::mem::eraseAllocation(p);
}

}  // namespace

extern "C" {

QV_ALLOCATION_CODE void* malloc(std::size_t n) noexcept {
    void* p = realMalloc(n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void free(void* p) noexcept {
    eraseHeap(p);
    realFree(p);
}

QV_ALLOCATION_CODE void* calloc(std::size_t count, std::size_t size) noexcept {
    void* p = realCalloc(count, size);
    recordHeap(p, count * size);
    return p;
}

QV_ALLOCATION_CODE void* realloc(void* old, std::size_t n) noexcept {
    void* p = realRealloc(old, n);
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
    void* p = realMemalign(alignment, n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    const int r = realPosixMemalign(out, alignment, n);
    if (r == 0) recordHeap(*out, n);
    return r;
}

QV_ALLOCATION_CODE void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    void* p = realAlignedAlloc(alignment, n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void* valloc(std::size_t n) noexcept {
    void* p = realValloc(n);
    recordHeap(p, n);
    return p;
}

QV_ALLOCATION_CODE void* pvalloc(std::size_t n) noexcept {
    void* p = realPvalloc(n);
    recordHeap(p, n);
    return p;
}

}  // extern "C"
