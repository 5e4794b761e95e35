#pragma once
// The program-wide logger, the fatal-error path and the diagnostic switches
// read at boot (tracing, test coverage, forced random seed).

#include "src/recomp/ctx.h"

namespace recomp {

// One line, printf-style: standard output (with the QV_LOG_TIME prefix) and,
// once it is open, the run log. Each line is written in one piece.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// recomp::fatal(fmt, ...) is declared in recomp/ctx.h: it never returns.

// The module ABI's fatal service: prints a ready text unchanged.
[[noreturn]] void fatalMessage(const char* message);

// Reads QV_TEST_COVERAGE, QV_TEST_SEED and QV_TRACE once at boot, after guest
// memory and the time base and before the module is loaded.
void initDiagnostics();
// Flushes the coverage file; also runs at exit.
void flushCoverage();

}  // namespace recomp

namespace port {
// printf to standard output and flush; no newline and no run-log copy.
void dolPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace port
