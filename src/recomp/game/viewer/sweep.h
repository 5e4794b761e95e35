#pragma once
// The model sweep: every model of the disc catalogue loaded in turn, drawn
// for a few frames, its picture's coverage measured and judged ok, EMPTY or
// FAIL. The window side (main thread) picks and judges in phases 0 and 3;
// the guest frame loads and shoots in phases 1 and 2; each hands over by
// writing the phase.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recomp::viewer {

struct SweepState {
    bool active = false;
    std::string filter;
    std::uint32_t framesEach = 8;
    std::string shotsFolder;
    bool exitWhenDone = false;
    bool listed = false;
    std::vector<std::pair<std::size_t, std::size_t>> list;  // catalogue row, model of the row
    std::size_t index = 0;
    std::atomic<std::uint32_t> phase{0};  // 0 pick, 1 load requested, 2 drawing, 3 capture requested
    std::uint32_t startFrame = 0;
    std::uint32_t emptyRetries = 0;
    bool firstFramesEmpty = false, backFacesTried = false;
    std::string label, detail, failure;
    double coverage = 0;
    std::atomic<bool> resultReady{false};
    int okCount = 0, emptyCount = 0, failedCount = 0;
};

SweepState& sweep();
// From QV_DEV_VIEWER_SWEEP ("filter[@frames]"), QV_DEV_VIEWER_SHOTS,
// QV_DEV_VIEWER_SWEEP_START and QV_DEV_VIEWER_SWEEP_EXIT; once.
void initSweep();
// Percent of the picture whose pixels differ from the backdrop by 3 or more
// in a channel.
double sweepCoverage(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                     const std::array<std::uint8_t, 3>& backdrop);
// "%04zu" index + label with blanks, '/', ':' and '\' as '_' + ".ppm" in the
// shots folder; empty without one.
std::string sweepShotPath(const std::string& folder, std::size_t index, const std::string& label);

}  // namespace recomp::viewer
