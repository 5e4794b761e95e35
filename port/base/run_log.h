#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace port {

// The local time now as YYYYMMDD-HHMMSS, for the log's first line and the
// names of files put aside.
std::string timeStamp();

// The open run log (last_run.log), or null when there is none.
std::FILE* runLogFile();
// True while standard output itself is the run log (lines reach it already).
bool runLogSuppressed();
// Writes one line (a newline is added unless present) and flushes.
void runLogWrite(const char* text, std::size_t length);
// The open run log's file descriptor for the crash handlers, which may take
// no lock: -1 while no log is open or standard output is the log.
int runLogDescriptor();

// Console set-up, first thing at start: notes whether the process has
// anywhere to print to.
void setupConsole(int argc, char** argv);
bool noConsole();

// Opens last_run.log in the configuration folder, keeping the previous one
// as previous_run.log; does nothing when a log is open. (The program puts the
// crash trace file beside it.)
void openRunLog();
// Opens a log at the given path instead (tools and tests).
bool openRunLog(const char* path);
void closeRunLog();
void flushRunLog();

}  // namespace port
