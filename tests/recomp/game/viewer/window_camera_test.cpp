// The viewer window's camera: orbit <-> fly keeps the eye and the view
// direction (both ways, with the pitch clamp), Fit, and the picture's mouse
// and keys in both modes.
#include <gtest/gtest.h>

#include <cmath>

#include "src/recomp/game/viewer/window_camera.h"

namespace {

namespace vw = recomp::viewer;
using Vec = std::array<float, 3>;

// The direction the picture looks along, as the scene drawing builds it.
Vec viewDirection(const vw::ViewerState& s) {
    // Fly angles describe the view itself and already give a unit vector: yaw 0 and pitch 0 look
    // along (0, 0, -1), and a positive yaw turns towards +x.
    if (s.cameraMode == vw::CameraMode::Fly)
        return {std::cos(s.pitch) * std::sin(s.yaw), std::sin(s.pitch), -std::cos(s.yaw) * std::cos(s.pitch)};
    // Orbit angles place the eye around the centre, so the direction is centre minus eye, scaled
    // to length one. The eye must not coincide with the centre, or the division below has a zero
    // length.
    const Vec eye = vw::orbitEye(s);
    Vec d{s.centre[0] - eye[0], s.centre[1] - eye[1], s.centre[2] - eye[2]};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& x : d) x /= n;
    return d;
}
Vec eyeOf(const vw::ViewerState& s) { return s.cameraMode == vw::CameraMode::Fly ? s.flyPos : vw::orbitEye(s); }

