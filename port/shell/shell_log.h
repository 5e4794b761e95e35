#pragma once

namespace port {

// One log line to standard output and the run log (the program's logger).
void shellLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line to standard error and the run log (user-facing failures).
void shellError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace port
