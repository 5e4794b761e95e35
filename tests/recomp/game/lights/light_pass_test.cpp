// The light pass on the hook of the game's view drawing, with the FIFO bytes
// it writes decoded by the tests' own decoder: the scene's tags (only when
// they change), the light command with its big-endian records and beam
// markers, the scene end; the list's limits, the camera transform, room
// boxes, test lights and the beam flare; and nothing at all with enhanced
// lighting off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/recomp/game/interp/tags.h"
#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using prism::enhanced::ExtraLight;
using S = std::vector<std::string>;

// Environment variables for one scope. The constructor sets them and has the lights code read them
// again; the destructor removes them and triggers the same re-read, so the next test or case
// starts without them.
struct Env {
    std::vector<std::string> names;
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [k, v] : vars) {
            setenv(k, v, 1);
            names.push_back(k);
        }
        // Must come after the whole loop, so that the readers see every variable of the set at
        // once.
        reread();
    }
    ~Env() {
        for (const std::string& n : names) unsetenv(n.c_str());
        reread();
    }
    // The three calls cover separate readers, so a variable takes effect whichever of them uses
    // it.
    static void reread() {
        lights::detail::rereadEnvironmentForTest();
        lights::detail::rereadLightListEnvironmentForTest();
        lights::detail::rereadSceneTagsEnvironmentForTest();
    }
};

// A red light 300 units ahead of the camera, which looks down -z in view space. The flags stay 0,
// so it asks for no shadow and has no room box.
ExtraLight visible(u32 id, float intensity = 1) {
    ExtraLight l{};
    l.position[2] = -300;
    l.color[0] = 1;
    l.radius = 200;
    l.intensity = intensity;
    l.id = id;
    return l;
}

// Lights must be added before frame() is called, because the hook sends the list and empties it.
// The light command goes out ahead of the view body, so tags set by the body appear after 53 and
// before the closing 54.
class LightPass : public Lighting {
protected:
    // One main view: the light pass, the game's view (`body`), the scene end.
    fifotest::Decoded frame(const std::function<void(Ctx&)>& view = nullptr, u32 r3 = 0) {
        // The body has to be in place before the hook runs, and recording brackets the hook alone,
        // so the decoded bytes are this frame's only. r3 at 0 selects the main view with its light
        // pass; the test that passes 1 gets no lighting commands.
        setBody("fn_8000BB98", view);
        fifo.start();
        Ctx c;
        c.r[3] = r3;
        callHook("fn_8000BB98", c);
        return fifo.stop();
    }
    // The frame's light command (a copy: the decoded frame is gone after the call).
    static std::optional<fifotest::Extension> lightsOf(const fifotest::Decoded& d) {
        for (const fifotest::Extension& e : d.extensions)
            if (e.sub == 0x0053) return e;
        // No command at all is a different result from a command with a count of 0, which clears
        // the renderer's list.
        return std::nullopt;
    }
};

