// The game's shadow camera around its shadow functions: the fade of the
// shadow's strength after a change (on the game's own byte every call), the
// light camera's fields refitted for the game's call and put back after it,
// the widened aspect, the offscreen caster pass and its tags, the switches
// that remove the shadow or light the room, and the fit itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/recomp/game/gx/widescreen.h"
#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using S = std::vector<std::string>;

constexpr u32 kStrength = lights::kShadowColor + 7;

struct Env {
    std::vector<std::string> names;
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [k, v] : vars) {
            setenv(k, v, 1);
            names.push_back(k);
        }
        lights::detail::rereadShadowEnvironmentForTest();
    }
    ~Env() {
        for (const std::string& n : names) unsetenv(n.c_str());
        lights::detail::rereadShadowEnvironmentForTest();
    }
};

class ShadowCamera : public Lighting {
protected:
    void SetUp() override {
        Lighting::SetUp();
        // The light camera: at (0, 1000, 400) looking at the player's area.
        putVec3(kCamera + lights::kLightUp, 0, 1, 0);
        putVec3(kCamera + lights::kLightPosition, 0, 1000, 400);
        putVec3(kCamera + lights::kLightTarget, 0, 0, 0);
        wrf32(kCamera + lights::kViewFov, 60);
        wrf32(kCamera + lights::kViewAspect, 4.0f / 3.0f);
        wrf32(kCamera + lights::kLightFov, 30);
        wrf32(kCamera + lights::kLightNear, 200);
        wrf32(kCamera + lights::kLightFar, 2000);
        wr32(kShadowRecord + 160, 1);
        wr32(kShadowRecord + 164, 1);
        wr8(kStrength, 255);
        widescreen::detail::setFactorForTest(1.0f);
        setBody("fn_8005D984", [this](Ctx&) {
            seen.push_back({u8(rd8(kStrength)), rdf32(kCamera + lights::kLightFov),
                            rdf32(kCamera + lights::kViewAspect), rdf32(kCamera + lights::kLightNear),
                            rdf32(kCamera + lights::kLightFar)});
        });
    }
    void TearDown() override {
        widescreen::detail::resetForTest();
        Lighting::TearDown();
    }
    // The game's frame: its shadow-state function (when `ran`), then the
    // shadow camera.
    void shadowFrame(bool ran = true) {
        Ctx c;
        if (ran) callHook("fn_800293A8", c);
        c.r[3] = kShadowRecord;
        callHook("fn_8005D984", c);
    }
    struct Seen {
        u8 strength;
        float fov, aspect, nearPlane, farPlane;
    };
    std::vector<Seen> seen;
};

TEST_F(ShadowCamera, AChangedShadowFadesInOverSixCalls) {
    enable();
    shadowFrame(false);  // the run's first call: no fade
    for (int i = 0; i < 8; ++i) shadowFrame(true);
    std::vector<u32> bytes;
    for (const Seen& s : seen) bytes.push_back(s.strength);
    // The state changed (the game's shadow-state function now runs): x 0,
    // 0.074, 0.259, 0.5, 0.741, 0.926, then full. The game never writes the
    // byte again here, so each call scales the game's own value, not the
    // last call's.
    EXPECT_EQ(bytes, (std::vector<u32>{255, 0, 19, 66, 128, 189, 236, 255, 255}));
    EXPECT_EQ(rd8(kStrength), 255u);
    // A jump of the light by more than 1500 units fades again.
    putVec3(kCamera + lights::kLightPosition, 0, 1000, 2000);
    shadowFrame(true);
    EXPECT_EQ(seen.back().strength, 0u);
    putVec3(kCamera + lights::kLightPosition, 0, 1000, 2100);
    shadowFrame(true);
    EXPECT_EQ(seen.back().strength, 19u) << "100 units is no jump";
}

TEST_F(ShadowCamera, WithEnhancedLightingOffTheByteIsTheGames) {
    shadowFrame(false);
    for (int i = 0; i < 3; ++i) shadowFrame(true);
    for (const Seen& s : seen) EXPECT_EQ(s.strength, 255u);
    EXPECT_LT(lights::detail::shadowFade(), 1.0f) << "the fade still steps";
    // QV_NO_SHADOW: 0 on every call with a shadow, the game's value back once it goes.
    {
        Env e{{"QV_NO_SHADOW", "1"}};
        shadowFrame(true);
        EXPECT_EQ(seen.back().strength, 0u);
    }
    shadowFrame(true);
    EXPECT_EQ(seen.back().strength, 255u);
}

TEST_F(ShadowCamera, TheLightCameraIsRefitForTheCallAndPutBack) {
    widescreen::detail::setFactorForTest(0.75f);
    shadowFrame(false);  // the game's shadow-state function did not run: no refit
    shadowFrame(true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0].aspect, 4.0f / 3.0f / 0.75f) << "widened";
    EXPECT_EQ(seen[0].fov, 30.0f);
    EXPECT_NE(seen[1].fov, 30.0f) << "refit";
    EXPECT_GE(seen[1].fov, 30.0f) << "the fit holds the game's frustum";
    EXPECT_LE(seen[1].nearPlane, 200.0f);
    EXPECT_GE(seen[1].farPlane, 2000.0f);
    // Every field as the game left it after the call.
    EXPECT_EQ(rdf32(kCamera + lights::kLightFov), 30.0f);
    EXPECT_EQ(rdf32(kCamera + lights::kViewAspect), 4.0f / 3.0f);
    EXPECT_EQ(rdf32(kCamera + lights::kLightNear), 200.0f);
    EXPECT_EQ(rdf32(kCamera + lights::kLightFar), 2000.0f);
    EXPECT_FALSE(widescreen::shadowProjection());
    // Refitting off: only the widened aspect; another kind of shadow: the same.
    Lighting::settings().shadow_any_distance = false;
    lights::publishFrameConfig();
    shadowFrame(true);
    EXPECT_EQ(seen.back().fov, 30.0f);
    Lighting::settings().shadow_any_distance = true;
    lights::publishFrameConfig();
    wr32(kShadowRecord + 164, 2);
    shadowFrame(true);
    EXPECT_EQ(seen.back().fov, 30.0f);
    // No shadow drawn: the game's camera as it is, no fade state.
    wr32(kShadowRecord + 160, 0);
    shadowFrame(true);
    EXPECT_FLOAT_EQ(seen.back().aspect, 4.0f / 3.0f / 0.75f);
}

