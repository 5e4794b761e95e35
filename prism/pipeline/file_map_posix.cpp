#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "prism/pipeline/file_map.h"

namespace prism::pipeline {

FileMap::Status FileMap::open(const std::filesystem::path& path, size_t size) {
    close();
    error_.clear();
    // Never through a link someone else put there (its target would be
    // cut to our size), never a pipe or a device.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        error_ = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return Status::kFailed;
    }
    struct stat kind {};
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode) || kind.st_nlink > 1) {
        error_ = S_ISREG(kind.st_mode) ? "it has other names (a hard link)" : "it is not a regular file";
        ::close(fd);
        return Status::kFailed;
    }
    // A process that has just ended may still hold the lock for a moment
    // (the system lets a mapped file go after the process is reported
    // ended); another running instance holds it for good.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    }
    if (locked != 0) {
        const int e = errno;
        error_ = std::strerror(e);
        ::close(fd);
        return e == EWOULDBLOCK ? Status::kLocked : Status::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (static_cast<uint64_t>(st.st_size) != size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        error_ = std::strerror(errno);
        ::close(fd);
        return Status::kFailed;
    }
    // The blocks must exist before the mapping is written: a store into a
    // page the full disk cannot hold would end the process (SIGBUS).
    if (const int e = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); e != 0) {
        error_ = std::strerror(e);
        ::close(fd);
        return Status::kFailed;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error_ = std::strerror(errno);
        ::close(fd);
        return Status::kFailed;
    }
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    file_ = fd;
    return Status::kMapped;
}

bool FileMap::flush() {
    if (!data_) return false;
    return ::msync(data_, size_, MS_SYNC) == 0 && ::fsync(static_cast<int>(file_)) == 0;
}

void FileMap::close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (file_ >= 0) ::close(static_cast<int>(file_));  // also lets the lock go
    file_ = -1;
}

}  // namespace prism::pipeline