TEST_F(LightPass, OneFrameOfTagsLightsAndSceneEnd) {
    enable();
    const ExtraLight l = visible(0x1234, 2);
    lights::addLights(&l, 1);
    const fifotest::Decoded d = frame([](Ctx&) {
        // The game's view: an ordinary draw, a ghost in glow mode, a
        // character, and its shadow caster pass.
        lights::setGhostGlowDraw(true);
        // The repeated mark changes nothing and must write nothing: the expected list has a single
        // 52:2 for the two calls.
        lights::setGhostGlowDraw(true);
        lights::setGhostGlowDraw(false);
        lights::setLitModelDraw(true);
        // The shadow pass overrides both tags (52:0, 55:0). Ending it brings back the values of
        // the character still being drawn (52:1, 55:1), so the lit model mark has to survive the
        // pass.
        lights::setInShadowPass(true);
        lights::setInShadowPass(false);
        lights::setLitModelDraw(false);
    });
    // Each entry is the command and its value. 53:4 is the count of one light plus three markers.
    EXPECT_EQ(texts(fifotest::lighting_commands(d)), (S{"52:1", "55:0", "53:4", "52:2", "52:1", "55:1", "52:0", "55:0",
                                                        "52:1", "55:1", "55:0", "52:0", "54"}));
    const std::optional<fifotest::Extension> cmd = lightsOf(d);
    ASSERT_TRUE(cmd);
    // The light in view space, its id, then the three markers.
    EXPECT_EQ(fifotest::light_float(*cmd, 0, 2), -300.0f);
    EXPECT_EQ(fifotest::light_float(*cmd, 0, 7), 2.0f);
    EXPECT_EQ(fifotest::light_word(*cmd, 0, 9), 0x1234u);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(fifotest::light_word(*cmd, 1 + k, 8), 0x40000000u);
        EXPECT_EQ(fifotest::light_word(*cmd, 1 + k, 9), 0xBEA0A000u + k);
    }
    // The next frame starts its scene with explicit tags again.
    const fifotest::Decoded next = frame();
    EXPECT_EQ(texts(fifotest::lighting_commands(next)), (S{"52:1", "55:0", "53:3", "52:0", "54"}))
        << "an empty frame still sends its list (the markers only)";
}

TEST_F(LightPass, TheListTakes512AndSendsAtMost64) {
    enable();
    std::vector<ExtraLight> many;
    // 600 lights are offered to a list that holds 512, with intensities cycling from 1 to 7 so
    // that the ranking has differences to work on.
    for (u32 i = 0; i < 600; ++i) many.push_back(visible(i + 1, 1 + float(i % 7)));
    lights::addLights(many.data(), 600);
    EXPECT_EQ(lights::lightList().count, 512u);
    const fifotest::Decoded d = frame();
    const std::optional<fifotest::Extension> cmd = lightsOf(d);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->u8(0), 64u) << "61 lights and the three markers";
    // Records 0 to 60 are the lights, so the first marker sits at index 61 and the last at 63.
    EXPECT_EQ(fifotest::light_word(*cmd, 61, 9), 0xBEA0A000u);
    EXPECT_EQ(lights::lightList().count, 0u) << "emptied by the pass";
    // Without the realistic flashlight no markers: 64 lights.
    settings().realistic_flashlight = 0;
    lights::publishFrameConfig();
    lights::addLights(many.data(), 600);
    const std::optional<fifotest::Extension> plain = lightsOf(frame());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->u8(0), 64u);
    EXPECT_NE(fifotest::light_word(*plain, 63, 8), 0x40000000u);
    // An empty frame: a list of none, so the renderer's is cleared.
    const std::optional<fifotest::Extension> none = lightsOf(frame());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->u8(0), 0u);
}

// enable() is left out on purpose: the fixture's own state is the switched-off case.
TEST_F(LightPass, NothingAtAllWithEnhancedLightingOff) {
    const ExtraLight l = visible(7);
    lights::addLights(&l, 1);
    bool marks = false;
    const fifotest::Decoded d = frame([&](Ctx&) {
        lights::setGhostGlowDraw(true);
        marks = lights::ghostGlowDraw();
        lights::setInShadowPass(true);
        lights::setInShadowPass(false);
        lights::setGhostGlowDraw(false);
    });
    EXPECT_TRUE(fifotest::lighting_commands(d).empty());
    EXPECT_TRUE(marks) << "the marks still change";
    EXPECT_EQ(lights::lightList().count, 0u) << "ranked and emptied all the same";
    EXPECT_EQ(lights::lightPassCounter(), 1u);
    lights::beamFlare(0x80001000);
    EXPECT_EQ(prism::enhanced::take_beam_flare_request(), 0.0f);
}