TEST(WindowCamera, SwitchingModesKeepsThePicture) {
    struct Case {
        float yaw, pitch, zoom, radius;
    };
    // Each pitch stays within 1.5 and each zoom between 0.05 and 8, so no clamp spoils the round
    // trip.
    for (const Case c :
         {Case{0.6f, 0.25f, 1.0f, 100.0f}, Case{-2.0f, -1.2f, 3.0f, 4.0f}, Case{3.1f, 1.49f, 0.2f, 800.0f}}) {
        vw::ViewerState s;
        s.centre = {5, -3, 12};
        s.yaw = c.yaw, s.pitch = c.pitch, s.zoom = c.zoom, s.radius = c.radius;
        const Vec eye = eyeOf(s), dir = viewDirection(s);
        vw::setCameraMode(s, true);
        ASSERT_EQ(s.cameraMode, vw::CameraMode::Fly);
        EXPECT_FALSE(s.spin);
        // Radius 100 gives a speed of 2.5, 4 gives 0.1 and 800 gives 20.
        EXPECT_FLOAT_EQ(s.flySpeed, std::clamp(c.radius / 40.0f, 0.01f, 300.0f));
        for (int i = 0; i < 3; ++i) {
            // The tolerance grows with the scene, from 0.004 at radius 4 to 0.8 at radius 800.
            EXPECT_NEAR(eyeOf(s)[i], eye[i], 1e-3f * c.radius) << c.yaw << " " << i;
            EXPECT_NEAR(viewDirection(s)[i], dir[i], 1e-4f) << c.yaw << " " << i;
        }
        vw::setCameraMode(s, true);  // no change: nothing moves
        // Entering fly mode negates the yaw; a repeated conversion would have turned the sign
        // back.
        EXPECT_NEAR(s.yaw, -c.yaw, 1e-6f);
        vw::setCameraMode(s, false);
        EXPECT_NEAR(s.zoom, c.zoom, 1e-4f);
        EXPECT_NEAR(s.yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(s.pitch, c.pitch, 1e-6f);
    }
}

TEST(WindowCamera, FlyPitchBeyondTheOrbitsRangeIsClampedAndFarEyesClampTheZoom) {
    vw::ViewerState s;
    s.cameraMode = vw::CameraMode::Fly;
    s.pitch = 1.55f;
    s.radius = 1.0f;
    s.flyPos = {1000, 0, 0};
    vw::setCameraMode(s, false);
    // The pitch changes sign between the modes as well, so 1.55 becomes -1.55 and stops at -1.5.
    EXPECT_FLOAT_EQ(s.pitch, -1.5f);
    // The eye is 1000 radii from the centre, far past the largest zoom of 8.
    EXPECT_FLOAT_EQ(s.zoom, 8.0f);
    s.cameraMode = vw::CameraMode::Fly;
    s.radius = 0.0f;  // no scene yet: no division by zero
    vw::setCameraMode(s, false);
    EXPECT_FLOAT_EQ(s.zoom, 0.05f);
}

TEST(WindowCamera, FitLeavesFlyModeAndAsksForAFit) {
    // requestFit takes no state and works on the shared one, so the test sets that up first and
    // restores the defaults at the end.
    vw::withState([](vw::ViewerState& s) {
        s = vw::ViewerState{};
        s.cameraMode = vw::CameraMode::Fly;
        s.zoom = 3.0f;
    });
    vw::requestFit();
    const vw::ViewerState s = vw::withState([](vw::ViewerState& st) { return st; });
    EXPECT_EQ(s.cameraMode, vw::CameraMode::Orbit);
    EXPECT_FLOAT_EQ(s.zoom, 1.0f);
    EXPECT_TRUE(s.fitRequested);
    vw::withState([](vw::ViewerState& st) { st = vw::ViewerState{}; });
}

TEST(WindowCamera, PictureInput) {
    vw::PictureInput drag;
    drag.mouseFree = drag.keyboardFree = true;
    drag.leftDrag = true;
    drag.dx = 10, drag.dy = -4, drag.wheel = 2;

    vw::ViewerState orbit;
    vw::applyPictureInput(orbit, drag);
    // Orbit turns 0.01 radians per unit of drag.
    EXPECT_NEAR(orbit.yaw, 0.6f - 0.1f, 1e-6f);
    EXPECT_NEAR(orbit.pitch, 0.25f - 0.04f, 1e-6f);
    // Each wheel step multiplies the zoom by 0.9, so two give 0.81.
    EXPECT_NEAR(orbit.zoom, 0.81f, 1e-6f);
    EXPECT_FALSE(orbit.spin);

    vw::ViewerState busy;  // the window has the mouse
    vw::PictureInput held = drag;
    held.mouseFree = false;
    vw::applyPictureInput(busy, held);
    EXPECT_FLOAT_EQ(busy.yaw, 0.6f);
    EXPECT_FLOAT_EQ(busy.zoom, 1.0f);

    vw::ViewerState fly;
    fly.cameraMode = vw::CameraMode::Fly;
    fly.yaw = 0, fly.pitch = 0, fly.flySpeed = 2;
    vw::PictureInput keys;
    keys.keyboardFree = true;
    keys.w = keys.d = keys.e = true;
    keys.shift = true;
    vw::applyPictureInput(fly, keys);
    // forward (0,0,-1) and right (1,0,0), 8 each; E raises by 8.
    EXPECT_NEAR(fly.flyPos[0], 8.0f, 1e-5f);
    // Held keys add up without being normalised: each axis gets the full 8, from speed 2 with
    // shift down.
    EXPECT_NEAR(fly.flyPos[1], 8.0f, 1e-5f);
    EXPECT_NEAR(fly.flyPos[2], -8.0f, 1e-5f);
    keys.keyboardFree = false;  // a text field has the keys
    vw::applyPictureInput(fly, keys);
    EXPECT_NEAR(fly.flyPos[0], 8.0f, 1e-5f);

    vw::PictureInput look = drag;
    look.leftDrag = false, look.rightDrag = true;
    look.dy = -1000;
    vw::applyPictureInput(fly, look);
    // Looking around turns 0.005 radians per unit, and a drag to the right raises the fly yaw
    // where it lowers the orbit yaw.
    EXPECT_NEAR(fly.yaw, 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(fly.pitch, 1.55f);
    // In fly mode the wheel changes the speed, by 1.2 a step: 1.2 * 1.2 = 1.44.
    EXPECT_NEAR(fly.flySpeed, 2.0f * 1.44f, 1e-5f);
}

}  // namespace
