#pragma once
// An exclusive lock that other processes see, held while the object holds
// it: a lock file of its own beside what it guards (never the guarded file
// itself, which writers replace by renaming). Holders in one process share
// the lock (it keeps other programs out, not this one); the system lets it
// go when the process ends, however it ends.
#include <cstdint>
#include <filesystem>

namespace support {

class FileLock {
public:
    enum class Result { kHeld, kBusy, kFailed };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `lockFile` (made when missing, never through a link)
    // without waiting: kBusy while another process has it, kFailed when the
    // file cannot be made.
    Result acquire(const std::filesystem::path& lockFile);
    void release();
    bool held() const { return !file_.empty(); }
    // The lock file while held.
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

namespace lock_platform {
// The system's lock on the file: a handle, or -1 with `busy` said.
std::intptr_t lock(const std::filesystem::path& file, bool& busy);
void unlock(std::intptr_t handle);
}  // namespace lock_platform

}  // namespace support
