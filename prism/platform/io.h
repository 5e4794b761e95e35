#pragma once
// prism::io: small file routines on I/O streams for caches, saves and packs.
// Failures return false (or an empty result) with the reason in
// sdl3::SDL_GetError(); nothing throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "prism/sdl/sdl3.h"

namespace prism::io {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

struct StreamCloser {
    void operator()(sdl3::SDL_IOStream* stream) const;
};
using Stream = std::unique_ptr<sdl3::SDL_IOStream, StreamCloser>;

// mode: a C mode string ("rb", "r+b", "w+b", "wb+x").
Stream open_file(const std::filesystem::path& path, const char* mode);
void close_stream(Stream& stream);

bool read_exact(sdl3::SDL_IOStream* stream, void* dst, size_t n);
bool write_exact(sdl3::SDL_IOStream* stream, const void* src, size_t n);
bool read_at(sdl3::SDL_IOStream* stream, uint64_t offset, void* dst, size_t n);
bool write_at(sdl3::SDL_IOStream* stream, uint64_t offset, const void* src, size_t n);
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);
bool create_directories(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes a temporary file beside the destination and renames it over the
// destination on commit; an uncommitted writer removes its temporary.
class AtomicFileWriter {
public:
    enum Mode : int {
        kEmpty = 0,         // start empty
        kCopyExisting = 1,  // start with the destination's bytes when it exists
        kCopyRequired = 2,  // the same, and fail when it exists but cannot be read
    };

    AtomicFileWriter() = default;
    AtomicFileWriter(const std::filesystem::path& destination, Mode mode = kEmpty);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open(const std::filesystem::path& destination, Mode mode = kEmpty);
    bool commit();
    bool is_open() const { return stream_ != nullptr; }
    sdl3::SDL_IOStream* stream() const { return stream_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    const std::filesystem::path& destination() const { return destination_; }
    // The last failure's text (also left in SDL's error text).
    const std::string& error() const { return error_; }

private:
    void discard();
    sdl3::SDL_IOStream* stream_ = nullptr;
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    std::string error_;
};

bool write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace prism::io
