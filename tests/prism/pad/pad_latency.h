#pragma once
// Input-to-PADStatus latency: from a change on an SDL virtual gamepad through
// the pump to the guest bytes the next PADRead writes, in microseconds.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "tests/prism/pad/virtual_pad.h"

namespace vpad {

inline constexpr recomp::u32 kLatencyStatus = 0x80400000;

struct LatencyRig {
    bool ok = false;
    prism::sdl::SDL_Joystick* joystick = nullptr;
    recomp::HleFn read = nullptr;
};

// Set up once: the benchmark runs its body several times to size its
// batches. `place` puts the new pad on port 1.
inline LatencyRig& latencyRig(void (*place)(prism::sdl::SDL_JoystickID id, recomp::HleFn read)) {
    static LatencyRig r = [&] {
        LatencyRig x;
        if (!startSdl()) return x;
        recomp::u8* mem = recomp::allocGuestMemory();
        std::memset(mem, 0, recomp::kMem1Size);
        recomp::Ctx c;
        recomp::hleLookup("PADInit")(c);
        const prism::sdl::SDL_VirtualJoystickDesc d = padDesc();
        const prism::sdl::SDL_JoystickID id = prism::sdl::SDL_AttachVirtualJoystick(&d);
        x.joystick = prism::sdl::SDL_OpenJoystick(id);
        pump();
        x.read = recomp::hleLookup("PADRead");
        if (x.read) place(id, x.read);
        x.ok = x.joystick && x.read;
        return x;
    }();
    return r;
}

inline void measureEventToPadStatus(benchmark::State& state, LatencyRig& r) {
    if (!r.ok) {
        state.SkipWithError("no SDL virtual gamepad");
        return;
    }
    recomp::Ctx c;
    static bool down = false;
    for (auto _ : state) {
        down = !down;
        prism::sdl::SDL_SetJoystickVirtualButton(r.joystick, 0, down);
        pump();
        c.r[3] = kLatencyStatus;
        r.read(c);
        if (((recomp::rd16(kLatencyStatus) & 0x0100) != 0) != down) {
            state.SkipWithError("the press did not reach the record");
            break;
        }
    }
}

}  // namespace vpad
