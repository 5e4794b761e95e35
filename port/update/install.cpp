// Installing a staged update so that a crash at any point leaves one whole
// version: the plan goes into a journal before anything changes; each file
// that will be replaced first gets a second name (a hard link, so the
// program file never goes missing) and the staged files are then renamed
// over the old ones, the program file last. The next start finishes an
// install whose files are all in place and undoes any other.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/recovery.h"
#include "port/base/settings.h"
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

constexpr const char* kJournalHeader = "tandry install journal 1";
constexpr int kMaxOldNames = 1000;

std::mutex g_hookMutex;
std::function<void(int)> g_stepHook;

struct PlannedFile {
    std::string relative;  // below the install folder, "/" between folders
    fs::path destination;
    fs::path previous;  // where the file it replaces is kept; empty: none
    fs::path staged;
    FileIdentity stagedId;
    bool linked = false;  // the previous file's second name was made in advance
};

class Steps {
public:
    void done() {
        std::function<void(int)> hook;
        {
            std::lock_guard lock(g_hookMutex);
            hook = g_stepHook;
        }
        ++count_;
        if (hook) hook(count_);
    }

private:
    int count_ = 0;
};

bool hasControl(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool movedIn(const PlannedFile& f) {
    FileIdentity now;
    return fileIdentity(f.destination, now) && now == f.stagedId;
}

// Puts one file back as it was before the install; safe in any state the
// install can leave it in.
void restore(const PlannedFile& f) {
    std::error_code ec;
    if (!f.previous.empty()) {
        if (!pathExists(f.previous)) return;  // never set aside: the old file is in place
        FileIdentity a, b;
        if (fileIdentity(f.destination, a) && fileIdentity(f.previous, b) && a == b) {
            fs::remove(f.previous, ec);  // only the second name was made
        } else {
            renameReplacing(f.previous, f.destination, ec);
        }
    } else if (movedIn(f)) {
        fs::remove(f.destination, ec);
    }
    if (ec) log("rollback of %s failed: %s", support::pathText(f.destination).c_str(), systemErrorText(ec).c_str());
}

void rollBack(const std::vector<PlannedFile>& plan) {
    for (auto it = plan.rbegin(); it != plan.rend(); ++it) restore(*it);
}

void syncFolders(const std::vector<PlannedFile>& plan) {
    std::set<fs::path> folders;
    for (const PlannedFile& f : plan) folders.insert(f.destination.parent_path());
    for (const fs::path& f : folders) support::syncFolder(f);
}

// The journal: its header, the tag, one line per planned file, then
// "commit" (files are being replaced), "done" (all are in place) and
// "listed" (the old files are in the clean-up list). Each line is on the
// disk before the step it announces.
class Journal {
public:
    explicit Journal(fs::path path) : path_(std::move(path)) {}
    ~Journal() {
        if (file_) std::fclose(file_);
    }
    bool create() {
        file_ = support::openFile(path_, "wb");
        return file_ != nullptr;
    }
    bool line(const std::string& text) {
        if (!file_) return false;
        const std::string l = text + "\n";
        return std::fwrite(l.data(), 1, l.size(), file_) == l.size() && std::fflush(file_) == 0 &&
               support::syncFile(file_);
    }
    void remove() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        std::error_code ec;
        fs::remove(path_, ec);
        support::syncFolder(path_.parent_path());
    }

private:
    fs::path path_;
    std::FILE* file_ = nullptr;
};

std::string planLine(const fs::path& folder, const PlannedFile& f) {
    return "file " + std::to_string(f.stagedId.device) + " " + std::to_string(f.stagedId.number) + "\t" + f.relative +
           "\t" + (f.previous.empty() ? std::string() : relativeText(folder, f.previous)) + "\t" +
           relativeText(folder, f.staged);
}

// The old files into the clean-up list, which the next start works off.
void listOldFiles(const fs::path& folder, const std::vector<PlannedFile>& plan) {
    std::string lines;
    for (const PlannedFile& f : plan)
        if (!f.previous.empty()) lines += relativeText(folder, f.previous) + "\n";
    if (lines.empty()) return;
    std::FILE* list = support::openFile(folder / kCleanupListName, "ab");
    if (!list) return;
    std::fwrite(lines.data(), 1, lines.size(), list);
    std::fflush(list);
    support::syncFile(list);
    std::fclose(list);
}

