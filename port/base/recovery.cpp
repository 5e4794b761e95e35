/*
 * Tracks how each run ends in last_run_state.ini and offers repairs after a bad one.
 * checkAtStart() reads the previous run's state, works out the failure counters, records this run
 * as "starting" and may prompt for a repair. After that the mark functions move the state on to
 * "running", "exited" or "crashed"; until checkAtStart() has set the state path they leave it
 * alone. The state and its path are shared under g_stateMutex, while the crash text and the report
 * hooks are used without it.
 */
#include "port/base/recovery.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/message_box.h"
#include "port/base/process.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"
#include "port/base/version.h"
#include "src/recomp/console/core/log.h"
#include "support/atomic_file.h"
#include "support/environment.h"
#include "support/ini.h"

namespace fs = std::filesystem;

namespace port::recovery {
namespace {

char g_crashText[601];
std::timed_mutex g_stateMutex;
RunState g_state;
// Empty until checkAtStart() fills it in, and for good when the path does not fit; while it is
// empty no state is written.
char g_statePath[1024];
CrashReports g_reports;

// The state file has one entry per line, so a line break inside a reason would cut it short and
// let the rest be read as another entry.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string fileName(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Caller holds g_stateMutex. Plain stdio so that the crash path can use it.
void writeStateLocked() {
    if (!g_statePath[0]) return;
    // Replaced as a whole: a kill during the write leaves the previous state.
    // A state that cannot be written only weakens the next start's recovery.
    (void)support::writeFileAtomic(g_statePath, stateFileText(g_state));
}

bool isFallbackDataFolder() { return !dataLocation().portable && userDataBase().empty(); }

void writeSessionFile() {
    if (g_reports.writeSessionFile) g_reports.writeSessionFile();
}

}  // namespace

void setCrashReports(const CrashReports& reports) { g_reports = reports; }

// Formats twice: first with an empty reason to learn the length of the rest, then with the reason
// cut to what is left. If the rest takes 200 bytes, 1023 - 200 = 823 reason characters still fit
// before the terminator. Returns an empty text when the other fields alone fill the buffer.
std::string stateFileText(const RunState& s) {
    static const char kFormat[] =
        "; How the last run of Quellhaven Recompiled ended (start-up recovery, docs/SETUP.md)\nstate=%s\nphase=%s\n"
        "reason=%s\nversion=%s\nbuild=%s\nfailed_starts=%d\ncrashes_in_row=%d\n";
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, kFormat, s.state.c_str(), s.phase.c_str(), "", s.version.c_str(),
                          s.build.c_str(), s.failed_starts, s.crashes_in_row);
    if (n < 0 || n >= 1023) return {};
    // The file stays below 1024 bytes; a long reason is shortened, never the counters.
    std::string reason = s.reason.substr(0, 1023 - static_cast<std::size_t>(n));
    n = std::snprintf(buf, sizeof buf, kFormat, s.state.c_str(), s.phase.c_str(), reason.c_str(), s.version.c_str(),
                      s.build.c_str(), s.failed_starts, s.crashes_in_row);
    return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// A counter from the file, kept within 0..INT_MAX whatever the file says.
int counterValue(const std::string& text) {
    // strtoll reports overflow through errno and never clears it, so an old ERANGE would be taken
    // for this number's. "-5" and "abc" both give 0, and a number past INT_MAX gives INT_MAX.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) v = v < 0 ? 0 : INT_MAX;
    return int(std::clamp<long long>(v, 0, INT_MAX));
}

int nextCount(int count) { return count < INT_MAX ? count + 1 : INT_MAX; }

}  // namespace

// Entries with other keys are ignored, and the last of a repeated key wins. Without a file the
// result is the default RunState, whose empty state checkAtStart() treats as no earlier run to
// report.
RunState readState(const fs::path& file) {
    RunState s;
    std::string error;
    const bool read = support::readIniFile(
        file,
        [&s](const support::IniEntry& e) {
            const std::string_view key = e.key;
            const std::string value(e.value);
            if (key == "state") s.state = value;
            else if (key == "phase") s.phase = value;
            else if (key == "reason") s.reason = value;
            else if (key == "version") s.version = value;
            else if (key == "build") s.build = value;
            else if (key == "failed_starts") s.failed_starts = counterValue(value);
            else if (key == "crashes_in_row") s.crashes_in_row = counterValue(value);
        },
        &error);
    if (!read && !error.empty()) recomp::logf("[recovery] %s; read as a first start", error.c_str());
    return s;
}

