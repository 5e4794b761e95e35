#pragma once
// The shader-preparation screen and the pipeline start-up switches. Before
// the game's first frame the pipelines the caches and the precache list know
// are built in the background; while they build the game is held on a
// preparation screen (or starts, with a warm cache, while the rest loads in
// the background). After a settings change the same happens again.
//
// Start-up order (program main): earlyInit before graphics come up,
// loadList once the window and device exist. Main loop, each frame:
// holdOrContinue; when it says hold, a held frame (begin frame, menu,
// drawProgress, reportFrame, end frame, paceHeldFrame with the milliseconds
// begin frame took); otherwise a game frame, which also calls reportFrame.
// The start screen reads progress and, while it waits for pipelines, calls
// paceHeldFrame(0) after each of its frames. All of it on the main thread.
#include <cstdint>

struct ImFont;

namespace port::precache {

// QV_PIPELINE_THREADS, and the QV_CRASH_AT crash test.
void earlyInit();
// QV_PIPELINE_LOG and QV_PIPELINE_WAIT, the settings that decide which
// variants are queued, then (unless QV_PRECACHE=0) the precache list
// (QV_PIPELINE_LIST, or pipelines.bin beside the program).
void loadList();
bool holdOrContinue();
void drawProgress();
void paceHeldFrame(double beginMs);
void reportFrame();

// Known configurations in the high 32 bits, ready pipelines in the low 32
// bits; the start screen waits while ready < known.
std::uint64_t progress();
// Replaces the pipeline cache's figures in progress() (tests).
void setProgress(std::uint32_t built, std::uint32_t known);

// Steady-clock nanoseconds taken once while static data is initialised.
extern const std::int64_t startTime;

// What the preparation takes from the in-game menu: its scale (1.0 is
// 100 %) and its large font (null: the default font). The shell hands them
// over; without them, 1.0 and null.
struct MenuLook {
    float (*scale)() = nullptr;
    ImFont* (*largeFont)() = nullptr;
};
void setMenuLook(MenuLook look);

// Hands the renderer the settings that decide which pipeline variants are
// queued (the accuracy options; the enhanced-lighting configuration once
// there is one), called by loadList before the list is loaded.
void setSettingsPublisher(void (*publish)());

}  // namespace port::precache
