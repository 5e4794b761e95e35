// The model sweep's state, its switches, and the guest frame's part: the
// drawing phase after a load and the shot it ends with.
#include "src/recomp/game/viewer/sweep.h"

#include <cstdio>
#include <cstdlib>

#include "src/recomp/game/viewer/guest_side.h"
#include "support/environment.h"

namespace recomp::viewer {

// The one record, built on the first call; the window side and the guest frame both reach it here
// and take turns by its phase.
SweepState& sweep() {
    static SweepState s;
    return s;
}

void initSweep() {
    SweepState& s = sweep();
    // Set, even to nothing, it sweeps; the value is the filter.
    if (!support::envFlag("QV_DEV_VIEWER_SWEEP")) return;
    s.active = true;
    const char* value = support::envText("QV_DEV_VIEWER_SWEEP");
    const std::string v = value ? value : "";
    // "door@12" gives the filter "door" and 12 frames; without an '@' the whole value is the
    // filter and framesEach keeps its default of 8.
    const std::size_t at = v.find('@');
    s.filter = v.substr(0, at);
    if (at != std::string::npos) {
        const long n = std::strtol(v.c_str() + at + 1, nullptr, 10);
        // Three frames is the floor: "@3", "@-5" and "@x" all give 3.
        s.framesEach = n >= 4 ? std::uint32_t(n) : 3;
    }
    if (const char* shots = support::envText("QV_DEV_VIEWER_SHOTS")) s.shotsFolder = shots;
    const std::int64_t start = support::envInteger("QV_DEV_VIEWER_SWEEP_START").value_or(0);
    // A negative start would become a huge index in the cast, so it counts as 0.
    s.index = start > 0 ? std::size_t(start) : 0;
    s.exitWhenDone = support::envFlag("QV_DEV_VIEWER_SWEEP_EXIT");
    if (pictureHooks().requestCapture) pictureHooks().requestCapture("", 1, nullptr);
}

double sweepCoverage(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                     const std::array<std::uint8_t, 3>& backdrop) {
    if (!rgb || width == 0 || height == 0) return 0;
    std::uint64_t counted = 0;
    for (std::uint64_t i = 0; i < std::uint64_t(width) * height; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        bool differs = false;
        // A difference of 2 in every channel still counts as backdrop; against 48, 52, 60 the
        // pixel 51, 52, 60 is counted, and once however many channels differ.
        for (int k = 0; k < 3; ++k) differs |= std::abs(int(p[k]) - int(backdrop[k])) >= 3;
        counted += differs;
    }
    return 100.0 * double(counted) / (double(width) * double(height));
}

std::string sweepShotPath(const std::string& folder, std::size_t index, const std::string& label) {
    if (folder.empty()) return {};
    char number[24];
    // Index 7 with the label "a/b c" ends in "0007a_b_c.ppm"; an index above 9999 just gets
    // longer.
    std::snprintf(number, sizeof number, "%04zu", index);
    std::string clean = label;
    for (char& ch : clean)
        if (ch == ' ' || ch == '/' || ch == ':' || ch == '\\') ch = '_';
    return folder + "/" + number + clean + ".ppm";
}

void sweepAfterLoad(u32 viewerFrames) {
    SweepState& s = sweep();
    // Only a requested load starts the frame count; a call in another phase leaves startFrame
    // alone.
    if (s.active && s.phase == 1) {
        s.startFrame = viewerFrames;
        s.phase = 2;
    }
}

// Ends the current model's turn without a picture, with coverage 0 and a reason. Once a result is
// ready in phase 3, further calls change nothing.
void sweepEmptyShot(const std::string& errorText) {
    SweepState& s = sweep();
    if (!s.active) return;
    if (s.phase == 2) {
        // Cleared before the phase changes, so nobody who sees phase 3 takes the previous model's
        // result for this one.
        s.resultReady = false;
        s.phase = 3;
    }
    if (s.phase == 3 && !s.resultReady) {
        s.failure = errorText.empty() ? "nothing loaded" : errorText;
        s.coverage = 0;
        s.resultReady.exchange(true);
    }
}

void sweepShot(u32 viewerFrames, bool fitting, const ViewerState& v) {
    SweepState& s = sweep();
    // The start frame counts as the first: from frame 100 with framesEach 8, the shot comes at
    // frame 107, or later while a fit is running. A start two or more frames ahead wraps to a huge
    // unsigned difference and gets past this test, hence the signed one below.
    if (!s.active || s.phase != 2 || fitting || viewerFrames - s.startFrame + 1 < s.framesEach) return;
    if (s32(viewerFrames - s.startFrame) < 0) return;  // a retry's later start
    s.resultReady = false;
    const std::string path = sweepShotPath(s.shotsFolder, s.index, s.label);
    s.failure = v.errorText;
    s.detail = v.summaryText;
    if (!v.summaryText.empty() && !v.animText.empty()) s.detail += "; ";
    s.detail += v.animText;
    // The cast truncates, so a channel may come out one too low; sweepCoverage's threshold of 3
    // absorbs that.
    const std::array<std::uint8_t, 3> bg{std::uint8_t(v.backdrop[0] * 255), std::uint8_t(v.backdrop[1] * 255),
                                         std::uint8_t(v.backdrop[2] * 255)};
    s.phase = 3;
    if (!pictureHooks().requestCapture) return;
    pictureHooks().requestCapture(path, 4, [bg](const std::uint8_t* rgb, std::uint32_t w, std::uint32_t h) {
        SweepState& st = sweep();
        st.coverage = sweepCoverage(rgb, w, h, bg);
        // Set last, so whoever sees the flag also sees the finished coverage.
        st.resultReady.exchange(true);
    });
}

}  // namespace recomp::viewer
