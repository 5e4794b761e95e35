#pragma once
// The expected pictures of the HUD title (tests/titles/gx_hud) on a display
// of any shape, drawn from what such a display should show, not from the
// bridge's formulas: the 3D view keeps its vertical field of view with
// square pixels (so the same pillar keeps its height and more of the row
// shows at the sides), HUD elements keep their size in the picture's
// height and their distance to the edge they belong to (or all stay in the
// centre when the HUD is kept at 4:3), full-width fills and wipe boxes span
// the whole picture, scissors round outward to whole units of the frame, and the
// full-screen picture is pillarboxed, stretched or zoomed.
#include "tests/titles/reference/raster.h"

namespace picture {

struct HudView {
    int width = 640, height = 480;  // the picture, in pixels
    bool hudAtEdges = false;        // video.hud_keep_4x3 off
    enum class Background { Pillarbox, Stretch, Zoom } background = Background::Pillarbox;
    unsigned frame = 1;  // qvrun --frames: odd frames show the view, even ones the picture
};

Canvas expectedHud(const HudView& view);

}  // namespace picture
