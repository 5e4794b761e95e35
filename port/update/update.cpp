// The updater's state record, how jobs start, and the menu's buttons.
#include "port/update/update.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/process.h"
#include "port/base/settings.h"
#include "port/update/release_check.h"
#include "port/update/update_config.h"
#include "port/update/update_files.h"
#include "port/update/update_log.h"
#include "port/update/update_state.h"
#include "port/update/updater_testing.h"
#include "support/environment.h"
#include "support/path_text.h"

namespace port::update {

namespace fs = std::filesystem;

namespace {

// The install folder's text may be this long, so that the staging folder's
// stays within what the system tools take.
constexpr size_t kFolderTextLimit = 243;

// Guards the two variables below. The flag, not an empty path, tells that the lookup was done, so
// a lookup that gave nothing is not repeated.
std::mutex g_programMutex;
bool g_programRead = false;
fs::path g_programFile;

}  // namespace

// Built at the first call; the language makes that safe when several threads come at once.
Updater& updater() {
    static Updater u;
    return u;
}

// The caller holds u.mutex. runJob does not clear busy when a job's function returns, so a job has
// to get here itself at its end; otherwise later requests are dropped and waitIdle runs into its
// timeout.
void endJobLocked(Updater& u) {
    u.busy = false;
    u.idle.notify_all();
}

fs::path programFile() {
    std::lock_guard lock(g_programMutex);
    if (!g_programRead) {
        g_programFile = support::stripLongPathPrefix(process::programFile());
        g_programRead = true;
    }
    return g_programFile;
}

fs::path installFolder() {
    const fs::path program = programFile();
    if (program.empty()) return {};
    return support::longPath(program.parent_path());
}

// The empty test comes first because an empty folder would turn the names below into paths
// relative to the working directory.
bool isReleaseFolder() {
    if (programFile().empty()) return false;
    const fs::path folder = installFolder();
    return pathExists(joinRelative(folder, std::string("llvm/bin/") + setup::kClangName)) &&
           pathExists(folder / kPipelinesFileName);
}

bool isFolderWritable() { return canWriteFolder(installFolder()); }

UpdateStatus status() {
    Updater& u = updater();
    UpdateStatus copy;
    {
        std::lock_guard lock(u.mutex);
        copy = u.status;
    }
    // While a download runs the live count is the atomic one; in other states the recorded field
    // stands.
    if (copy.state == kDownloading) copy.downloaded = u.downloaded.load();
    // Looks at the disk, so it comes after the lock is released and does not hold up a job that
    // wants the record.
    copy.releaseFolder = isReleaseFolder();
    return copy;
}

// Takes the mutex itself, so beginDownload calls it outside its own locked blocks.
void setStatus(int32_t state, const std::string& message) {
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    u.status.state = state;
    u.status.message = message;
}

// Claims busy under the lock first, which shuts out other callers while the lock is released for
// the join and taken again to start the thread.
bool runJob(std::function<void()> job) {
    Updater& u = updater();
    std::thread last;
    {
        std::lock_guard lock(u.mutex);
        if (u.busy) return false;
        u.busy = true;
        // The previous job's thread may still be on its way out after clearing busy. It is moved
        // out here and joined without the lock, since it could need the mutex to finish; assigning
        // over a joinable std::thread would end the program.
        last = std::move(u.worker);
    }
    if (last.joinable()) last.join();
    // Cleared only once the previous thread is gone, so a cancel meant for that job cannot stop
    // this one.
    u.cancel.exchange(false);
    // Started under the lock: the job cannot end, nor another job start,
    // before its thread is stored.
    std::lock_guard lock(u.mutex);
    try {
        u.worker = std::thread(std::move(job));
    } catch (const std::system_error& e) {
        log("could not start a job: %s", e.what());
        // The lock is still held here, as this call requires.
        endJobLocked(u);
        return false;
    }
    return true;
}

namespace {

// A check that was dropped because a job runs gets its state from that job;
// one that found no thread says so.
void startCheck(bool fromMenu) {
    if (runJob([fromMenu] { runCheck(fromMenu); })) return;
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    if (!u.busy && u.status.state == kChecking) {
        u.status.state = kCheckFailed;
        u.status.message = "The update check could not be started.";
    }
}

}  // namespace

void startupCheck() {
    if (!settings().updates.check_at_startup) {
        log("startup check off (start screen > Updates)");
        return;
    }
    if (!support::envSwitch("QV_UPDATE_CHECK").value_or(true)) return;
    Updater& u = updater();
    {
        std::lock_guard lock(u.mutex);
        // runJob tests busy again, but without this test the running job's state would be
        // overwritten with kChecking.
        if (u.busy) return;
        u.status.state = kChecking;
    }
    startCheck(false);
}

// Asks neither the setting nor QV_UPDATE_CHECK, since the player requested this check. Clearing
// `later` makes laterChosen() answer false again.
void checkNow() {
    Updater& u = updater();
    {
        std::lock_guard lock(u.mutex);
        if (u.busy) return;
        u.status.state = kChecking;
        u.status.message = "Checking...";
        u.later = false;
    }
    startCheck(true);
}

void beginDownload() {
    Updater& u = updater();
    {
        std::lock_guard lock(u.mutex);
        // kFailed is let through so that a failed download can be tried again; the tag test below
        // then stops a failure that left no release on offer.
        if (u.busy || (u.status.state != kAvailable && u.status.state != kFailed)) return;
        if (u.offered.tag.empty()) return;
    }
    if (!isReleaseFolder()) {
        setStatus(kFailed,
                  "This copy is not a release folder (a build tree?); updates install only into a folder unpacked "
                  "from a release. Use the download page.");
        return;
    }
    // Taken once, outside the lock, for the log, the messages and the length test. A text of 243
    // characters passes, one of 244 is refused.
    const std::string folderText = support::pathText(installFolder());
    if (!isFolderWritable()) {
        log("install folder %s is not writable", folderText.c_str());
        std::lock_guard lock(u.mutex);
        u.status.folderUsable = false;
        u.status.state = kFailed;
        u.status.message = "The game folder (" + folderText +
                           ") cannot be written (e.g. Program Files). Download the new version from the release page "
                           "and unpack it yourself, or move the game to a folder you own.";
        return;
    }
    if (folderText.size() > kFolderTextLimit) {
        log("install folder path too long for the updater (%zu characters, at most %zu)", folderText.size(),
            kFolderTextLimit);
        std::lock_guard lock(u.mutex);
        u.status.folderUsable = false;
        u.status.state = kFailed;
        u.status.message = "The game folder's path is too long for the updater (" + std::to_string(folderText.size()) +
                           " characters, at most " + std::to_string(kFolderTextLimit) +
                           "). Move the game to a shorter folder (e.g. C:\\Games\\Quellhaven Recompiled) and update "
                           "from there, or download the new version from the release page and unpack it yourself.";
        return;
    }
    {
        std::lock_guard lock(u.mutex);
        u.status.folderUsable = true;
        // Set before the job starts, so that states the job sets come later and are not
        // overwritten. Both counters are reset, because status() reads the atomic one in this
        // state.
        u.status.state = kDownloading;
        u.status.downloaded = 0;
        u.status.total = u.offered.assetSize;
        u.status.message.clear();
        u.downloaded.store(0);
    }
    if (!runJob(downloadWorker)) {
        std::lock_guard lock(u.mutex);
        // If busy is set, another job got in first and the state is left to it. Only a thread that
        // could not be made ends as kFailed here.
        if (u.status.state == kDownloading && !u.busy) {
            u.status.state = kFailed;
            u.status.message = "The download could not be started.";
        }
    }
}

// Only raises the flag; the state changes when the job notices it.
void cancelDownload() { updater().cancel.exchange(true); }

void skipVersion() {
    Updater& u = updater();
    std::string tag;
    {
        std::lock_guard lock(u.mutex);
        // Copied under the lock so that the settings are saved without holding it.
        tag = u.offered.tag;
        u.status.fromMenu = false;
    }
    if (tag.empty()) return;
    log("player skipped %s", tag.c_str());
    settings().updates.skip_version = tag;
    saveSettings();
}

void remindLater() {
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    u.later = true;
    log("player chose later for %s", u.offered.tag.c_str());
}

bool laterChosen() {
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    return u.later;
}

namespace testing {

// Marking the path as read keeps programFile() from asking the system and replacing this one.
void setProgramFile(const fs::path& file) {
    std::lock_guard lock(g_programMutex);
    g_programFile = file;
    g_programRead = true;
}

// False means the time ran out with the job still running, and its thread stays in u.worker.
// Otherwise the thread is taken under the lock and joined after it; with no job ever started there
// is nothing to join.
bool waitIdle(int timeoutMs) {
    Updater& u = updater();
    std::thread last;
    {
        std::unique_lock lock(u.mutex);
        if (!u.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !u.busy; })) return false;
        last = std::move(u.worker);
    }
    // Until its thread has gone, a test's process could end beside it.
    if (last.joinable()) last.join();
    return true;
}

void reset() {
    // A job still running would write its state into the record after it was cleared.
    waitIdle(60000);
    Updater& u = updater();
    {
        std::lock_guard lock(u.mutex);
        u.status = UpdateStatus{};
        u.offered = ReleaseInfo{};
        u.staged.clear();
        u.later = false;
    }
    u.cancel.store(false);
    u.downloaded.store(0);
    rereadFeedOverride();
}

// Sets the record directly, without a check or a download. The tag goes into both the offer and
// the status copy, as the two are stored separately.
void setReadyToInstall(const fs::path& staged, const std::string& tag) {
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    u.staged = staged;
    u.offered.tag = tag;
    u.status.release.tag = tag;
    u.status.state = kReadyToInstall;
    u.status.message.clear();
}

}  // namespace testing

}  // namespace port::update