TEST_F(ShadowCamera, TheCasterPassOffscreenWithItsTags) {
    Lighting::settings().shadow_map_size = 2;
    enable();
    setBody("fn_8005D8CC", nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) {
        fifo.start();
        shadowFrame(true);
        Ctx c;
        callHook("fn_8005DCA0", c);
        callHook("fn_8005D8CC", c);
        EXPECT_EQ(texts(fifotest::lighting_commands(fifo.stop())),
                  (i == 0 ? S{"52:0", "55:0", "39:4096,3072", "3A"} : S{"39:4096,3072", "3A"}))
            << i;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[shadow] caster pass offscreen at 4096x3072\n"),
              out.rfind("[shadow] caster pass offscreen at 4096x3072\n"))
        << "said once: " << out;
    EXPECT_NE(out.find("[shadow] caster pass offscreen at 4096x3072\n"), std::string::npos);
    // The render resolution: no offscreen pass.
    Lighting::settings().shadow_map_size = 0;
    lights::publishFrameConfig();
    fifo.start();
    shadowFrame(true);
    Ctx c;
    callHook("fn_8005D8CC", c);
    EXPECT_TRUE(fifotest::lighting_commands(fifo.stop()).empty());
    // Off: none either, whatever the size.
    Lighting::settings().shadow_map_size = 1;
    enable(false);
    fifo.start();
    shadowFrame(true);
    callHook("fn_8005D8CC", c);
    EXPECT_TRUE(fifotest::lighting_commands(fifo.stop()).empty());
}

TEST_F(ShadowCamera, TheRoomLightSwitch) {
    wr32(lights::kRoomState + 36, kRoomRecord);
    wr32(kRoomRecord + 172, 0x1234);
    u32 during = 0;
    setBody("fn_80029050", [&](Ctx&) { during = rd32(kRoomRecord + 172); });
    Ctx c;
    callHook("fn_80029050", c);
    EXPECT_EQ(during, 0x1234u);
    Env e{{"QV_ROOMS_LIT", "1"}};
    callHook("fn_80029050", c);
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(rd32(kRoomRecord + 172), 0x1234u);
    wr32(lights::kRoomState + 36, 0x90000000);
    callHook("fn_80029050", c);
    EXPECT_EQ(during, 0x1234u) << "a record outside main memory is left alone";
    // So is one in the host's own part of the guest space, above MEM1.
    constexpr u32 kHostRecord = 0x81900000;
    wr32(kHostRecord + 172, 0x5678);
    setBody("fn_80029050", [&](Ctx&) { during = rd32(kHostRecord + 172); });
    wr32(lights::kRoomState + 36, kHostRecord);
    callHook("fn_80029050", c);
    EXPECT_EQ(during, 0x5678u);
    EXPECT_EQ(rd32(kHostRecord + 172), 0x5678u);
}

TEST_F(ShadowCamera, TheFitsNearAndFarComeInSteps) {
    // The light at the origin looking down -z, near 600: its frustum's near
    // corners are the nearest points (q = 540, near = 1.1^66).
    putVec3(kCamera + lights::kLightPosition, 0, 0, 0);
    putVec3(kCamera + lights::kLightTarget, 0, 0, -1);
    wrf32(kCamera + lights::kLightNear, 600);
    wrf32(kCamera + lights::kLightFar, 3000);
    wrf32(kCamera + lights::kLightFov, 40);
    const float eye[3] = {0, 0, -1000}, target[3] = {0, 0, -1100};
    setCamera(eye, target);
    lights::ShadowFit fit;
    ASSERT_TRUE(lights::fitShadowView(kCamera, 4.0f / 3.0f, 4.0f / 3.0f, fit));
    EXPECT_NEAR(fit.nearPlane, std::pow(1.1, 66), 0.01);
    EXPECT_NEAR(fit.nearPlane, 539.4, 0.1);
    EXPECT_NEAR(fit.farPlane, std::pow(1.1, 85), 0.5) << "1.1^ceil(ln(1.05 x 3000) / ln 1.1)";
    EXPECT_GE(fit.fov, 40.0f);
    // No fit for a flat light frustum or a view of 3 radians or more.
    wrf32(kCamera + lights::kLightFar, 605);
    EXPECT_FALSE(lights::fitShadowView(kCamera, 1, 1, fit));
    wrf32(kCamera + lights::kLightFar, 3000);
    wrf32(kCamera + lights::kViewFov, 172);
    EXPECT_FALSE(lights::fitShadowView(kCamera, 1, 1, fit));
    // The basis of a direction along its up hint falls back to +z, then -z.
    float r[3], u[3];
    const float d[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    lights::lookBasis(d, up, r, u);
    EXPECT_FLOAT_EQ(r[0], 1);
    const float z[3] = {0, 0, 1};
    lights::lookBasis(z, z, r, u);
    EXPECT_FLOAT_EQ(r[2], -1);
}

}  // namespace
