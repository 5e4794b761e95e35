#pragma once
// Which members one draw's uniform block holds and how large it is, computed
// from the shader config alone. The shader generator declares the same block,
// so the member order and sizes here are shared with it.
#include <cstdint>
#include <string>

#include "prism/command_processor/pipeline_config.h"

namespace prism::command_processor {

// Member sizes in block order.
inline constexpr uint32_t kUniformViewportBytes = 32;
inline constexpr uint32_t kUniformLinePointBytes = 16;
inline constexpr uint32_t kUniformWireframeBytes = 16;
inline constexpr uint32_t kUniformProjectionBytes = 64;
inline constexpr uint32_t kUniformMatrixBytes = 3 * 480;  // position, texture and normal matrices
inline constexpr uint32_t kUniformTevRegisterBytes = 16;
inline constexpr uint32_t kUniformLightingBytes = 656;
inline constexpr uint32_t kUniformChannelColorBytes = 16;
inline constexpr uint32_t kUniformKonstBytes = 16;
inline constexpr uint32_t kUniformPostMatrixBytes = 960;
inline constexpr uint32_t kUniformFogBytes = 80;
inline constexpr uint32_t kUniformCoordScaleBytes = 128;
inline constexpr uint32_t kUniformIndMatrixBytes = 96;
inline constexpr uint32_t kUniformTexMapBytes = 16;
inline constexpr uint32_t kUniformZTexBytes = 16;
inline constexpr uint32_t kUniformEnhancedBytes = 80;

// The largest block any config can ask for: every member present, four TEV
// registers, eight channel colours, four konsts and eight maps.
inline constexpr uint32_t kUniformLargestSum =
    kUniformViewportBytes + kUniformLinePointBytes + kUniformWireframeBytes + kUniformProjectionBytes +
    kUniformMatrixBytes + 4 * kUniformTevRegisterBytes + kUniformLightingBytes + 8 * kUniformChannelColorBytes +
    4 * kUniformKonstBytes + kUniformPostMatrixBytes + kUniformFogBytes + kUniformCoordScaleBytes +
    kUniformIndMatrixBytes + 8 * kUniformTexMapBytes + kUniformZTexBytes + kUniformEnhancedBytes;
// WebGPU's uniform offset alignment is at most 256, so this bound holds for
// every device; it is also the tail pad of the frame's uniform range.
inline constexpr uint32_t kMaxUniformBlockSize = (kUniformLargestSum + 255) / 256 * 256;
static_assert(kMaxUniformBlockSize == 4096);
inline constexpr uint32_t kDefaultUniformAlignment = 256;

// Layout flag bits.
inline constexpr uint8_t kUniformFog = 0x01;
inline constexpr uint8_t kUniformLighting = 0x02;
inline constexpr uint8_t kUniformZTex = 0x04;
inline constexpr uint8_t kUniformPrimitiveShift = 3;  // two bits
inline constexpr uint8_t kUniformWireframe = 0x20;
inline constexpr uint8_t kUniformEnhanced = 0x40;

struct UniformLayout {
    uint32_t tex_coords = 0;       // bit per texture coordinate 0-7
    uint32_t tex_maps = 0;         // bit per texture map 0-7
    uint32_t kcolors = 0;          // K0-K3
    uint32_t channels = 0;         // bit 0 channel 0, bit 1 channel 1
    uint32_t tev_regs_loaded = 0;  // bit 0 PREV, bits 1-3 REG0-REG2: read before written
    uint32_t tev_regs_written = 0;
    uint32_t post_mtx = 0;  // bit per post-transform matrix 0-19
    uint32_t attrs = 0;     // indexed attributes and direct matrix indices
    uint32_t ind_stages = 0;
    uint32_t ind_tex_maps = 0;
    uint32_t ind_matrices = 0;  // bits 0-2
    uint32_t total_size = 0;
    uint8_t flags = 0;
};

// Computes the layout; false with the reason in `error` when the config holds
// a coordinate, map, register or channel outside its range. Nothing here
// aborts, so configs read back from files can be checked with it.
bool compute_uniform_layout(const ShaderConfig& config, uint32_t alignment, UniformLayout& out,
                            std::string* error = nullptr);

// The layout of a config the draw path built: a range error is fatal. A
// block larger than kMaxUniformBlockSize cannot be built from valid ranges.
UniformLayout build_uniform_layout(const ShaderConfig& config, uint32_t alignment = kDefaultUniformAlignment);

}  // namespace prism::command_processor
