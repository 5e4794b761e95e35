// prism's own GameCube disc-image reader.
//
// Opens an image (plain ISO/GCM, CISO, GCZ, WIA, RVZ, WBFS or TGC), gives the
// game (data) partition, its file table, files as streams and main.dol.
// Wii partitions (encrypted) and Wii U NFS images are not read.
//
// Every failure is a result value plus a short English message; nothing
// throws and nothing is logged. A Disc and everything opened from it belong
// to one thread at a time; files keep the image alive on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace prism::disc {

enum class Format { Iso, Ciso, Gcz, Wia, Rvz, Wbfs, Tgc };

const char* format_name(Format f);

// A random-access byte source for an image (a file, an SDL stream, memory).
// read_at returns the bytes read (short only at the end) or -1 on error;
// size returns the total size or -1. close, when set, runs once when the last
// user of the image goes away.
struct StreamSource {
    void* user = nullptr;
    int64_t (*read_at)(void* user, uint64_t offset, void* dst, size_t len) = nullptr;
    int64_t (*size)(void* user) = nullptr;
    void (*close)(void* user) = nullptr;
};

// The disc's system areas, copied out of the image. The order of the members
// is the order callers know from disc libraries: boot header, bi2, apploader,
// main.dol, file table, then four Wii-only areas that stay empty here.
struct PartitionMeta {
    std::vector<uint8_t> boot;       // 0x440 bytes: ID at 0, DOL/FST offsets at 0x420
    std::vector<uint8_t> bi2;        // 0x2000 bytes
    std::vector<uint8_t> apploader;  // header and body
    std::vector<uint8_t> dol;        // the whole of main.dol; empty when the disc has none
    std::vector<uint8_t> fst;        // the raw file table
    std::vector<uint8_t> ticket, tmd, cert_chain, h3_table;
};

class Reader;  // format back end (internal)

// One open file of a partition: a byte stream with a position.
class File {
public:
    File(std::shared_ptr<Reader> reader, uint64_t disc_offset, uint32_t size);
    // Bytes read into dst (0 at the end of the file), -1 when the image fails
    // or ends before the file does.
    int64_t read(void* dst, size_t len);
    // whence 0 from the start, 1 from the position, 2 from the end. Returns
    // the new position, -1 for a position before the start.
    int64_t seek(int64_t offset, int whence);
    uint32_t size() const { return size_; }
    uint64_t position() const { return pos_; }

private:
    std::shared_ptr<Reader> reader_;
    uint64_t disc_offset_;
    uint32_t size_;
    uint64_t pos_ = 0;
};

// Kind passed to iterate_fst's callback.
inline constexpr int kFstFile = 0;
inline constexpr int kFstDirectory = 1;
inline constexpr uint32_t kNotFound = 0xFFFFFFFFu;
// How open_partition_kind's message starts when the image ends before a
// region its header points at (the second header, apploader, main.dol or
// file table).
inline constexpr const char* kTruncatedImage = "the image is truncated";

class Partition {
public:
    // Built by Disc::open_partition_kind.
    Partition(std::shared_ptr<Reader> reader, PartitionMeta meta, std::vector<uint8_t> fst_raw);

    const PartitionMeta& meta() const { return meta_; }
    // Number of file-table entries, the root included.
    uint32_t entry_count() const { return static_cast<uint32_t>(entries_.size()); }

    // Looks up "dir/file" (a leading "/" is allowed; names compare exactly).
    // Returns the entry index and stores the file's size, or kNotFound (also
    // for a directory).
    uint32_t find_file(std::string_view path, uint32_t* size_out = nullptr) const;
    // Opens the file at an entry index; null for a directory or a bad index.
    std::unique_ptr<File> open_file(uint32_t index) const;
    // Calls cb(index, kind, name, size or end index) for every entry below the
    // root in table order; cb returns the next index to visit (index + 1 to go
    // on, the end index of a directory to skip it, anything past the table to
    // stop).
    void iterate_fst(
        const std::function<uint32_t(uint32_t index, int kind, std::string_view name, uint32_t size)>& cb) const;
    // Convenience: the whole file at path. False when absent or unreadable.
    bool read_file(std::string_view path, std::vector<uint8_t>& out) const;

private:
    struct Entry {
        bool is_dir;
        std::string name;
        uint32_t offset_or_parent;
        uint32_t size_or_end;
    };
    friend class Disc;
    support::Result<> parse_fst(const std::vector<uint8_t>& raw);

    std::shared_ptr<Reader> reader_;
    PartitionMeta meta_;
    std::vector<Entry> entries_;
};

class Disc {
public:
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    // Opens an image file; a failure says why it cannot be read.
    static support::Result<std::unique_ptr<Disc>> open(const std::string& path);
    // Opens an image from a byte source; the source's close runs when the disc
    // and all its files are gone (also when the open fails).
    static support::Result<std::unique_ptr<Disc>> open_stream(const StreamSource& source);

    Format format() const;
    // Logical size of the disc in bytes.
    uint64_t size() const;
    // Copies the first min(len, 0x440) bytes of the disc (the boot header).
    bool read_header(void* dst, size_t len) const;
    // Raw read of the disc's logical bytes. False past the end or when the
    // image is damaged.
    bool read_at(uint64_t offset, void* dst, size_t len) const;
    // Kind 0 is the data partition (the whole disc on a GameCube image).
    support::Result<std::unique_ptr<Partition>> open_partition_kind(int kind) const;

private:
    explicit Disc(std::shared_ptr<Reader> reader);
    std::shared_ptr<Reader> reader_;
};

}  // namespace prism::disc
