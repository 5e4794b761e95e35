// Input-to-PADStatus latency with the controls in the road: from a change on
// an SDL virtual gamepad, through the pump, the router, the profile bindings,
// port resolution and stick shaping, to the guest bytes of the next PADRead.
// In microseconds; run by hand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "port/controls/controls_update.h"
#include "prism/pad/pump.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "recomp/dispatch.h"
#include "recomp/memory.h"

namespace {

constexpr recomp::u32 kStatus = 0x80400000;

void pump() {
    sdl3::SDL_UpdateJoysticks();
    sdl3::SDL_Event e;
    while (sdl3::SDL_PollEvent(&e)) prism::window::pump_input_event(e);
}

struct Rig {
    bool ok = false;
    sdl3::SDL_Joystick* joystick = nullptr;
    recomp::HleFn read = nullptr;
};

Rig& rig() {
    static Rig r = [] {
        Rig x;
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
        if (!sdl3::SDL_Init(sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_EVENTS)) return x;
        recomp::u8* mem = recomp::allocGuestMemory();
        std::memset(mem, 0, recomp::kMem1Size);
        recomp::Ctx c;
        recomp::hleLookup("PADInit")(c);
        sdl3::SDL_VirtualJoystickDesc d;
        d.vendor_id = 0x045E;
        d.product_id = 0x028E;
        d.naxes = 6;
        d.nbuttons = 15;
        const sdl3::SDL_JoystickID id = sdl3::SDL_AttachVirtualJoystick(&d);
        x.joystick = sdl3::SDL_OpenJoystick(id);
        pump();
        x.read = recomp::hleLookup("PADRead");
        if (x.read) {
            c.r[3] = kStatus;
            x.read(c);  // the first read puts the pad on port 1
        }
        x.ok = x.joystick && x.read;
        return x;
    }();
    return r;
}

void BM_EventToPadStatusWithControls(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no SDL virtual gamepad");
        return;
    }
    recomp::Ctx c;
    static bool down = false;
    for (auto _ : state) {
        down = !down;
        sdl3::SDL_SetJoystickVirtualButton(r.joystick, 0, down);
        pump();
        c.r[3] = kStatus;
        r.read(c);
        if (((recomp::rd16(kStatus) & 0x0100) != 0) != down) {
            state.SkipWithError("the press did not reach the record");
            break;
        }
    }
}
BENCHMARK(BM_EventToPadStatusWithControls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
