#pragma once
// The updater's log lines: "[update] " and the text, to standard output and
// the run log.

namespace port::update {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace port::update