void failInstall(const std::string& message) {
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    u.status.state = kFailed;
    u.status.message = message;
}

bool isPortableData(const std::string& relative) {
    const std::string first = relative.substr(0, relative.find('/'));
    return isPortableEntry(fs::path(first));
}

// A free name to keep the file at `destination` under: ".old", then ".old2"
// and up; a name that is taken and cannot be deleted is passed over.
bool chooseOldName(const fs::path& destination, fs::path& out) {
    for (int n = 1; n <= kMaxOldNames; ++n) {
        fs::path candidate = destination;
        candidate += n == 1 ? std::string(kOldSuffix) : std::string(kOldSuffix) + std::to_string(n);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (ec || !fs::exists(st)) {
            out = candidate;
            return true;
        }
        fs::remove(candidate, ec);
        if (!pathExists(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

void installAndRestart() {
    Updater& u = updater();
    fs::path staged;
    std::string tag;
    {
        std::lock_guard lock(u.mutex);
        if (u.status.state != kReadyToInstall || u.busy) return;
        staged = u.staged;
        tag = u.offered.tag;
        u.status.state = kInstalling;
    }
    const fs::path folder = installFolder();
    log("installing %s from %s into %s", tag.c_str(), support::pathText(staged).c_str(),
        support::pathText(folder).c_str());

    // What is staged: plain files only; anything else, or a folder that
    // cannot be read whole, stops the install before it changes anything.
    std::vector<std::string> files;
    std::string error;
    {
        std::error_code ec;
        fs::recursive_directory_iterator it(staged, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            const fs::file_status st = it->symlink_status(sec);
            if (fs::is_directory(st)) continue;
            if (sec || !fs::is_regular_file(st)) {
                error = "bad path in the package";
                break;
            }
            files.push_back(relativeText(staged, it->path()));
        }
        if (ec && error.empty()) error = "the staged files could not be read: " + systemErrorText(ec);
    }
    if (error.empty() && files.empty()) return failInstall("The staged update is empty.");

    // Every name is tested before any folder is made for one of them.
    std::vector<PlannedFile> plan;
    for (const std::string& relative : files) {
        if (!error.empty()) break;
        if (isPortableData(relative)) {
            log("skipped %s (portable data)", relative.c_str());
            continue;
        }
        PlannedFile f;
        f.relative = relative;
        f.destination = joinRelative(folder, relative);
        f.staged = joinRelative(staged, relative);
        if (hasControl(relative) || !isInsideFolder(folder, f.destination) || !fileIdentity(f.staged, f.stagedId))
            error = "bad path in the package";
        plan.push_back(std::move(f));
    }
    for (PlannedFile& f : plan) {
        if (!error.empty()) break;
        std::error_code ec;
        fs::create_directories(f.destination.parent_path(), ec);
        if (!isInsideFolder(folder, f.destination)) error = "bad path in the package";
        else if (fs::exists(fs::symlink_status(f.destination, ec)) && !chooseOldName(f.destination, f.previous))
            error = "could not move " + f.relative + " aside: no free name";
    }
    if (!error.empty()) return failInstall("Installing failed (" + error + "); the old version was kept.");
    // The program file last: until it is replaced the old program starts and
    // undoes a cut install; once it is, every file is in place.
    std::stable_partition(plan.begin(), plan.end(),
                          [](const PlannedFile& f) { return f.relative != kProgramFileName; });

    Steps steps;
    Journal journal(folder / kJournalName);
    bool written = journal.create() && journal.line(kJournalHeader) && journal.line("tag " + tag);
    for (const PlannedFile& f : plan) written = written && journal.line(planLine(folder, f));
    support::syncFolder(folder);
    if (!written) {
        journal.remove();
        return failInstall("Installing failed (the install journal could not be written); the old version was kept.");
    }
    steps.done();

    for (PlannedFile& f : plan) {
        std::error_code ec;
        if (!f.previous.empty()) f.linked = linkFile(f.destination, f.previous, ec);
        steps.done();
    }
    syncFolders(plan);
    if (!journal.line("commit")) error = "the install journal could not be written";
    steps.done();

    size_t installed = 0;
    for (PlannedFile& f : plan) {
        if (!error.empty()) break;
        std::error_code ec;
        if (!f.previous.empty() && !f.linked) {
            if (!renameReplacing(f.destination, f.previous, ec)) {
                error = "could not move " + f.relative + " aside: " + systemErrorText(ec);
                break;
            }
            steps.done();
        }
        if (!renameReplacing(f.staged, f.destination, ec)) {
            error = "could not install " + f.relative + ": " + systemErrorText(ec);
            break;
        }
        ++installed;
        steps.done();
    }
    if (error.empty()) {
        syncFolders(plan);
        if (!journal.line("done")) error = "the install journal could not be written";
    }
    if (!error.empty()) {
        log("install failed: %s; rolling back %zu files", error.c_str(), installed);
        rollBack(plan);
        syncFolders(plan);
        journal.remove();
        return failInstall("Installing failed (" + error + "); the old version was kept.");
    }
    steps.done();

    listOldFiles(folder, plan);
    journal.line("listed");
    steps.done();
    journal.remove();
    steps.done();
    removeQuietly(folder / kStagingFolderName);
    steps.done();

    log("installed %zu files; restarting", installed);
    saveSettings();
    std::fflush(stdout);
    recovery::markExited();
    restartProgram(false, programFile());
    failInstall("The new version is installed but could not be started; start the game again.");
}

void recoverInstall() {
    const fs::path folder = installFolder();
    if (folder.empty()) return;
    const fs::path path = folder / kJournalName;
    if (!pathExists(path)) return;
    std::string text;
    readWholeFile(path, text);

    // Lines without their line end were cut by the crash: the step they
    // announce never began.
    std::vector<std::string> lines;
    for (size_t start = 0, lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(text.substr(start, lf - start));
    std::vector<PlannedFile> plan;
    std::string tag;
    bool commit = false, done = false, listed = false, bad = lines.empty() || lines[0] != kJournalHeader;
    for (size_t i = 1; i < lines.size() && !bad; ++i) {
        const std::string& l = lines[i];
        if (l.rfind("tag ", 0) == 0) tag = l.substr(4);
        else if (l == "commit") commit = true;
        else if (l == "done") done = true;
        else if (l == "listed") listed = true;
        else if (l.rfind("file ", 0) == 0) {
            std::istringstream in(l.substr(5));
            PlannedFile f;
            std::string previous, stagedText;
            in >> f.stagedId.device >> f.stagedId.number;
            in.ignore(1);
            if (!in || !std::getline(in, f.relative, '\t') || !std::getline(in, previous, '\t') ||
                !std::getline(in, stagedText)) {
                bad = true;
                break;
            }
            f.destination = joinRelative(folder, f.relative);
            f.staged = joinRelative(folder, stagedText);
            if (!previous.empty()) f.previous = joinRelative(folder, previous);
            // The journal is ours, but what it names is tested like a package.
            if (!isInsideFolder(folder, f.destination) || (!previous.empty() && !isInsideFolder(folder, f.previous))) {
                bad = true;
                break;
            }
            plan.push_back(std::move(f));
        } else {
            bad = true;
        }
    }
    Journal journal(path);
    if (lines.empty()) {
        journal.remove();  // cut while its first line was written: nothing changed
        return;
    }
    if (bad) {
        log("the install journal %s cannot be read; left as it is", support::pathText(path).c_str());
        return;
    }
    bool all = !plan.empty();
    for (const PlannedFile& f : plan) all = all && movedIn(f);
    if (commit && (done || all)) {
        if (!listed) listOldFiles(folder, plan);
        journal.remove();
        log("finished installing %s, which was cut short", tag.c_str());
        return;
    }
    rollBack(plan);
    syncFolders(plan);
    journal.remove();
    log("undid the install of %s, which was cut short; the old version was kept", tag.c_str());
}

namespace testing {

void setInstallStepHook(std::function<void(int step)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_stepHook = std::move(hook);
}

}  // namespace testing

}  // namespace port::update
