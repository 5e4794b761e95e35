/*
 * Steps through a list of disc models one at a time, recording for each whether its picture
 * failed, came out empty or drew something. All progress lives in the shared SweepState, so a call
 * does at most one transition and returns. Phase 0 selects the next entry in the picker and moves
 * to phase 1; phase 3 reads the failure text and coverage. From there the entry is either
 * reported, which returns to phase 0, or sent back to phase 1 or 2 for another try.
 */
#include "port/viewer/sweep_step.h"

#include <cstdio>
#include <cstdlib>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/model_files.h"
#include "src/recomp/game/viewer/sweep.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {
namespace {

void makeList(SweepState& s, const DiscCatalogue& c) {
    for (std::size_t row = 0; row < c.catalogue.size(); ++row)
        for (std::size_t m = 0; m < c.catalogue[row].models.size(); ++m) {
            // The filter is a plain, case-sensitive substring test on "path:name", so it can pick
            // out a folder, one archive or one member.
            const std::string name = c.catalogue[row].path + ":" + c.catalogue[row].models[m].name;
            if (!s.filter.empty() && name.find(s.filter) == std::string::npos) continue;
            s.list.emplace_back(row, m);
        }
    // Set even when the filter leaves no entries; pick() then finds index 0 past the end and
    // finishes at once.
    s.listed = true;
    logf("[viewer-sweep] %zu models to check, %d frames each", s.list.size(), int(s.framesEach));
    withState([](ViewerState& v) { v.spin = false, v.yaw = 0.6f; });
}

void pick(SweepState& s, const DiscCatalogue& c, ModelPicker& picker) {
    if (s.index >= s.list.size()) {
        logf("[viewer-sweep] done: %d ok, %d empty, %d failed", s.okCount, s.emptyCount, s.failedCount);
        s.active = false;
        if (s.exitWhenDone) {
            // _Exit runs no destructors and need not flush stdio, so buffered log output has to be
            // pushed out first.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return;
    }
    const auto [row, m] = s.list[s.index];
    const CatalogueModel& model = c.catalogue[row].models[m];
    s.label =
        std::string(kindName(model.kind)) + " " + c.catalogue[row].path + (model.name.empty() ? "" : ":" + model.name);
    if (picker.choice().selectedFile != int(row)) picker.selectArchive(int(row));
    // The last model of the archive under that member name.
    int index = -1;
    // Read after selectArchive, since its lists belong to the selected archive. a.models holds
    // positions in a.entries, while index is a position in a.models and stays -1 when no name
    // matches.
    const ArchiveChoice& a = picker.choice();
    for (std::size_t i = 0; i < a.models.size(); ++i)
        if (a.entries[std::size_t(a.models[i])].name == model.name) index = int(i);
    s.phase = 1;
    picker.selectModel(int(row), std::nullopt, std::nullopt, index);
}

void report(SweepState& s) {
    // A failure text outranks coverage, and the counter below is chosen by the same tests.
    const char* verdict = !s.failure.empty() ? "FAIL" : s.coverage > 0 ? "ok" : "EMPTY";
    logf("[viewer-sweep] %4zu %-5s %s  coverage %.2f%%  (%s%s%s)%s%s", s.index, verdict, s.label.c_str(), s.coverage,
         s.detail.c_str(), s.firstFramesEmpty ? "; first animation frames empty" : "",
         s.backFacesTried ? "; only with back faces" : "", s.failure.empty() ? "" : "  ", s.failure.c_str());
    (!s.failure.empty() ? s.failedCount : s.coverage > 0 ? s.okCount : s.emptyCount) += 1;
    s.index += 1;
    s.firstFramesEmpty = s.backFacesTried = false;
    s.emptyRetries = 0;
    withState([](ViewerState& v) { v.backFaces = false; });
    s.phase = 0;
}

void judge(SweepState& s, ModelPicker& picker, std::uint32_t viewerFrames) {
    if (!s.resultReady.load()) return;
    if (!s.failure.empty() || s.coverage > 0) return report(s);
    // The post-increment lets counts 0, 1 and 2 through, so an empty picture gets three more looks
    // before the fallbacks below.
    if (s.emptyRetries++ <= 2) {
        // Puts startFrame + framesEach 15 frames ahead: at frame 100 with 30 frames each,
        // startFrame becomes 85.
        s.startFrame = viewerFrames + 15 - s.framesEach;
        s.phase = 2;
        return;
    }
    const ArchiveChoice& a = picker.choice();
    const bool mdl = a.selectedModel >= 0 && a.modelKinds[std::size_t(a.selectedModel)] == kMdl;
    // First fallback: reselect the model with "-" as its animation text. firstFramesEmpty stops
    // this from repeating and is cleared in report().
    if (mdl && !s.firstFramesEmpty && a.jointAnimChoice >= 0) {
        s.firstFramesEmpty = true;
        s.emptyRetries = 0;
        s.phase = 1;
        picker.selectModel(a.selectedFile, std::nullopt, std::string("-"), a.selectedModel);
    } else if (!s.backFacesTried) {
        withState([](ViewerState& v) { v.backFaces = true; });
        s.backFacesTried = true;
        s.emptyRetries = 0;
        s.startFrame = viewerFrames;
        s.phase = 2;
    } else {
        report(s);
    }
}

}  // namespace

void sweepStep(const DiscCatalogue& catalogue, ModelPicker& picker) {
    SweepState& s = sweep();
    if (!s.active || !catalogue.complete) return;
    if (!s.listed) makeList(s, catalogue);
    if (s.phase == 0) pick(s, catalogue, picker);
    else if (s.phase == 3) judge(s, picker, viewerFrames());
}

}  // namespace recomp::viewer