TEST_F(LightPass, AnotherViewRunsTheGamesFunctionInsideItsTagScope) {
    enable();
    int ran = 0;
    // Starts at -1, a depth the body cannot report by accident if it never runs.
    s32 depth = -1;
    const fifotest::Decoded d = frame(
        [&](Ctx&) {
            ++ran;
            depth = interp::scopeDepth();
        },
        1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(interp::scopeDepth(), 0) << "popped";
    EXPECT_TRUE(fifotest::lighting_commands(d).empty());
    EXPECT_EQ(lights::lightPassCounter(), 0u);
}

TEST_F(LightPass, TheCharacterMaterialAndTheActiveBlocks) {
    // The second variable switches enhanced lighting on and off in blocks of two frames, counted
    // in display copies; the first limits the character material to some of the light passes.
    Env e{{"QV_CHAR_MATERIAL", "2"}, {"QV_ENHANCED_AB", "2"}};
    enable();
    std::vector<S> frames;
    for (int i = 0; i < 4; ++i) {
        const fifotest::Decoded d = frame([](Ctx&) {
            lights::setLitModelDraw(true);
            lights::setLitModelDraw(false);
        });
        frames.push_back(texts(fifotest::lighting_commands(d)));
        // Advances the copy count that the blocks follow. Without it all four frames would count
        // as copy 0 and stay inactive.
        gx::countCopyDisp();
    }
    // Copies 0 and 3: inactive (tags 0, no list, no end); 1 and 2 active,
    // the character material in even light passes only.
    EXPECT_EQ(frames[0], (S{"52:0", "55:0"}));
    EXPECT_EQ(frames[1], (S{"52:1", "55:0", "53:3", "55:1", "55:0", "52:0", "54"}));
    EXPECT_EQ(frames[2], (S{"52:1", "55:0", "53:3", "52:0", "54"}));
    EXPECT_EQ(frames[3], (S{"52:0", "55:0"}));
}

TEST_F(LightPass, TheBeamAnchorAndTheCamera) {
    enable();
    const float eye[3] = {1500, 300, 0}, target[3] = {1500, 0, -700};
    setCamera(eye, target);
    const std::optional<fifotest::Extension> cmd = lightsOf(frame());
    ASSERT_TRUE(cmd);
    // The second and third points lie 256 units from the first along x and y, so the markers carry
    // an origin and two axes. The expected values go through worldToView, which is itself checked
    // against plain numbers further down.
    const float world[3][3] = {{1024, 0, -1024}, {1280, 0, -1024}, {1024, 256, -1024}};
    for (u32 k = 0; k < 3; ++k) {
        float view[3];
        ASSERT_TRUE(lights::worldToView(world[k], view));
        for (u32 w = 0; w < 3; ++w) EXPECT_FLOAT_EQ(fifotest::light_float(*cmd, k, w), view[w]) << k << " " << w;
    }
    // The camera's frame: x right, y up, looking down -z.
    const float e2[3] = {0, 100, 500}, t2[3] = {0, 100, 0};
    setCamera(e2, t2);
    // Relative to the eye at (0, 100, 500) this is 10 to the right, 120 - 100 = 20 up and 500
    // ahead, hence z -500.
    const float p[3] = {10, 120, 0};
    float v[3];
    ASSERT_TRUE(lights::worldToView(p, v));
    EXPECT_FLOAT_EQ(v[0], 10);
    EXPECT_FLOAT_EQ(v[1], 20);
    EXPECT_FLOAT_EQ(v[2], -500);
    // Straight down or onto its own eye: no frame, the output untouched, no
    // markers, and the lights all kept.
    for (const float targetY : {100.0f, 500.0f}) {
        // With the target at y 100 the view runs parallel to the up axis; with y 500 the target is
        // the eye itself and there is no direction. Neither gives a usable right vector.
        putVec3(kCamera + lights::kCameraEye, 0, 500, 0);
        putVec3(kCamera + lights::kCameraTarget, 0, targetY, 0);
        float out[3] = {7, 7, 7};
        EXPECT_FALSE(lights::worldToView(p, out));
        EXPECT_EQ(out[0], 7.0f);
        std::vector<ExtraLight> l;
        // 63 lies between the 61 lights that fit beside the markers and the limit of 64, so a
        // count of 63 proves both that no marker was sent and that no light was dropped.
        for (u32 i = 0; i < 63; ++i) l.push_back(visible(i + 1));
        lights::addLights(l.data(), 63);
        const std::optional<fifotest::Extension> c2 = lightsOf(frame());
        ASSERT_TRUE(c2);
        EXPECT_EQ(c2->u8(0), 63u) << "no markers, every light kept";
    }
}

TEST_F(LightPass, RoomBoxesFromTheGamesTable) {
    const int mn[3] = {-100, 0, -200}, mx[3] = {100, 50, 200};
    setRoom(3, mn, mx);
    float a[3], b[3];
    ASSERT_TRUE(lights::roomBox(3, a, b));
    EXPECT_EQ(a[2], -200.0f);
    EXPECT_FALSE(lights::roomBox(80, a, b));
    EXPECT_FALSE(lights::roomBox(4, a, b)) << "an empty box";
    // Half a unit beyond the wall at x 100 still counts as inside, two units beyond does not: the
    // lookup has a small tolerance.
    const float inside[3] = {100.5f, 25, 0}, outside[3] = {102, 25, 0};
    EXPECT_EQ(lights::roomAt(inside), 3);
    EXPECT_EQ(lights::roomAt(outside), -1);

    // The box in view space relative to the light (camera looking down -z).
    const float w[3] = {0, 25, 100};
    struct Case {
        const char* value;
        bool boxed;
        float half_x;
    };
    for (const Case& c : {Case{nullptr, true, 100}, Case{"0", false, 0}, Case{"2", true, 50}}) {
        // Built anew on each turn and destroyed at its end, so one case's value does not reach the
        // next.
        std::optional<Env> e;
        if (c.value) e.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"QV_ROOM_BOX", c.value}});
        ExtraLight l = visible(1);
        lights::setRoomBox(l, 3, w);
        EXPECT_EQ((l.flags & prism::enhanced::kExtraLightRoomBox) != 0, c.boxed) << c.value;
        // With the value 0 the flag stays clear, and the box fields are not examined.
        if (!c.boxed) continue;
        // The box's centre is (0, 25, 0) and the light is at (0, 25, 100), which leaves (0, 0,
        // -100). The eye's position cancels out of this difference.
        EXPECT_FLOAT_EQ(l.box_center[0], 0);
        EXPECT_FLOAT_EQ(l.box_center[1], 0);
        EXPECT_FLOAT_EQ(l.box_center[2], -100) << "the centre 100 units further from the camera";
        // The room's half sizes are 100 in x and 200 in z. The value 2 halves them to 50 and 100,
        // while the height of 25 + 20 = 45 stays the same in both cases.
        EXPECT_FLOAT_EQ(l.box_axes[0][0], c.half_x);
        EXPECT_FLOAT_EQ(l.box_axes[1][1], 45) << "25 and 20 above and below";
        EXPECT_FLOAT_EQ(l.box_axes[2][2], c.half_x * 2);
    }
    // A bad table pointer: no box.
    wr32(lights::kRoomTablePointer, 0x90000000);
    ExtraLight l = visible(1);
    lights::setRoomBox(l, 3, w);
    EXPECT_EQ(l.flags, 0u);
}

