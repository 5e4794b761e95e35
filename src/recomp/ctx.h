#pragma once
// Guest CPU context and the inline operations recompiled code uses.
//
// This text is shipped into every game-module build and is also compiled into
// the runtime. It stays freestanding: compiler builtins only, no library
// headers, so the module links with no C runtime at all. Integer arithmetic
// is done on unsigned types so that guest overflow wraps as on the console.

namespace recomp {

typedef __UINT8_TYPE__ u8;
typedef __UINT16_TYPE__ u16;
typedef __UINT32_TYPE__ u32;
typedef __UINT64_TYPE__ u64;
typedef __INT8_TYPE__ s8;
typedef __INT16_TYPE__ s16;
typedef __INT32_TYPE__ s32;
typedef __INT64_TYPE__ s64;

inline constexpr u32 kMem1Size = 0x01800000;
inline constexpr u32 kLockedCacheOffset = 0x01800000;
inline constexpr u32 kHostMemSize = 0x04000000;
inline constexpr u32 kHostMemMask = kHostMemSize - 1;
inline constexpr u32 kModuleAbiVersion = 8;
inline constexpr u32 kMaxPatches = 64;

static_assert((kHostMemSize & kHostMemMask) == 0, "the host window must be a power of two");

struct GuestThread;
struct Ctx;

typedef void (*GuestFn)(Ctx&);
typedef void (*HleFn)(Ctx&);

// Set once before any guest code runs (by guest-memory set-up on the runtime
// side, by qv_module_init inside the module).
extern u8* g_mem;
extern bool* g_irqPending;
#if defined(QV_GAME_MODULE)
// Inside a game module: the module's own interrupt flag, which the runtime
// raises from the moment it loads the module (GameModule::irqFlag). Its
// address is fixed at link time, so a poll tests one byte: no pointer to keep
// in a register, or reload from the stack, around a hot loop.
#if defined(_WIN32)
extern bool g_irqFlag;
#else
extern bool g_irqFlag __attribute__((visibility("hidden")));
#endif
#endif
extern bool g_traceOn;
extern u8* g_patches;
extern bool g_watchOn;

// The write-gather pipe's direct path. The FIFO writer's cursor (the layout
// of the host FIFO's own) and the switch that lets a pipe store append to it
// in place: the graphics bridge opens it after a pipe write it has checked
// in full (a frame running, no capture, no list recorded, no filter) and
// closes it at every GX call and wherever those checks could change, so a
// store while it is open leaves the bytes the bridge's write would. One
// guest thread writes at a time; the size is published with release, as the
// FIFO's own appends publish it to the command processor.
struct PipeCursor {
    u8* data;
    u32 size;
    u32 capacity;
};
struct PipeDirect {
    u8 open;
    PipeCursor* cursor;
};
extern PipeDirect* g_pipeDirect;
inline constexpr u32 kPipeAddress = 0xCC008000u;
inline bool isPipe(u32 a) { return (a & 0xFFFFFFE0u) == kPipeAddress; }

// Supplied from outside: by the runtime itself, or by the module's forwarders.
u32 mmio_rd(u32 a, int size);
void mmio_wr(u32 a, u32 v, int size);
void watch_store(u32 a, u32 v, int size);
HleFn hleLookup(const char* name);
void hleMissing(const char* name, u32 addr, Ctx& c);
void service_irq(Ctx& c);
void trace_enter(u32 addr, Ctx& c);
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- guest memory ----------------------------------------------------------

// The block behind an address. The locked cache (16 KiB at 0xE0000000) repeats
// every 64 KiB of its region: the smallest view the guest space can map.
inline constexpr u32 kLockedCacheMirror = 0x10000;
inline u8* hostp(u32 a) {
    if ((a >> 28) == 0xEu) return g_mem + (kLockedCacheOffset | (a & (kLockedCacheMirror - 1)));
    return g_mem + (a & kHostMemMask);
}

inline bool is_mmio(u32 a) { return (a >> 24) == 0xCCu; }

inline u32 bswap32(u32 v) { return __builtin_bswap32(v); }
inline u16 bswap16(u16 v) { return __builtin_bswap16(v); }

// Loads need no test. g_mem is the block as the cached mirror (0x80000000)
// sees it, inside a reservation of the whole 32-bit guest space: guest
// address a is at g_mem - 0x80000000 + a, with a guard of kSpaceGuard on each
// side for a displacement that wraps. RAM and every mirror hostp gives map the
// same block; I/O (0xCC000000 up to 0xCD000000) and the far mirrors of the
// locked cache are left unmapped, and a load there faults into a handler that
// replays it through rdSlow (guest_fault.h). A load is one plain move in a
// form the handler decodes (spaceRaw*), so that it knows what to replay;
// volatile, so that every guest load happens, as on the console: an I/O read
// whose value goes unused is still made.
inline constexpr u32 kSpaceGuard = 0x10000;
inline constexpr u32 kCachedBase = 0x80000000u;
inline const u8* spaceAt(const u8* base, u32 a, s32 d = 0) {
    return base + (static_cast<s64>(a) - static_cast<s64>(kCachedBase) + d);
}
#if defined(__x86_64__) || defined(_M_X64)
inline u32 spaceRaw8(const u8* p) {
    u32 v;
    __asm__ volatile("movzbl %1, %0" : "=r"(v) : "m"(*p));
    return v;
}
inline u32 spaceRaw16(const u8* p) {
    u32 v;
    __asm__ volatile("movzwl %1, %0" : "=r"(v) : "m"(*reinterpret_cast<const u16*>(p)));
    return v;
}
inline u32 spaceRaw32(const u8* p) {
    u32 v;
    __asm__ volatile("movl %1, %0" : "=r"(v) : "m"(*reinterpret_cast<const u32*>(p)));
    return v;
}
inline u64 spaceRaw64(const u8* p) {
    u64 v;
    __asm__ volatile("movq %1, %0" : "=r"(v) : "m"(*reinterpret_cast<const u64*>(p)));
    return v;
}
#if defined(__SSSE3__)
// A double's bytes go straight to a vector register, reversed there (rdf64).
typedef u8 SpaceBytes __attribute__((vector_size(16)));
// The SSE move (F3 0F 7E), not its VEX form, in AVX builds too: one fixed
// opcode for the handler, whose restore of the saved registers is SSE as well.
// Between 128-bit VEX instructions, with the upper halves clean (the compiler
// clears them before every call and return), the mix costs nothing.
inline SpaceBytes spaceRaw64x(const u8* p) {
    SpaceBytes v;
    __asm__ volatile("movq %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const u64*>(p)));
    return v;
}
inline SpaceBytes reverse64s(SpaceBytes v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
}
#endif
#else
#error "guest loads are replayed by an x86-64 fault handler"
#endif

// Stores are tested, for I/O and the watch: the cached mirror (0x80000000 up,
// the addresses guest code uses) as an offset into the host window, one
// subtraction and one compare, and the offset is the host one, so no mask is
// needed and an address's displacement folds into the subtraction. The
// uncached mirror, I/O, the locked cache and the rare physical addresses take
// the out-of-line path, which does the full hostp and I/O tests.
inline u64 windowOffset(u32 a) {
    u64 t = a - kCachedBase;
#if defined(__GNUC__)
    // Opaque to the optimiser, which would otherwise test the address itself
    // (a signed compare) and compute the offset again for the access. 64 bits
    // wide, so that no second zero extension follows.
    __asm__("" : "+r"(t));
#endif
    return t;
}
// The address again from its offset, for the out-of-line paths: so that the
// address itself need not stay live beside the offset (the sum of base and
// index then becomes the offset in one step).
inline u32 windowAddress(u64 t) { return static_cast<u32>(t) + kCachedBase; }
// For an 8-byte access at once: both words plain, the window not wrapping.
inline constexpr u32 kSpan8 = kHostMemSize - 7u;

// What guest accesses need of the globals, copied into a local at the start
// of each generated function. A guest store goes through a u8*, which may
// alias any global, so code reading the globals themselves reloads them
// after every store; a local whose address is never taken cannot change.
// The base and the flag's address are fixed before guest code runs. The
// watch switch is read where the copy is made: a module takes it once at
// load, so a watch is on for all of the module's code or for none of it.
// The interrupt flag itself is read again at every poll.
// In a game module its polls test the module's own flag, so the copy holds
// no flag address: two words, which a call passes in registers (a larger
// copy a cold path's call takes would be stored to the stack on the hot path
// before every access).
struct GuestMem {
    u8* base;
    // Stores of up to 8 bytes at window offsets below it are plain (kSpan8); 0 while a
    // watch is on, so that every store reaches wrSlow and the watch.
    u32 storeSpan;
#if !defined(QV_GAME_MODULE)
    const bool* irq;
#endif
};
#if defined(QV_GAME_MODULE)
inline GuestMem guestMem() { return {g_mem, g_watchOn ? 0u : kSpan8}; }
#else
inline GuestMem guestMem() { return {g_mem, g_watchOn ? 0u : kSpan8, g_irqPending}; }
#endif

// Guest-order loads at a host pointer.
inline u32 ld32(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return bswap32(v);
}
inline u32 ld16(const u8* p) {
    u16 v;
    __builtin_memcpy(&v, p, 2);
    return bswap16(v);
}
inline u32 ld8(const u8* p) { return *p; }

__attribute__((noinline, cold)) inline u32 rdSlow(u32 a, int size) {
    if (is_mmio(a)) return mmio_rd(a, size);
    const u8* p = hostp(a);
    return size == 4 ? ld32(p) : size == 2 ? ld16(p) : ld8(p);
}

// A guest-order store of 1, 2 or 4 bytes at a host pointer.
inline void stSized(u8* p, u32 v, int size) {
    if (size == 4) {
        const u32 b = bswap32(v);
        __builtin_memcpy(p, &b, 4);
    } else if (size == 2) {
        const u16 b = bswap16(static_cast<u16>(v));
        __builtin_memcpy(p, &b, 2);
    } else {
        *p = static_cast<u8>(v);
    }
}

// A pipe store of 1, 2 or 4 bytes appended in place while the direct path is
// open and the buffer has room; false when the bridge must take it.
inline bool pipeAppend(u32 v, int size) {
    const PipeDirect* d = g_pipeDirect;
    if (!__atomic_load_n(&d->open, __ATOMIC_RELAXED)) return false;
    PipeCursor* p = d->cursor;
    const u32 at = __atomic_load_n(&p->size, __ATOMIC_RELAXED);
    if (p->capacity - at < 4u) return false;
    stSized(p->data + at, v, size);
    __atomic_store_n(&p->size, at + static_cast<u32>(size), __ATOMIC_RELEASE);
    return true;
}

// Every store that is not plain comes here: the watch (when on) sees it,
// then it goes where the address says (the pipe's in place while its direct
// path is open).
__attribute__((noinline, cold)) inline void wrSlow(u32 a, u32 v, int size) {
    if (__builtin_expect(g_watchOn, 0)) watch_store(a, v, size);
    if (isPipe(a) && pipeAppend(v, size)) return;
    if (is_mmio(a)) {
        mmio_wr(a, size == 4 ? v : size == 2 ? (v & 0xFFFFu) : (v & 0xFFu), size);
        return;
    }
    stSized(hostp(a), v, size);
}

// Guest loads at a + d, d within kSpaceGuard - 8 (a displacement folds into
// the host address; a sum that wraps lands in a guard, which maps what the
// wrapped address does).
inline u32 rd32(GuestMem m, u32 a, s32 d = 0) { return bswap32(spaceRaw32(spaceAt(m.base, a, d))); }
inline u32 rd16(GuestMem m, u32 a, s32 d = 0) { return bswap16(static_cast<u16>(spaceRaw16(spaceAt(m.base, a, d)))); }
inline u32 rd8(GuestMem m, u32 a, s32 d = 0) { return spaceRaw8(spaceAt(m.base, a, d)); }

// Loads the recompiler proved plain, for every execution, from the values
// the address is made of: no test. The offset stays visible to the optimiser
// (no windowOffset), so a constant part folds into the host address.
inline u32 rd32p(GuestMem m, u32 a) { return ld32(m.base + (a - kCachedBase)); }
inline u32 rd16p(GuestMem m, u32 a) { return ld16(m.base + (a - kCachedBase)); }
inline u32 rd8p(GuestMem m, u32 a) { return ld8(m.base + (a - kCachedBase)); }

// Accesses near a base register: nearp is the host address of base when all
// of base - kNear up to base + kNear lies in the window, else null; a store at
// base + d (d within kNear, the recompiler's side) then tests only the
// pointer and the watch. The run's first load sets the pointer; the loads
// are plain C loads at h + d where it is set (RAM: no fault to replay), which
// the optimiser may combine (a matrix row's four words in one vector load),
// and the replayed form where it is not. moved: what the base register has
// had added since h was taken (a pointer stepped through an unrolled loop),
// so an access is at h + moved + d, moved + d within kNear.
inline constexpr u32 kNear = 512;
inline u8* nearp(GuestMem m, u32 base) {
    const u64 t = windowOffset(base);
    return __builtin_expect(t - kNear <= kHostMemSize - 2 * kNear, 1) ? m.base + t : nullptr;
}
inline u32 rd32n(GuestMem m, const u8* h, u32 base, s32 d, s32 moved = 0) {
    return __builtin_expect(h != nullptr, 1) ? ld32(h + (moved + d)) : rd32(m, base, d);
}
inline u32 rd16n(GuestMem m, const u8* h, u32 base, s32 d, s32 moved = 0) {
    return __builtin_expect(h != nullptr, 1) ? ld16(h + (moved + d)) : rd16(m, base, d);
}
inline u32 rd8n(GuestMem m, const u8* h, u32 base, s32 d, s32 moved = 0) {
    return __builtin_expect(h != nullptr, 1) ? ld8(h + (moved + d)) : rd8(m, base, d);
}

// Rows: an lfs run's 16 bytes near a base loaded at once (h set), each word
// in host order in its lane; nearLane takes lane k where h is set, else the
// load's own word at base + d, read in its place.
typedef u32 NearWords __attribute__((vector_size(16)));
inline NearWords nearRow(GuestMem, const u8* h, s32 row) {
    if (__builtin_expect(h == nullptr, 0)) return NearWords{};
    typedef u8 Bytes __attribute__((vector_size(16)));
    Bytes b;
    __builtin_memcpy(&b, h + row, 16);
    b = __builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return __builtin_bit_cast(NearWords, b);
}
inline u32 nearLane(GuestMem m, const NearWords& q, const u8* h, u32 k, u32 base, s32 d) {
    return __builtin_expect(h != nullptr, 1) ? q[k] : rd32(m, base, d);
}

// A store outside the plain window. The pipe's own is appended in place
// while the direct path is open, tested here on the store's cold path: a
// game's vertex writers store through a pipe pointer loaded from memory,
// which no test before the store can tell from any other pointer, and a call
// per store would cost them the registers live around it. Every other such
// store, and every store while a watch is on, takes wrSlow.
__attribute__((always_inline)) inline void wrCold(GuestMem m, u64 t, u32 v, int size) {
    const u32 a = windowAddress(t);
    if (isPipe(a) && m.storeSpan != 0 && pipeAppend(v, size)) return;
    wrSlow(a, v, size);
}

inline void wr32(GuestMem m, u32 a, u32 v) {
    const u64 t = windowOffset(a);
    if (__builtin_expect(t >= m.storeSpan, 0)) return wrCold(m, t, v, 4);
    const u32 b = bswap32(v);
    __builtin_memcpy(m.base + t, &b, 4);
}

inline void wr16(GuestMem m, u32 a, u32 v) {
    const u64 t = windowOffset(a);
    if (__builtin_expect(t >= m.storeSpan, 0)) return wrCold(m, t, v, 2);
    const u16 b = bswap16(static_cast<u16>(v));
    __builtin_memcpy(m.base + t, &b, 2);
}

inline void wr8(GuestMem m, u32 a, u32 v) {
    const u64 t = windowOffset(a);
    if (__builtin_expect(t >= m.storeSpan, 0)) return wrCold(m, t, v, 1);
    m.base[t] = static_cast<u8>(v);
}

// Stores whose base register the recompiler saw set to the write-gather
// pipe's page: the address is tested as they run; the pipe's own is appended
// in place while the direct path is open, and every other store (and every
// store while a watch is on) goes its plain way.
inline void wr32q(GuestMem m, u32 a, u32 v) {
    if (__builtin_expect(a == kPipeAddress && m.storeSpan != 0, 1) && pipeAppend(v, 4)) return;
    wr32(m, a, v);
}
inline void wr16q(GuestMem m, u32 a, u32 v) {
    if (__builtin_expect(a == kPipeAddress && m.storeSpan != 0, 1) && pipeAppend(v, 2)) return;
    wr16(m, a, v);
}
inline void wr8q(GuestMem m, u32 a, u32 v) {
    if (__builtin_expect(a == kPipeAddress && m.storeSpan != 0, 1) && pipeAppend(v, 1)) return;
    wr8(m, a, v);
}

// A run of pipe stores at one address with only register work and loads
// between them (the recompiler sees to it: no call, poll, label or other
// store, and no load's I/O service appends to the FIFO, so nothing else
// appends or closes the path meanwhile): the direct path is tested once for
// all the run's bytes, each store puts its bytes at its offset, and the
// last one moves the size past them all (the command processor reads no
// further than what was published, which only a GX call or the frame's end
// does). data null: each store takes the checked way (wr*q).
struct PipeRun {
    u8* data = nullptr;  // where the run's first byte goes
    u32* size = nullptr;
    u32 end = 0;  // the size after the run
};
inline PipeRun pipeRunOpen(GuestMem m, u32 a, u32 bytes) {
    if (a != kPipeAddress || m.storeSpan == 0) return {};
    const PipeDirect* d = g_pipeDirect;
    if (!__atomic_load_n(&d->open, __ATOMIC_RELAXED)) return {};
    PipeCursor* p = d->cursor;
    const u32 at = __atomic_load_n(&p->size, __ATOMIC_RELAXED);
    if (p->capacity - at < bytes + 4u) return {};  // the room each lone store would have had
    return {p->data + at, &p->size, at + bytes};
}
template <int Size, bool Last>
inline void pipeRunStore(GuestMem m, const PipeRun& r, u32 a, u32 v, u32 offset) {
    if (__builtin_expect(r.data == nullptr, 0)) {
        if constexpr (Size == 4) wr32q(m, a, v);
        else if constexpr (Size == 2) wr16q(m, a, v);
        else wr8q(m, a, v);
        return;
    }
    stSized(r.data + offset, v, Size);
    if constexpr (Last) __atomic_store_n(r.size, r.end, __ATOMIC_RELEASE);
}
template <int Size>
inline void wrRun(GuestMem m, const PipeRun& r, u32 a, u32 v, u32 offset) {
    pipeRunStore<Size, false>(m, r, a, v, offset);
}
template <int Size>
inline void wrRunEnd(GuestMem m, const PipeRun& r, u32 a, u32 v, u32 offset) {
    pipeRunStore<Size, true>(m, r, a, v, offset);
}

// Stores near a base register whose nearp pointer h is set (see nearp): plain
// unless h is null or a watch is on.
inline void wr32n(GuestMem m, u8* h, u32 base, s32 d, u32 v, s32 moved = 0) {
    if (__builtin_expect(h == nullptr || m.storeSpan == 0, 0)) return wr32(m, base + u32(d), v);
    const u32 b = bswap32(v);
    __builtin_memcpy(h + (moved + d), &b, 4);
}
inline void wr16n(GuestMem m, u8* h, u32 base, s32 d, u32 v, s32 moved = 0) {
    if (__builtin_expect(h == nullptr || m.storeSpan == 0, 0)) return wr16(m, base + u32(d), v);
    const u16 b = bswap16(static_cast<u16>(v));
    __builtin_memcpy(h + (moved + d), &b, 2);
}
inline void wr8n(GuestMem m, u8* h, u32 base, s32 d, u32 v, s32 moved = 0) {
    if (__builtin_expect(h == nullptr || m.storeSpan == 0, 0)) return wr8(m, base + u32(d), v);
    h[moved + d] = static_cast<u8>(v);
}

// A double near its base (a frame's saved FPRs): one test of the pointer for
// all the run's accesses, bytes reversed as rdf64 and wrf64 reverse them.
inline double rdf64n(GuestMem m, const u8* h, u32 base, s32 d, s32 moved = 0);
inline void wrf64n(GuestMem m, u8* h, u32 base, s32 d, double v, s32 moved = 0);

// The same for code that has no GuestMem of its own (the runtime, tests).
inline u32 rd32(u32 a) { return rd32(guestMem(), a); }
inline u32 rd16(u32 a) { return rd16(guestMem(), a); }
inline u32 rd8(u32 a) { return rd8(guestMem(), a); }
inline void wr32(u32 a, u32 v) { wr32(guestMem(), a, v); }
inline void wr16(u32 a, u32 v) { wr16(guestMem(), a, v); }
inline void wr8(u32 a, u32 v) { wr8(guestMem(), a, v); }

// Byte-reversed accesses: a load is the space's plain move without the swap
// (so I/O and the mirrors read as for any load), a store the tested store of
// the swapped value (so I/O and the watch see it).
inline u32 rd32r(GuestMem m, u32 a) { return spaceRaw32(spaceAt(m.base, a)); }
inline u32 rd16r(GuestMem m, u32 a) { return spaceRaw16(spaceAt(m.base, a)); }
inline void wr32r(GuestMem m, u32 a, u32 v) { wr32(m, a, bswap32(v)); }
inline void wr16r(GuestMem m, u32 a, u32 v) { wr16(m, a, bswap16(static_cast<u16>(v))); }

inline u32 rd32r(u32 a) { return rd32r(guestMem(), a); }
inline u32 rd16r(u32 a) { return rd16r(guestMem(), a); }
inline void wr32r(u32 a, u32 v) { wr32r(guestMem(), a, v); }
inline void wr16r(u32 a, u32 v) { wr16r(guestMem(), a, v); }

// ---- bit casts and math ----------------------------------------------------

inline u64 bits64(double v) { return __builtin_bit_cast(u64, v); }
inline double dbl(u64 v) { return __builtin_bit_cast(double, v); }
inline u32 bits32(float v) { return __builtin_bit_cast(u32, v); }
inline float flt(u32 v) { return __builtin_bit_cast(float, v); }
// A module is built with -mfma where the processor has FMA3 (see
// support::moduleCompilerArgs): __builtin_fma is then the instruction.
// Without it, it is a call to the library's fma, which rounds once too.
inline double fma_(double a, double b, double c) { return __builtin_fma(a, b, c); }
inline double sqrt_(double v) { return __builtin_sqrt(v); }
inline double fabs_(double v) { return __builtin_fabs(v); }
inline bool isnan_(double v) { return __builtin_isnan(v); }

// Single-precision arithmetic rounds once, from the exact result. The double
// result of a + b, a - b, a * b or a / b rounds to float without error when
// both operands have at most 24 significant bits (53 >= 2 * 24 + 2). Other
// operands (doubles fed to a single instruction) get the double result made
// round-to-odd from its exact error, which the float conversion then rounds
// correctly; rounding the nearest double would round twice.
inline bool singleSig(double v) { return (bits64(v) & 0x1FFFFFFFull) == 0; }
inline bool singleSigs(double a, double b) { return ((bits64(a) | bits64(b)) & 0x1FFFFFFFull) == 0; }
// Whether rounding r to float could depend on which side of r the exact value
// lies: r is a tie between two floats, or below the normal single range
// (where the float's last place is higher up). Elsewhere r and its odd
// neighbours round to the same float, so the round-to-odd fix-up can be skipped.
// A zero or double-denormal r is left out: such a sum is exact, and a product,
// quotient or fused result that small rounds to the float zero of r's sign
// whatever its rest (a loop summing to zero would otherwise take the slow path).
inline bool singleTie(double r) {
    const u64 k = bits64(r);
    return (k & 0x1FFFFFFFull) == 0x10000000ull || static_cast<u32>((k >> 52) & 0x7FFu) - 1u < 897u;
}
// r rounded to nearest, e the sign-correct rest of the exact value.
inline double toOdd(double r, double e) {
    const u64 k = bits64(r);
    if (e == 0.0 || e != e || (k & 1u)) return r;  // exact, no rest (inf, NaN), or odd already
    // Away from zero when the rest has r's sign (a zero r takes the rest's).
    return dbl((e > 0.0) == !(k >> 63) ? k + 1u : k - 1u);
}
inline double addOdd(double a, double b) {
    const double r = a + b;
    if (__builtin_expect(singleSigs(a, b) || !singleTie(r), 1)) return r;
    const double t = r - a;
    return toOdd(r, (a - (r - t)) + (b - t));
}
inline double subOdd(double a, double b) { return addOdd(a, -b); }
inline double mulOdd(double a, double b) {
    const double r = a * b;
    if (__builtin_expect(singleSigs(a, b) || !singleTie(r), 1)) return r;
    return toOdd(r, fma_(a, b, -r));
}
inline double divOdd(double a, double b) {
    const double r = a / b;
    if (__builtin_expect(singleSigs(a, b) || !singleTie(r), 1)) return r;
    const double rem = fma_(-r, b, a);
    return toOdd(r, rem == 0.0 || rem != rem ? rem : ((rem > 0.0) == (b > 0.0) ? 1.0 : -1.0));
}

// The fused x * y + z of a single instruction, as a double that rounds to the
// correctly rounded float. x * y is exact for single operands, so the fused
// sum is the rounded p + z; only wider operands need fma_. The odd fix-up
// matters only at a tie (singleTie) and needs the sign of the exact rest
// x * y + z - r: for wider operands p is itself rounded, so the rest is taken
// whole, as the sum of the product's error and two two-sums (the exact error
// of a fused multiply-add; its leading part g carries the sign, and is zero
// only when the rest is).
inline double fusedSingle(double x, double y, double z) {
    const double p = x * y, r = __builtin_expect(singleSigs(x, y), 1) ? p + z : fma_(x, y, z);
    if (__builtin_expect(!singleTie(r), 1)) return r;
    const double ep = fma_(x, y, -p);  // x * y = p + ep
    const double a1 = z + ep, ta = a1 - z, a2 = (z - (a1 - ta)) + (ep - ta);
    const double b1 = p + a1, tb = b1 - p, b2 = (p - (b1 - tb)) + (a1 - tb);
    const double g = ((b1 - r) + b2) + a2;
    return toOdd(r, g);
}

// Single arithmetic in float, for registers the generated code keeps a float
// copy of (it holds a single): a float operation on single operands rounds
// once, as the double road above does.
// The fused form is the instruction where the build has one (as for fma_).
inline float fusedSingleF(float x, float y, float z) {
#if defined(__FMA__) || defined(__aarch64__)
    return __builtin_fmaf(x, y, z);
#else
    return static_cast<float>(fusedSingle(x, y, z));
#endif
}

// Single-precision words in and out of the registers, converted by bits as
// the processor's loads and stores do. Host float conversions would round a
// store and quiet a signalling NaN on a load.

// Load: exact widening; NaNs keep their payload and stay signalling. Every
// single but a NaN (denormals and infinities too) widens exactly through the
// host conversion; a NaN, which it would quiet, is widened by its bits. The
// test is on the converted value, off the path of the common case's data.
inline double widenSingle(u32 w) {
    const double d = static_cast<double>(flt(w));
    if (__builtin_expect(d == d, 1)) return d;
    return dbl((static_cast<u64>(w >> 31) << 63) | 0x7FF0000000000000ull | (static_cast<u64>(w & 0x7FFFFFu) << 29));
}

// The register an FPR's float copy stands for: its single widened while its
// flag says it holds the register, else the double. Where the flag is known
// the double goes unused, so a loop whose copies hold its values keeps no
// double of them (the interrupt poll and the returns write the register back
// through this).
inline double fromShadow(bool valid, float s, double d) { return valid ? widenSingle(bits32(s)) : d; }
// Whether a double is a single exactly (a NaN is not: its bits would change).
inline bool isSingle(double d) { return static_cast<double>(static_cast<float>(d)) == d; }
// The same bits: a register the poll wrote back came back from service_irq
// as it was.
inline bool sameBits(double a, double b) { return bits64(a) == bits64(b); }

// Store: no rounding. From the single normal range up (infinities and NaNs
// included) the word is the sign, the exponent's top bit and the next 30
// bits; below it the value is denormalised by shifting, truncating; values
// too small even for that store as a signed zero.
inline u32 narrowSingle(double v) {
    const u64 b = bits64(v);
    const u32 e = static_cast<u32>(b >> 52) & 0x7FFu;
    if (e > 896u) return (static_cast<u32>(b >> 32) & 0xC0000000u) | (static_cast<u32>(b >> 29) & 0x3FFFFFFFu);
    u32 w = static_cast<u32>(b >> 32) & 0x80000000u;
    if (e >= 874u) w |= static_cast<u32>(((1ull << 52) | (b & 0xFFFFFFFFFFFFFull)) >> (926u - e));
    return w;
}

inline float rdf32(u32 a) { return flt(rd32(a)); }
inline void wrf32(u32 a, float v) { wr32(a, bits32(v)); }
// A double is one 8-byte access. A load the handler replays, and a store not
// wholly in plain RAM or made while a watch is on, takes its two words their
// own ways, as the processor's two bus cycles would.
// With SSSE3 the bytes are reversed in the vector register the value lives
// in, not on a trip through a general one each way; bits move unchanged
// either way (NaN payloads too).
#if defined(__SSSE3__)
typedef double SpaceDoubles __attribute__((vector_size(16)));
typedef u64 SpaceWords __attribute__((vector_size(16)));
inline double rdf64(GuestMem m, u32 a) {
    return __builtin_bit_cast(SpaceDoubles, reverse64s(spaceRaw64x(spaceAt(m.base, a))))[0];
}
#else
inline double rdf64(GuestMem m, u32 a) { return dbl(__builtin_bswap64(spaceRaw64(spaceAt(m.base, a)))); }
#endif
inline void wrf64(GuestMem m, u32 a, double v) {
    const u64 t = windowOffset(a);
    if (__builtin_expect(t < m.storeSpan, 1)) {
#if defined(__SSSE3__)
        const SpaceDoubles d = {v, v};
        const u64 s = __builtin_bit_cast(SpaceWords, reverse64s(__builtin_bit_cast(SpaceBytes, d)))[0];
#else
        const u64 s = __builtin_bswap64(bits64(v));
#endif
        __builtin_memcpy(m.base + t, &s, 8);
        return;
    }
    const u64 b = bits64(v);
    wr32(m, a, static_cast<u32>(b >> 32));
    wr32(m, a + 4u, static_cast<u32>(b));
}
inline double rdf64n(GuestMem m, const u8* h, u32 base, s32 d, s32 moved) {
    if (__builtin_expect(h == nullptr, 0)) return rdf64(m, base + u32(d));
    u64 v;
    __builtin_memcpy(&v, h + (moved + d), 8);
    return dbl(__builtin_bswap64(v));
}
inline void wrf64n(GuestMem m, u8* h, u32 base, s32 d, double v, s32 moved) {
    if (__builtin_expect(h == nullptr || m.storeSpan == 0, 0)) return wrf64(m, base + u32(d), v);
    const u64 s = __builtin_bswap64(bits64(v));
    __builtin_memcpy(h + (moved + d), &s, 8);
}
inline double rdf64(u32 a) { return rdf64(guestMem(), a); }
inline void wrf64(u32 a, double v) { wrf64(guestMem(), a, v); }

// ---- register values in generated code ---------------------------------------
// Generated functions keep the guest registers they use in locals and work on
// them through these, so the optimiser sees plain values.

// Condition-register field bits (a field is 4 bits, LT the highest).
inline constexpr u32 kLt = 8, kGt = 4, kEq = 2, kSo = 1;

// A field built bit by bit from the compare's own conditions, so that a
// branch on one bit (the usual use) folds to that condition alone. so is
// XER's SO, 0 or 1; the mask says so to the optimiser.
inline u32 cmpw(s32 a, s32 b, u32 so) {
    return (u32(a < b) << 3) | (u32(a > b) << 2) | (u32(a == b) << 1) | (so & kSo);
}
inline u32 cmplw(u32 a, u32 b, u32 so) {
    return (u32(a < b) << 3) | (u32(a > b) << 2) | (u32(a == b) << 1) | (so & kSo);
}
// Unordered (a NaN operand, where the three compares are all false) is the
// SO position. Written bit by bit from the compare's own conditions, as cmpw
// is: a branch on one bit, or on bits a cror or crnor joins (a float `<=`
// as `cror eq,lt,eq` and `beq`), folds to one host compare and its jump, a NaN
// going the way the processor's does. Built from the flags of one compare
// (below or unordered ^ unordered, ...) the whole field was one instruction
// shorter, but the optimiser did not see a single bit in it and built the
// field for every branch.
inline u32 fcmpField(double a, double b) {
    return (u32(a < b) << 3) | (u32(a > b) << 2) | (u32(a == b) << 1) | u32(__builtin_isunordered(a, b));
}
inline u32 crGet(u32 field, u32 bit) { return (field & bit) ? 1u : 0u; }
inline u32 crPut(u32 field, u32 bit, u32 v) { return v ? (field | bit) : (field & ~bit); }

// The branch-free form both compilers turn into one rotate.
inline u32 rotl32(u32 v, u32 n) { return (v << (n & 31u)) | (v >> ((32u - n) & 31u)); }
// Algebraic right shift by 0-63 and the carry it leaves: set when a negative
// value loses one bits.
inline u32 sraw(u32 s, u32 sh) {
    return sh >= 32 ? static_cast<u32>(static_cast<s32>(s) >> 31) : static_cast<u32>(static_cast<s32>(s) >> sh);
}
inline u32 srawCarry(u32 s, u32 sh) {
    if (static_cast<s32>(s) >= 0 || sh == 0) return 0;
    return sh >= 32 ? 1u : ((s & ((1u << sh) - 1u)) != 0 ? 1u : 0u);
}

// Both slots of a paired-single register.
struct PsPair {
    double ps0, ps1;
};

// ---- the context -----------------------------------------------------------

struct Ctx {
    u32 r[32] = {};
    double f[32] = {};
    double ps1[32] = {};
    u8 cr[8] = {};  // 8 = LT, 4 = GT, 2 = EQ, 1 = SO (unordered for float compares)
    u32 lr = 0;
    u32 ctr = 0;
    u32 ca = 0;
    u32 so = 0;
    u32 ov = 0;
    u32 fpscr = 0;
    u32 gqr[8] = {};
    u32 msr = 0x8000;  // external interrupts enabled
    GuestThread* thread = nullptr;
    u32 lastFn = 0;
    u32 ring[32] = {};
    u32 ringPos = 0;

    // Condition register.
    u32 crbit(u32 n) const { return (cr[n >> 2] >> (3u - (n & 3u))) & 1u; }
    void setCrbit(u32 n, u32 v) {
        const u8 m = static_cast<u8>(1u << (3u - (n & 3u)));
        if (v) cr[n >> 2] = static_cast<u8>(cr[n >> 2] | m);
        else cr[n >> 2] = static_cast<u8>(cr[n >> 2] & ~m);
    }
    void cmps(u32 f, s32 a, s32 b) { cr[f] = static_cast<u8>((a < b ? 8u : a > b ? 4u : 2u) | so); }
    void cmpu(u32 f, u32 a, u32 b) { cr[f] = static_cast<u8>((a < b ? 8u : a > b ? 4u : 2u) | so); }
    void setCr0(s32 v) { cmps(0, v, 0); }
    void setCr1() { cr[1] = static_cast<u8>(fpscr >> 28); }
    void fcmp(u32 f, double a, double b, bool ordered) {
        (void)ordered;  // no exception bits are modelled
        u32 v;
        if (isnan_(a) || isnan_(b)) v = 1;
        else v = a < b ? 8u : a > b ? 4u : 2u;
        cr[f] = static_cast<u8>(v);
        fpscr = (fpscr & ~0xF000u) | (v << 12);
    }
    u32 getCr() const {
        u32 v = 0;
        for (u32 i = 0; i < 8; ++i) v |= static_cast<u32>(cr[i] & 0xFu) << (28u - 4u * i);
        return v;
    }
    void mtcrf(u32 crm, u32 v) {
        for (u32 i = 0; i < 8; ++i)
            if (crm & (0x80u >> i)) cr[i] = static_cast<u8>((v >> (28u - 4u * i)) & 0xFu);
    }

    // Fixed-point exception register.
    u32 getXer() const { return (so << 31) | (ov << 30) | (ca << 29); }
    void setXer(u32 v) {
        so = (v >> 31) & 1u;
        ov = (v >> 30) & 1u;
        ca = (v >> 29) & 1u;
    }

    // Integer helpers.
    static u32 rotl(u32 v, u32 n) {
        n &= 31u;
        return n ? (v << n) | (v >> (32u - n)) : v;
    }
    static u32 cntlzw(u32 v) { return v ? static_cast<u32>(__builtin_clz(v)) : 32u; }
    static u32 divw(u32 a, u32 b) {
        if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu))
            return (b == 0 && static_cast<s32>(a) < 0) ? 0xFFFFFFFFu : 0u;
        return static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
    }
    static u32 divwu(u32 a, u32 b) { return b ? a / b : 0u; }
    void sraw(u32 dst, u32 s, u32 sh) {
        const bool neg = static_cast<s32>(s) < 0;
        if (sh >= 32) {
            r[dst] = neg ? 0xFFFFFFFFu : 0u;
            ca = neg ? 1u : 0u;
            return;
        }
        r[dst] = static_cast<u32>(static_cast<s32>(s) >> sh);
        ca = (neg && sh != 0 && (s & ((1u << sh) - 1u)) != 0) ? 1u : 0u;
    }

