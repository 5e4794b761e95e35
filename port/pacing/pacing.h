#pragma once
// Frame pacing of the host main loop (pacer.h): the run's one pacer, as the
// main loop, the menu and the interpolated replay reach it. Main thread only.
#include <string>

namespace port::pacing {

// The main loop's steps of a display frame, in this order: waitBeforeFrame,
// prism_begin_frame, markGuestStart, the host step, markGuestEnd, the menu,
// presentHold, prism_end_frame, endFrame.
void waitBeforeFrame();
void markGuestStart();
void markGuestEnd();
void presentHold();
void endFrame();
// Ends the vertical-blank thread (at shutdown).
void shutdown();

// The rate pacing delivers for a target: the refresh rate divided by a whole
// divisor; 0 without VSync, with the refresh rate unknown or with variable
// refresh.
float pacedRate(int targetFps);
// The game runs under the Gamescope compositor (detected once).
bool underGamescope();
// A short description of the pacing state (empty in lockstep).
std::string statusText();
// Frames a second over the last second of frame starts.
float measuredFps();
bool vrrActive();
bool vsyncEffective();
// The present time the interpolated replay shows (steady ns): the frame's
// scheduled start, or now in lockstep and under FIFO presentation.
long long presentTime();
bool presentTimingEnabled();
bool keepWarmWanted();
// Refreshes per frame for a target period on a refresh period (1 to 4).
int pacingDivisor(double targetPeriod, double refreshPeriod);

}  // namespace port::pacing
