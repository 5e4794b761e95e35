#pragma once
// For tests only: where the program file is, a way to wait for the updater's
// job, a staged update without a download, and a call between the steps of
// an install (where a test may kill the process). Nothing but a test program
// calls these; there is no switch or setting for them.
#include <filesystem>
#include <functional>
#include <string>

namespace port::update::testing {

// The program file the install folder is taken from (and the restart runs).
void setProgramFile(const std::filesystem::path& file);
// Waits until no job runs; false when one still runs after `timeoutMs`.
bool waitIdle(int timeoutMs);
// Back to Idle: nothing offered or staged, no later flag; QV_UPDATE_FEED is
// read again at its next use.
void reset();
// Ready to install `staged` (a program folder) as the release `tag`.
void setReadyToInstall(const std::filesystem::path& staged, const std::string& tag);
// The tar program unpacking runs instead of the system's; empty: the system's.
void setTarTool(const std::filesystem::path& tool);
// Waits until the clean-up threads startCleanup began have ended.
bool waitCleanup(int timeoutMs);
// Called after each step of an install that changed something on the disk,
// with the step's number counted from 1; empty: none.
void setInstallStepHook(std::function<void(int step)> hook);

}  // namespace port::update::testing
