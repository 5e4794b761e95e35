#pragma once
// The Visuals pages' texts worked out from their inputs, apart from drawing,
// so the rules behind them can be checked on their own.
#include <cstdint>
#include <string>

namespace port::menu {

// The render-resolution slider's text: "Match window" at 0, else the scale
// with the picture's size (never narrower than 4:3).
std::string renderResolutionText(int scale, std::uint32_t windowWidth, std::uint32_t windowHeight);
// The anti-aliasing row's note: "next launch", or why the stored count is not
// the one in use.
std::string sampleCountsNote(int setting, std::uint32_t supported, std::uint32_t active);

struct FrameRateInputs {
    int target = 30;     // the rate the frame module aims at
    float hz = 0.0f;     // the display's refresh rate (0: unknown)
    float paced = 0.0f;  // the rate pacing delivers for the target (0: none)
    bool unlimited = false, match = false, vsync = false;
};
struct FrameRateNote {
    std::string text;  // shown beside the frame-rate rows (empty: none)
    bool orange = false;
    bool vsyncCapped = false, uneven = false;
};
FrameRateNote frameRateNote(const FrameRateInputs& in);

// The frame-rate rows of Visuals > General.
bool drawFrameRate();

}  // namespace port::menu
