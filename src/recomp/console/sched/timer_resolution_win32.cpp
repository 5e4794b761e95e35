#include <timeapi.h>
#include <windows.h>

#include "src/recomp/console/sched/timer_resolution.h"

namespace recomp::sched {

// Never ended: the timer thread needs it for the whole run.
void raiseTimerResolution() { timeBeginPeriod(1); }

}  // namespace recomp::sched
