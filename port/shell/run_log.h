#pragma once
#include <cstddef>
#include <cstdio>

namespace port {

// The open run log (last_run.log), or null when there is none.
std::FILE* runLogFile();
// True while standard output itself is the run log (lines reach it already).
bool runLogSuppressed();
// Writes one line (a newline is added unless present) and flushes.
void runLogWrite(const char* text, std::size_t length);

// Opens or closes the run log; the shell owns the choice of file.
bool openRunLog(const char* path);
void closeRunLog();

}  // namespace port
