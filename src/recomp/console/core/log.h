#pragma once
// The logger of the runtime and the port: the one way their code writes a
// line. A line starts with a bracketed tag naming the part ("[gx] ...").
//
//     recomp::logf("[dvd] read %u bytes", n);              // standard output
//     recomp::errorf("[settings] could not write %s", p);  // standard error
//     recomp::fatal("[dvd] no disc");                      // recomp/ctx.h: aborts
//
// Every line also goes, once it is open, to the run log (last_run.log), where
// it is cut after 2047 characters; the streams get it whole. Each line is
// written in one piece, so lines of different threads never mix. prism logs
// through its own modules (prism/base/log.h); the shell hands those lines to
// logLine. This file also holds the diagnostic switches read at boot
// (tracing, test coverage, forced random seed).

#include <string_view>

#include "src/recomp/ctx.h"

namespace recomp {

// One line, printf-style: standard output (with the QV_LOG_TIME prefix) and
// the run log.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A failure the user must see, printf-style: standard error and the run log,
// without the time prefix; trailing newlines of the text are dropped.
void errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

enum class LogStream { Output, Error };
// A line made by another logger (prism's, through the shell's callback):
// written as it stands, without the time prefix.
void logLine(LogStream stream, std::string_view line);

// recomp::fatal(fmt, ...) is declared in recomp/ctx.h: it never returns.

// The module ABI's fatal service: prints a ready text unchanged.
[[noreturn]] void fatalMessage(const char* message);

// Reads QV_TEST_COVERAGE, QV_TEST_SEED and QV_TRACE once at boot, after guest
// memory and the time base and before the module is loaded.
void initDiagnostics();
// Flushes the coverage file; also runs at exit.
void flushCoverage();

// printf to standard output and flush; no newline and no run-log copy.
void dolPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace recomp
