#pragma once
// The sampler state of a bound GX texture, mapped to a WebGPU sampler.
#include <cstdint>

#include "prism/texture/texture.h"
#include "prism/webgpu/webgpu.h"

namespace prism::texture {

struct TextureBind {
    const texture::TextureRef* texture = nullptr;  // may be null
    // Mode word 0: bits 0-1 wrap S, 2-3 wrap T, 4 magnification filter, 5-7
    // minification filter code, 19-20 maximum anisotropy.
    uint32_t mode0 = 0;
    // Mode word 1: bits 0-7 minimum LOD, 8-15 maximum LOD, in 1/16.
    uint32_t mode1 = 0;

    // With the configured maximum anisotropy of the device.
    WGPUSamplerDescriptor sampler_descriptor() const;
    WGPUSamplerDescriptor sampler_descriptor(uint16_t max_anisotropy) const;
};

}  // namespace prism::texture
