// The clean-up at start: the files an install kept of the previous version,
// the staging folder and a left-over download go, on a thread of their own,
// retrying while the old program may still be ending.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "port/update/update_config.h"
#include "port/update/update_files.h"
#include "port/update/update_log.h"
#include "port/update/update_state.h"
#include "port/update/updater_testing.h"
#include "support/atomic_file.h"
#include "support/path_text.h"

namespace port::update {

namespace fs = std::filesystem;

namespace {

// At most 39 pauses of 250 ms lie between 40 passes, so the waiting adds up to 9.75 s.
constexpr int kPasses = 40;
constexpr auto kPause = std::chrono::milliseconds(250);

std::mutex g_runningMutex;
std::condition_variable g_runningEnded;
// Clean-ups counted as running; read and changed under g_runningMutex.
int g_running = 0;

void cleanupThread(const fs::path& folder, const fs::path& listPath) {
    std::string text;
    readWholeFile(listPath, text);
    std::vector<fs::path> candidates;
    for (std::string_view line : textLines(text)) {
        if (line.empty()) continue;
        const fs::path file = joinRelative(folder, line);
        const std::string name = support::utf8Text(file.filename());
        // Only a kept old file inside the folder, whatever the list says.
        if (name.size() > 3 && name.find(kOldSuffix) != std::string::npos && isInsideFolder(folder, file))
            candidates.push_back(file);
    }
    for (int pass = 0; pass < kPasses && !candidates.empty(); ++pass) {
        if (pass > 0) std::this_thread::sleep_for(kPause);
        std::vector<fs::path> left;
        for (const fs::path& file : candidates) {
            std::error_code ec;
            // A file that is already gone makes remove return false without an error, so it is
            // dropped from the list. Only one that failed with an error and still exists is tried
            // again.
            if (!fs::remove(file, ec) && ec && pathExists(file)) left.push_back(file);
        }
        candidates = std::move(left);
    }
    removeQuietly(folder / kStagingFolderName);
    removeQuietly(folder / kLeftoverDownloadName);
    std::error_code ec;
    if (candidates.empty()) {
        fs::remove(listPath, ec);
        log("removed the previous version's files");
        return;
    }
    std::string rest;
    // The list shrinks to what is left, in the relative form that joinRelative reads back. Its
    // presence makes the next startCleanup start a thread again.
    for (const fs::path& file : candidates) rest += relativeText(folder, file) + "\n";
    if (const support::Result<> written = support::writeFileAtomic(listPath, rest); !written) {
        log("%zu old files still in use; the list of them cannot be kept (%s)", candidates.size(),
            written.error().c_str());
        return;
    }
    log("%zu old files still in use; deleted at a later start", candidates.size());
}

}  // namespace

void startCleanup() {
    // Runs on the calling thread before the folder is examined, so the checks below see whatever
    // it changed.
    recoverInstall();
    const fs::path folder = installFolder();
    if (folder.empty()) return;
    const fs::path list = folder / kCleanupListName;
    if (!pathExists(list) && !pathExists(folder / kStagingFolderName) && !pathExists(folder / kLeftoverDownloadName))
        return;
    {
        std::lock_guard lock(g_runningMutex);
        // Counted before the thread exists; otherwise waitCleanup, called right after this
        // function, could find 0 and return too early.
        ++g_running;
    }
    // The paths are captured by value because the detached thread outlives this function's locals.
    const auto run = [folder, list] {
        cleanupThread(folder, list);
        std::lock_guard lock(g_runningMutex);
        --g_running;
        g_runningEnded.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error& e) {
        log("could not start the clean-up: %s", e.what());
        std::lock_guard lock(g_runningMutex);
        // The lambda never ran, so its decrement has to be made here.
        --g_running;
    }
}

namespace testing {

bool waitCleanup(int timeoutMs) {
    std::unique_lock lock(g_runningMutex);
    // Returns true at once when nothing is running, and false when the time is up first.
    return g_runningEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

}  // namespace testing

}  // namespace port::update
