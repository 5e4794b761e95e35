/*
 * Moves the user's data between the portable folder and the system folder during start-up, as
 * asked by the request file that moveDataFolder leaves. runPendingDataMove reads the request,
 * waits for the earlier process to end and calls the mover for that direction. Both movers check
 * first, copy into a staging folder, rename it into place once the copying has succeeded, and
 * delete the source last, so a failed copy leaves the source where it was. The outcome is stored
 * as text in the DataLocation passed in.
 */
#include "port/base/data_move.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/migration.h"
#include "port/base/process.h"
#include "src/recomp/console/core/log.h"
#include "support/regular_file.h"

namespace fs = std::filesystem;

namespace port {
namespace {

// Errors are dropped here; callers that need to know whether anything is left test with present()
// or see the next step fail.
void removeTree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Does not follow links, so a link whose target is gone still counts as present and as taking up
// the name.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// The 15000 ms here and the "15 s" in runPendingDataMove's error message must be changed together.
bool waitForProcessExit(std::uint32_t pid) { return process::waitForExit(pid, 15000); }

// Copies a file, link or whole folder by recursion and stops at the first failure. What was copied
// up to then stays in place, so the caller has to remove its staging folder. A missing source
// counts as success with nothing copied.
support::Result<> copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(from, ec);
    if (ec || !fs::exists(st)) return {};
    // Tested before the folder case so that links are copied as links; following them could pull
    // in data from outside the tree or loop.
    if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
        if (ec) return support::fail("could not copy " + pathText(from) + ": " + ec.message());
        return {};
    }
    if (!fs::is_directory(st)) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return support::fail("could not copy " + pathText(from) + ": " + ec.message());
        std::error_code a, b;
        // Compares the lengths afterwards to catch a copy that ended short without reporting an
        // error.
        std::uintmax_t nt = fs::file_size(to, a), nf = fs::file_size(from, b);
        if (a || b || nt != nf) return support::fail("could not copy " + pathText(from) + ": " + std::strerror(EIO));
        return {};
    }
    fs::create_directories(to, ec);
    if (ec) return support::fail("could not create " + pathText(to) + ": " + ec.message());
    fs::directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (support::Result<> r = copyTree(it->path(), to / it->path().filename()); !r) return r;
    if (ec) return support::fail("could not read " + pathText(from) + ": " + ec.message());
    return {};
}

// On success the result is a note for the user, empty unless an old folder could not be removed
// completely.
support::Result<std::string> moveDataToPortable(const fs::path& programDir) {
    fs::path p = longPath(programDir / "portable");
    fs::path t = longPath(programDir / "portable.qv-tmp");
    std::error_code ec;
    if (present(p)) {
        if (fs::is_directory(fs::symlink_status(p, ec)) && fs::is_empty(p, ec) && !ec) {
            // An empty folder is taken away to free the name for the final rename.
            fs::remove(p, ec);
        } else {
            return support::fail(pathText(p) + " already exists and is not empty");
        }
    }
    std::vector<fs::path> sources;
    for (const fs::path& c : dataFolderCandidates()) sources.push_back(longPath(c));

    // The sources are merged into one folder, where entries of the same name would overwrite each
    // other. That is refused here, before anything has been written.
    std::vector<std::string> seen;
    std::uint64_t needed = 0;
    for (const fs::path& src : sources) {
        std::error_code le;
        for (fs::directory_iterator it(src, le), end; !le && it != end; it.increment(le)) {
            std::string name = it->path().filename().string();
            for (const std::string& s : seen)
                if (s == name) return support::fail("two system folders both hold " + name);
            seen.push_back(name);
        }
        needed += folderSize(src);
    }
    std::uint64_t free = freeSpace(programDir);
    // The source and its copy exist side by side until the end, so the full size must be free,
    // plus kMoveSpareBytes (64 MB).
    if (free < needed + kMoveSpareBytes)
        return support::fail("not enough free space in " + pathText(programDir) + " (" + formatMegabytes(needed) +
                             " needed, " + formatMegabytes(free) + " free)");
    // An earlier attempt may have left a staging folder; its files must not mix with this copy.
    removeTree(t);
    fs::create_directories(t, ec);
    if (ec) return support::fail("could not create " + pathText(t) + ": " + ec.message());
    for (const fs::path& src : sources) {
        std::error_code le;
        fs::directory_iterator it(src, le), end;
        // A source folder that does not exist has nothing to copy. An error partway through the
        // listing is different and aborts the move below.
        if (le) continue;
        for (; !le && it != end; it.increment(le)) {
            if (support::Result<> r = copyTree(it->path(), t / it->path().filename()); !r) {
                removeTree(t);
                return support::fail(r.error());
            }
        }
        if (le) {
            removeTree(t);
            return support::fail("could not read " + pathText(src) + ": " + le.message());
        }
    }
    // Both names lie in the program folder, so this renames without copying, and "portable" does
    // not appear under its real name until it is complete.
    fs::rename(t, p, ec);
    if (ec) {
        removeTree(t);
        return support::fail("could not rename " + pathText(t) + " to " + pathText(p) + ": " + ec.message());
    }
    recomp::logf("[data] copied %s into %s", formatMegabytes(needed).c_str(), pathText(p).c_str());
    std::string note;
    // From here the new folder is the valid one. A source that cannot be deleted therefore gives a
    // note and not a failure.
    for (const fs::path& src : sources) {
        std::error_code re;
        fs::remove_all(src, re);
        if (re && present(src))
            note += "The old folder " + pathText(src) + " could not be removed completely; delete it by hand. ";
    }
    return note;
}

