/*
 * Wraps SDL streams for whole-file and exact-length access, reporting failure by return value with
 * the reason left in SDL's error text. Paths go to SDL as UTF-8, and open_file returns an owning
 * Stream that closes itself. read_file and write_file build on open_file and the exact loops,
 * while read_at and write_at add a seek in front of them.
 */
#include "prism/platform/file_io.h"

#include <exception>
#include <new>

namespace prism::platform::io {

using namespace sdl;

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::filesystem::path path_from_utf8(const std::string& text) {
    // Going through u8string marks the bytes as UTF-8; a plain char string would be read in the
    // platform's narrow encoding, which differs on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void StreamCloser::operator()(SDL_IOStream* stream) const {
    if (stream) SDL_CloseIO(stream);
}

Stream open_file(const std::filesystem::path& path, const char* mode) {
    try {
        // Converting the path can throw, and the catch turns that into an empty stream with an SDL
        // error, like any other failed open.
        return Stream(SDL_IOFromFile(path_to_utf8(path).c_str(), mode));
    } catch (const std::exception& e) {
        SDL_SetError("Failed to open file: %s", e.what());
        return Stream();
    }
}

void close_stream(Stream& stream) { stream.reset(); }

bool read_exact(SDL_IOStream* stream, void* dst, size_t n) {
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    // Checked before the pointer, because an empty vector may hand over a null `dst` with length
    // 0. SDL_SetError returns false, so the other checks can return its result directly.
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
    // Reaching the end is not an error to SDL, so a text is set here; for other failures SDL's own
    // reason is kept.
    if (SDL_GetIOStatus(stream) == SDL_IO_STATUS_EOF)
        SDL_SetError("Unexpected end of file after %zu of %zu bytes", done, n);
    return false;
}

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
    // An offset with the top bit set would turn negative as Sint64. A failed seek returns a
    // negative value, so the comparison below catches it as well.
    if (offset >> 63) return SDL_SetError("Read offset is too large");
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    if (SDL_SeekIO(stream, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) != static_cast<Sint64>(offset)) return false;
    return read_exact(stream, dst, n);
}

bool write_at(SDL_IOStream* stream, uint64_t offset, const void* src, size_t n) {
    if (offset >> 63) return SDL_SetError("Write offset is too large");
    if (!stream) return SDL_SetError("Parameter '%s' is invalid", "stream");
    if (SDL_SeekIO(stream, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) != static_cast<Sint64>(offset)) return false;
    return write_exact(stream, src, n);
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit) {
    Stream stream = open_file(path, "rb");
    if (!stream) return std::nullopt;
    const Sint64 size = SDL_GetIOSize(stream.get());
    if (size < 0) return std::nullopt;
    // The limit is compared before memory is allocated, so an oversized file costs nothing; a file
    // of exactly `limit` bytes is accepted.
    if (static_cast<uint64_t>(size) > limit) {
        SDL_SetError("%s is larger than %llu bytes", path_to_utf8(path).c_str(),
                     static_cast<unsigned long long>(limit));
        return std::nullopt;
    }
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // An empty file gives an empty vector, which callers can tell from the nullopt of a
        // failure.
        if (size > 0 && !read_exact(stream.get(), bytes.data(), bytes.size())) return std::nullopt;
        return bytes;
    } catch (const std::exception& e) {
        SDL_SetError("Failed to read file: %s", e.what());
        return std::nullopt;
    }
}

bool create_directories(const std::filesystem::path& path) {
    // A bare file name has an empty parent path, which needs no directory.
    if (path.empty()) return true;
    std::string text;
    try {
        text = path_to_utf8(path);
    } catch (const std::exception& e) {
        return SDL_SetError("Failed to encode directory path: %s", e.what());
    }
    return SDL_CreateDirectory(text.c_str());
}

// Creates missing parent directories first. Opening with "wb" empties an existing file, so a write
// that fails later leaves the target incomplete rather than restoring its old contents.
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    try {
        if (!platform::io::create_directories(path.parent_path())) return false;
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

}  // namespace prism::platform::io