// Null clears the text. n ends at 600 at the most, the index kept for the terminator.
void setCrashText(const char* text) {
    std::size_t n = 0;
    if (text) {
        for (; text[n] && n < 600; ++n) {
            char ch = text[n];
            g_crashText[n] = (ch == '\n' || ch == '\r') ? ' ' : ch;
        }
    }
    g_crashText[n] = 0;
}

const char* crashText() { return g_crashText; }

RunState currentState() {
    std::lock_guard<std::timed_mutex> lock(g_stateMutex);
    return g_state;
}

// Ends the start-up phase; it acts only while the state is "starting". It clears failed_starts but
// not crashes_in_row, because a crash during play still has to count on from the earlier ones.
void markPlaying() {
    {
        std::lock_guard<std::timed_mutex> lock(g_stateMutex);
        if (!g_statePath[0] || g_state.state != "starting") return;
        g_state.state = "running";
        g_state.phase = "play";
        g_state.failed_starts = 0;
        writeStateLocked();
    }
    // Called with the lock released: g_stateMutex is not recursive, so a hook that used
    // currentState() would block.
    writeSessionFile();
}

// The clean end: clears both counters and the reason, so this run gives the next start nothing to
// log or offer.
void markExited() {
    {
        std::lock_guard<std::timed_mutex> lock(g_stateMutex);
        if (!g_statePath[0]) return;
        g_state.state = "exited";
        g_state.failed_starts = 0;
        g_state.crashes_in_row = 0;
        g_state.reason.clear();
        writeStateLocked();
    }
    flushRunLog();
}

// Notes a hang only during start-up and leaves the state at "starting", so a game that recovers
// can still go on to markPlaying(). If it is killed instead, the next start logs this reason. Null
// or empty text removes an earlier one.
void markHang(const char* text) {
    std::lock_guard<std::timed_mutex> lock(g_stateMutex);
    if (!g_statePath[0] || g_state.state != "starting") return;
    g_state.reason = text && *text ? oneLine(std::string("the game stopped responding: ") + text) : std::string();
    writeStateLocked();
}

void markCrashed(const char* text) {
    {
        // The crashing thread may hold the lock itself: never wait long for it.
        std::unique_lock<std::timed_mutex> lock(g_stateMutex, std::chrono::milliseconds(200));
        // Only the first crash is kept; a second call would replace its reason. The phase stays as
        // it was, which is how the next start tells a crash in start-up from one in play.
        if (!lock.owns_lock() || !g_statePath[0] || g_state.state == "crashed") return;
        g_state.state = "crashed";
        g_state.reason = oneLine(g_crashText[0] ? g_crashText : (text && *text) ? text : "crash");
        writeStateLocked();
    }
    flushRunLog();
}