support::Result<std::string> moveDataToSystem(const fs::path& programDir) {
    fs::path p = longPath(programDir / "portable");
    std::error_code ec;
    fs::file_status pst = fs::status(p, ec);
    if (ec || !fs::is_directory(pst)) return support::fail("there is no portable folder " + pathText(p));
    std::vector<MoveTarget> targets;
    // Returns the index of the target for a folder, adding it on first use. Indexes are kept
    // instead of pointers because push_back can relocate the entries.
    auto targetOf = [&](const fs::path& folder) -> std::size_t {
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (targets[i].folder == folder) return i;
        MoveTarget t;
        t.folder = folder;
        // The staging folder is a sibling of the target, with ".qv-tmp" added to its name, so the
        // later swap is a rename within one parent folder.
        t.staging = folder.parent_path() / (folder.filename().string() + ".qv-tmp");
        targets.push_back(t);
        return targets.size() - 1;
    };
    // Configuration, data and cache files all live in the one system folder.
    std::size_t kinds[3];
    // The three kinds name the same folder, so targets gets one entry and each index is 0.
    for (int k = 0; k < 3; ++k) kinds[k] = targetOf(longPath(systemDataDir(false)));

    std::vector<std::pair<fs::path, std::size_t>> moves;
    {
        fs::directory_iterator it(p, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // The probe file of canWriteFolder is not user data.
            if (name == ".qv-write-test") continue;
            int kind = 2;
            // rfind with position 0 is a prefix test, so "settings.ini.tmp1" goes with the
            // settings. Kind 0 is configuration, 1 caches, and 2 whatever is left.
            if (name == "settings.ini" || name.rfind("settings.ini.tmp", 0) == 0 || name == "install.ini") kind = 0;
            else if (name.rfind("pipeline_cache.", 0) == 0 || name.rfind("dawn_cache.", 0) == 0) kind = 1;
            moves.emplace_back(it->path(), kinds[kind]);
        }
        if (ec) return support::fail("could not read " + pathText(p) + ": " + ec.message());
    }
    // Checked before the first staging folder is made, so a refusal leaves the disk as it was.
    for (const MoveTarget& t : targets)
        if (!systemFolderUsable(t.folder))
            return support::fail(pathText(t.folder) +
                                 " already holds data (another installation?); move or delete it first");
    std::uint64_t needed = folderSize(p);
    std::uint64_t free = freeSpace(targets[0].folder);
    if (free < needed + kMoveSpareBytes)
        return support::fail("not enough free space for " + pathText(targets[0].folder) + " (" +
                             formatMegabytes(needed) + " needed, " + formatMegabytes(free) + " free)");
    // Removes what this move has put on disk: the target folder if its swap is done, otherwise the
    // staging folder. It may be called only while the portable folder still holds the originals,
    // that is, up to the rename that sets it aside.
    auto rollback = [&] {
        for (const MoveTarget& t : targets) removeTree(t.swapped ? t.folder : t.staging);
    };
    for (MoveTarget& t : targets) {
        removeTree(t.staging);
        fs::create_directories(t.staging, ec);
        if (ec) {
            rollback();
            return support::fail("could not create " + pathText(t.staging) + ": " + ec.message());
        }
    }
    for (const auto& [entry, target] : moves) {
        if (support::Result<> r = copyTree(entry, targets[target].staging / entry.filename()); !r) {
            rollback();
            return support::fail(r.error());
        }
    }
    for (MoveTarget& t : targets) {
        // The usability check let an existing target through, so its entries are carried into the
        // staging folder before it is removed. Where both have the same name, the copy from the
        // portable folder wins.
        if (present(t.folder)) {
            std::error_code le;
            for (fs::directory_iterator it(t.folder, le), end; !le && it != end; it.increment(le)) {
                fs::path dest = t.staging / it->path().filename();
                if (!present(dest)) {
                    std::error_code re;
                    fs::rename(it->path(), dest, re);
                }
            }
            removeTree(t.folder);
        }
        fs::rename(t.staging, t.folder, ec);
        if (ec) {
            rollback();
            return support::fail("could not rename " + pathText(t.staging) + " to " + pathText(t.folder) + ": " +
                                 ec.message());
        }
        // Tells rollback that the copy now lies under the target's own name.
        t.swapped = true;
    }
    fs::path m = longPath(programDir / "portable.txt");
    fs::path o = longPath(programDir / "portable.qv-old");
    bool removedMarker = false;
    // Either portable.txt or the portable folder would make chooseDataLocation pick portable mode
    // again right after this move, so both have to go.
    if (present(m)) {
        fs::remove(m, ec);
        if (ec) {
            rollback();
            return support::fail("could not remove " + pathText(m) + ": " + ec.message());
        }
        removedMarker = true;
    }
    removeTree(o);
    // Renaming takes the folder out of use in one step. Deleting it directly could stop halfway
    // and leave a partial "portable" folder that would still be chosen.
    fs::rename(p, o, ec);
    if (ec) {
        const std::string why =
            "could not rename " + pathText(p) + ": " + ec.message() + " (is a file in it open in another program?)";
        // The folder is still in place, so the marker is put back to match it. The reason was
        // saved above because ec belongs to the failed rename.
        if (removedMarker) {
            std::ofstream out(m, std::ios::binary | std::ios::trunc);
            out << "portable\n";
        }
        rollback();
        return support::fail(why);
    }
    recomp::logf("[data] copied %s from %s into the system folders", formatMegabytes(needed).c_str(),
                 pathText(p).c_str());
    std::string note;
    std::error_code re;
    // If this is cut short, the next start's clean-up in chooseDataLocation tries portable.qv-old
    // again.
    fs::remove_all(o, re);
    if (re && present(o))
        note += "The old folder " + pathText(o) + " could not be removed completely; delete it by hand. ";
    return note;
}

