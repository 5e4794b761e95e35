#pragma once
// The expected picture of each picture title, drawn by the reference
// rasteriser from the title's own scene numbers. A Fault draws the same scene
// wrong on purpose, the way a broken graphics road would, so the comparator
// can be shown to catch it.
#include <string>
#include <vector>

#include "tests/titles/reference/raster.h"

namespace picture {

enum class Fault {
    None,
    HalfPixelShift,  // every vertex 0.4 pixels off: still the right picture
    SwapRedBlue,     // a swapped channel
    VertexOrder,     // per-vertex values handed to the wrong vertices
    LostDraw,        // the last draw never arrives
    MisDecode,       // texels expanded, tiled or looked up wrongly
    FlatFog,         // fog by depth alone: the range adjustment ignored
};
const char* faultName(Fault f);

struct Scene {
    const char* title;           // folder under tests/titles
    unsigned frame;              // qvrun --frames value (game frames from 1)
    std::vector<Fault> catches;  // the faults this scene must show
    // Set while the graphics road cannot draw this title yet: where it stops.
    // The end-to-end cases skip with it; the reference checks still run.
    const char* pending = nullptr;
};
const std::vector<Scene>& scenes();

// The expected picture of `title` at game frame `frame`, drawn with `fault`.
// For MisDecode on the texture title, `which` names the format (0..5) whose
// decoding goes wrong.
Canvas expected(const std::string& title, unsigned frame, Fault fault = Fault::None, int which = 0);

}  // namespace picture
