#pragma once
// Size rules of the WebGPU formats textures are made in, and the choice of
// format for a GX texture format. Pure: no device calls.
#include <cstdint>

#include "prism/gx/tex_format.h"
#include "prism/webgpu/webgpu.h"

namespace prism::texture {

// Format numbers of the pinned Dawn build (the webgpu.h numbering without
// the 16-bit normalised formats) that our WebGPU declarations do not name.
namespace wgpu_format {
inline constexpr uint32_t kR8Unorm = WGPUTextureFormat_R8Unorm;
inline constexpr uint32_t kR16Sint = 6;
inline constexpr uint32_t kRG8Unorm = 8;
inline constexpr uint32_t kR32Float = 12;
inline constexpr uint32_t kRGBA8Unorm = WGPUTextureFormat_RGBA8Unorm;
inline constexpr uint32_t kBGRA8Unorm = WGPUTextureFormat_BGRA8Unorm;
inline constexpr uint32_t kBC1RGBAUnorm = 44;
inline constexpr uint32_t kBC3RGBAUnorm = 48;
inline constexpr uint32_t kBC5RGUnorm = 52;
inline constexpr uint32_t kBC7RGBAUnorm = 56;
// ASTC: 4x4, 5x4, 5x5, 6x5, 6x6, 8x5, 8x6, 8x8, 10x5, 10x6, 10x8, 10x10,
// 12x10, 12x12, each as Unorm then UnormSrgb.
inline constexpr uint32_t kASTC4x4Unorm = 68;
inline constexpr uint32_t kASTC4x4UnormSrgb = 69;
inline constexpr uint32_t kASTC12x12UnormSrgb = 95;
}  // namespace wgpu_format

// The GX texture and palette formats (prism/gx/tex_format.h), by their
// names here too.
using ::prism::gx::GXTexFmt;
using ::prism::gx::GXTlutFmt;
using enum ::prism::gx::GXTexFmt;
using enum ::prism::gx::GXTlutFmt;
// The data is uploaded unconverted.
inline constexpr uint32_t kNoGxFormat = 0xFFFFFFFFu;
// A data span whose length the caller does not know.
inline constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
// Largest width or height accepted from guest memory or a file.
inline constexpr uint32_t kMaxTextureDimension = 16384;

// What the device offers that changes the choice of format.
struct TextureCaps {
    bool bc = false;       // TextureCompressionBC
    bool swizzle = false;  // TextureComponentSwizzle
};
// The caps of the current device (set when it is created; both off before).
TextureCaps texture_caps();
void set_texture_caps(TextureCaps caps);

// Byte 0 block width, byte 1 block height, byte 2 bytes per block, byte 3
// is 1 for block-compressed formats. Other formats are fatal.
uint32_t texture_format_info(uint32_t format);
// Sum of the level sizes in whole blocks; 0 when a dimension is 0. Saturates
// at UINT64_MAX rather than wrapping.
uint64_t texture_data_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count);
bool is_block_aligned(uint32_t format, uint32_t width, uint32_t height);
// The WebGPU format a texture of this GX format is made in.
uint32_t gx_texture_format(uint32_t gx_format, TextureCaps caps);
inline uint32_t gx_texture_format(uint32_t gx_format) { return gx_texture_format(gx_format, texture_caps()); }

// The largest level count a texture of this size can have.
uint32_t max_mip_count(uint32_t width, uint32_t height);

}  // namespace prism::texture
