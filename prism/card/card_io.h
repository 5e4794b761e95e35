#pragma once
// File work of the card stores: whole-file and positioned reads, and the
// atomic writer that puts every change into a temporary file first and
// renames it over the target on commit, so a card is never half written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace prism::card {

namespace fs = std::filesystem;

// UTF-8 text of a path for messages.
std::string path_text(const fs::path& p);

class AtomicFile {
public:
    // 0: start empty; 1: copy the destination when it exists; 2: copy it and
    // fail when it cannot be read.
    enum Mode : int { kEmpty = 0, kCopy = 1, kCopyRequired = 2 };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open(const fs::path& destination, int mode);
    bool write_at(std::uint64_t offset, const void* data, std::size_t n);
    // Flushes to disk, closes and renames over the destination.
    bool commit();
    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    const fs::path& temp_path() const { return temp_; }

private:
    void discard();
    std::FILE* file_ = nullptr;
    fs::path destination_;
    fs::path temp_;
    std::string error_;
};

// Removes the temporaries an interrupted writer left beside a file (the
// writer would run out of names otherwise). Only at load: a card has one user.
void remove_stale_temps(const fs::path& target);
// Whether a file name is one of the writer's temporaries.
bool is_temp_name(const std::string& fileName);

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out);
// Exactly n bytes at offset; false for a negative offset, a short file or an
// unreadable one.
bool read_at(const fs::path& p, std::int64_t offset, void* dst, std::size_t n);
bool write_file_atomic(const fs::path& p, const void* data, std::size_t n);
// Writes n bytes at offset into a copy of the file and replaces it.
bool write_at_atomic(const fs::path& p, std::int64_t offset, const void* data, std::size_t n);

// Platform layer (card_io_posix.cpp / card_io_win32.cpp).
std::FILE* open_exclusive(const fs::path& p);
bool sync_file(std::FILE* f);
void sync_folder(const fs::path& folder);

}  // namespace prism::card
