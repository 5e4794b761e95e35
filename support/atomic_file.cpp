/*
 * Builds the new contents in a temporary beside the destination and swaps it in by rename. An
 * AtomicFile goes through open, then write_at calls at whatever offsets, then commit. Between them
 * file_ and temp_ hold the pending temporary, which discard closes and deletes when open starts
 * over, commit fails or the object dies. A failing step returns false and leaves its reason in
 * error_. writeFileAtomic runs the whole sequence for one buffer.
 */
#include "support/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <vector>

#include "support/regular_file.h"

namespace support {
namespace {

// Numbered suffixes run from 0 to 31; open, removeStaleTemps and isTempName must share this bound.
constexpr int kTempNames = 32;

}  // namespace

std::FILE* openFile(const std::filesystem::path& p, const char* mode) { return openRegular(p, mode); }

std::FILE* openRead(const std::filesystem::path& p) { return openFile(p, "rb"); }

bool seekTo(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

AtomicFile::~AtomicFile() { discard(); }

// Closes before removing, since Windows normally refuses to delete an open file. error_ stays
// untouched, so callers can set it first.
void AtomicFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

bool AtomicFile::open(const std::filesystem::path& destination, int mode) {
    discard();
    error_.clear();
    destination_ = destination;
    std::error_code ec;
    const std::filesystem::path parent = destination.parent_path();
    // A failure here is not reported at once; it shows when no temporary can be created below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);

    bool copy = false;
    if (mode == kCopy || mode == kCopyRequired) {
        const bool exists = std::filesystem::exists(destination, ec);
        if (ec) {
            error_ = "Failed to inspect destination: " + ec.message();
            return false;
        }
        copy = exists;
        if (!exists && mode == kCopyRequired) {
            error_ = "Failed to inspect destination: not found";
            return false;
        }
    }
    // The numbered names first (an interrupted write leaves one behind, which
    // the single-user stores clear at load); then names of this process, so
    // leftovers never stop a save.
    for (int i = 0; i < 2 * kTempNames && !file_; ++i) {
        // Tries .tmp-0 to .tmp-31, then, in process 500, .tmp-p500-32 to .tmp-p500-63.
        std::filesystem::path candidate = destination;
        candidate += i < kTempNames ? ".tmp-" + std::to_string(i)
                                    : ".tmp-p" + std::to_string(processNumber()) + "-" + std::to_string(i);
        file_ = openExclusive(candidate);
        if (file_) temp_ = candidate;
    }
    if (!file_) {
        error_ = std::string("Failed to open atomic file: ") + std::strerror(errno);
        return false;
    }
    if (copy) {
        std::FILE* src = openRead(destination);
        if (!src) {
            error_ = std::string("Failed to inspect destination: ") + std::strerror(errno);
            discard();
            return false;
        }
        std::vector<char> buf(1 << 16);
        bool ok = true;
        for (;;) {
            const std::size_t got = std::fread(buf.data(), 1, buf.size(), src);
            if (got && std::fwrite(buf.data(), 1, got, file_) != got) ok = false;
            // A short read means end of file or an error; ferror tells them apart.
            if (got < buf.size()) {
                if (std::ferror(src)) ok = false;
                break;
            }
        }
        std::fclose(src);
        if (!ok) {
            error_ = "Failed to copy destination";
            discard();
            return false;
        }
    }
    return true;
}

bool AtomicFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    if (!file_) {
        error_ = "Atomic file writer is not open";
        return false;
    }
    // Compares by subtraction because offset + n could wrap; the end must fit a signed 64-bit file
    // position.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - n) {
        error_ = "Write offset is too large";
        return false;
    }
    if (!seekTo(file_, offset)) {
        error_ = "Write offset is too large";
        return false;
    }
    if (n && std::fwrite(data, 1, n, file_) != n) {
        error_ = std::string("Write failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool AtomicFile::commit() {
    if (!file_) {
        error_ = "Atomic file writer is not open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0 && syncFile(file_);
    // Closes even after a failed flush; file_ is then cleared so discard cannot close it twice.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error_ = "Failed to flush atomic file";
        discard();
        return false;
    }
    std::error_code ec;
    if (!renameDurably(temp_, destination_, ec)) {
        error_ = "Failed to replace destination: " + ec.message();
        discard();
        return false;
    }
    // The temporary has become the destination. Forgetting its name keeps discard from deleting a
    // file another writer may since have created under it.
    temp_.clear();
    return true;
}

// A missing name is no error, so gaps in the numbering do not matter. Names carrying a process
// number are left alone.
void removeStaleTemps(const std::filesystem::path& target) {
    std::error_code ec;
    for (int i = 0; i < kTempNames; ++i) {
        std::filesystem::path candidate = target;
        candidate += ".tmp-" + std::to_string(i);
        std::filesystem::remove(candidate, ec);
    }
}

bool isTempName(const std::string& name) {
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos || at + 5 == name.size()) return false;
    for (std::size_t i = at + 5; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    // Parsing at most four digits keeps stoi from overflowing: .tmp-31 passes, .tmp-32 does not.
    return std::stoi(name.substr(at + 5, 4)) < kTempNames;
}

bool renameDurably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::rename(from, to, ec);
    if (ec) return false;
    // The folder flush reports nothing back, so true means only that the rename succeeded.
    syncFolder(to.parent_path());
    return true;
}

Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFile w;
    // The chain stops at the first failure, and the destructor of w removes a temporary still
    // pending.
    if (w.open(path, AtomicFile::kEmpty) && w.write_at(0, bytes.data(), bytes.size()) && w.commit()) return {};
    return fail(w.error());
}

}  // namespace support
