#pragma once
// The contract between the runtime and a game module: the table of runtime
// services handed to the module's single export, and the tables it returns.
// Shipped into every module build; freestanding like recomp/ctx.h.

#include "ctx.h"

#define QV_MODULE_INIT_SYMBOL "qv_module_init"

#if defined(_WIN32)
#define QV_MODULE_EXPORT __declspec(dllexport)
#else
#define QV_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace recomp {

struct FuncEntry {
    u32 addr;
    GuestFn fn;
};

struct SymEntry {
    const char* name;  // canonical (USA) symbol name
    u32 addr;          // address in the running build
};

struct GameModule {
    u32 abiVersion;
    const char* gameId;      // "GQVE01" or "GQVP01"
    const FuncEntry* funcs;  // sorted by ascending addr
    u32 funcCount;
    const SymEntry* syms;
    u32 symCount;
    const FuncEntry* orig;  // translated bodies of hooked functions
    u32 origCount;
    // The byte the module's interrupt polls test. Once the module is loaded,
    // the runtime raises and clears this one in place of its own.
    bool* irqFlag;
};

struct RuntimeApi {
    u32 abiVersion;
    u32 size;
    u8* mem;
    bool* irqPending;
    bool traceOn;
    bool watchOn;
    bool hostFma;  // the processor has FMA3: a module built with -mfma needs it
    u8 hostLevel;  // its x86-64 level: a module built for a level needs it (support::hostX86Level)
    u8* patches;
    void (*watchStore)(u32 a, u32 v, int size);
    u32 (*mmioRead)(u32 a, int size);
    void (*mmioWrite)(u32 a, u32 v, int size);
    void (*serviceIrq)(Ctx& c);
    void (*traceEnter)(u32 addr, Ctx& c);
    void (*fatalMessage)(const char* message);  // does not return
    HleFn (*hleLookup)(const char* name);
    void (*hleMissing)(const char* name, u32 addr, Ctx& c);
    u32 (*mfspr)(Ctx& c, u32 spr);
    void (*mtspr)(Ctx& c, u32 spr, u32 v);
    u32 (*mftb)(Ctx& c, u32 spr);
    void (*callMissing)(Ctx& c, u32 addr);            // does not return
    void (*unimplemented)(Ctx& c, u32 pc, u32 insn);  // does not return
    double (*fma)(double a, double b, double c);
    double (*trunc)(double v);
    double (*nearbyint)(double v);
    double (*sqrt)(double v);
    PipeDirect* pipeDirect;  // the write-gather pipe's direct path (ctx.h)
};

typedef const GameModule* (*ModuleInitFn)(const RuntimeApi* api);

// Emitted by the recompiler into func_table.cpp.
extern const GameModule kGameModule;

// Fixed layouts: the runtime and modules built by another compiler must agree.
static_assert(sizeof(void*) != 8 || sizeof(RuntimeApi) == 184, "RuntimeApi layout changed: bump kModuleAbiVersion");
static_assert(sizeof(void*) != 8 || sizeof(GameModule) == 72, "GameModule layout changed: bump kModuleAbiVersion");
static_assert(sizeof(void*) != 8 || sizeof(FuncEntry) == 16, "FuncEntry layout changed");
static_assert(sizeof(void*) != 8 || sizeof(SymEntry) == 16, "SymEntry layout changed");
static_assert(sizeof(void*) != 8 || sizeof(Ctx) == 856, "Ctx layout changed: bump kModuleAbiVersion");
static_assert(__builtin_offsetof(RuntimeApi, patches) == 32 || sizeof(void*) != 8, "RuntimeApi layout changed");
static_assert(__builtin_offsetof(Ctx, lr) == 648 || sizeof(void*) != 8, "Ctx layout changed");

}  // namespace recomp
