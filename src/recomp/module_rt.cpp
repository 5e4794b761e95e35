// Support code compiled into every game module together with the generated
// sources. The module has no imports: everything it needs from the outside
// comes through the RuntimeApi table handed to qv_module_init.
// Guest threads end by an exception thrown from runtime services through
// module frames, so the module keeps unwind tables (-funwind-tables) and an
// ELF build is linked with --eh-frame-hdr.

#define QV_GAME_MODULE 1
#include "recomp/module_abi.h"

namespace recomp {

namespace {
const RuntimeApi* s_api = nullptr;
bool s_noIrq = false;  // keeps poll() harmless before init
PipeDirect s_noPipe = {0, nullptr};
}  // namespace

u8* g_mem = nullptr;
bool* g_irqPending = &s_noIrq;
bool g_irqFlag = false;
bool g_traceOn = false;
u8* g_patches = nullptr;
bool g_watchOn = false;
PipeDirect* g_pipeDirect = &s_noPipe;

void watch_store(u32 a, u32 v, int size) { s_api->watchStore(a, v, size); }
u32 mmio_rd(u32 a, int size) { return s_api->mmioRead(a, size); }
void mmio_wr(u32 a, u32 v, int size) { s_api->mmioWrite(a, v, size); }
void service_irq(Ctx& c) { s_api->serviceIrq(c); }
void trace_enter(u32 addr, Ctx& c) { s_api->traceEnter(addr, c); }
HleFn hleLookup(const char* name) { return s_api->hleLookup(name); }
void hleMissing(const char* name, u32 addr, Ctx& c) { s_api->hleMissing(name, addr, c); }

// The text goes out unformatted: the runtime prints it through "%s".
void fatal(const char* fmt, ...) {
    s_api->fatalMessage(fmt);
    __builtin_trap();
}

u32 Ctx::mfspr(u32 spr) { return s_api->mfspr(*this, spr); }
void Ctx::mtspr(u32 spr, u32 v) { s_api->mtspr(*this, spr, v); }
u32 Ctx::mftb(u32 spr) { return s_api->mftb(*this, spr); }

void Ctx::unimplemented(u32 pc, u32 insn) {
    s_api->unimplemented(*this, pc, insn);
    __builtin_trap();
}

void Ctx::call(u32 addr) {
    const FuncEntry* first = kGameModule.funcs;
    u32 count = kGameModule.funcCount;
    while (count > 0) {
        const u32 half = count / 2;
        if (first[half].addr < addr) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (first != kGameModule.funcs + kGameModule.funcCount && first->addr == addr) {
        first->fn(*this);
        return;
    }
    s_api->callMissing(*this, addr);
    __builtin_trap();
}

}  // namespace recomp

// ---- C library symbols the compiler may emit calls to ----------------------
// Plain byte loops; the writing ones go through volatile pointers so the
// optimiser cannot turn them back into calls to themselves.

extern "C" {

void* memcpy(void* dst, const void* src, __SIZE_TYPE__ n) {
    volatile unsigned char* d = static_cast<volatile unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

void* memmove(void* dst, const void* src, __SIZE_TYPE__ n) {
    volatile unsigned char* d = static_cast<volatile unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (static_cast<const void*>(dst) < src) {
        for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = s[i];
    } else {
        for (__SIZE_TYPE__ i = n; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return dst;
}

void* memset(void* dst, int v, __SIZE_TYPE__ n) {
    volatile unsigned char* d = static_cast<volatile unsigned char*>(dst);
    for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(v);
    return dst;
}

int memcmp(const void* a, const void* b, __SIZE_TYPE__ n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (__SIZE_TYPE__ i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

double fma(double a, double b, double c) { return recomp::s_api->fma(a, b, c); }
double trunc(double v) { return recomp::s_api->trunc(v); }
double nearbyint(double v) { return recomp::s_api->nearbyint(v); }
double sqrt(double v) { return recomp::s_api->sqrt(v); }

#if defined(_WIN32)
int _fltused = 0;
#endif

// The module's export: checks that runtime and module agree on the ABI, then
// takes over the runtime's memory base and switches.
QV_MODULE_EXPORT const recomp::GameModule* qv_module_init(const recomp::RuntimeApi* api) {
    using namespace recomp;
    if (!api || api->abiVersion != kModuleAbiVersion || api->size != sizeof(RuntimeApi) ||
        kGameModule.abiVersion != kModuleAbiVersion)
        return nullptr;
#if defined(__FMA__)
    if (!api->hostFma) return nullptr;  // built for a processor with FMA3: its key names -mfma
#endif
        // Built for an x86-64 level (-march=x86-64-vN): the processor must reach it.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512CD__) && defined(__AVX512DQ__) && \
    defined(__AVX512VL__)
    if (api->hostLevel < 4) return nullptr;
#elif defined(__AVX2__) && defined(__BMI2__) && defined(__MOVBE__)
    if (api->hostLevel < 3) return nullptr;
#elif defined(__SSE4_2__) && defined(__POPCNT__)
    if (api->hostLevel < 2) return nullptr;
#endif
    s_api = api;
    g_mem = api->mem;
    g_irqPending = api->irqPending;
    g_traceOn = api->traceOn;
    g_watchOn = api->watchOn;
    g_patches = api->patches;
    if (api->pipeDirect) g_pipeDirect = api->pipeDirect;
    return &kGameModule;
}

// DLL entry point: there is no C runtime to start.
int qv_module_entry(void*, unsigned, void*) { return 1; }

}  // extern "C"

#if defined(_WIN32) && defined(__x86_64__)
// Stack probe for frames above a page: frame size in RAX, touches every page
// below the caller's stack pointer from the top down; changes only flags.
__asm__(
    ".text\n"
    ".globl __chkstk\n"
    "__chkstk:\n"
    "    pushq %rcx\n"
    "    pushq %rax\n"
    "    leaq 24(%rsp), %rcx\n"
    "    cmpq $0x1000, %rax\n"
    "    jb 2f\n"
    "1:\n"
    "    subq $0x1000, %rcx\n"
    "    testq %rcx, (%rcx)\n"
    "    subq $0x1000, %rax\n"
    "    cmpq $0x1000, %rax\n"
    "    jae 1b\n"
    "2:\n"
    "    subq %rax, %rcx\n"
    "    testq %rcx, (%rcx)\n"
    "    popq %rax\n"
    "    popq %rcx\n"
    "    ret\n");
#endif
