#pragma once
#include <string>
#include <vector>

#include "support/child_process.h"

namespace setup {

// Runs a program with the arguments (UTF-8), its standard output and error
// going to the log file (created or truncated), at lower priority, and waits
// for it. Returns its exit code, or -1 when it could not be started.
inline int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath) {
    return support::runProcess(program, args, logPath, support::ProcessPriority::Lowered);
}

// UTF-16 form of a UTF-8 text; an empty text gives an empty result.
std::u16string widenUtf8(const std::string& text);

}  // namespace setup
