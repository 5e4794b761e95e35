#pragma once
// The system timer resolution the timer thread relies on (1 ms).

namespace recomp::sched {

// Raises the system timer resolution to 1 ms for the rest of the run.
void raiseTimerResolution();

}  // namespace recomp::sched