    // Floating point.
    void setSingle(u32 d, float v) { f[d] = ps1[d] = v; }
    // A single-precision word loaded from memory (lfs and its forms).
    void setSingleWord(u32 d, u32 w) { f[d] = ps1[d] = widenSingle(w); }
    static double fctiw(double v, int truncate) {
        u32 res;
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__clang__) || defined(__GNUC__))
        // The host's conversions give 0x80000000 for a NaN and for every value
        // out of range, as the processor does but at the top, where it gives
        // the largest integer: one compare and the conversion.
        typedef double Pair __attribute__((vector_size(16)));
        const Pair p = {v, 0.0};
        const s32 host = truncate ? __builtin_ia32_cvttsd2si(p) : __builtin_ia32_cvtsd2si(p);
        res = v >= 2147483647.0 ? 0x7FFFFFFFu : static_cast<u32>(host);
#else
        if (isnan_(v)) res = 0x80000000u;
        else if (v >= 2147483647.0) res = 0x7FFFFFFFu;
        else if (v <= -2147483648.0) res = 0x80000000u;
        // In range: the conversion instructions themselves (trunc and
        // nearbyint would be library calls without SSE4.1); lrint rounds as
        // nearbyint does, in the current (nearest) mode.
        else res = static_cast<u32>(truncate ? static_cast<s32>(v) : static_cast<s32>(__builtin_llrint(v)));
