#include "port/update/update.h"

namespace port::update {

// Nothing to clean up until the updater installs releases.
void startCleanup() {}

}  // namespace port::update
