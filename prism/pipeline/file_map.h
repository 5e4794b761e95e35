#pragma once
// A small file mapped shared and read-write for a whole run, so that what is
// stored into it reaches the file even when the process dies without a word
// (the system writes the shared mapping back). The file is made when
// missing and set to the size asked for, its blocks allocated before it is
// mapped (on a full disk it is refused rather than faulting later). Only a
// regular file with one name is taken: a link, a hard link, a pipe or a
// device in its place is refused. While mapped, an exclusive
// advisory lock says that this process owns it: a second instance of the
// program on the same folder gets `locked` (after waiting up to a second
// for a process that has just ended) and goes on without the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace prism::pipeline {

class FileMap {
public:
    enum class Status { kMapped, kLocked, kFailed };

    FileMap() = default;
    ~FileMap() { close(); }
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Opens (creating) and maps the first `size` bytes; on kLocked and
    // kFailed nothing stays open and `error()` says why.
    Status open(const std::filesystem::path& path, size_t size);
    // Null while nothing is mapped.
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Writes the mapped bytes to the disk and waits for it.
    bool flush();
    void close();
    const std::string& error() const { return error_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    intptr_t file_ = -1;     // descriptor or HANDLE
    intptr_t mapping_ = -1;  // the mapping object where the system has one
    std::string error_;
};

}  // namespace prism::pipeline
