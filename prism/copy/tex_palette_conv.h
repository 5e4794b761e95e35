#pragma once
// Palette conversion: a colour-indexed texture whose indices live on the GPU
// (an EFB copy, or an uploaded index texture) becomes an RGBA8 texture by a
// render pass that looks every index up in the palette texture. Built at
// graphics start; conversions are recorded on the render worker before the
// pass that first samples their result.
#include <cstdint>
#include <string>

#include "prism/gfx/render_pass.h"
#include "prism/webgpu/webgpu.h"

namespace prism::copy::tex_palette_conv {

enum PaletteConvVariant : uint8_t {
    kDirect = 0,      // an integer index texture (R16Sint)
    kFromFloat8 = 1,  // a normalised 8-bit texture: index = r * 255
    kFromFloat4 = 2,  // 4-bit values: index = r * 15
};

void initialize();
void shutdown();
// The variant a queued conversion takes: Direct for integer sources, else
// its kind (1 8-bit, 2 4-bit).
uint8_t variant_of(const gfx::PaletteConversion& conversion);
void convert(WGPUCommandEncoder encoder, uint8_t variant, WGPUTextureView source, WGPUTextureView target,
             WGPUTextureView palette);
void convert(WGPUCommandEncoder encoder, const gfx::PaletteConversion& conversion);
std::string shader_text(uint8_t variant);

}  // namespace prism::copy::tex_palette_conv