void checkAtStart(bool interactive) {
    std::string path = utf8Text(longPath(configDir() / "last_run_state.ini"));
    RunState previous = readState(path);
    bool unfinished = previous.state == "starting" || (previous.state == "crashed" && previous.phase == "startup");

    RunState next;
    next.state = "starting";
    next.phase = "startup";
    next.version = programVersion();
    next.build = g_reports.buildId ? g_reports.buildId() : std::string();
    // With starts that are killed each time, the first records 0, the second finds "starting" and
    // records 1, and the third records 2, which makes offer true below.
    next.failed_starts = unfinished ? nextCount(previous.failed_starts) : 0;
    // Any other ending breaks the row: after a run killed in play this is 0 again.
    next.crashes_in_row = previous.state == "crashed" ? nextCount(previous.crashes_in_row) : 0;

    if (!previous.state.empty() && previous.state != "exited") {
        std::string how = previous.state == "crashed"   ? "with a crash"
                          : previous.state == "running" ? "without a clean exit (closed or killed)"
                                                        : "during start-up";
        std::string line =
            "[recovery] the last run (" + (previous.version.empty() ? "?" : previous.version) + ") ended " + how;
        if (!previous.reason.empty()) line += ": " + previous.reason;
        if (!previous.phase.empty()) line += " in " + previous.phase;
        line += "; failed starts in a row " + std::to_string(next.failed_starts) + ", crashes in a row " +
                std::to_string(next.crashes_in_row);
        recomp::logf("%s", line.c_str());
    }
    bool offer =
        previous.state == "crashed" || next.failed_starts > 1 || support::envInteger("QV_RECOVERY").has_value();
    // The last run's report is made before writeSessionFile() notes this run and before the state
    // file is replaced.
    if (previous.state == "crashed" && g_reports.saveReport)
        g_reports.saveReport(previous.reason, previous.version, previous.build);
    writeSessionFile();
    {
        std::lock_guard<std::timed_mutex> lock(g_stateMutex);
        // Recorded before the prompt, so a start that dies while the question is open is counted
        // as well.
        g_state = next;
        if (path.size() < sizeof g_statePath) std::memcpy(g_statePath, path.c_str(), path.size() + 1);
        writeStateLocked();
    }
    if (!offer) return;
    switch (prompt(previous, interactive)) {
        case 3:
            putSavesAside();
            break;
        case 2:
            if (interactive) rebuildData();
            break;
        case 1:
            resetSettings();
            break;
        default:
            recomp::logf("[recovery] starting normally");
            break;
    }
}

// Returns what checkAtStart() has to do, 0 to 3. The answer 4 (send report) is dealt with in here
// and never returned.
int prompt(const RunState& previous, bool interactive) {
    bool crashed = previous.state == "crashed";
    const char* autoSend = support::envText("QV_CRASH_AUTO");
    if (autoSend && std::strcmp(autoSend, "send") == 0 && crashed) {
        // Nobody waits for the answer here: the start goes on at once.
        const char* desc = support::envText("QV_CRASH_DESC");
        if (g_reports.startSendingReports) g_reports.startSendingReports(desc ? desc : "");
        return 0;
    }
    std::string text;
    if (crashed) {
        text =
            "Tandry crashed last time. Send a crash report to Wyndle?\n\nThe report has the crash log, your Windows "
            "and graphics card, whether you were hosting or joining, your mods and an optional note. Passwords, "
            "addresses, personal folders and saves are never sent.";
    } else {
        if (previous.state == "starting") text = "The last starts of Tandry did not finish";
        else if (previous.state == "crashed" && previous.phase == "startup")
            text = "The last start of Tandry stopped with an error";
        else text = "Tandry stopped with an error last time";
        if (!previous.reason.empty()) text += ": " + previous.reason;
    }
    text +=
        "\n\nUsually starting normally is fine. If the game will not start or the error keeps coming back:\n\nReset "
        "settings: all options back to the defaults (settings.ini is kept as a .bak copy).\n";
    if (interactive)
        text += "Rebuild data: recompile the game from your disc and rebuild the shader caches (a minute or two).\n";
    text +=
        "Put saves aside: start without your saves (they are moved aside, not deleted).\n\nDetails for a bug "
        "report: last_run.log and previous_run.log in " +
        pathText(configDir());

    std::vector<std::pair<int, std::string>> buttons;
    if (crashed) buttons.emplace_back(4, "Send report");
    buttons.emplace_back(0, "Start normally");
    buttons.emplace_back(1, "Reset settings");
    if (interactive) buttons.emplace_back(2, "Rebuild data");
    buttons.emplace_back(3, "Put saves aside");

    bool sent = false;
    for (;;) {
        int answer;
        // Read again on each pass, so a forced 4 after a crash sends once and then comes back as
        // 4; sent is true by then, and the range check below turns it into 0.
        if (const std::optional<std::int64_t> forced = support::envInteger("QV_RECOVERY"))
            answer = static_cast<int>(*forced);
        else if (support::envFlag("QV_BACKGROUND")) answer = 0;
        else answer = messageBox::ask("Tandry", text, buttons);
        // A forced "send" answer would repeat itself forever: one send, then start normally.
        if (answer == 4 && crashed && !sent) {
            sent = true;
            if (g_reports.sendOnRequest) g_reports.sendOnRequest();
            continue;
        }
        if (answer <= 0 || answer > 3) return 0;
        return answer;
    }
}

