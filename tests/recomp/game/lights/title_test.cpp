// The lighting title (tests/titles/lights) recompiled, with the lighting
// installed as the program installs it: its game functions at their
// canonical addresses run under the light pass, the shadow hooks and the
// actor draw pass, and the GX FIFO it leaves is decoded by the tests' own
// decoder. Each game frame shows its scene's tags (only where they change),
// the light command with big-endian records and the beam markers, the shadow
// pass offscreen at the map size, and the scene end; with enhanced lighting
// off there is none of it. The game's own shadow camera sees the refit light
// camera and gets its fields back after the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "prism/enhanced/config.h"
#include "prism/gx/fifo.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/install.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/ranking.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/lights/shadow_camera.h"
#include "tests/recomp/game/lights/fifo_decoder.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;
using S = std::vector<std::string>;

recomp::lights::LightingSettings g_settings;

// Every byte the FIFO hands its processor, in stream order.
std::vector<uint8_t> g_stream;
uint64_t capture(const uint8_t* data, uint32_t size, uint64_t) {
    g_stream.insert(g_stream.end(), data, data + size);
    return size;
}
recomp::lights::LightingSettings readSettings() { return g_settings; }

std::vector<std::string> texts(const std::vector<fifotest::Extension>& list) {
    std::vector<std::string> out;
    char t[48];
    for (const fifotest::Extension& e : list) {
        if (e.sub == 0x0052) std::snprintf(t, sizeof t, "52:%u", e.u8(0));
        else if (e.sub == 0x0055) std::snprintf(t, sizeof t, "55:%u", e.u8(0));
        else if (e.sub == 0x0053) std::snprintf(t, sizeof t, "53:%u", e.u8(0));
        else if (e.sub == 0x0039) std::snprintf(t, sizeof t, "39:%u,%u", e.be32(0), e.be32(4));
        else std::snprintf(t, sizeof t, "%02X", e.sub & 0xFF);
        out.push_back(t);
    }
    return out;
}

// The title's camera (main.c): eye and look-at target; a world point in its
// view space, x right, y up, looking down -z.
void cameraView(const float p[3], float out[3]) {
    const double e[3] = {1500, 300, 0}, t[3] = {1500, 0, -700};
    double back[3] = {e[0] - t[0], e[1] - t[1], e[2] - t[2]};
    const double l = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (double& v : back) v /= l;
    const double h = std::hypot(back[0], back[2]);
    const double right[3] = {back[2] / h, 0, -back[0] / h};
    const double up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                          back[0] * right[1] - back[1] * right[0]};
    const double q[3] = {p[0] - e[0], p[1] - e[1], p[2] - e[2]};
    out[0] = float(right[0] * q[0] + right[1] * q[1] + right[2] * q[2]);
    out[1] = float(up[0] * q[0] + up[1] * q[1] + up[2] * q[2]);
    out[2] = float(back[0] * q[0] + back[1] * q[1] + back[2] * q[2]);
}

class LightsTitle : public ::testing::Test {
protected:
    // One module for the suite: each test boots it afresh.
    static void SetUpTestSuite() {
        setenv("QV_TEST_LIGHTS", "5", 1);
        buildAndLoadModule(PPC_GUEST_DIR, 4, dol_);
    }
    static void TearDownTestSuite() { unsetenv("QV_TEST_LIGHTS"); }

    // Boots the title and runs its frames, the configuration published once
    // a host frame as the menu's frame driver does; the FIFO's bytes and
    // what the title printed.
    void run(bool enhanced) {
        ASSERT_FALSE(dol_.empty()) << "the title's module was not built";
        ASSERT_NO_FATAL_FAILURE(loadProgram(dol_));
        g_settings = recomp::lights::LightingSettings{};
        g_settings.enabled = enhanced;
        g_settings.shadow_map_size = 1;
        recomp::lights::install({&readSettings, nullptr});
        recomp::lights::detail::rereadLightListEnvironmentForTest();
        resetLighting();
        g_stream.clear();
        prism::gx::fifo::set_processor({&capture, nullptr});
        prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
        recomp::gx::detail::resetForTest();
        initTimeBase();
        testing::internal::CaptureStdout();
        recomp::frame::start(port::boot::bootThreadMain);
        recomp::lights::publishFrameConfig();
        for (int n = 0; n < 100 && recomp::frame::hostStep(); ++n) recomp::lights::publishFrameConfig();
        recomp::frame::shutdown();
        recomp::vi::stopRetraceThread();
        out = testing::internal::GetCapturedStdout();
        resetWorld();
        prism::gx::fifo::drain();
        fifotest::Decoder d;
        stream = d.decode(g_stream.data(), g_stream.size());
        prism::gx::fifo::set_processor({});
        prism::gx::fifo::shutdown();
    }
    static void resetLighting() {
        prism::enhanced::detail::reset_config_for_test();
        recomp::lights::detail::resetFrameConfigForTest();
        recomp::lights::detail::resetLightListForTest();
        recomp::lights::detail::resetRankingForTest();
        recomp::lights::detail::resetSceneTagsForTest();
        recomp::lights::detail::resetShadowCameraForTest();
    }
    void TearDown() override { resetLighting(); }

