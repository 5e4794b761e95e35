#pragma once
// The viewer's work on the main thread, once per host frame from the main
// loop: while the viewer is open, the ghost paths, one 12 ms step of the disc
// catalogue, the start-up model request once the catalogue is complete, and
// the model sweep's step.
#include <optional>
#include <string>

namespace recomp::viewer {

void hostFrame();

// A start-up model request "path#model|animation", split.
struct ModelRequest {
    std::string path;
    std::optional<std::string> model, animation;
};
ModelRequest splitModelRequest(const std::string& text);

}  // namespace recomp::viewer
