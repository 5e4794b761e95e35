#pragma once
// The one way a file is replaced: the new contents go into a temporary file
// beside the target under a name no other writer holds, are flushed to disk,
// and are renamed over the target; then the folder is flushed too. A reader,
// a crash or a second writer sees the old file or the whole new one, never a
// part.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace support {

class AtomicFile {
public:
    // 0: start empty; 1: copy the destination when it exists; 2: copy it and
    // fail when it cannot be read.
    enum Mode : int { kEmpty = 0, kCopy = 1, kCopyRequired = 2 };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open(const std::filesystem::path& destination, int mode = kEmpty);
    bool write_at(std::uint64_t offset, const void* data, std::size_t n);
    // Flushes to disk, closes and renames over the destination.
    bool commit();
    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    void discard();
    std::FILE* file_ = nullptr;
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    std::string error_;
};

// The whole file at once; a failure says why.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);
// Renames `from` over `to` and flushes the folder of `to`, so the new name
// survives a power cut.
bool renameDurably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Removes the numbered temporaries an interrupted writer left beside a file.
// Only where a file has one user: another writer's live temporary would go.
void removeStaleTemps(const std::filesystem::path& target);
// Whether a file name is one of the writer's numbered temporaries.
bool isTempName(const std::string& fileName);

// A regular file opened with a C mode string ("r+b") on any path (a pipe or
// a device in its place is refused: support/regular_file.h), one opened for
// binary reading, and a seek past 2 GiB.
std::FILE* openFile(const std::filesystem::path& p, const char* mode);
std::FILE* openRead(const std::filesystem::path& p);
bool seekTo(std::FILE* f, std::uint64_t offset);

// Platform layer.
std::FILE* openExclusive(const std::filesystem::path& p);
bool syncFile(std::FILE* f);
void syncFolder(const std::filesystem::path& folder);
int processNumber();

}  // namespace support
