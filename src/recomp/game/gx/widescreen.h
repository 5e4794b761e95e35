#pragma once
// The widescreen unit: how much wider than 4:3 the host picture is, the
// game's perspective views widened to match (more is seen at the sides, the
// height stays), an optional field-of-view scale, and where 2D drawing and
// the HUD go: kept at 4:3 in the centre, anchored to the left or right edge,
// shifted by an x offset, or stretched over the whole width.
//
// The factor F is (4/3) / aspect: 1 for a 4:3 picture, 0.75 for 16:9. The
// game draws for a 640-unit-wide frame; the host stretches those 640 units
// over the whole picture, so a view kept at 4:3 is one scaled by F.
//
// Threads: setSettings and update run on the main thread (when the settings
// are published and once per host frame) and publish F, the field-of-view
// scale, the HUD-to-edges flag and the background mode through atomics.
// Everything else here (the HUD stacks, the depths and flags the game's
// hooks raise) belongs to guest threads, one at a time, and takes no lock.

#include "src/recomp/ctx.h"
#include "src/recomp/game/gx/aspect_modes.h"

namespace recomp::widescreen {

// The largest aspect that still counts as the game's own 4:3.
inline constexpr float kOriginalAspectLimit = 1.3343334f;
// F below this: the picture is wider than 4:3.
inline constexpr float kWide = 0.9999f;

inline constexpr int kOffsetSlots = 8;
inline constexpr int kAnchorSlots = 16;

// HUD anchors. Automatic is centre for viewports and scissors; a held 2D
// draw decides it from its own position.
enum : s32 { kAnchorLeft = -1, kAnchorCentre = 0, kAnchorRight = 1, kAnchorAuto = 2 };

// Full-screen pictures of a wide view (--ws-backgrounds).
enum class Background { Pillarbox = 0, Stretch = 1, Zoom = 2 };

// ---- the factor (main thread writes, guest threads read) ------------------------------

// What the settings and the command line ask of this unit. The program
// publishes it at start-up and after each change of a setting.
struct Settings {
    AspectMode aspect = AspectMode::Fill;           // video.aspect
    float commandLineAspect = 0;                    // --aspect; 0 when not given
    float fovScale = 1;                             // video.fov_scale
    bool hudKeep4x3 = true;                         // video.hud_keep_4x3
    Background background = Background::Pillarbox;  // --ws-backgrounds
};
// Takes the settings: the fov scale, the HUD-to-edges flag and the
// background mode at once, and prism's 4:3 or wide picture when that changes.
void setSettings(const Settings& settings);

// The aspect of a video.aspect index (kModeAspects); any other index counts
// as 0 (4/3).
float aspectOfMode(int index);
// F for an aspect: (4/3) / aspect when it is wider than 4:3, else 1.
float factorOfAspect(float aspect);
// Once per host frame, with the picture's size in pixels (0 x 0 unknown,
// read as 4:3): F from the aspect asked for, or from that size when the
// aspect follows the window.
void update(u32 width, u32 height);
float factor();
// The view is wider than 4:3 or the fov scale is not 1.
bool active();
float fovScale();
// x-scale factor for a perspective projection whose x-scale is x (the
// cotangent of its half angle): 1 when x is not positive or the fov scale is
// exactly 1.
float fovScaleFactor(float x);
bool hudToEdges();

// ---- co-op (the co-op unit, which sits above this one, installs it) -------------------

// What placement needs of two-player co-op. Unset entries read as one
// player: no improvements, no scan view, no x offset.
struct Coop {
    bool (*twoPlayerOn)() = nullptr;
    bool (*improvementsOn)() = nullptr;
    bool (*scanViewUp)() = nullptr;
    int (*viewXOffset)() = nullptr;  // -320 during the second view's HUD pass
};
void setCoop(const Coop& coop);
bool coopTwoPlayer();
// Two-player mode with the co-op improvements.
bool coopImprovements();
bool coopScanView();
s32 coopViewXOffset();

// ---- placement (guest threads) ---------------------------------------------------------

// In two-player mode with the co-op improvements: one player's half view
// (320 wide at x 0 or 320).
bool isCoopHalfViewport(float x, float width);
void setShadowProjection(bool on);
bool shadowProjection();
Background backgroundMode();

// The HUD x offset stack (8 entries) and the anchor stack (16): the depth
// counts on past the last entry, whose value then stays on top; popping an
// empty stack leaves it empty and says so.
void pushHudOffset(s32 offset);
void popHudOffset();
s32 currentHudOffset();
int hudOffsetDepth();
void pushHudAnchor(s32 anchor);
void popHudAnchor();
// The top anchor; centre when a non-zero offset is in force, the stack is
// empty, the HUD stays at 4:3 (video.hud_keep_4x3) or the view is not wide.
s32 currentAnchor();
int hudAnchorDepth();
// Viewports follow the HUD placement: not inside a render-to-texture pass;
// else an anchor is pushed in a wide view, or an offset is in force.
bool hudPlacementActive();

// The frame loop's view set-up (its viewport is remembered).
bool inViewSetup();
void setViewSetup(bool on);
void enterRenderToTexture();
void leaveRenderToTexture();
void enterWipe();
void leaveWipe();
bool inWipe();
// Regions whose boxes reach the display's edges (iris wipes, black masks).
void enterStretchRegion();
void leaveStretchRegion();
int stretchRegionDepth();
bool stretchActive();
void enterPictureStretch();
void leavePictureStretch();
int pictureStretchDepth();

// How far, in 640-unit coordinates, the display reaches beyond each 4:3
// edge, plus 2.
float pillarWidth();
// A filled box of a stretch region widened to the display's edges.
struct Box {
    s32 x, width;
};
Box extendBox(s32 x, s32 width, float pillar);

namespace detail {
// Tests: F, the fov scale and the flags directly, without update.
void setFactorForTest(float factor, float fovScale = 1, bool hudToEdges = true);
// Everything back to its start (4:3, empty stacks, nothing applied).
void resetForTest();
}  // namespace detail

}  // namespace recomp::widescreen
