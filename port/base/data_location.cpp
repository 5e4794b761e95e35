/*
 * Decides whether the user's files live in a "portable" folder beside the program or in the
 * per-user system folder, and answers path, size and free-space questions for the rest of the
 * program. The first dataLocation() call does the deciding: it clears leftovers, carries out a
 * requested move, and then looks at the environment and the marker files. The answer stays in a
 * static that the path functions read. Switching folders takes a restart: portableMenuText checks
 * whether it can work, moveDataFolder leaves a request file and restarts, and the next start
 * performs the move.
 */
#include "port/base/data_location.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "port/base/data_move.h"
#include "port/base/long_path.h"
#include "port/base/migration.h"
#include "port/base/process.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace fs = std::filesystem;

namespace port {
namespace {

// Looks at the entry itself without following links, so a symlink to a folder does not count.
bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::is_directory(st);
}

void removeAllQuiet(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

std::filesystem::path userDataBase() { return process::userDataHome(); }

// When reached through dataLocation(), that function's static is still being initialised. Nothing
// called from here may call dataLocation() or a function built on it, such as configDir(), because
// re-entering the initialisation is undefined.
void chooseDataLocation(DataLocation& loc) {
    loc = DataLocation{};
    loc.programDir = process::programFile().parent_path();
    // Leftovers of an interrupted move. The first is an unfinished copy; the second is a portable
    // folder set aside after its contents had been put in the system folder.
    removeAllQuiet(longPath(loc.programDir / "portable.qv-tmp"));
    removeAllQuiet(longPath(loc.programDir / "portable.qv-old"));
    // Must come before the marker tests below, since a move creates or takes away the very folder
    // they look for.
    runPendingDataMove(loc);

    // Words as well as 0 and 1: the folder choice is a user's setting.
    const char* env = support::envText("QV_PORTABLE");
    bool given = env != nullptr;
    bool on = false;
    if (given) {
        std::string v = env;
        // The match is exact and in lower case; any other value that is given turns portable mode
        // on.
        on = !(v == "0" || v == "no" || v == "off" || v == "false");
    }
    bool marker = false;
    {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(loc.programDir / "portable.txt", ec);
        marker = !ec && fs::exists(st);
        if (!marker) marker = isRealFolder(loc.programDir / "portable");
    }
    // The environment outranks the markers both ways: QV_PORTABLE=0 beside a portable.txt still
    // gives the system folder.
    loc.requested = given ? on : marker;
    loc.forcedByEnv = given && on;
    if (loc.requested) {
        fs::path d = longPath(loc.programDir / "portable");
        std::error_code ec;
        // Remembered so that a failure below takes away a folder made here but leaves one the user
        // already had.
        bool existed = fs::exists(fs::symlink_status(d, ec));
        fs::create_directories(d, ec);
        // The errors of the calls above are not examined; this test of the result decides. On
        // failure the program goes on with the system folder and explains why in the note.
        if (isRealFolder(d) && canWriteFolder(d)) {
            loc.portable = true;
            loc.portableDir = loc.programDir / "portable";
        } else {
            if (!existed) fs::remove(d, ec);
            loc.note = std::string("Portable mode is requested (") +
                       (loc.forcedByEnv ? "QV_PORTABLE=1" : "portable.txt or a portable folder next to the program") +
                       "), but the program folder " + pathText(loc.programDir) +
                       " cannot be written (e.g. Program Files), so the data stays in the system folder. Move the "
                       "game to a folder you own to use portable mode.";
        }
    }
    if (loc.portable) recomp::logf("[data] portable mode: %s", pathText(loc.portableDir).c_str());
    else if (!loc.note.empty()) recomp::logf("[data] %s", loc.note.c_str());
    std::fflush(stdout);
}

// The static's initialiser runs once even if several threads arrive together; later calls return
// the same object.
DataLocation& dataLocation() {
    static DataLocation s_location = [] {
        DataLocation loc;
        chooseDataLocation(loc);
        return loc;
    }();
    return s_location;
}

// With no user data home the current directory is returned, and neither the migration nor the
// folder creation happens. Otherwise the migration runs once, before the first path is handed out,
// so callers see the folder after it.
fs::path systemDataDir(bool create) {
    static std::once_flag s_migrated;
    fs::path base = userDataBase();
    if (base.empty()) return fs::path(".");
    std::call_once(s_migrated, [&] { migrateInstallFolder(base); });
    fs::path dir = base / kSystemFolderName;
    if (create) {
        std::error_code ec;
        fs::create_directories(longPath(dir), ec);
    }
    return dir;
}

fs::path configDir() {
    const DataLocation& loc = dataLocation();
    return loc.portable ? loc.portableDir : systemDataDir(true);
}
fs::path dataDir() { return configDir(); }
fs::path cacheDir() {
    const fs::path dir = support::envPath("QV_CACHE_DIR");
    if (dir.empty()) return dataDir();
    // A folder named for the caches alone may not be there yet.
    std::error_code ec;
    fs::create_directories(longPath(dir), ec);
    return dir;
}
fs::path umbravaleDir() { return dataDir() / "umbravale"; }
fs::path programDir() { return dataLocation().programDir; }

// The three kinds of file resolve to the same folder, so the list ends up with one entry. Without
// the duplicate test, callers that add up folder sizes would count the data three times.
std::vector<fs::path> dataFolderCandidates() {
    std::vector<fs::path> out;
    fs::path d = systemDataDir(false);
    for (int kind = 0; kind < 3; ++kind) {
        bool seen = false;
        for (const fs::path& p : out) seen = seen || p == d;
        if (!seen) out.push_back(d);
    }
    return out;
}

// Tests by really writing a file, as permission bits alone do not tell whether a write succeeds.
// The flush brings out errors that buffering would hide, and the inner block closes the file
// before it is removed, which Windows needs.
bool canWriteFolder(const fs::path& folder) {
    fs::path f = longPath(folder / ".qv-write-test");
    bool ok = false;
    {
        std::ofstream out(f, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.put('x');
        out.flush();
        ok = static_cast<bool>(out);
    }
    std::error_code ec;
    if (ok) fs::remove(f, ec);
    return ok;
}

bool programFolderWritable() { return canWriteFolder(programDir()); }

// Counts regular files and leaves links out. A missing path gives 0, and an error during the walk
// ends it with the sum so far.
std::uint64_t folderSize(const fs::path& path) {
    fs::path p = longPath(path);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return 0;
    if (fs::is_regular_file(st)) {
        std::uintmax_t n = fs::file_size(p, ec);
        return ec ? 0 : n;
    }
    if (!fs::is_directory(st)) return 0;
    std::uint64_t total = 0;
    fs::recursive_directory_iterator it(p, fs::directory_options::none, ec), end;
    if (ec) return 0;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (it->is_regular_file(e2) && !it->is_symlink(e2)) {
            std::uintmax_t n = it->file_size(e2);
            if (!e2) total += n;
        }
    }
    return total;
}

std::uint64_t freeSpace(const fs::path& path) {
    fs::path p = longPath(path);
    std::error_code ec;
    // The folder asked about may not exist yet, so the nearest existing parent stands in for it.
    // The root is its own parent, which ends the climb.
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    std::uint64_t bytes = 0;
    // An unknown amount is reported as the maximum, so the space checks let the move go ahead
    // instead of refusing it.
    if (p.empty() || !process::freeBytes(p, bytes)) return UINT64_MAX;
    return bytes;
}

std::string formatMegabytes(std::uint64_t bytes) {
    // Rounded once to the nearest whole megabyte.
    char buf[64];
    // Adding 0.5 and taking the floor rounds halves up: 524288 bytes is 0.5, giving "1 MB", where
    // the format alone could round the half to even and print 0.
    std::snprintf(buf, sizeof buf, "%.0f MB", std::floor(static_cast<double>(bytes) / 1048576.0 + 0.5));
    return buf;
}

// A missing folder is usable because the move creates it. A plain file or a link to a folder is
// refused, and an existing folder passes only if holdsOnlyLauncherLogs accepts its contents.
bool systemFolderUsable(const fs::path& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return true;
    if (!fs::is_directory(st) || fs::is_symlink(fs::symlink_status(path, ec))) return false;
    return holdsOnlyLauncherLogs(path);
}

bool isPortableEntry(const fs::path& path) {
    std::string name = path.filename().string();
    return name == "portable" || name == "portable.txt" || name == ".qv-data-move" || name == "portable.qv-tmp" ||
           name == "portable.qv-old";
}

// Returns the reason the switch cannot be made, or an empty string when it can. The movers repeat
// the folder and space checks after the restart, since things may have changed by then.
std::string portableMenuText(bool toPortable) {
    const DataLocation& loc = dataLocation();
    if (toPortable) {
        if (loc.portable) return "This installation is already portable.";
        if (!canWriteFolder(loc.programDir))
            return "The program folder " + pathText(loc.programDir) +
                   " cannot be written (e.g. Program Files). Move the game to a folder you own first.";
        fs::path p = loc.programDir / "portable";
        std::error_code ec;
        fs::file_status st = fs::symlink_status(p, ec);
        // An existing folder is acceptable if it is a real one and empty; the move removes it
        // first.
        if (!ec && fs::exists(st) && !(fs::is_directory(st) && fs::is_empty(p, ec) && !ec))
            return pathText(p) + " already exists and is not empty.";
        std::uint64_t needed = 0;
        for (const fs::path& c : dataFolderCandidates()) needed += folderSize(c);
        std::uint64_t free = freeSpace(loc.programDir);
        if (free < needed + kMoveSpareBytes)
            return "Not enough free space next to the program (" + formatMegabytes(needed) + " needed, " +
                   formatMegabytes(free) + " free).";
        return {};
    }
    if (!loc.portable) return "This installation is not portable.";
    // With the variable still set, the next start would choose portable mode again whatever had
    // been moved.
    if (loc.forcedByEnv) return "Portable mode is forced by the environment variable QV_PORTABLE=1; remove it first.";
    for (const fs::path& c : dataFolderCandidates())
        if (!systemFolderUsable(c))
            return pathText(c) +
                   " already holds data (another installation of the game?). Move or delete it first; nothing is "
                   "overwritten.";
    std::uint64_t needed = folderSize(loc.portableDir);
    std::uint64_t free = freeSpace(systemDataDir(false));
    if (free < needed + kMoveSpareBytes)
        return "Not enough free space for the system folder (" + formatMegabytes(needed) + " needed, " +
               formatMegabytes(free) + " free).";
    return {};
}

// Any text returned is a message for the user. The move itself is left to the next start, when
// this process no longer has the files open.
std::string moveDataFolder(bool toPortable) {
    std::string text = portableMenuText(toPortable);
    if (!text.empty()) return text;
    fs::path r = longPath(dataLocation().programDir / ".qv-data-move");
    {
        std::ofstream out(r, std::ios::binary | std::ios::trunc);
        // Two lines, for example "to-portable" and "pid=1234"; the next start waits for that
        // process to end before it copies.
        out << (toPortable ? "to-portable" : "to-system") << '\n' << "pid=" << process::currentId() << '\n';
        out.flush();
        if (!out) return "Could not write " + pathText(r) + ".";
    }
    recomp::logf("[data] restarting to move the data %s",
                 toPortable ? "into the portable folder" : "to the system folder");
    std::fflush(stdout);
    restartProgram(false, process::programFile());
    // The restart did not happen: leave nothing behind that a later start would act on.
    std::error_code ec;
    fs::remove(r, ec);
    return "The game could not restart; start it again to move the data.";
}

}  // namespace port
