#include "port/update/update.h"

#ifndef TANDRY_VERSION
#define TANDRY_VERSION "0.1.0-dev"
#endif

namespace port::update {

std::string programVersion() { return TANDRY_VERSION; }

// Nothing to clean up until the updater installs releases.
void startCleanup() {}

}  // namespace port::update
