/*
 * Moves the data folder of an old name to the current name under the same base, and does nothing
 * when no old folder exists. What happens when both exist depends on which of them holds nothing
 * but logs: a new folder with other content is left as it is, while one with only logs is set
 * aside so that the old folder can take its name. A plain rename is tried first, with a copy that
 * keeps the old folder as the fallback. Logs set aside are merged back at the end.
 */
#include "port/base/migration.h"

#include <cstdio>
#include <string>

#include "port/base/data_location.h"
#include "src/recomp/console/core/log.h"

namespace fs = std::filesystem;

namespace port {

// An empty folder counts as holding only logs. A folder that cannot be listed does not, so that
// unknown content is never treated as disposable.
bool holdsOnlyLauncherLogs(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        std::string name = it->path().filename().string();
        if (name != "last_run.log" && name != "previous_run.log" && name != ".last_exit_status") return false;
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be checked once more here.
    return !ec;
}

void migrateInstallFolder(const fs::path& base) {
    fs::path oldDir = base / kOldSystemFolderName;
    fs::path newDir = base / kSystemFolderName;
    std::error_code ec;
    fs::file_status oldSt = fs::status(oldDir, ec);
    if (ec || !fs::is_directory(oldSt)) return;

    fs::path aside;
    fs::file_status newSt = fs::status(newDir, ec);
    bool newExists = !ec && fs::exists(newSt);
    if (newExists) {
        bool newOnlyLogs = fs::is_directory(newSt) && holdsOnlyLauncherLogs(newDir);
        // The old folder is deleted only when it has nothing but logs and the new one has more
        // than that. If both hold only logs, the old one is still moved.
        if (holdsOnlyLauncherLogs(oldDir) && !newOnlyLogs) {
            std::error_code rc;
            fs::remove_all(oldDir, rc);
            if (!rc) recomp::logf("[install] removed %s (held only launcher logs)", pathText(oldDir).c_str());
            std::fflush(stdout);
            return;
        }
        if (!newOnlyLogs) {
            std::fflush(stdout);
            return;
        }
        aside = base / (std::string(kSystemFolderName) + ".logs-tmp");
        std::error_code ignored;
        // Clears leftovers of an interrupted earlier run, which could block the rename below.
        fs::remove_all(aside, ignored);
        std::error_code mc;
        fs::rename(newDir, aside, mc);
        if (mc) {
            recomp::logf(
                "[install] %s holds only launcher logs, but could not be moved aside (%s); the old folder %s "
                "is not used",
                pathText(newDir).c_str(), mc.message().c_str(), pathText(oldDir).c_str());
            std::fflush(stdout);
            return;
        }
    }

    std::error_code rc;
    fs::rename(oldDir, newDir, rc);
    if (!rc) {
        recomp::logf("[install] moved %s to %s", pathText(oldDir).c_str(), pathText(newDir).c_str());
    } else {
        if (!aside.empty()) {
            std::error_code bc;
            // Puts the new folder's logs back before copying. Clearing aside on success skips the
            // merge at the end; if this fails, aside stays set and the merge still brings the logs
            // over.
            fs::rename(aside, newDir, bc);
            if (!bc) aside.clear();
        }
        std::error_code cc;
        fs::create_directories(newDir, cc);
        // skip_existing keeps files already in the new folder, such as the logs just put back.
        if (!cc) fs::copy(oldDir, newDir, fs::copy_options::recursive | fs::copy_options::skip_existing, cc);
        if (cc)
            recomp::logf(
                "[install] could not rename %s (%s) and copying it to %s failed (%s); the old folder is "
                "kept, copy what is missing by hand",
                pathText(oldDir).c_str(), rc.message().c_str(), pathText(newDir).c_str(), cc.message().c_str());
        else
            recomp::logf("[install] could not rename %s (%s); copied it to %s and kept the old folder",
                         pathText(oldDir).c_str(), rc.message().c_str(), pathText(newDir).c_str());
    }
    if (!aside.empty()) {
        std::error_code lc;
        for (fs::directory_iterator it(aside, lc), end; !lc && it != end; it.increment(lc)) {
            std::error_code e;
            // The set-aside logs are the newer ones, so they replace files of the same name that
            // came from the old folder.
            fs::rename(it->path(), newDir / it->path().filename(), e);
        }
        std::error_code ignored;
        fs::remove_all(aside, ignored);
    }
    std::fflush(stdout);
}

}  // namespace port
