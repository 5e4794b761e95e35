#pragma once
#include <string>

// The program's release and the clean-up after an update.
namespace port::update {

std::string programVersion();
// Starts the detached clean-up of files an update left behind.
void startCleanup();

}  // namespace port::update