    std::string out;
    fifotest::Decoded stream;
    static inline std::string dol_;
};

TEST_F(LightsTitle, EachGameFrameTellsTheRendererItsSceneInOrderWithTheDraws) {
    ASSERT_NO_FATAL_FAILURE(run(true));
    ASSERT_EQ(stream.error, "");
    ASSERT_NE(out.find("frame 2\n"), std::string::npos) << out;
    const std::vector<fifotest::Extension> commands = fifotest::lighting_commands(stream);
    const S frame = {"52:1", "55:0", "53:8", "52:0", "39:2048,1536", "3A", "52:1",
                     "52:2", "52:1", "55:1", "55:0", "52:0",         "54"};
    S want;
    for (int f = 0; f < 3; ++f) want.insert(want.end(), frame.begin(), frame.end());
    ASSERT_EQ(texts(commands), want);

    // The shadow pass holds the two caster draws; the scene's other draws
    // follow it: the floor, the flashlight's cone, the ghosts and the models
    // before the scene end.
    EXPECT_EQ(commands[5].draws_before - commands[4].draws_before, 2u);
    EXPECT_EQ(commands[12].draws_before - commands[6].draws_before, 4u);
    EXPECT_GT(commands[13].draws_before, commands[12].draws_before) << "the other view's draw after the scene";

    // The light command: five orbiting test lights, then the markers.
    const fifotest::Extension& lights = commands[2];
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(fifotest::light_word(lights, k, 9) & 0xFFFFFFF0u, 0x7E570000u) << k;
        EXPECT_EQ(fifotest::light_float(lights, k, 6), 450.0f) << "radius";
        EXPECT_LT(fifotest::light_float(lights, k, 2), 0.0f) << "in front of the camera";
    }
    // The markers: the look-at target in 1024-unit cells, 256 along world X
    // and world Y, in the camera's view space.
    const float world[3][3] = {{1024, 0, -1024}, {1280, 0, -1024}, {1024, 256, -1024}};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(fifotest::light_word(lights, 5 + k, 8), 0x40000000u);
        EXPECT_EQ(fifotest::light_word(lights, 5 + k, 9), 0xBEA0A000u + k);
        float v[3];
        cameraView(world[k], v);
        for (uint32_t w = 0; w < 3; ++w) EXPECT_NEAR(fifotest::light_float(lights, 5 + k, w), v[w], 1e-3) << k;
    }

    // The game's shadow camera saw a refit light camera (not the game's 30
    // degrees) and got the game's fields back after its call.
    auto field = [&](const char* when) {
        const size_t at = out.find(std::string(when) + " fov ");
        return at == std::string::npos ? std::string() : out.substr(at + std::strlen(when) + 5, 8);
    };
    EXPECT_EQ(field("after"), "41f00000") << out;
    EXPECT_NE(field("shadow camera"), "41f00000") << out;
    EXPECT_FALSE(field("shadow camera").empty()) << out;
}

TEST_F(LightsTitle, NothingAtAllWithEnhancedLightingOff) {
    ASSERT_NO_FATAL_FAILURE(run(false));
    ASSERT_EQ(stream.error, "");
    ASSERT_NE(out.find("frame 2\n"), std::string::npos) << out;
    EXPECT_TRUE(fifotest::lighting_commands(stream).empty()) << texts(fifotest::lighting_commands(stream)).size();
    EXPECT_GT(stream.draws, 10u);
    // The light camera is still refit for the game's call (a setting of its own).
    const size_t at = out.find("shadow camera fov ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(out.substr(at + 18, 8), "41f00000");
}

}  // namespace
