/*
 * Wraps SDL's I/O streams in whole-buffer reads and writes, whole-file helpers and a writer that
 * replaces a file by renaming a finished temporary. Paths go through one UTF-8 conversion, and
 * exceptions caught around opening, allocation and encoding are turned into SDL's error text, the
 * channel through which callers learn the reason. The file helpers build on open_file, read_exact
 * and write_exact. The atomic writer must be opened, filled through its stream and then committed;
 * without the commit its destructor deletes the temporary and the destination keeps its old bytes.
 */
#include "prism/platform/io.h"

#include <exception>
#include <new>
#include <system_error>

namespace prism::io {

using namespace sdl3;

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// Going through u8string makes the bytes count as UTF-8; a plain std::string would be read in the
// native narrow encoding, which on Windows is usually a code page.
std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void StreamCloser::operator()(SDL_IOStream* stream) const {
    if (stream) SDL_CloseIO(stream);
}

Stream open_file(const std::filesystem::path& path, const char* mode) {
    // Encoding the path can throw, for instance on allocation failure; the catch turns that into
    // an empty Stream with SDL's error set.
    try {
        return Stream(SDL_IOFromFile(path_to_utf8(path).c_str(), mode));
    } catch (const std::exception& e) {
        SDL_SetError("Failed to open file: %s", e.what());
        return Stream();
    }
}

void close_stream(Stream& stream) { stream.reset(); }

// A stream may deliver fewer bytes than asked, so the loop asks for the remainder until n is
// reached or a read returns 0. A request for 0 bytes succeeds even with a null dst, but the stream
// must exist. On failure dst may already hold the first part.
bool read_exact(SDL_IOStream* stream, void* dst, size_t n) {
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    if (n == 0) return true;
    if (!dst) return SDL_SetError("Parameter '%s' is invalid", "dst");
    auto* p = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        const size_t got = SDL_ReadIO(stream, p + done, n - done);
        if (got == 0) break;
        done += got;
    }
    if (done == n) return true;
    // A plain end of file leaves no SDL error of its own, so one is written here, such as 3 of 8
    // bytes. For another status the text set by the failed read is kept.
    if (SDL_GetIOStatus(stream) == SDL_IO_STATUS_EOF)
        SDL_SetError("Unexpected end of file after %zu of %zu bytes", done, n);
    return false;
}

// Mirrors read_exact: short writes are continued from where they stopped, and a write of 0 bytes
// ends the loop. After a failure the stream may hold part of the data.
bool write_exact(SDL_IOStream* stream, const void* src, size_t n) {
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    if (n == 0) return true;
    if (!src) return SDL_SetError("Parameter '%s' is invalid", "src");
    const auto* p = static_cast<const uint8_t*>(src);
    size_t done = 0;
    while (done < n) {
        const size_t put = SDL_WriteIO(stream, p + done, n - done);
        if (put == 0) break;
        done += put;
    }
    return done == n;
}

bool read_at(SDL_IOStream* stream, uint64_t offset, void* dst, size_t n) {
    // SDL seeks with a signed 64-bit offset. An offset with the top bit set would turn negative in
    // the cast, so it is refused first.
    if (offset >> 63) return SDL_SetError("Read offset is too large");
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    // The seek returns the new position, so a result other than the requested offset counts as
    // failure. The stream's position stays moved afterwards; concurrent users of one stream would
    // disturb each other.
    if (SDL_SeekIO(stream, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) != static_cast<Sint64>(offset)) return false;
    return read_exact(stream, dst, n);
}

bool write_at(SDL_IOStream* stream, uint64_t offset, const void* src, size_t n) {
    if (offset >> 63) return SDL_SetError("Write offset is too large");
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    if (SDL_SeekIO(stream, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) != static_cast<Sint64>(offset)) return false;
    return write_exact(stream, src, n);
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
    Stream stream = open_file(path, "rb");
    if (!stream) return std::nullopt;
    const Sint64 size = SDL_GetIOSize(stream.get());
    // SDL reports a negative size when it cannot tell the length, so streams without a known size
    // are refused.
    if (size < 0) return std::nullopt;
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // The length was taken once: a file that shrinks meanwhile fails as a short read, and
        // bytes added later are not picked up. An empty file gives an empty vector, which differs
        // from nullopt.
        if (size > 0 && !read_exact(stream.get(), bytes.data(), bytes.size())) return std::nullopt;
        return bytes;
    } catch (const std::exception& e) {
        SDL_SetError("Failed to read file: %s", e.what());
        return std::nullopt;
    }
}

bool create_directories(const std::filesystem::path& path) {
    // A bare name such as "save.bin" has an empty parent path, meaning the current folder, so
    // there is nothing to create.
    if (path.empty()) return true;
    std::string text;
    try {
        text = path_to_utf8(path);
    } catch (const std::exception& e) {
        return SDL_SetError("Failed to encode directory path: %s", e.what());
    }
    return SDL_CreateDirectory(text.c_str());
}

// Creates the parent folders, then truncates and rewrites the file in place, so a failure midway
// leaves a partial file. The last close takes the pointer out with release(), otherwise Stream's
// deleter would close it a second time.
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    try {
        if (!io::create_directories(path.parent_path())) return false;
        Stream stream = open_file(path, "wb");
        if (!stream) return false;
        if (!write_exact(stream.get(), bytes.data(), bytes.size())) {
            // Closing may set its own error; the write's reason is the one to keep.
            const std::string reason = SDL_GetError();
            stream.reset();
            return SDL_SetError("%s", reason.c_str());
        }
        // The close writes the buffered tail; its failure is a failed write.
        return SDL_CloseIO(stream.release());
    } catch (const std::exception& e) {
        return SDL_SetError("Failed to write file: %s", e.what());
    }
}