TEST_F(LightPass, TestLightsOrbitThePlayer) {
    Env e{{"QV_TEST_LIGHTS", "100,300,2,1,150,50"}};
    enable();
    // Turns the markers off, which leaves all 64 records to the test lights.
    settings().realistic_flashlight = 0;
    lights::publishFrameConfig();
    setPlayer(0, 0, -400);
    const std::optional<fifotest::Extension> cmd = lightsOf(frame());
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->u8(0), 64u) << "clamped to 64";
    u32 shadowed = 0;
    for (u32 k = 0; k < 64; ++k) {
        // The upper half of the id marks a test light; the lower half is masked out of the
        // comparison.
        EXPECT_EQ(fifotest::light_word(*cmd, k, 9) & 0xFFFF0000u, 0x7E570000u);
        EXPECT_EQ(fifotest::light_float(*cmd, k, 6), 300.0f);
        shadowed += fifotest::light_word(*cmd, k, 8) & 1;
    }
    EXPECT_EQ(shadowed, 4u) << "of the first 16 that ask, the budget's four";
    // No player: none.
    wr32(lights::kPlayerActorPointer, 0);
    EXPECT_EQ(lightsOf(frame())->u8(0), 0u);
}

TEST_F(LightPass, ABudgetFromTheSettingsOrTheSwitch) {
    struct Case {
        const char* value;
        int index, mode;
        bool shadows;
        u32 budget;
    };
    // Index 5 gives 16 only in mode 1 and falls to 4 in mode 0; shadows switched off give 0. The
    // variable overrides the settings: "1,8" gives 8 even in mode 0, "0" gives 4 despite index 5,
    // and "1,40" is capped at 16.
    for (const Case& c : {Case{nullptr, 2, 1, true, 4}, Case{nullptr, 5, 1, true, 16}, Case{nullptr, 5, 0, true, 4},
                          Case{nullptr, 5, 1, false, 0}, Case{"1,8", 2, 0, true, 8}, Case{"0", 5, 1, true, 4},
                          Case{"1,0", 5, 1, true, 0}, Case{"1,40", 0, 1, true, 16}}) {
        std::optional<Env> e;
        if (c.value) e.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"QV_XL_SHADOWS", c.value}});
        lights::LightingSettings s;
        s.extra_shadow_lights = c.index;
        s.extra_shadow_mode = c.mode;
        s.extra_light_shadows = c.shadows;
        lights::detail::setCurrentSettingsForTest(s);
        EXPECT_EQ(lights::shadowLightBudget(), c.budget) << (c.value ? c.value : "-") << " " << c.index;
    }
}

