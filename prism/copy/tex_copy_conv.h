#pragma once
// Copy conversion: one render pipeline per GX copy format turns a rectangle
// of the EFB (colour, or depth for the depth formats) into the texture a GX
// texture copy produces, plus the plain blit (same sampling and vertical
// filter, no format change) and the depth snapshots (EFB depth as R32Float).
// Built once at graphics start; recorded on the render worker while the pass
// that ends in a copy is executed. has_pipeline is also asked on the GX
// command thread; the maps change only in initialize and shutdown.
#include <cstdint>
#include <string>

#include "prism/gfx/recording.h"
#include "prism/webgpu/webgpu.h"

namespace prism::copy::tex_copy_conv {

struct CopyConversion {
    uint32_t format = 0;        // GX copy format
    uint32_t pixel_format = 0;  // EFB pixel format (1: RGBA6_Z24)
    WGPUTextureView source = nullptr;
    gfx::Range uniforms;  // the 48-byte Uniforms block in the shared uniform buffer
    WGPUTextureView target = nullptr;
    bool linear = false;  // the copy texture's size differs from the rectangle
    uint32_t sample_count = 1;
};

void initialize();
void shutdown();
bool has_pipeline(uint32_t format);
void convert(WGPUCommandEncoder encoder, const CopyConversion& conversion);
void blit(WGPUCommandEncoder encoder, const CopyConversion& conversion);
bool depth_snapshot_available();
void record_depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sample_count,
                           WGPUTextureView target);

// "GX_TF_I8", ..., or "GXTexFmt(n)" for numbers without a name.
std::string format_name(uint32_t format);
// The WGSL of a format's conversion (empty: none), for tests.
std::string shader_text(uint32_t format);

}  // namespace prism::copy::tex_copy_conv