// ---- AtomicFileWriter ------------------------------------------------------

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& destination, Mode mode) { open(destination, mode); }

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// An open stream marks an unfinished temporary. It is closed before removal because Windows does
// not normally delete a file that is held open. With no stream this does nothing, so it may run
// after commit or twice in a row.
void AtomicFileWriter::discard() {
    if (stream_) {
        SDL_CloseIO(stream_);
        stream_ = nullptr;
        SDL_RemovePath(path_to_utf8(temp_).c_str());
    }
}

// Drops an earlier unfinished temporary, then creates a new one and, in the copy modes, fills it
// from the destination. On success the stream stands at position 0; on failure it is null and
// error() holds the reason.
bool AtomicFileWriter::open(const std::filesystem::path& destination, Mode mode) {
    discard();
    error_.clear();
    destination_ = destination;
    temp_.clear();
    // Puts a prefix before SDL's current error text, so the reason must be in SDL's error slot
    // before this is called.
    auto fail = [this](const char* what) {
        error_ = std::string(what) + SDL_GetError();
        SDL_SetError("%s", error_.c_str());
        return false;
    };
    try {
        if (!io::create_directories(destination.parent_path())) return fail("Failed to open atomic file: ");
        std::string last_error;
        // Ends at the first name that could be created. A taken name costs one attempt, and so
        // does another cause such as a read-only folder, which therefore fails after 32 tries.
        for (int attempt = 0; attempt < 32 && !stream_; ++attempt) {
            const uint64_t high = static_cast<uint64_t>(SDL_rand_bits()) << 32;
            const uint64_t number = high ^ SDL_rand_bits();
            // The suffix is added to the full path, so the temporary sits in the destination's own
            // folder and the final rename need not cross file systems.
            std::filesystem::path candidate = destination;
            candidate += ".tmp-" + std::to_string(number);
            // "x": never reuse a name another writer holds.
            stream_ = SDL_IOFromFile(path_to_utf8(candidate).c_str(), "wb+x");
            if (stream_) temp_ = candidate;
        }
        if (!stream_) return fail("Failed to open atomic file: ");

        if (mode == kCopyExisting || mode == kCopyRequired) {
            std::error_code ec;
            const auto st = std::filesystem::status(destination, ec);
            bool exists = false;
            if (ec && ec != std::errc::no_such_file_or_directory) {
                if (mode == kCopyRequired) {
                    SDL_SetError("%s", ec.message().c_str());
                    discard();
                    return fail("Failed to inspect destination: ");
                }
            } else {
                exists = std::filesystem::exists(st);
            }
            if (exists) {
                Stream src = open_file(destination, "rb");
                bool ok = src != nullptr;
                if (ok) {
                    std::vector<uint8_t> block(65536);
                    for (;;) {
                        const size_t got = SDL_ReadIO(src.get(), block.data(), block.size());
                        if (got == 0) break;
                        if (!write_exact(stream_, block.data(), got)) {
                            ok = false;
                            break;
                        }
                    }
                    // Only a copy that reached the end counts; a read error would
                    // otherwise commit a truncated file.
                    if (ok && SDL_GetIOStatus(src.get()) != SDL_IO_STATUS_EOF) ok = false;
                    // Rewinds so that the caller writes over the copied bytes from the start;
                    // copied bytes beyond what it writes remain in the file.
                    if (ok && SDL_SeekIO(stream_, 0, SDL_IO_SEEK_SET) != 0) ok = false;
                } else if (mode == kCopyExisting) {
                    // Unreadable yet present: starting empty would lose its data on commit.
                    ok = false;
                }
                if (!ok) {
                    // Saved first, because closing and removing the temporary in discard can
                    // overwrite SDL's error text.
                    const std::string reason = SDL_GetError();
                    discard();
                    SDL_SetError("%s", reason.c_str());
                    return fail("Failed to inspect destination: ");
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        discard();
        SDL_SetError("%s", e.what());
        return fail("Failed to open atomic file: ");
    }
}

// Flushes, closes and only then renames, so the destination name never points at data still in the
// buffer. The stream is gone afterwards whatever the outcome, so a failed commit cannot be retried
// without a new open.
bool AtomicFileWriter::commit() {
    if (!stream_) {
        error_ = "Atomic file writer is not open";
        return SDL_SetError("%s", error_.c_str());
    }
    bool ok = SDL_FlushIO(stream_);
    std::string reason = ok ? std::string() : std::string(SDL_GetError());
    const bool closed = SDL_CloseIO(stream_);
    stream_ = nullptr;
    // The first failure wins: a close error is recorded only when the flush had succeeded.
    if (ok && !closed) {
        ok = false;
        reason = SDL_GetError();
    }
    const std::string temp = path_to_utf8(temp_);
    if (ok && !SDL_RenamePath(temp.c_str(), path_to_utf8(destination_).c_str())) {
        ok = false;
        reason = SDL_GetError();
    }
    if (!ok) {
        SDL_RemovePath(temp.c_str());
        error_ = reason;
        return SDL_SetError("%s", reason.c_str());
    }
    return true;
}

// The early returns rely on the writer's destructor to remove the temporary, so a failed write
// leaves the old file as it was.
bool write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    AtomicFileWriter writer(path, AtomicFileWriter::kEmpty);
    if (!writer.is_open()) return false;
    if (!write_exact(writer.stream(), bytes.data(), bytes.size())) return false;
    return writer.commit();
}

}  // namespace prism::io
