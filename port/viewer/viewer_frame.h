#pragma once
// The viewer's work on the main thread, once per menu frame from the top of
// the viewer window's drawing (before the window itself): the sweep's set-up
// once per run, and while the viewer is open the ghost paths, one step of the
// disc catalogue (12 ms, 200 ms during a sweep), the start-up selections
// (model with its texture pattern and colour animation, map, wireframe) and
// the model sweep's step.
#include <optional>
#include <string>

namespace recomp::viewer {

void windowSteps();

// A start-up model request "path#model|animation", split.
struct ModelRequest {
    std::string path;
    std::optional<std::string> model, animation;
};
ModelRequest splitModelRequest(const std::string& text);

}  // namespace recomp::viewer
