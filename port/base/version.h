#pragma once
// The program's version and the comparison of version texts, for the
// updater, the run log, the game-module key and the crash reports.
#include <string>
#include <string_view>

namespace port {

// The program's own version, "1.7.4": printed at start, in the user agent,
// the module key and the reports.
std::string programVersion();

// The version the updater compares releases with: QV_UPDATE_VERSION when it
// is set and not empty, else programVersion(); one leading "v" or "V" goes.
// Read once, at the first call.
std::string runningVersion();
// The same, read from the environment now.
std::string readRunningVersion();

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`. A leading
// "v" goes, the text ends at "-", "+" or a blank, the rest is numbers between
// dots (each read as atol reads it: no digits count 0) and trailing zeros do
// not count: v1.7.4, 1.7.4.0 and 1.7.4-beta2 are equal, 1.10 is newer than
// 1.9.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace port
