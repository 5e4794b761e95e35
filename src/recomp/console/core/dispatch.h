#pragma once
// Calls between host and recompiled code, the registry of host replacements
// and hooks by name, symbols, function-entry tracing, special registers and
// the time base.

#include <string>

#include "src/recomp/ctx.h"

namespace recomp {

struct GameModule;

// Adds or replaces the host function registered under a name: an SDK
// function ("DVDReadPrio"), a game symbol, or "fn_" + eight hex digits of a
// USA address. Call it from static initialisers, usually through HleRegistrar.
void hleRegister(const char* name, HleFn fn);

struct HleRegistrar {
    HleRegistrar(const char* name, HleFn fn) { hleRegister(name, fn); }
};

// hleLookup and hleMissing are declared in recomp/ctx.h.

// Calls the guest function at addr with r3..r6 set; lr is kept. Returns r3.
u32 callGuest(Ctx& c, u32 addr, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0);
// Runs the translated body of a hooked game function. Pass the same string
// literal each time: the per-thread cache is keyed by the pointer.
void callOriginal(Ctx& c, const char* name);

// Guest address of a canonical symbol; fatal when there is none.
u32 guestSymbol(const char* name);
// The same, 0 when there is none (for features that can do without it).
u32 findGuestSymbol(const char* name);
// "name+0xOFF (ADDR)" for an address up to 0x10000 past a symbol, else "ADDR".
std::string describeAddress(u32 a);

// Writes the calling thread's recent guest calls to standard error (tracing only).
void lastGuestCalls();
// The newest entry of the calling thread's recent-calls ring; false when empty.
bool lastCall(u32& callee, u32& caller);
// Up to max callees of that ring, newest first; returns how many.
u32 recentCalls(u32* callees, u32 max);

// Fatal reports behind the module ABI's callMissing and unimplemented services.
[[noreturn]] void callMissing(Ctx& c, u32 addr);
[[noreturn]] void unimplementedInstruction(Ctx& c, u32 pc, u32 insn);

// Special registers: one table of 1024 words indexed by spr & 0x3FF.
u32 readSpr(Ctx& c, u32 spr);
void writeSpr(Ctx& c, u32 spr, u32 v);
u32* sprTable();
// Time base at 40,500,000 ticks a second, counting local time from 2000-01-01.
u64 timeBase();
void initTimeBase();
u32 readTimeBase(Ctx& c, u32 spr);  // upper half for SPR 269

// The loaded game module; set by the loader.
void setGameModule(const GameModule* module);
const GameModule* gameModule();

// What the scheduler supplies to the core. Unset entries fall back to: no
// interrupt delivery, no current guest thread (0), not in an interrupt.
struct SchedHooks {
    void (*serviceIrq)(Ctx& c) = nullptr;
    u32 (*currentThreadAddress)() = nullptr;
    bool (*inInterrupt)() = nullptr;
};
void setSchedHooks(const SchedHooks& hooks);
u32 currentGuestThreadAddress();
bool inInterruptHandler();

}  // namespace recomp
