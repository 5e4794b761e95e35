#pragma once
// A game frame captured the way the game makes one: GX calls by name through
// the graphics bridge with guest contexts over guest memory, write-gather
// pipe stores for the vertices, and the draw hooks' tag scopes around them.
// The host GX API records into the capture's tape through the real FIFO
// recorder.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "prism/gx/fifo.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/game/gx/bridge_harness.h"

namespace interp_test {

using namespace recomp;
namespace ip = recomp::interp;

// Where the scene keeps its data in guest memory.
inline constexpr u32 kMatrices = 0x80100000;  // 48 bytes each
inline constexpr u32 kColours = 0x80110000;   // 4 bytes each
inline constexpr u32 kObjects = 0x80200000;   // 0x100 bytes each
inline constexpr u32 kLightObj = 0x80120000;
inline constexpr u32 kViewMatrix = 0x803A3820 + 396;
inline constexpr u32 kStack = 0x80F00000;

inline u32 g_thread = 0x80400000;
inline u32 currentThread() { return g_thread; }

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        th::freshMemory();
        bridge_harness::startBridge();
        ip::detail::resetCaptureForTest();
        ip::detail::setSwitchesForTest(ip::Switches{});
        g_thread = 0x80400000;
        SchedHooks hooks;
        hooks.currentThreadAddress = &currentThread;
        setSchedHooks(hooks);
        c = Ctx{};
        c.r[1] = kStack;
        setView(0);
        setUpVertices();
    }
    void TearDown() override {
        ip::detail::resetCaptureForTest();
        ip::detail::setSwitchesForTest(ip::Switches{});
        setSchedHooks({});
        prism::gx::fifo::shutdown();
    }

public:
    // A GX call from guest code at return address `site`.
    u32 call(const char* name, u32 site, std::initializer_list<u32> args = {},
             std::initializer_list<double> fargs = {}) {
        int i = 3;
        for (u32 a : args) c.r[i++] = a;
        i = 1;
        for (double f : fargs) c.f[i++] = f;
        c.lr = site;
        th::hle(name, c);
        return c.r[3];
    }

    void putMatrix(u32 a, const float m[12]) {
        for (int i = 0; i < 12; ++i) wr32(a + 4 * i, bits32(m[i]));
    }
    // Identity rotation, translation (x, y, z).
    void putTranslation(u32 a, float x, float y, float z) {
        const float m[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
        putMatrix(a, m);
    }
    // The game's camera: looking down -z from (0, 0, eyeZ).
    void setView(float eyeZ) {
        const float v[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -eyeZ};
        putMatrix(kViewMatrix, v);
    }
    void setUpVertices() {
        call("GXClearVtxDesc", 0x80001000);
        call("GXSetVtxDesc", 0x80001000, {9, 1});
        call("GXSetVtxDesc", 0x80001000, {11, 1});
        call("GXSetVtxAttrFmt", 0x80001000, {0, 9, 1, 4, 0});
        call("GXSetVtxAttrFmt", 0x80001000, {0, 11, 1, 5, 0});
        // A perspective projection.
        const u32 p = 0x80130000;
        const float proj[16] = {1, 0, 0, 0, 0, 1.33f, 0, 0, 0, 0, -1, -2, 0, 0, -1, 0};
        for (int i = 0; i < 16; ++i) wr32(p + 4 * i, bits32(proj[i]));
        projectionAddress = p;
    }
    void projection(u32 site) { call("GXSetProjection", site, {projectionAddress, 0}); }

    // One object as a draw routine draws it: its matrix, its colour, a
    // triangle of three vertices written through the pipe.
    void drawObject(u32 index, u32 site, float x, float y = 0, float z = -100) {
        putTranslation(kMatrices + 48 * index, x, y, z);
        wr32(kColours + 4 * index, 0x10203040u + index);
        call("GXLoadPosMtxImm", site, {kMatrices + 48 * index, 0});
        call("GXSetChanMatColor", site + 4, {4, kColours + 4 * index});
        call("GXBegin", site + 8, {0x90, 0, 3});
        for (int v = 0; v < 3; ++v) {
            gx::pipeWriteBody(bits32(float(v)), 4);
            gx::pipeWriteBody(bits32(float(v) * 2), 4);
            gx::pipeWriteBody(bits32(1.0f), 4);
            gx::pipeWriteBody(0xFF8040FFu, 4);
        }
    }
    // The same inside the scope a draw hook opens for the object.
    void drawScoped(u32 index, u32 site, float x, u32 type = 7) {
        ip::pushTagScope(static_cast<u8>(ip::DrawCategory::Object), kObjects + 0x100 * index, type, 0);
        drawObject(index, site, x);
        ip::popTagScope();
    }

    // The game frame's end as the frame road makes it: the bridge closes
    // the open draw, then the tape is closed.
    void endFrame(u32 retraces) {
        gx::endGameFrameBody();
        ip::endTape(retraces);
    }

    std::vector<u64> keysOfKind(const ip::Tape& t, u32 kind) {
        std::vector<u64> keys;
        for (const ip::MatrixRecord& r : t.records)
            if (r.kind == kind) keys.push_back(r.key);
        return keys;
    }

    Ctx c;
    u32 projectionAddress = 0;
};

// The guest window as GXInit sets it in the game: the renderer reads stream
// pointers inside guest memory, or inside the host copies we trust.
struct GuestWindow {
    GuestWindow() { prism::gx::set_guest_window(g_mem, kHostMemSize); }
    ~GuestWindow() { prism::gx::set_guest_window(nullptr, 0); }
    GuestWindow(const GuestWindow&) = delete;
    GuestWindow& operator=(const GuestWindow&) = delete;
};

// n big-endian bytes as a number.
inline u64 readBE(const u8* p, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// An array load of one slot in a GX byte stream: where it points, and how
// many bytes it says lie there (0: unknown).
struct ArrayLoad {
    const u8* pointer = nullptr;
    u32 size = 0;
};
inline std::vector<ArrayLoad> arrayLoads(const u8* b, size_t n, u32 slot) {
    std::vector<ArrayLoad> out;
    for (size_t i = 0; i + 16 <= n; ++i) {
        if (b[i] != 0x50 || readBE(b + i + 1, 2) != 0x10u + slot) continue;
        out.push_back({reinterpret_cast<const u8*>(static_cast<uintptr_t>(readBE(b + i + 3, 8))),
                       static_cast<u32>(readBE(b + i + 11, 4))});
        i += 15;
    }
    return out;
}

// Runs fn with the game frame's log lines captured.
template <typename Fn>
std::string logged(Fn&& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace interp_test
