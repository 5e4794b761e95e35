#pragma once
// The start screen's pictures: PNG files carried in the program, decoded
// once into ImGui textures.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace setup {

// Largest picture side and pixel buffer a decode accepts.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::size_t kMaxPictureBytes = std::size_t(256) << 20;

// PNG bytes to RGBA8 pixels; false (outputs untouched) when the bytes are
// not a PNG or the picture is too large.
bool decodePng(const void* bytes, std::size_t length, std::uint32_t& width, std::uint32_t& height,
               std::vector<std::uint8_t>& pixels);
// The same, made into a texture of the graphics platform; null on failure,
// with the outputs untouched.
void* decodePngTexture(const void* bytes, std::size_t length, std::uint32_t* width, std::uint32_t* height);

// The start screen's logo and the loading picture: decoded on the first call
// and kept for the process; each call copies the kept size to the outputs
// that are given.
void* startLogoTexture(std::uint32_t* width, std::uint32_t* height);
void* logoTexture(std::uint32_t* width, std::uint32_t* height);

}  // namespace setup
