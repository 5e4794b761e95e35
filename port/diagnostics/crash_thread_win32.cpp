// A stack guarantee per thread is not set up on this system yet.
#include "port/diagnostics/crash.h"

namespace port::crash {

void prepareThread() {}

}  // namespace port::crash
