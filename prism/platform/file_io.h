#pragma once
// prism::io: small file routines on I/O streams for caches, saves and packs.
// Failures return false (or an empty result) with the reason in
// sdl::SDL_GetError(); nothing throws. A file that must never be seen half
// written goes through support/atomic_file.h instead.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "prism/sdl/sdl3.h"

namespace prism::platform::io {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

struct StreamCloser {
    void operator()(sdl::SDL_IOStream* stream) const;
};
using Stream = std::unique_ptr<sdl::SDL_IOStream, StreamCloser>;

// mode: a C mode string ("rb", "r+b", "w+b", "wb+x").
Stream open_file(const std::filesystem::path& path, const char* mode);
void close_stream(Stream& stream);

bool read_exact(sdl::SDL_IOStream* stream, void* dst, size_t n);
bool write_exact(sdl::SDL_IOStream* stream, const void* src, size_t n);
bool read_at(sdl::SDL_IOStream* stream, uint64_t offset, void* dst, size_t n);
bool write_at(sdl::SDL_IOStream* stream, uint64_t offset, const void* src, size_t n);
// The whole of a regular file of at most `limit` bytes (a larger one is
// refused before anything is read).
inline constexpr uint64_t kReadFileLimit = uint64_t(256) << 20;
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path, uint64_t limit = kReadFileLimit);
bool create_directories(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace prism::platform::io