#endif
        return dbl(0xFFF8000000000000ull | res);
    }

    // Paired-single quantization.
    static double qscale(s32 scale) { return dbl(static_cast<u64>(1023 - scale) << 52); }
    static s32 sext6(u32 v) { return (v & 0x20u) ? static_cast<s32>(v & 0x3Fu) - 64 : static_cast<s32>(v & 0x3Fu); }
    static double dequant(GuestMem m, u32 ea, u32 type, double s, u32& size) {
        switch (type) {
            case 4:
                size = 1;
                return static_cast<double>(rd8(m, ea)) * s;
            case 5:
                size = 2;
                return static_cast<double>(rd16(m, ea)) * s;
            case 6:
                size = 1;
                return static_cast<double>(static_cast<s8>(rd8(m, ea))) * s;
            case 7:
                size = 2;
                return static_cast<double>(static_cast<s16>(rd16(m, ea))) * s;
            default:
                size = 4;
                return widenSingle(rd32(m, ea));
        }
    }
    static u32 saturate(double v, double lo, double hi) {
        if (isnan_(v)) return 0;
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        return static_cast<u32>(static_cast<s32>(v));
    }
    static u32 quant(GuestMem m, u32 ea, double v, u32 type, double s) {
        const double q = v * s;
        switch (type) {
            case 4:
                wr8(m, ea, saturate(q, 0.0, 255.0));
                return 1;
            case 5:
                wr16(m, ea, saturate(q, 0.0, 65535.0));
                return 2;
            case 6:
                wr8(m, ea, saturate(q, -128.0, 127.0));
                return 1;
            case 7:
                wr16(m, ea, saturate(q, -32768.0, 32767.0));
                return 2;
            default:
                wr32(m, ea, narrowSingle(v));
                return 4;
        }
    }
    void psqLoad(u32 d, u32 ea, u32 w, u32 i) {
        const u32 g = gqr[i & 7u];
        const u32 type = (g >> 16) & 7u;
        const double s = qscale(sext6((g >> 24) & 0x3Fu));
        u32 size = 4;
        f[d] = dequant(guestMem(), ea, type, s, size);
        if (w) ps1[d] = 1.0;
        else ps1[d] = dequant(guestMem(), ea + size, type, s, size);
    }
    void psqStore(u32 d, u32 ea, u32 w, u32 i) {
        const u32 g = gqr[i & 7u];
        const u32 type = g & 7u;
        const double s = qscale(-sext6((g >> 8) & 0x3Fu));
        const u32 size = quant(guestMem(), ea, f[d], type, s);
        if (!w) quant(guestMem(), ea + size, ps1[d], type, s);
    }

    // Runtime services.
    u32 mfspr(u32 spr);
    void mtspr(u32 spr, u32 v);
    u32 mftb(u32 spr);

    void dcbz(u32 ea) { __builtin_memset(hostp(ea & ~31u), 0, 32); }

    void enter(u32 addr) {
        if (__builtin_expect(g_traceOn, 0)) trace_enter(addr, *this);
    }
    void poll() {
        if (irqDue()) service_irq(*this);
    }
    void call(u32 addr);
    [[noreturn]] void unimplemented(u32 pc, u32 insn);
    // The interrupt poll's test; the generated code writes its registers
    // back before service_irq and reloads them after.
    bool irqDue() const { return irqDue(guestMem()); }
    // The same, with the flag's address from the function's GuestMem (in a
    // game module, the module's flag). A request raised from another thread
    // is seen at the next poll: the flag is loaded again each time.
    // MSR is read only once the flag is up (a relaxed load stays where it
    // is written), so a hot loop does not test it each round.
    bool irqDue(GuestMem m) const {
#if defined(QV_GAME_MODULE)
        (void)m;
        const bool up = __atomic_load_n(&g_irqFlag, __ATOMIC_RELAXED);
#else
        const bool up = __atomic_load_n(m.irq, __ATOMIC_RELAXED);
#endif
        return __builtin_expect(up, 0) && (__atomic_load_n(&msr, __ATOMIC_RELAXED) & 0x8000u);
    }
};

