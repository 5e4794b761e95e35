#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace port::recovery {

// How a run ended, kept in last_run_state.ini.
struct RunState {
    std::string state;  // "starting", "running", "exited" or "crashed"
    std::string phase;  // "startup" or "play"
    std::string reason;
    std::string version;
    std::string build;
    int failed_starts = 0;
    int crashes_in_row = 0;
};

RunState readState(const std::filesystem::path& file);
std::string stateFileText(const RunState& state);

// The start-up step: reads how the last run ended, records this start and
// offers recovery after a crash or repeated failed starts.
void checkAtStart(bool interactive);
// 0 start normally, 1 reset settings, 2 rebuild data, 3 put saves aside.
int prompt(const RunState& previous, bool interactive);
void resetSettings();
void rebuildData();
void putSavesAside();
std::vector<std::filesystem::path> memoryCardPaths();
bool moveAside(const std::filesystem::path& from, const std::filesystem::path& to);

// What recovery asks of crash reporting, which stands above the base: the
// program installs it at start-up. Left unset, no report is saved or sent.
struct CrashReports {
    // The build's identity, kept in the run state.
    std::string (*buildId)() = nullptr;
    // Makes a saved report of the last run, which crashed.
    void (*saveReport)(const std::string& reason, const std::string& version, const std::string& build) = nullptr;
    // Notes this run for the report its crash would make.
    void (*writeSessionFile)() = nullptr;
    // Starts sending every saved report not yet sent, behind the start (the
    // start never waits on the inbox); what went is written to the log.
    void (*startSendingReports)(const std::string& description) = nullptr;
    // The player chose Send report: asks for a description, sends and tells
    // the player what went.
    void (*sendOnRequest)() = nullptr;
};
void setCrashReports(const CrashReports& reports);

// Keeps the fatal message for the run state and the crash report
// (at most 600 characters, line breaks as blanks).
void setCrashText(const char* text);
const char* crashText();

// Run phases.
void markPlaying();
void markExited();
void markHang(const char* text);
void markCrashed(const char* text);
RunState currentState();

}  // namespace port::recovery
