/*
 * Guards card files with a lock and reads or replaces their bytes. Reads open and close the file
 * within the call. Writes go through an AtomicFile in the order open, write, commit, each step
 * running only if the one before succeeded.
 */
#include "prism/card/card_io.h"

#include "prism/card/card_log.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace prism::card {

using support::openRead;
using support::seekTo;

bool lock_card(support::FileLock& lock, const fs::path& card) {
    fs::path file = card;
    file += ".lock";
    // A store that already holds this card's lock succeeds here without acquiring it a second
    // time.
    if (lock.held() && lock.file() == file) return true;
    std::error_code ec;
    // The lock file sits beside the card, so its folder has to exist first; an error here is
    // ignored and left for acquire to report.
    fs::create_directories(card.parent_path(), ec);
    switch (lock.acquire(file)) {
        case support::FileLock::Result::kHeld:
            return true;
        case support::FileLock::Result::kBusy:
            log_report(kLog, kLogError,
                       "The memory card {} is in use by another running instance of the program; it is not loaded "
                       "here (the two would overwrite each other's saves)",
                       path_text(card));
            return false;
        case support::FileLock::Result::kFailed:
            break;
    }
    return true;
}

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out) {
    out.clear();
    std::FILE* f = openRead(p);
    if (!f) return false;
    std::uint8_t buf[1 << 14];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + got);
        // A short read means end of file or an error, and ferror tells them apart. A file of
        // exactly 16384 bytes takes a second read that returns 0.
        if (got < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool read_at(const fs::path& p, std::int64_t offset, void* dst, std::size_t n) {
    if (offset < 0) return false;
    std::FILE* f = openRead(p);
    if (!f) return false;
    const bool ok = seekTo(f, static_cast<std::uint64_t>(offset)) && std::fread(dst, 1, n, f) == n;
    std::fclose(f);
    return ok;
}

bool write_file_atomic(const fs::path& p, const void* data, std::size_t n) {
    AtomicFile w;
    return w.open(p, AtomicFile::kEmpty) && w.write_at(0, data, n) && w.commit();
}

bool write_at_atomic(const fs::path& p, std::int64_t offset, const void* data, std::size_t n) {
    // Checked before the cast below, which would turn -1 into a huge unsigned offset.
    if (offset < 0) return false;
    AtomicFile w;
    return w.open(p, AtomicFile::kCopyRequired) && w.write_at(static_cast<std::uint64_t>(offset), data, n) &&
           w.commit();
}

}  // namespace prism::card
