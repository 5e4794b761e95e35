#pragma once
// The updater: it compares the program's version with the latest release,
// downloads and verifies the release package, installs it with a way back
// and restarts; at the next start it finishes or undoes an install that was
// cut short and removes what the previous version left.
//
// Threads: at most one job (a release check or a download) runs, on a
// detached thread of its own; a request while one runs is dropped. The state
// record lives under one updater mutex; the start screen and the menu read a
// copy of it with status() every frame. Installing runs on the interface
// thread. Failures end as a state with an English text; nothing is thrown.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "port/base/version.h"
#include "port/update/release_notes.h"

namespace port::update {

enum UpdateState : int32_t {
    kIdle = 0,
    kChecking = 1,
    kUpToDate = 2,
    kAvailable = 3,
    kCheckFailed = 4,
    kDownloading = 5,
    kVerifying = 6,
    kUnpacking = 7,
    kReadyToInstall = 8,
    kInstalling = 9,
    kFailed = 10,
};

// What the menu shows of a release.
struct ReleaseSummary {
    std::string tag;      // as published ("v1.7.4"): shown, skipped, logged
    std::string version;  // the tag without its first character: compared
    std::string title;
    std::string notesText;
    std::vector<NoteLine> noteLines;
    std::string pageAddress;
    std::string publishedAt;  // YYYY-MM-DD
    std::string assetName;    // empty when the release has no package for this system
    uint64_t assetSize = 0;   // 0 when not stated
};

// One published release and its package.
struct ReleaseInfo : ReleaseSummary {
    std::string assetAddress;
    std::string expectedSha256;  // 64 lower-case hexadecimal digits, or empty
    std::string sha256Source;    // "the release's asset digest" or "the release notes"
};

struct UpdateStatus {
    int32_t state = kIdle;
    ReleaseSummary release;  // the offered release
    std::string message;     // shown under the buttons
    uint64_t downloaded = 0;
    uint64_t total = 0;
    bool fromMenu = false;       // the last finished check came from the menu
    bool folderUsable = true;    // false after the download's folder test failed
    bool releaseFolder = false;  // filled by status()
};

UpdateStatus status();

// The start screen's check (once; "check_at_startup" and QV_UPDATE_CHECK=0
// turn it off) and the menu's "Check for updates".
void startupCheck();
void checkNow();
// "Download and install": tests the install folder, then downloads.
void beginDownload();
void cancelDownload();
// "Skip this version" (saved) and "Later" (this run only).
void skipVersion();
void remindLater();
bool laterChosen();
// Installs the staged update and starts the new program; returns only when
// that failed, with the state Failed and its text.
void installAndRestart();

// At start: finishes or undoes an install that was cut short, then removes
// the previous version's files on a thread of its own.
void startCleanup();

// The folder of the program file, and whether it came from a release
// package (so an update may install there).
std::filesystem::path installFolder();
bool isReleaseFolder();
bool isFolderWritable();

// Used by the jobs: sets the state and its text.
void setStatus(int32_t state, const std::string& message);
// Runs a job on a new thread unless one runs; false when it was dropped or
// no thread could be made.
bool runJob(std::function<void()> job);

}  // namespace port::update