void resetSettings() {
    fs::path file = settingsPath();
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (!ec && fs::exists(st)) {
        // The copy has to be made first, because port::resetSettings() writes the defaults over
        // this file.
        fs::path backup = file;
        backup += ".bak-" + timeStamp();
        std::error_code cc;
        fs::copy_file(file, backup, fs::copy_options::overwrite_existing, cc);
        if (cc)
            recomp::logf("[recovery] could not keep a copy of %s: %s", pathText(file).c_str(), cc.message().c_str());
        else recomp::logf("[recovery] settings.ini saved as %s", fileName(pathText(backup)).c_str());
    }
    // The qualifier is needed: the plain name would find this function and recurse.
    port::resetSettings();
    recomp::logf("[recovery] settings reset to the defaults");
}

void rebuildData() {
    if (isFallbackDataFolder()) {
        // Without a known data folder the fallback is the current folder:
        // removing "game" there could hit someone else's files.
        recomp::logf("[recovery] the data folder is not known (no HOME or XDG_DATA_HOME); nothing removed");
        return;
    }
    for (const fs::path& dir : {dataDir() / "game", umbravaleDir()}) {
        fs::path p = longPath(dir);
        std::error_code ec;
        if (!fs::exists(fs::status(p, ec)) || ec) continue;
        std::error_code rc;
        // An empty folder, a file or a link goes with this call, and a link's target is left
        // alone. Only a folder with contents needs remove_all().
        fs::remove(p, rc);
        if (rc == std::errc::directory_not_empty) {
            rc.clear();
            fs::remove_all(p, rc);
        }
        if (rc) recomp::logf("[recovery] removed %s (failed: %s)", pathText(p).c_str(), rc.message().c_str());
        else recomp::logf("[recovery] removed %s", pathText(p).c_str());
    }
    // The side files go with their database, so that none is left to be paired with a newly
    // created one. Errors are ignored.
    for (const char* name : {"pipeline_cache.db", "pipeline_cache.db-wal", "pipeline_cache.db-shm",
                             "pipeline_cache.db-journal", "pipeline_cache.journal", "dawn_cache.db",
                             "dawn_cache.db-wal", "dawn_cache.db-shm", "dawn_cache.db-journal"}) {
        std::error_code ec;
        fs::remove(longPath(cacheDir() / name), ec);
    }
    recomp::logf("[recovery] game data and shader caches will be rebuilt");
}

// QV_CARD_DIR replaces the data folder as the base. Of the six region and slot paths, only those
// that exist are returned.
std::vector<fs::path> memoryCardPaths() {
    fs::path base = support::envPath("QV_CARD_DIR");
    if (base.empty()) base = dataDir();
    std::vector<fs::path> cards;
    for (const char* region : {"USA", "EUR", "JAP"})
        for (const char* slot : {"Card A", "Card B"}) {
            fs::path p = base / region / slot;
            std::error_code ec;
            fs::file_status st = fs::status(p, ec);
            if (!ec && fs::exists(st)) cards.push_back(p);
        }
    return cards;
}

// Renames first; where that fails, as it can between two volumes, copies and then removes. A
// failed copy leaves the original in place, and a failed removal also gives false although the
// copy is complete.
bool moveAside(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    std::error_code cc;
    fs::copy(from, to, fs::copy_options::recursive, cc);
    if (cc) return false;
    std::error_code rc;
    fs::remove(from, rc);
    if (rc == std::errc::directory_not_empty) {
        rc.clear();
        fs::remove_all(from, rc);
    }
    return !rc;
}

void putSavesAside() {
    // Taken once, so that cards moved together carry the same stamp. The new name no longer
    // matches "Card A" or "Card B", so memoryCardPaths() does not find it.
    std::string suffix = " (put aside " + timeStamp() + ")";
    for (const fs::path& card : memoryCardPaths()) {
        fs::path to = card;
        to += suffix;
        if (moveAside(longPath(card), longPath(to)))
            recomp::logf("[recovery] memory card %s moved to %s", pathText(card).c_str(),
                         fileName(pathText(to)).c_str());
        else recomp::logf("[recovery] memory card %s could not be moved", pathText(card).c_str());
    }
}

}  // namespace port::recovery
