#pragma once
// A guest call made from a hook or a frame step: the whole guest context
// saved, the arguments in r3 upward, the call, r3 read and the context put
// back, so the caller's game function goes on unchanged. Functions are
// looked up by symbol name once (0: not in this game).
#include <initializer_list>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"

namespace recomp::unused2 {

// A function that is not in this game (address 0) is not called: 0.
inline u32 callSaved(Ctx& c, u32 address, std::initializer_list<u32> args) {
    if (address == 0) return 0;
    const Ctx saved = c;
    int reg = 3;
    for (u32 a : args) c.r[reg++] = a;
    c.call(address);
    const u32 r3 = c.r[3];
    c = saved;
    return r3;
}

// The symbol's address, looked up on first use and kept.
struct GuestFunction {
    const char* name;
    u32 address = 0;
    u32 get() {
        if (address == 0) address = findGuestSymbol(name);
        return address;
    }
};

// A pointer read from game data that may be followed.
inline bool isGuestPtr(u32 a) { return a >= 0x80000000u && a < 0x81800000u; }

}  // namespace recomp::unused2
