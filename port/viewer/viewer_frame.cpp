#include "port/viewer/viewer_frame.h"

#include <algorithm>
#include <utility>

#include "port/viewer/catalogue.h"
#include "port/viewer/ghost_paths.h"
#include "port/viewer/selection.h"
#include "port/viewer/sweep_step.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/sweep.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {
namespace {

constexpr double kStepBudgetMs = 12.0;

// The start-up model, once the whole catalogue is known.
void startupModel(const DiscCatalogue& c) {
    if (!c.complete) return;
    std::optional<std::string> text;
    withState([&](ViewerState& s) { text = std::exchange(s.modelRequestText, std::nullopt); });
    if (!text) return;
    const ModelRequest r = splitModelRequest(*text);
    for (std::size_t row = 0; row < c.catalogue.size(); ++row) {
        if (c.catalogue[row].path != r.path) continue;
        ModelPicker& picker = modelPicker();
        picker.selectModel(int(row), r.model, r.animation, -1);
        logf("[viewer] start-up model %s%s", picker.describe().c_str(), c.catalogue[row].ghost ? " (ghost)" : "");
        return;
    }
    logf("[viewer] start-up model %s: no disc file of that path holds a model", r.path.c_str());
}

}  // namespace

ModelRequest splitModelRequest(const std::string& text) {
    ModelRequest r;
    const std::size_t hash = text.find('#'), bar = text.find('|');
    r.path = text.substr(0, std::min(hash, bar));
    if (hash != std::string::npos) r.model = text.substr(hash + 1, bar > hash ? bar - hash - 1 : std::string::npos);
    if (bar != std::string::npos) r.animation = text.substr(bar + 1);
    return r;
}

void hostFrame() {
    if (!isOpen()) return;
    static const bool sweepSetUp = (initSweep(), true);
    (void)sweepSetUp;
    DiscCatalogue& c = discCatalogue();
    if (c.ghostPaths.empty()) collectGhostPaths(c.ghostPaths);
    stepCatalogue(c, kStepBudgetMs);
    startupModel(c);
    sweepStep(c, modelPicker());
}

}  // namespace recomp::viewer
