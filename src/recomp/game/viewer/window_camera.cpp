/*
 * Moves the viewer's camera: switches between orbit and fly, and turns mouse and key input into
 * angles, zoom and position. Orbit derives its eye from the scene's centre and radius, while fly
 * keeps a position of its own. The overloads that take a ViewerState expect the caller to hold the
 * viewer's lock; those without one take it themselves and must not be called from inside
 * withState.
 */
#include "src/recomp/game/viewer/window_camera.h"

#include <algorithm>
#include <cmath>

namespace recomp::viewer {

std::array<float, 3> orbitEye(const ViewerState& s) {
    // With radius 100 and zoom 1 the eye is 250 units from the centre.
    const float d = 2.5f * s.radius * s.zoom;
    return {s.centre[0] + d * std::sin(s.yaw) * std::cos(s.pitch), s.centre[1] + d * std::sin(s.pitch),
            s.centre[2] + d * std::cos(s.yaw) * std::cos(s.pitch)};
}

void setCameraMode(ViewerState& s, bool fly) {
    const CameraMode want = fly ? CameraMode::Fly : CameraMode::Orbit;
    if (s.cameraMode == want) return;
    if (fly) {
        // Taken before the angles change sign below, so the fly camera starts exactly at the orbit
        // eye.
        s.flyPos = orbitEye(s);
        s.flySpeed = std::clamp(s.radius / 40.0f, 0.01f, 300.0f);
        s.spin = false;
    } else {
        const float dx = s.flyPos[0] - s.centre[0], dy = s.flyPos[1] - s.centre[1], dz = s.flyPos[2] - s.centre[2];
        // A zero radius would divide by zero; the clamp's floor stands in.
        const float r = 2.5f * s.radius;
        // An eye 500 units away with radius 100 gives zoom 500 / 250 = 2. Only the distance
        // carries over; the direction comes from the angles.
        s.zoom = r > 0 ? std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz) / r, 0.05f, 8.0f) : 0.05f;
    }
    // Orbit angles point from the centre to the eye, fly angles along the view, so negating both
    // keeps the view direction.
    s.yaw = -s.yaw;
    s.pitch = -std::clamp(s.pitch, -1.5f, 1.5f);
    s.cameraMode = want;
}

void setCameraMode(bool fly) {
    withState([&](ViewerState& s) { setCameraMode(s, fly); });
}

void requestFit(ViewerState& s) {
    // Must come first, since leaving fly mode sets zoom from the distance.
    setCameraMode(s, false);
    s.zoom = 1.0f;
    s.fitRequested = true;
}

void requestFit() {
    withState([](ViewerState& s) { requestFit(s); });
}

void applyPictureInput(ViewerState& s, const PictureInput& in) {
    if (s.cameraMode == CameraMode::Fly) {
        if (in.mouseFree) {
            if (in.leftDrag || in.rightDrag) {
                s.yaw += 0.005f * in.dx;
                s.pitch = std::clamp(s.pitch - 0.005f * in.dy, -1.55f, 1.55f);
            }
            // Each wheel step multiplies, so one step up and one down cancel out unless the clamp
            // cuts in.
            if (in.wheel != 0) s.flySpeed = std::clamp(s.flySpeed * std::pow(1.2f, in.wheel), 0.01f, 500.0f);
        }
        if (!in.keyboardFree) return;
        const float step = s.flySpeed * (in.shift ? 4.0f : 1.0f);
        const std::array<float, 3> forward{std::sin(s.yaw) * std::cos(s.pitch), std::sin(s.pitch),
                                           -std::cos(s.yaw) * std::cos(s.pitch)};
        const std::array<float, 3> right{std::cos(s.yaw), 0.0f, std::sin(s.yaw)};
        const float f = float(in.w) - float(in.s), r = float(in.d) - float(in.a);
        for (int i = 0; i < 3; ++i) s.flyPos[i] += step * (f * forward[i] + r * right[i]);
        // E and Q move along the world's y axis, whatever the pitch.
        s.flyPos[1] += step * (float(in.e) - float(in.q));
        return;
    }
    if (!in.mouseFree) return;
    if (in.leftDrag) {
        s.spin = false;
        s.yaw -= 0.01f * in.dx;
        s.pitch = std::clamp(s.pitch + 0.01f * in.dy, -1.5f, 1.5f);
    }
    // A positive wheel step moves closer: zoom 1 becomes 0.9.
    if (in.wheel != 0) s.zoom = std::clamp(s.zoom * std::pow(0.9f, in.wheel), 0.05f, 8.0f);
}

}  // namespace recomp::viewer
