/*
 * Translates the GX sampler bits of a texture binding into a WebGPU sampler descriptor. mode0
 * supplies the wrap modes, filters and anisotropy, mode1 the LOD range, and the bound texture can
 * change the mipmap filter or rule out anisotropy. The filters are settled first, because the LOD
 * range and the anisotropy both depend on whether a mipmap filter is in use.
 */
#include "prism/texture/texture_bind.h"

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"

namespace prism::texture {

namespace {
constexpr LogModule kLog{"prism::gfx"};
enum GXTexFilter : uint32_t { GX_NEAR, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN, GX_LIN_MIP_LIN };
// Indexed by the three filter bits of mode0, whose order differs from the enum's. Codes 3 and 7
// fall back to GX_NEAR.
constexpr GXTexFilter kMinFilterCodes[8] = {GX_NEAR,   GX_NEAR_MIP_NEAR, GX_NEAR_MIP_LIN, GX_NEAR,
                                            GX_LINEAR, GX_LIN_MIP_NEAR,  GX_LIN_MIP_LIN,  GX_NEAR};

WGPUAddressMode address_mode(uint32_t wrap) {
    switch (wrap) {
        case 0:
            return WGPUAddressMode_ClampToEdge;
        case 1:
            return WGPUAddressMode_Repeat;
        case 2:
            return WGPUAddressMode_MirrorRepeat;
        default:
            // The field has two bits, so 3 is the one value that ends here.
            log_fatal(kLog, "invalid wrap mode {}", wrap);
    }
}
}  // namespace

WGPUSamplerDescriptor TextureBind::sampler_descriptor() const {
    return sampler_descriptor(gfx::gpu::graphics_config().texture_anisotropy);
}

WGPUSamplerDescriptor TextureBind::sampler_descriptor(uint16_t max_aniso) const {
    WGPUFilterMode min = WGPUFilterMode_Nearest;
    WGPUMipmapFilterMode mip = WGPUMipmapFilterMode_Undefined;
    const uint32_t gx_filter = kMinFilterCodes[(mode0 >> 5) & 7];
    switch (gx_filter) {
        case GX_NEAR:
            break;
        case GX_LINEAR:
            min = WGPUFilterMode_Linear;
            break;
        case GX_NEAR_MIP_NEAR:
            mip = WGPUMipmapFilterMode_Nearest;
            break;
        case GX_LIN_MIP_NEAR:
            min = WGPUFilterMode_Linear, mip = WGPUMipmapFilterMode_Nearest;
            break;
        case GX_NEAR_MIP_LIN:
            mip = WGPUMipmapFilterMode_Linear;
            break;
        case GX_LIN_MIP_LIN:
            min = WGPUFilterMode_Linear, mip = WGPUMipmapFilterMode_Linear;
            break;
        default:
            log_fatal(kLog, "invalid filter mode {}", gx_filter);
    }
    WGPUFilterMode mag = (mode0 >> 4) & 1 ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;

    uint16_t aniso = 1;
    const uint32_t aniso_bits = (mode0 >> 19) & 3;
    switch (aniso_bits) {
        case 0:
            aniso = 1;
            break;
        case 1:
            // Half the limit, but at least 1: a limit of 16 gives 8, and a limit of 0 must not
            // become 0, which WebGPU refuses.
            aniso = max_aniso < 3 ? 1 : static_cast<uint16_t>(max_aniso / 2);
            break;
        case 2:
            aniso = max_aniso == 0 ? 1 : max_aniso;
            break;
        case 3:
            aniso = 1;
            break;
        default:
            log_fatal(kLog, "invalid aniso {}", aniso_bits);
    }

    const uint8_t override_filter = texture ? texture->mip_filter_override : 0;
    float lod_min = 0, lod_max = 0;
    if (mip == WGPUMipmapFilterMode_Undefined) {
        // An override of 0 leaves the filter undefined and the range at 0 to 0, which holds
        // sampling at level 0. Any other value becomes the filter, and 1000 opens all levels.
        mip = static_cast<WGPUMipmapFilterMode>(override_filter);
        lod_max = override_filter ? 1000.0f : 0.0f;
    } else if (override_filter) {
        lod_max = 1000.0f;
    } else {
        // Both bounds are in sixteenths of a level. A mode1 of 0x2050 gives a minimum of 80/16 = 5
        // and a maximum of 32/16 = 2, so the minimum is lowered to 2.
        lod_min = float(mode1 & 0xFF) / 16.0f;
        lod_max = float((mode1 >> 8) & 0xFF) / 16.0f;
        // A minimum above the maximum would make the sampler invalid.
        if (lod_min > lod_max) lod_min = lod_max;
    }

    WGPUSamplerDescriptor d{};
    d.label = webgpu::sv("Generated Filtering Sampler");
    d.addressModeU = address_mode(mode0 & 3);
    d.addressModeV = address_mode((mode0 >> 2) & 3);
    d.addressModeW = WGPUAddressMode_Repeat;
    d.maxAnisotropy = 1;
    // WebGPU accepts anisotropy above 1 only when all three filters are linear, so they are
    // switched together here. Textures with custom_mips or without a mipmap filter keep their
    // filters and stay at 1.
    if (mip != WGPUMipmapFilterMode_Undefined && aniso >= 2 && !(texture && texture->custom_mips)) {
        min = mag = WGPUFilterMode_Linear;
        mip = WGPUMipmapFilterMode_Linear;
        d.maxAnisotropy = aniso;
    }
    d.magFilter = mag;
    d.minFilter = min;
    d.mipmapFilter = mip;
    d.lodMinClamp = lod_min;
    d.lodMaxClamp = lod_max;
    d.compare = WGPUCompareFunction_Undefined;
    return d;
}

}  // namespace prism::texture