// psq_l and psq_st on register values, with the GQR that quantizes them.
// The quantized forms (types 4-7) go out of line; the float forms (0-3, what
// a matrix library's GQR 0 holds) are two plain words inline, so that a loop
// of them has no call, around which every vector register would be kept in
// memory.
__attribute__((noinline)) inline PsPair psqLoadQuantized(GuestMem m, u32 ea, u32 w, u32 gqr) {
    const u32 type = (gqr >> 16) & 7u;
    const double s = Ctx::qscale(Ctx::sext6((gqr >> 24) & 0x3Fu));
    u32 size = 4;
    PsPair v;
    v.ps0 = Ctx::dequant(m, ea, type, s, size);
    v.ps1 = w ? 1.0 : Ctx::dequant(m, ea + size, type, s, size);
    return v;
}
__attribute__((always_inline)) inline PsPair psqLoadPair(GuestMem m, u32 ea, u32 w, u32 gqr) {
    if (__builtin_expect(gqr & 0x40000u, 0)) return psqLoadQuantized(m, ea, w, gqr);
    PsPair v;
    v.ps0 = widenSingle(rd32(m, ea));
    v.ps1 = w ? 1.0 : widenSingle(rd32(m, ea + 4u));
    return v;
}
__attribute__((noinline)) inline void psqStoreQuantized(GuestMem m, u32 ea, double ps0, double ps1, u32 w, u32 gqr) {
    const u32 type = gqr & 7u;
    const double s = Ctx::qscale(-Ctx::sext6((gqr >> 8) & 0x3Fu));
    const u32 size = Ctx::quant(m, ea, ps0, type, s);
    if (!w) Ctx::quant(m, ea + size, ps1, type, s);
}
__attribute__((always_inline)) inline void psqStorePair(GuestMem m, u32 ea, double ps0, double ps1, u32 w, u32 gqr) {
    if (__builtin_expect(gqr & 4u, 0)) return psqStoreQuantized(m, ea, ps0, ps1, w, gqr);
    wr32(m, ea, narrowSingle(ps0));
    if (!w) wr32(m, ea + 4u, narrowSingle(ps1));
}

}  // namespace recomp
