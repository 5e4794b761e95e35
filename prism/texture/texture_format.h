#pragma once
// Size rules of the WebGPU formats textures are made in, and the choice of
// format for a GX texture format. Pure: no device calls.
#include <cstdint>

#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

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

// GX texture formats, with the extended ones that carry host layouts.
enum GXTexFmt : uint32_t {
    GX_TF_I4 = 0,
    GX_TF_I8 = 1,
    GX_TF_IA4 = 2,
    GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4,
    GX_TF_RGB5A3 = 5,
    GX_TF_RGBA8 = 6,
    GX_TF_C4 = 8,
    GX_TF_C8 = 9,
    GX_TF_C14X2 = 10,
    GX_TF_CMPR = 14,
    GX_TF_R8_PC = 0x41,
    GX_TF_RG8_PC = 0x43,
    GX_TF_RGBA8_PC = 0x46,
    GX_TF_BC1_PC = 0x4E,
};
enum GXTlutFmt : uint32_t { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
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

}  // namespace prism::gfx
