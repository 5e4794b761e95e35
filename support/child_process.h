#pragma once
// The one way to run another program: the compiler and linker of the module
// build, the updater's tar, and the tools of the test programs.

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Lowered: below normal priority, so the program stays responsive.
enum class ProcessPriority { Normal, Lowered };

// The result of a program that ran out of time and was killed.
inline constexpr int kProcessTimedOut = -2;

struct ProcessOptions {
    // Standard output goes here (created or truncated); empty: the caller's.
    std::string outputPath;
    // Standard error joins the output file; else it stays the caller's.
    bool errorsToOutput = true;
    // An output file that cannot be made stops the start (-1); else the
    // program runs with the caller's streams.
    bool outputRequired = true;
    // The program's working folder; empty: the caller's.
    std::string workingFolder;
    // 0: no limit. Past it the program and everything it started are killed.
    std::uint32_t timeoutMs = 0;
    ProcessPriority priority = ProcessPriority::Normal;
};

// Runs a program with the arguments (UTF-8, no shell) and waits for it.
// Returns its exit code (128 + the signal for one that was killed),
// kProcessTimedOut when the time ran out, or -1 when it could not be started.
int runProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options);

// The same with standard output and error going to the log file (a log that
// cannot be made does not stop the start).
inline int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
                      ProcessPriority priority) {
    ProcessOptions options;
    options.outputPath = logPath;
    options.outputRequired = false;
    options.priority = priority;
    return runProcess(program, args, options);
}

}  // namespace support
