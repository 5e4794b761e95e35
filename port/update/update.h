#pragma once
// The program's release and the clean-up after an update.
#include "port/update/version.h"

namespace port::update {

// Starts the detached clean-up of files an update left behind.
void startCleanup();

}  // namespace port::update
