// The updater's file services on POSIX systems, and Debian's bsdtar as the
// system tar (package libarchive-tools).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "port/update/update_files.h"

namespace port::update {

namespace fs = std::filesystem;

bool fileIdentity(const fs::path& path, FileIdentity& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.number = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool linkFile(const fs::path& existing, const fs::path& name, std::error_code& ec) {
    ec.clear();
    if (::link(existing.c_str(), name.c_str()) == 0) return true;
    ec = std::error_code(errno, std::generic_category());
    return false;
}

bool renameReplacing(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    ec = std::error_code(errno, std::generic_category());
    return false;
}

std::string systemErrorText(const std::error_code& ec) { return ec.message(); }

bool namesIgnoreCase() { return false; }

support::Result<fs::path> tarTool() {
    // A fixed path, never a search of PATH: the tool runs on every update.
    const fs::path tool = "/usr/bin/bsdtar";
    if (::access(tool.c_str(), X_OK) != 0)
        return support::fail("this system has no bsdtar (/usr/bin/bsdtar, from the package libarchive-tools)");
    return tool;
}

}  // namespace port::update
