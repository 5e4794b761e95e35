#pragma once
// The GX bridge in a wide view: GX calls by name with guest contexts over
// guest memory, pipe stores for the vertices, the widescreen unit's factor
// and fov scale set directly and its settings published. Draws are 2D quads in the game's
// 640 x 480 units with an orthographic projection of the whole frame.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/held_draw.h"
#include "src/recomp/game/gx/view.h"
#include "src/recomp/game/gx/widescreen.h"
#include "tests/prism/gx/stream_bytes.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/game/gx/bridge_harness.h"
#include "tests/recomp/game/gx/coop_for_test.h"
#include "tests/recomp/game/gx/gx_loads.h"

namespace wide_test {

using namespace recomp;
namespace ws = recomp::widescreen;

inline constexpr u32 kOrtho = 0x80130000;        // 0..640 x 0..480, z -1 .. -100
inline constexpr u32 kPerspective = 0x80130100;  // 60 degrees high, made for 4:3
inline constexpr u32 kMatrix = 0x80130200;       // identity
inline constexpr u32 kStack = 0x80F00000;
inline constexpr float kCot30 = 1.7320508f;

// Vertex format 0: XYZ float, RGBA8 colour; 16 bytes a vertex.
inline constexpr u32 kColourVertex = 16;

inline u32 g_thread = 0x80400000;

class Wide : public ::testing::Test {
protected:
    void SetUp() override {
        th::freshMemory();
        bridge_harness::startBridge();
        SchedHooks sched;
        sched.currentThreadAddress = [] { return g_thread; };
        setSchedHooks(sched);
        c = Ctx{};
        c.r[1] = kStack;
        c.lr = 0x80005000;
        const float ortho[16] = {2.0f / 640, 0, 0,          -1,           0, -2.0f / 480, 0, 1,
                                 0,          0, -1.0f / 99, -100.0f / 99, 0, 0,           0, 1};
        const float persp[16] = {kCot30 * 0.75f, 0, 0, 0, 0, kCot30, 0, 0, 0, 0, -1.0f / 99, -100.0f / 99, 0, 0, -1, 0};
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int i = 0; i < 16; ++i) wrf32(kOrtho + 4 * i, ortho[i]);
        for (int i = 0; i < 16; ++i) wrf32(kPerspective + 4 * i, persp[i]);
        for (int i = 0; i < 12; ++i) wrf32(kMatrix + 4 * i, identity[i]);
        call("GXClearVtxDesc");
        call("GXSetVtxDesc", {9, 1});
        call("GXSetVtxDesc", {11, 1});
        call("GXSetVtxAttrFmt", {0, 9, 1, 4, 0});
        call("GXSetVtxAttrFmt", {0, 11, 1, 5, 0});
        call("GXLoadPosMtxImm", {kMatrix, 0});
        call("GXSetCurrentMtx", {0});
        call("GXSetViewport", {}, {0, 0, 640, 480, 0, 1});
        call("GXSetNumTevStages", {1});
        call("GXSetTevOrder", {0, 0xFF, 0xFF, 4});
        prism::gx::fifo::clear_buffer();
    }
    void TearDown() override {
        ws::detail::resetForTest();
        setSchedHooks({});
        coop::setForTest();
        prism::gx::fifo::shutdown();
    }

public:
    u32 call(const char* name, std::initializer_list<u32> args = {}, std::initializer_list<double> fargs = {}) {
        return bridge_harness::call(c, name, args, fargs);
    }
    // A wide view (F), the HUD at the edges unless told otherwise.
    void wide(float factor, bool edges = true, float fov = 1) { ws::detail::setFactorForTest(factor, fov, edges); }
    // The --ws-backgrounds mode, published as the program publishes it (the
    // fov scale and the HUD placement as wide() left them).
    void background(ws::Background mode) {
        ws::Settings s;
        s.background = mode;
        s.fovScale = ws::fovScale();
        s.hudKeep4x3 = !ws::hudToEdges();
        ws::setSettings(s);
    }
    void ortho() { call("GXSetProjection", {kOrtho, 1}); }
    void perspective() { call("GXSetProjection", {kPerspective, 0}); }

    // A quad from (x0, y0) to (x1, y1) in format 0, colour stores of one
    // byte each; the draw stays open until the next GX call.
    void quad(float x0, float y0, float x1, float y1, u32 rgba = 0xC08040FF, float z = -50) {
        call("GXBegin", {0x80, 0, 4});
        const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& p : xy) {
            gx::pipeWriteBody(bits32(p[0]), 4);
            gx::pipeWriteBody(bits32(p[1]), 4);
            gx::pipeWriteBody(bits32(z), 4);
            for (int k = 3; k >= 0; --k) gx::pipeWriteBody((rgba >> (8 * k)) & 0xFF, 1);
        }
    }
    // Closes an open draw the way the game's next GX call does.
    void next() { call("GXSetMisc", {0, 0}); }
    gx_loads::Loads loads(u32 vertexSize = kColourVertex) {
        return gx_loads::read(prism::test::take_stream(), vertexSize);
    }

    Ctx c;
};

}  // namespace wide_test