TEST_F(LightPass, AGhostInTheBeamFlaresOnceForEachGapOverFortyFiveFrames) {
    Env e{{"QV_BEAM_LOG", "1"}};
    enable();
    testing::internal::CaptureStdout();
    std::vector<float> flares;
    for (u32 f = 0; f < 100; ++f) {
        // The gap runs from the ghost's last frame in the beam, not from its last flare: this
        // ghost flares at frame 0 only, although 45 frames have passed by frame 46. Gaps are kept
        // per ghost, so the other one flares at 10 and, 50 frames later, at 60.
        lights::beamFlare(0x80001000);                          // every frame
        if (f == 10 || f == 60) lights::beamFlare(0x80002000);  // another ghost, 50 frames apart
        // Taking the request also clears it, so each entry belongs to its own frame.
        flares.push_back(prism::enhanced::take_beam_flare_request());
        gx::countCopyDisp();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<u32> at;
    for (u32 f = 0; f < 100; ++f)
        if (flares[f] > 0) at.push_back(f);
    EXPECT_EQ(at, (std::vector<u32>{0, 10, 60}));
    EXPECT_EQ(flares[0], 0.85f);
    // The log numbers frames from 1, so f 60 is printed as 61.
    EXPECT_NE(out.find("[beam] flare: ghost 80002000 in the beam, dump frame 61\n"), std::string::npos) << out;
}

TEST_F(LightPass, TimedFlaresAtTheLightPass) {
    // The first flare comes at frame 5 and the next ones every 3 frames: 5, 8, 11. The following
    // one, 14, falls after the loop's 12 frames.
    Env e{{"QV_BEAM_FLARE_AT", "5,3"}};
    enable();
    std::vector<u32> at;
    for (u32 f = 0; f < 12; ++f) {
        frame();
        // Taken after frame(), since the light pass inside it makes the request; f + 1 because the
        // variable counts frames from 1.
        if (prism::enhanced::take_beam_flare_request() > 0) at.push_back(f + 1);
        gx::countCopyDisp();
    }
    EXPECT_EQ(at, (std::vector<u32>{5, 8, 11}));
}

}  // namespace
