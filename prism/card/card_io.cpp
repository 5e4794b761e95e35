#include "prism/card/card_io.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace prism::card {

std::string path_text(const fs::path& p) {
    const auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

namespace {

constexpr int kTempNames = 32;

std::FILE* openRead(const fs::path& p) {
#ifdef _WIN32
    return _wfopen(p.c_str(), L"rb");
#else
    return std::fopen(p.c_str(), "rb");
#endif
}

bool seekTo(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

bool AtomicFile::open(const fs::path& destination, int mode) {
    discard();
    error_.clear();
    destination_ = destination;
    std::error_code ec;
    const fs::path parent = destination.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);

    bool copy = false;
    if (mode == kCopy || mode == kCopyRequired) {
        const bool exists = fs::exists(destination, ec);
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
    for (int i = 0; i < kTempNames && !file_; ++i) {
        fs::path candidate = destination;
        candidate += ".tmp-" + std::to_string(i);
        file_ = open_exclusive(candidate);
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
    const bool flushed = std::fflush(file_) == 0 && sync_file(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error_ = "Failed to flush atomic file";
        discard();
        return false;
    }
    std::error_code ec;
    fs::rename(temp_, destination_, ec);
    if (ec) {
        error_ = "Failed to replace destination: " + ec.message();
        discard();
        return false;
    }
    temp_.clear();
    sync_folder(destination_.parent_path());
    return true;
}

void remove_stale_temps(const fs::path& target) {
    std::error_code ec;
    for (int i = 0; i < kTempNames; ++i) {
        fs::path candidate = target;
        candidate += ".tmp-" + std::to_string(i);
        fs::remove(candidate, ec);
    }
}

bool is_temp_name(const std::string& name) {
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos || at + 5 == name.size()) return false;
    for (std::size_t i = at + 5; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return std::stoi(name.substr(at + 5, 4)) < kTempNames;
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
    if (offset < 0) return false;
    AtomicFile w;
    return w.open(p, AtomicFile::kCopyRequired) && w.write_at(static_cast<std::uint64_t>(offset), data, n) &&
           w.commit();
}

}  // namespace prism::card
