// Windows host threads: CreateThread with the stack size as reserve
// (STACK_SIZE_PARAM_IS_A_RESERVATION) and SetThreadDescription for the name.
// Not built on this machine yet; the POSIX file is the reference.
#include "recomp/sched/host_thread.h"
