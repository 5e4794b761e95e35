/*
 * Runs the viewer's per-frame work in a fixed order: advance the disc catalogue, consume the
 * start-up requests, then step the model sweep. The start-up model and map wait in ViewerState
 * until the catalogue is far enough along, and are then taken out so that later frames find
 * nothing to do. Because the catalogue step comes first, a frame that completes it can also select
 * the start-up model and begin the sweep.
 */
#include "port/viewer/viewer_frame.h"

#include <algorithm>
#include <utility>

#include "port/viewer/catalogue.h"
#include "port/viewer/ghost_paths.h"
#include "port/viewer/maps.h"
#include "port/viewer/selection.h"
#include "port/viewer/sweep_step.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/sweep.h"
#include "src/recomp/game/viewer/viewer.h"
#include "support/environment.h"

namespace recomp::viewer {
namespace {

// The sweep does nothing until the catalogue is complete, so it gets the larger slice of each
// frame.
constexpr double kStepBudgetMs = 12.0, kSweepStepBudgetMs = 200.0;

// The last candidate whose name holds the text; none for "-" or no match.
int lastContaining(const ArchiveChoice& a, const std::vector<int>& list, const std::string& text) {
    int found = -1;
    // The result is a position in list, not an entry number. Empty text is found in every name and
    // so gives the last position.
    if (text != "-")
        for (std::size_t i = 0; i < list.size(); ++i)
            if (a.entries[std::size_t(list[i])].name.find(text) != std::string::npos) found = int(i);
    return found;
}

// The start-up model, once the whole catalogue is known, then its texture
// pattern and colour animation from their switches.
void startupModel(const DiscCatalogue& c) {
    if (!c.complete) return;
    std::optional<std::string> text;
    // Reached only with a complete catalogue, so an early request stays stored. Taking it out
    // means an unknown path is logged one time, not every frame.
    withState([&](ViewerState& s) { text = std::exchange(s.modelRequestText, std::nullopt); });
    if (!text) return;
    const ModelRequest r = splitModelRequest(*text);
    for (std::size_t row = 0; row < c.catalogue.size(); ++row) {
        if (c.catalogue[row].path != r.path) continue;
        ModelPicker& picker = modelPicker();
        picker.selectModel(int(row), r.model, r.animation, -1);
        // Follows selectModel because the pattern and animation lists are read from the choice it
        // leaves.
        if (const char* txp = support::envText("QV_DEV_VIEWER_TXP"))
            picker.chooseTexPattern(lastContaining(picker.choice(), picker.choice().texPatterns, txp));
        if (const char* clk = support::envText("QV_DEV_VIEWER_CLK"))
            picker.chooseColourAnim(lastContaining(picker.choice(), picker.choice().colourAnims, clk));
        logf("[viewer] start-up model %s%s", picker.describe().c_str(), c.catalogue[row].ghost ? " (ghost)" : "");
        return;
    }
    logf("[viewer] start-up model %s: no disc file of that path holds a model", r.path.c_str());
}

// The start-up map or room, once the disc listing has started.
void startupMap(const DiscCatalogue& c) {
    if (!c.listed) return;
    std::optional<std::string> text;
    withState([&](ViewerState& s) { text = std::exchange(s.mapRequestText, std::nullopt); });
    if (!text) return;
    const auto [map, room] = parseMapRequest(*text);
    withState([&](ViewerState& s) {
        s.mapsTabWanted = true;
        s.selectedMap = map;
        s.selectedRoom = room;
    });
    loadMap(map, room);
}

// QV_DEV_VIEWER_WIRE, once per run, only while the wireframe is off.
void startupWire() {
    static bool taken = false;
    if (taken) return;
    taken = true;
    const std::optional<std::int64_t> value = support::envInteger("QV_DEV_VIEWER_WIRE");
    if (!value) return;
    // Clamped as 64 bits before narrowing: 7 becomes 2 and -1 becomes 0.
    const int mode = int(std::clamp<std::int64_t>(*value, 0, 2));
    withState([&](ViewerState& s) {
        if (s.wireMode == 0) s.wireMode = std::uint8_t(mode);
    });
}

}  // namespace

ModelRequest splitModelRequest(const std::string& text) {
    ModelRequest r;
    const std::size_t hash = text.find('#'), bar = text.find('|');
    // A missing mark is npos, the largest value, so min() picks whichever mark comes first, or the
    // whole text. "a/b.arc#foo|walk" has hash 7 and bar 11, giving path "a/b.arc", a model of 11 -
    // 7 - 1 = 3 characters and animation "walk". A mark with nothing after it gives an empty
    // string, not nullopt.
    r.path = text.substr(0, std::min(hash, bar));
    if (hash != std::string::npos) r.model = text.substr(hash + 1, bar > hash ? bar - hash - 1 : std::string::npos);
    if (bar != std::string::npos) r.animation = text.substr(bar + 1);
    return r;
}

void windowSteps() {
    // The static's initialiser runs initSweep once, on the first call, and stands before the
    // isOpen test so that it happens even while the viewer is closed.
    static const bool sweepSetUp = (initSweep(), true);
    (void)sweepSetUp;
    if (!isOpen()) return;
    DiscCatalogue& c = discCatalogue();
    if (c.ghostPaths.empty()) collectGhostPaths(c.ghostPaths);
    stepCatalogue(c, sweep().active ? kSweepStepBudgetMs : kStepBudgetMs);
    startupModel(c);
    startupMap(c);
    startupWire();
    sweepStep(c, modelPicker());
}

}  // namespace recomp::viewer
