#include "src/recomp/console/sched/timer_resolution.h"

namespace recomp::sched {

// POSIX sleeps are already fine-grained.
void raiseTimerResolution() {}

}  // namespace recomp::sched