// Called while the location is still being decided, so it relies on loc.programDir alone. It fills
// in moveResult and, on failure, moveFailed; the choice of folder follows afterwards in
// chooseDataLocation.
void runPendingDataMove(DataLocation& loc) {
    fs::path r = longPath(loc.programDir / ".qv-data-move");
    std::error_code ec;
    fs::file_status st = fs::status(r, ec);
    // No request file is the normal case: nothing to move.
    if (ec || !fs::exists(st)) return;
    std::string direction;
    std::uint32_t pid = 0;
    {
        // The marker is a few words: anything else in its place is not read.
        std::istringstream in(support::readRegularFile(r, 4096).bytes);
        std::string line;
        while (std::getline(in, line)) {
            // Accepts files with Windows line ends. The first non-empty line that does not start
            // with "pid=" is the direction, and the two lines may come in either order.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 4 && line.compare(0, 4, "pid=") == 0)
                pid = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
            else if (direction.empty() && !line.empty()) direction = line;
        }
    }
    // Removed before the work starts, so a move that fails or is interrupted is not tried again on
    // every start.
    fs::remove(r, ec);
    bool toPortable = direction == "to-portable";
    // A request with an unknown direction is dropped without a message.
    if (!toPortable && direction != "to-system") return;
    recomp::logf("[data] moving the data %s", toPortable ? "into the portable folder" : "back to the system folders");
    std::fflush(stdout);

    // Files the old instance still writes would be lost after the swap.
    const support::Result<std::string> moved =
        !waitForProcessExit(pid)
            ? support::fail("the previous instance (process " + std::to_string(pid) + ") did not end within 15 s")
        : toPortable ? moveDataToPortable(loc.programDir)
                     : moveDataToSystem(loc.programDir);
    // The mover's note is appended to the success text, which is why that text ends in a space.
    if (moved) {
        loc.moveResult = std::string(toPortable ? "The data was moved into the portable folder. "
                                                : "The data was moved back to the system folder. ") +
                         *moved;
    } else {
        loc.moveFailed = true;
        loc.moveResult = std::string("Moving the data ") +
                         (toPortable ? "into the portable folder" : "back to the system folder") +
                         " failed: " + moved.error() + ". Nothing was changed; the data is where it was.";
    }
    recomp::logf("[data] %s", loc.moveResult.c_str());
    std::fflush(stdout);
}

}  // namespace port
