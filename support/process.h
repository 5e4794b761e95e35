#pragma once
// The one way to run another program: the compiler and linker of the module
// build, and the tools of the test programs.

#include <string>
#include <vector>

namespace support {

// Lowered: below normal priority, so the program stays responsive.
enum class ProcessPriority { Normal, Lowered };

// Runs a program with the arguments (UTF-8), its standard output and error
// going to the log file (created or truncated), and waits for it. Returns its
// exit code (128 + the signal for one that was killed), or -1 when it could
// not be started.
int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
               ProcessPriority priority);

}  // namespace support
