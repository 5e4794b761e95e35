/*
 * Shares one system lock per file among the FileLock objects of a process: the first acquire takes
 * it through lock_platform, later ones on an equal path only raise a count, and the release that
 * brings the count to zero unlocks it.
 */
#include "support/file_lock.h"

#include <map>
#include <mutex>
#include <utility>

namespace support {
namespace {

// The locks this process holds, by file, with their holders' count.
std::mutex g_mutex;
std::map<std::filesystem::path, std::pair<std::intptr_t, int>>& locks() {
    // Never deleted, so a FileLock destroyed during static destruction still finds the map.
    static auto* m = new std::map<std::filesystem::path, std::pair<std::intptr_t, int>>;
    return *m;
}

}  // namespace

FileLock::Result FileLock::acquire(const std::filesystem::path& lockFile) {
    // Comes before g_mutex is taken, since release locks the same non-recursive mutex.
    release();
    std::lock_guard lock(g_mutex);
    auto it = locks().find(lockFile);
    if (it != locks().end()) {
        ++it->second.second;
        file_ = lockFile;
        return Result::kHeld;
    }
    bool busy = false;
    const std::intptr_t handle = lock_platform::lock(lockFile, busy);
    if (handle == -1) return busy ? Result::kBusy : Result::kFailed;
    locks().emplace(lockFile, std::make_pair(handle, 1));
    file_ = lockFile;
    return Result::kHeld;
}

void FileLock::release() {
    if (file_.empty()) return;
    std::lock_guard lock(g_mutex);
    auto it = locks().find(file_);
    if (it != locks().end() && --it->second.second == 0) {
        lock_platform::unlock(it->second.first);
        locks().erase(it);
    }
    file_.clear();
}

}  // namespace support
