// The Windows exception handlers are not built yet: the process ends as the
// system ends it, and other threads' stacks are not read.
#include "port/diagnostics/crash_internal.h"

namespace port::crash::detail {

bool enterCrash() { return true; }
void installPlatform() {}
std::vector<ThreadStack> otherThreadStacks() { return {}; }

}  // namespace port::crash::detail
