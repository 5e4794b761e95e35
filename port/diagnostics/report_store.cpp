/*
 * Keeps crash reports on disk: it gathers what an earlier run left behind into a folder of its
 * own, lists the folders not sent yet and removes the oldest ones beyond kReportsKept.
 * writeSessionFile records the present run's session, which a later saveReport copies next to the
 * previous log and the traces. saveReport deletes a trace only when it has been added to log.txt
 * and meta.txt is written, so a failure on the way leaves it for the next report. At a start
 * saveReport has to come before writeSessionFile, which overwrites the earlier run's session.
 */
#include "port/diagnostics/report_store.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>

#include "src/recomp/console/core/log.h"
#include "support/path_text.h"
#include "support/regular_file.h"

#if __has_include("tandry_build_id.h")
#include "tandry_build_id.h"
#endif
#ifndef TANDRY_BUILD_ID
#define TANDRY_BUILD_ID "0000000000"
#endif

namespace fs = std::filesystem;

namespace port::crash {

namespace {

// 16777216 bytes for each trace; of a longer one only the beginning goes into the report.
constexpr std::uintmax_t kTraceLimit = 16u << 20;

std::mutex g_providerMutex;
ContextProvider g_provider;
std::function<bool(unsigned long)> g_runningForTest;

std::string text(const fs::path& p) { return support::utf8Text(p); }

// meta.txt holds one key=value pair a line, so a line break inside a reason would begin a new
// pair. A reason of "a", a line break and "id=x" becomes "a id=x".
std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

std::string exeOf(const std::string& procFolder) {
    char path[4096];
    const ssize_t n = readlink((procFolder + "/exe").c_str(), path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string s(path, static_cast<std::size_t>(n));
    // Linux adds this mark to the link when the program's file has been removed or replaced while
    // it runs. Without the cut, an instance started before an update would not compare equal to
    // one started after it.
    const std::string deleted = " (deleted)";
    if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
        s.resize(s.size() - deleted.size());
    return s;
}

bool instanceRunning(unsigned long pid) {
    if (g_runningForTest) return g_runningForTest(pid);
    // Our own id on an old trace: an earlier process had it.
    if (pid == 0 || pid == static_cast<unsigned long>(getpid())) return false;
    // Signal 0 is not delivered; it only asks whether the process exists. EPERM means that it
    // exists but may not be signalled, so the comparison below still decides.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    const std::string other = exeOf("/proc/" + std::to_string(pid));
    // A process that cannot be told apart counts as an instance: its trace
    // waits for the next time.
    return other.empty() || other == exeOf("/proc/self");
}

// The process id a trace's name carries ("crash_trace_<pid>.txt"), or 0.
unsigned long tracePid(const std::string& name) {
    // The prefix has 12 characters and ".txt" has 4: "crash_trace_123.txt" is 19 long, which
    // leaves 19 - 16 = 3 digits. The name must have passed isTraceName, because substr throws when
    // the name is shorter than 12.
    const std::string digits = name.substr(12, name.size() >= 16 ? name.size() - 16 : 0);
    if (digits.empty() || name.size() < 16 || name.compare(name.size() - 4, 4, ".txt") != 0) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::strtoul(digits.c_str(), nullptr, 10);
}

std::string newId() {
    std::random_device rd;
    char id[17];
    // Two draws of 32 bits at 8 digits each make the 16 lower-case hexadecimal digits that
    // isReportName and listReports ask for; the 17th character is the terminating zero.
    std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
    return id;
}

std::string stampNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // 15 characters that sort as text in the order of time, which prune and listReports rely on.
    // With a dash and the 16 digits of the id they make the 32 characters of a report name.
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

bool isPlainFile(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a regular file gives false, as do a
    // missing path and an error.
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// The file's bytes, at most `limit`; false when it cannot be read.
bool readBytes(const fs::path& p, std::string& out, std::uintmax_t limit, std::string& why) {
    std::FILE* f = support::openRegular(p, "rb");
    if (!f) {
        why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    // The buffer is one byte larger than the file, within the limit, and shrinks to what fread
    // delivered: a file of 100 bytes takes 101 and ends at 100. With an unknown size the full
    // limit is set aside.
    const std::uintmax_t want = ec ? limit : std::min<std::uintmax_t>(size + 1, limit);
    out.assign(static_cast<std::size_t>(want), '\0');
    out.resize(std::fread(out.data(), 1, out.size(), f));
    // Has to be asked before fclose, after which f must not be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        why = "read error";
        return false;
    }
    return true;
}

bool writeBytes(const fs::path& p, const std::string& bytes, std::ios::openmode mode) {
    std::ofstream out(p, std::ios::binary | mode);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so a full disk shows in fail() here; left to the
    // destructor, the error would go unseen.
    out.close();
    return !out.fail();
}

struct Trace {
    fs::path path;
    std::string name;
};

std::vector<Trace> traceFiles(const fs::path& config) {
    std::vector<Trace> traces;
    std::error_code ec;
    // ec ends the loop both when the folder cannot be opened and when a step fails, so a missing
    // config folder gives an empty list, not an exception.
    for (fs::directory_iterator it(config, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = text(it->path().filename());
        if (!isTraceName(name)) continue;
        if (!isPlainFile(it->path())) {
            recomp::logf("[crash] %s is not a plain file; not taken into a report", name.c_str());
            continue;
        }
        const unsigned long pid = tracePid(name);
        // A name that carries no number, such as crash_trace_x.txt, has pid 0 and is taken without
        // asking for a process.
        if (pid != 0 && instanceRunning(pid)) {
            recomp::logf("[crash] %s belongs to a running instance (process %lu); left for later", name.c_str(), pid);
            continue;
        }
        traces.push_back({it->path(), name});
    }
    return traces;
}

// A few lines about entries passed over, then one that counts the rest: a
// folder full of junk must not fill the log.
class PassedOver {
public:
    explicit PassedOver(const char* what) : what_(what) {}
    ~PassedOver() {
        if (count_ > kNamed) recomp::logf("[crash] %zu more entries of crash_reports %s", count_ - kNamed, what_);
    }
    // To be called once for each entry, as every call counts. Of 5 entries the first three are
    // named, and the destructor reports 5 - 3 = 2 more.
    bool nameThis() { return ++count_ <= kNamed; }

private:
    static constexpr std::size_t kNamed = 3;
    const char* what_;
    std::size_t count_ = 0;
};

void prune(const fs::path& store, const fs::path& keep) {
    std::vector<fs::path> reports;
    std::error_code ec;
    PassedOver junk("are no report folders; left alone");
    for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = text(it->path().filename());
        if (isRealFolder(it->path()) && isReportName(name)) {
            if (it->path() != keep) reports.push_back(it->path());
        } else if (junk.nameThis()) {
            recomp::logf("[crash] crash_reports/%s is not a report folder; left alone", name.c_str());
        }
    }
    // The names begin with the time stamp, so the oldest reports come first and are removed first.
    std::sort(reports.begin(), reports.end());
    // The new report always stays, whatever the clock said when the older
    // ones were named.
    for (std::size_t i = 0; reports.size() - i + 1 > kReportsKept; ++i) {
        // reports does not hold the new folder; the + 1 counts it. Were kReportsKept 5 with 6
        // older reports, i = 0 and 1 would go, leaving 4 and the new one. A removal that fails is
        // logged and the loop moves on.
        std::error_code rc;
        fs::remove_all(reports[i], rc);
        if (rc)
            recomp::logf("[crash] could not remove the old report %s: %s", text(reports[i].filename()).c_str(),
                         rc.message().c_str());
    }
}

}  // namespace

bool isReportName(std::string_view name) {
    if (name.size() != 32 || name[8] != '-' || name[15] != '-') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8 || i == 15) continue;
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        // Date and time take digits only; the id after position 15 also takes a to f, and capitals
        // are refused.
        if (i < 15 ? !digit : !(digit || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool isTraceName(std::string_view name) { return name.size() >= 12 && name.substr(0, 12) == "crash_trace_"; }

void setContextProvider(ContextProvider provider) {
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

void writeSessionFile(const ProgramFolders& folders) {
    ContextProvider provider;
    {
        std::lock_guard lock(g_providerMutex);
        // Copied under the lock but called outside it, so a provider that itself calls
        // setContextProvider does not block on the mutex.
        provider = g_provider;
    }
    if (!provider) return;
    std::error_code ec;
    fs::create_directories(folders.config, ec);
    // Only into a regular file of its own: a pipe in its place would hold
    // the start until someone reads it, a link would be written through.
    const fs::path file = folders.config / "last_run_session.txt";
    std::FILE* f = support::openRegular(file, "wb", false);
    if (!f) {
        recomp::logf("[crash] %s is not a regular file (%s); this run's session is not recorded", text(file).c_str(),
                     std::strerror(errno));
        return;
    }
    const std::string bytes = provider();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first in the condition so that the file is closed after a short write too; its
    // result also tells of buffered bytes that could not be written.
    if (std::fclose(f) != 0 || !written) recomp::logf("[crash] %s could not be written", text(file).c_str());
}

std::string buildId() { return TANDRY_BUILD_ID; }

fs::path saveReport(const std::string& reason, const std::string& version, const std::string& build,
                    const ProgramFolders& folders) {
    const fs::path previous = folders.config / "previous_run.log";
    const bool havePrevious = isPlainFile(previous);
    const std::vector<Trace> traces = traceFiles(folders.config);
    // Without a log and without traces there is nothing to save; the empty path tells the caller
    // so, and no folder is made.
    if (!havePrevious && traces.empty()) return {};

    const std::string id = newId();
    const fs::path store = folders.data / "crash_reports";
    const fs::path folder = store / (stampNow() + "-" + id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories reports no error for a link to a folder already at that path, hence the
    // second check. Nothing has been removed so far, so returning loses nothing.
    if (ec || !isRealFolder(folder)) {
        recomp::logf("[crash] could not save the crash report: %s cannot be made (%s); the traces stay",
                     text(folder).c_str(), ec ? ec.message().c_str() : "not a folder");
        return {};
    }

    const fs::path log = folder / "log.txt";
    if (havePrevious) {
        std::error_code cc;
        fs::copy_file(previous, log, fs::copy_options::overwrite_existing, cc);
        if (cc) recomp::logf("[crash] previous_run.log is not in the report: %s", cc.message().c_str());
    }
    // The traces that may be deleted at the end. The pointers lead into traces, which is const and
    // so keeps its elements in place.
    std::vector<const Trace*> folded;
    for (const Trace& t : traces) {
        std::string bytes, why;
        const bool read = readBytes(t.path, bytes, kTraceLimit, why);
        std::string section = "\n=== crash trace file " + t.name + " ===\n";
        if (read) section += bytes;
        else section += "(the trace could not be read: " + why + ")\n";
        // Appending also creates log.txt when there was no previous log to copy.
        if (!writeBytes(log, section, std::ios::app)) {
            recomp::logf("[crash] %s could not be added to the report (disk full?); it stays for the next report",
                         t.name.c_str());
            continue;
        }
        // The report then holds only the note about the failure, so the trace itself is not marked
        // for deletion.
        if (!read) {
            recomp::logf("[crash] %s could not be read (%s); it stays for the next report", t.name.c_str(),
                         why.c_str());
            continue;
        }
        folded.push_back(&t);
    }
    const fs::path session = folders.config / "last_run_session.txt";
    if (isPlainFile(session)) {
        std::error_code cc;
        fs::copy_file(session, folder / "session.txt", fs::copy_options::overwrite_existing, cc);
        if (cc) recomp::logf("[crash] the session file is not in the report: %s", cc.message().c_str());
    }
    const std::string meta = "id=" + id + "\nreason=" + oneLine(reason) + "\nversion=" + oneLine(version) +
                             "\nbuild=" + oneLine(build) + "\n";
    if (!writeBytes(folder / "meta.txt", meta, std::ios::trunc)) {
        // A report without its meta.txt is never listed: take it away whole,
        // and the traces stay for the next one.
        std::error_code rc;
        fs::remove_all(folder, rc);
        recomp::logf(
            "[crash] could not save the crash report: meta.txt cannot be written (disk full?); the traces "
            "stay");
        return {};
    }
    // Only now is the report complete enough to be listed. Deleting the traces any earlier would
    // lose them if meta.txt could not be written.
    for (const Trace* t : folded) {
        std::error_code rc;
        fs::remove(t->path, rc);
    }
    prune(store, folder);
    recomp::logf("[crash] crash report %s saved (%zu trace file%s)", id.c_str(), folded.size(),
                 folded.size() == 1 ? "" : "s");
    return folder;
}

std::vector<SavedReport> listReports(const ProgramFolders& folders) {
    std::vector<SavedReport> reports;
    const fs::path store = folders.data / "crash_reports";
    if (!isRealFolder(store)) return reports;
    std::error_code ec;
    PassedOver unusable("have no usable meta.txt; passed over");
    for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = text(it->path().filename());
        if (!isRealFolder(it->path()) || !isReportName(name)) continue;
        std::error_code sc;
        // Looked at before meta.txt, so that a report already sent is not logged as unusable.
        if (fs::exists(it->path() / "sent.txt", sc)) continue;
        const fs::path meta = it->path() / "meta.txt";
        if (!isPlainFile(meta)) {
            if (unusable.nameThis())
                recomp::logf("[crash] crash_reports/%s has no meta.txt; passed over", name.c_str());
            continue;
        }
        const std::string id = valueOf(readKeyValues(readWholeFile(meta)), "id");
        // The id comes from the file and not from the folder's name, so its form is checked here.
        // A missing id reads as an empty text and fails on the length.
        bool good = id.size() == 16;
        for (char c : id) good = good && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!good) {
            if (unusable.nameThis())
                recomp::logf("[crash] crash_reports/%s has no report id in its meta.txt; passed over", name.c_str());
            continue;
        }
        reports.push_back({it->path(), id});
    }
    // The folders share one parent, so the time stamps in their names decide, and the newest
    // report comes first.
    std::sort(reports.begin(), reports.end(),
              [](const SavedReport& a, const SavedReport& b) { return a.folder > b.folder; });
    return reports;
}

namespace testing {
// An empty function brings back the real process check.
void setInstanceRunning(std::function<bool(unsigned long)> running) { g_runningForTest = std::move(running); }
}  // namespace testing

}  // namespace port::crash
