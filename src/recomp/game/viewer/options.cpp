// The viewer's start-up state: the QV_DEV_VIEWER switches and the shell's
// viewer options, read once before the game runs.
#include <cstdio>
#include <cstdlib>

#include "src/recomp/game/viewer/viewer.h"
#include "support/environment.h"

namespace recomp::viewer {
namespace {

std::optional<std::string> text(const char* name) {
    if (const char* v = support::envText(name)) return std::string(v);
    return std::nullopt;
}

}  // namespace

void readOptions(const CommandLineTargets& commandLine) {
    std::optional<std::string> model = text("QV_DEV_VIEWER");
    std::optional<std::string> map = text("QV_DEV_VIEWER_MAP");
    // The command line names one target; it goes before the switches.
    if (commandLine.target == "(map)") map = commandLine.mapArgument;
    else if (commandLine.target == "(room)") map = commandLine.roomArgument;
    else if (!commandLine.target.empty()) model = commandLine.target;
    // The rest pose is the model without an animation ("-").
    if (model && commandLine.rest) *model = model->substr(0, model->find('|')) + "|-";

    const bool sweep = support::envFlag("QV_DEV_VIEWER_SWEEP");
    const bool held = support::envFlag("QV_DEV_VIEWER_TOGGLE");

    withState([&](ViewerState& s) {
        s.modelRequestText = model;
        s.mapRequestText = map;
        if (const char* cam = support::envText("QV_DEV_VIEWER_CAM")) {
            float v[3] = {s.yaw, s.pitch, s.zoom};
            std::sscanf(cam, "%f,%f,%f", &v[0], &v[1], &v[2]);
            s.yaw = v[0], s.pitch = v[1], s.zoom = v[2];
            s.spin = false;
        }
        if (support::envFlag("QV_DEV_VIEWER_NOTEX")) s.texturesOn = false;
        // A decimal integer; 0 or a text that is no number turns the effects off.
        if (const char* fx = support::envText("QV_DEV_VIEWER_GHOSTFX"))
            s.ghostEffects = s.ghostEffectsDefault = std::strtol(fx, nullptr, 10) != 0;
        if (const std::optional<std::int64_t> bg = support::envInteger("QV_DEV_VIEWER_BG", 16)) {
            const std::uint32_t rgb = static_cast<std::uint32_t>(*bg);
            s.backdrop = {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                          float(rgb & 0xFF) / 255.0f};
        }
        if (support::envFlag("QV_DEV_VIEWER_FURNANIM")) s.furnitureAnims = true;
        if (support::envFlag("QV_DEV_VIEWER_NOFIT")) s.autoFit = false;
    });
    setOpen((model || map || sweep) && !held);
}

}  // namespace recomp::viewer
