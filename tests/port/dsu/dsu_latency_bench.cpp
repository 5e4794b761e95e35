// DSU packet to PADStatus: from a pad data report the test's DSU server sends
// over loopback to the guest bytes of the first PADRead that shows it, in
// microseconds: the client thread's receive, check and decode, the update at
// the pad read that feeds the virtual gamepad, SDL's events through the pump
// and the router, and the read that writes the record. Run by hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "port/dsu/dsu.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "tests/port/dsu/dsu_server.h"
#include "tests/prism/pad/virtual_pad.h"

namespace {

constexpr recomp::u32 kStatus = 0x80400000;

struct Rig {
    bool ok = false;
    dsutest::Server server;
    recomp::HleFn read = nullptr;

    void padRead() {
        recomp::Ctx c;
        c.r[3] = kStatus;
        read(c);
        vpad::pump();
    }
};

Rig& rig() {
    static Rig* r = [] {
        auto* x = new Rig;
        if (!vpad::startSdl()) return x;
        recomp::u8* mem = recomp::allocGuestMemory();
        std::memset(mem, 0, recomp::kMem1Size);
        recomp::Ctx c;
        recomp::hleLookup("PADInit")(c);
        x->read = recomp::hleLookup("PADRead");
        port::controls::Hooks hooks;
        hooks.windowHasFocus = [] { return true; };
        port::controls::setHooks(hooks);
        if (!x->read || !x->server.start()) return x;
        dsutest::PadState s;
        s.connected = true;
        x->server.setPad(0, s);
        x->server.setRate(100);
        port::dsu::parseSettingsLine("controls.dsu", "servers", x->server.entry());
        port::dsu::parseSettingsLine("controls.dsu", "enabled", "true");
        // Until the pad is on port 1 and the read shows it present.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            x->padRead();
            if (port::controls::runtimePort(0).deviceId && recomp::rd8(kStatus + 10) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        x->server.setStreaming(false);
        x->ok = port::controls::runtimePort(0).deviceId != 0;
        return x;
    }();
    return *r;
}

void BM_DsuPacketToPadStatus(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no DSU pad on port 1");
        return;
    }
    bool down = false;
    uint32_t packet = 1000;
    for (auto _ : state) {
        down = !down;
        dsutest::PadState s;
        s.connected = true;
        s.buttons2 = down ? 0x20 : 0x00;  // south: A
        const auto start = std::chrono::steady_clock::now();
        ++packet;
        r.server.sendRaw(dsutest::padReport(r.server.serverId(), 0, s, packet, packet));
        for (int spins = 0;; ++spins) {
            r.padRead();
            if (((recomp::rd16(kStatus) & 0x0100) != 0) == down) break;
            if (spins > 2'000'000) {
                state.SkipWithError("the report did not reach the record");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_DsuPacketToPadStatus)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
