// Size rules of the texture formats, the level upload plan and the mapping
// of GX sampler state to WebGPU samplers.
#include <gtest/gtest.h>

#include "prism/texture/texture.h"
#include "prism/texture/texture_bind.h"
#include "prism/texture/texture_format.h"

using namespace prism::texture;
namespace wfmt = prism::texture::wgpu_format;

// Each row holds the expected parts of the packed word that texture_format_info returns: block
// width in the low byte, then height, bytes per block and the compressed flag. BC1 packs as 4 | 4
// << 8 | 8 << 16 | 1 << 24, which is 0x01080404.
TEST(TextureFormats, BlockSizesOfEveryFormat) {
    struct Row {
        uint32_t format, bw, bh, bytes, compressed;
    } rows[] = {
        {wfmt::kR8Unorm, 1, 1, 1, 0},
        {wfmt::kR16Sint, 1, 1, 2, 0},
        {wfmt::kRG8Unorm, 1, 1, 2, 0},
        {wfmt::kR32Float, 1, 1, 4, 0},
        {wfmt::kRGBA8Unorm, 1, 1, 4, 0},
        {wfmt::kBGRA8Unorm, 1, 1, 4, 0},
        {wfmt::kBC1RGBAUnorm, 4, 4, 8, 1},
        {wfmt::kBC3RGBAUnorm, 4, 4, 16, 1},
        {wfmt::kBC5RGUnorm, 4, 4, 16, 1},
        {wfmt::kBC7RGBAUnorm, 4, 4, 16, 1},
        {68, 4, 4, 16, 1},
        {69, 4, 4, 16, 1},
        {70, 5, 4, 16, 1},
        {73, 5, 5, 16, 1},
        {75, 6, 5, 16, 1},
        {77, 6, 6, 16, 1},
        {78, 8, 5, 16, 1},
        {81, 8, 6, 16, 1},
        {82, 8, 8, 16, 1},
        {84, 10, 5, 16, 1},
        {87, 10, 6, 16, 1},
        {88, 10, 8, 16, 1},
        {91, 10, 10, 16, 1},
        {92, 12, 10, 16, 1},
        {94, 12, 12, 16, 1},
        {95, 12, 12, 16, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(texture_format_info(r.format), r.bw | r.bh << 8 | r.bytes << 16 | r.compressed << 24)
            << "format " << r.format;
    // The value just past the last ASTC format must abort with its number in the message, since a
    // made-up block size would spread into every size computed from it.
    EXPECT_DEATH(texture_format_info(prism::texture::wgpu_format::kASTC12x12UnormSrgb + 1),
                 "unimplemented texture format 96");
}

TEST(TextureFormats, DataSizesAndBlockAlignment) {
    EXPECT_EQ(texture_data_size(wfmt::kBC1RGBAUnorm, 640, 480, 3), 160u * 120 * 8 + 80 * 60 * 8 + 40 * 30 * 8);
    // Each side halves rounding down and stops at 1, so 5x3 gives 5x3, 2x1 and 1x1: 18 texels, 72
    // bytes.
    EXPECT_EQ(texture_data_size(wfmt::kRGBA8Unorm, 5, 3, 3), (5u * 3 + 2 * 1 + 1 * 1) * 4);
    EXPECT_EQ(texture_data_size(wfmt::kBC1RGBAUnorm, 6, 6, 3), (4u + 1 + 1) * 8);  // 2x2, 1x1, 1x1 blocks
    // Levels asked for beyond the 1x1 one still count, each as a single 2-byte texel.
    EXPECT_EQ(texture_data_size(wfmt::kR16Sint, 1, 1, 5), 10u);
    // A zero side gives zero bytes; the clamp to 1 must not turn an empty image into a texel.
    EXPECT_EQ(texture_data_size(wfmt::kRGBA8Unorm, 0, 4, 1), 0u);
    // This size no longer fits 32 bits, so the product has to be formed in 64.
    EXPECT_EQ(texture_data_size(wfmt::kRGBA8Unorm, 65536, 65536, 1), 1ull << 34);
    // Past 64 bits the size saturates instead of wrapping to something small.
    EXPECT_EQ(texture_data_size(wfmt::kRGBA8Unorm, 0xFFFFFFFFu, 0xFFFFFFFFu, 1), UINT64_MAX);
    // Level 0 alone is 2^31 * 2^31 * 4 = 2^64, one past the largest value. Adding the second level
    // must not wrap the sum either.
    EXPECT_EQ(texture_data_size(wfmt::kRGBA8Unorm, 0x80000000u, 0x80000000u, 2), UINT64_MAX);
    EXPECT_FALSE(is_block_aligned(wfmt::kBC1RGBAUnorm, 6, 6));
    EXPECT_TRUE(is_block_aligned(wfmt::kBC1RGBAUnorm, 8, 12));
    EXPECT_TRUE(is_block_aligned(wfmt::kRGBA8Unorm, 7, 3));
    // Zero is a multiple of any block size, so empty sides need their own refusal.
    EXPECT_FALSE(is_block_aligned(wfmt::kRGBA8Unorm, 0, 3));
    // The height of 8 fits two blocks but the width of 8 is no multiple of 5; both sides must fit.
    EXPECT_FALSE(is_block_aligned(70, 8, 8));  // 5x4 blocks
    EXPECT_TRUE(is_block_aligned(70, 10, 8));
}

TEST(TextureFormats, GxFormatsMapByDeviceCaps) {
    // The first flag lets GX_TF_BC1_PC stay compressed, the second lets the R8 and RG8 formats
    // keep their one or two channels. Without its flag each falls back to RGBA8, as the checks
    // below show.
    const TextureCaps none{}, bc{true, false}, swz{false, true};
    // Palette formats keep their indices as 16-bit integers; the widest, 14 bits, still fits a
    // signed value.
    for (uint32_t f : {GX_TF_C4, GX_TF_C8, GX_TF_C14X2}) EXPECT_EQ(gx_texture_format(f, none), wfmt::kR16Sint);
    // These map to RGBA8 even with both flags set, so GX_TF_CMPR does not become BC1 on a device
    // that supports BC.
    for (uint32_t f : {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR,
                       GX_TF_RGBA8_PC})
        EXPECT_EQ(gx_texture_format(f, TextureCaps{true, true}), wfmt::kRGBA8Unorm);
    EXPECT_EQ(gx_texture_format(GX_TF_R8_PC, none), wfmt::kRGBA8Unorm);
    EXPECT_EQ(gx_texture_format(GX_TF_R8_PC, swz), wfmt::kR8Unorm);
    EXPECT_EQ(gx_texture_format(GX_TF_RG8_PC, swz), wfmt::kRG8Unorm);
    EXPECT_EQ(gx_texture_format(GX_TF_RG8_PC, bc), wfmt::kRGBA8Unorm);
    EXPECT_EQ(gx_texture_format(GX_TF_BC1_PC, bc), wfmt::kBC1RGBAUnorm);
    EXPECT_EQ(gx_texture_format(GX_TF_BC1_PC, swz), wfmt::kRGBA8Unorm);
    EXPECT_EQ(gx_texture_format(kNoGxFormat, none), wfmt::kRGBA8Unorm);
}

TEST(TextureUploads, LevelsRoundUpToWholeBlocks) {
    // 6x6 BC1: level 0 as 8x8 (2x2 blocks, 16 bytes a row), then 4x4 twice.
    UploadPlan p = plan_texture_upload(wfmt::kBC1RGBAUnorm, 6, 6, 1, 3);
    // An assert rather than an expect, because the lines below index the levels and would read
    // past a shorter list.
    ASSERT_EQ(p.levels.size(), 3u);
    EXPECT_EQ(p.levels[0].bytes_per_row, 16u);
    EXPECT_EQ(p.levels[0].rows, 2u);
    EXPECT_EQ(p.levels[0].extent.width, 8u);
    EXPECT_EQ(p.levels[0].extent.height, 8u);
    // Level 0 fills 2 rows of 16 bytes, so level 1 starts at 32. It is 3x3 and takes one 8-byte
    // block, which puts level 2 at 40 and the end at 48.
    EXPECT_EQ(p.levels[1].offset, 32u);
    EXPECT_EQ(p.levels[1].bytes_per_row, 8u);
    EXPECT_EQ(p.levels[1].extent.width, 4u);
    EXPECT_EQ(p.levels[2].offset, 40u);
    EXPECT_EQ(p.bytes, 48u);
    // The plan and the size function count bytes separately and must agree, or uploads would read
    // past the data or leave some unused.
    EXPECT_EQ(p.bytes, texture_data_size(wfmt::kBC1RGBAUnorm, 6, 6, 3));
    // Uncompressed: rows of texels, levels packed.
    p = plan_texture_upload(wfmt::kR16Sint, 10, 6, 1, 2);
    // Rows are tight, 10 texels of 2 bytes, without the padding to 256 bytes that WebGPU asks of
    // buffer to texture copies.
    EXPECT_EQ(p.levels[0].bytes_per_row, 20u);
    EXPECT_EQ(p.levels[0].rows, 6u);
    // 6 rows of 20 bytes come first; level 1 is 5x3, so its rows are 10 bytes.
    EXPECT_EQ(p.levels[1].offset, 120u);
    EXPECT_EQ(p.levels[1].bytes_per_row, 10u);
    EXPECT_EQ(p.levels[1].rows, 3u);
    // Layers multiply each level.
    p = plan_texture_upload(wfmt::kRGBA8Unorm, 4, 4, 3, 1);
    EXPECT_EQ(p.levels[0].extent.depthOrArrayLayers, 3u);
    EXPECT_EQ(p.bytes, 4u * 4 * 4 * 3);
    EXPECT_EQ(max_mip_count(1, 1), 1u);
    // The count follows the longer side: 640 halves nine times before it reaches 1, which makes
    // ten levels with the first.
    EXPECT_EQ(max_mip_count(640, 480), 10u);
    // The short side stays at 1 while the long one goes on halving.
    EXPECT_EQ(max_mip_count(1024, 1), 11u);
}

namespace {
// Mode word 0 from its fields.
uint32_t mode0(uint32_t wrap_s, uint32_t wrap_t, uint32_t mag, uint32_t min_code, uint32_t aniso) {
    // Fields are not masked, so an oversized value would spill into the next one: wraps take two
    // bits each, mag one, min_code three. mode0(1, 2, 1, 6, 0) gives 1 | 8 | 16 | 192 = 0xD9.
    return wrap_s | wrap_t << 2 | mag << 4 | min_code << 5 | aniso << 19;
}
}  // namespace

TEST(TextureSamplers, GxModeWordsToWebGpuSamplers) {
    // Min codes 0 and 4 filter without mips, 1 and 2 pair nearest texels with a mip filter, 5 and
    // 6 do so with linear ones. Codes 3 and 7 come out as nearest without mips.
    struct Row {
        uint32_t min_code, mag, aniso;
        uint16_t configured;
        // Goes into custom_mips; when set, anisotropy code 1 no longer raises the result, as the 8
        // against 1 in the rows below shows.
        bool custom;
        WGPUFilterMode min_f, mag_f;
        WGPUMipmapFilterMode mip;
        // WebGPU wants all three filters linear once this exceeds 1, so the row with min code 1
        // and aniso code 2 turns from nearest to linear. Half of a configured 2 is 1, which leaves
        // the filters alone, and a configured 0 still gives 1, the lowest value WebGPU accepts.
        uint16_t max_aniso;
    } rows[] = {
        {0, 0, 0, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Undefined, 1},
        {4, 1, 0, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Undefined, 1},
        {1, 0, 0, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, 1},
        {2, 0, 0, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Linear, 1},
        {5, 1, 0, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest, 1},
        {6, 1, 0, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, 1},
        {3, 0, 0, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Undefined, 1},
        {7, 1, 0, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Undefined, 1},
        // Anisotropy: 2x gives half the configured maximum, 4x all of it.
        {6, 1, 1, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, 8},
        {6, 1, 1, 16, true, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, 1},
        {1, 0, 2, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, 16},
        {1, 0, 1, 2, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, 1},
        {1, 0, 2, 0, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, 1},
        {1, 0, 3, 16, false, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, 1},
        // Without mips anisotropy is never used.
        {4, 0, 2, 16, false, WGPUFilterMode_Linear, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Undefined, 1},
    };
    for (const Row& r : rows) {
        // A new texture for each row keeps custom_mips from carrying over. Null handles are enough
        // because only a descriptor is computed.
        TextureRef tex(nullptr, nullptr, nullptr, WGPUExtent3D{4, 4, 1}, wfmt::kRGBA8Unorm, 3, GX_TF_RGBA8);
        tex.custom_mips = r.custom;
        // 0x2010 is a LOD range of 1.0 to 2.0 in sixteenths; the loop does not check it.
        prism::texture::TextureBind bind{&tex, mode0(0, 0, r.mag, r.min_code, r.aniso), 0x2010};
        const WGPUSamplerDescriptor d = bind.sampler_descriptor(r.configured);
        const std::string where = "min code " + std::to_string(r.min_code) + " aniso " + std::to_string(r.aniso);
        EXPECT_EQ(d.minFilter, r.min_f) << where;
        EXPECT_EQ(d.magFilter, r.mag_f) << where;
        EXPECT_EQ(d.mipmapFilter, r.mip) << where;
        EXPECT_EQ(d.maxAnisotropy, r.max_aniso) << where;
        EXPECT_EQ(d.compare, WGPUCompareFunction_Undefined);
        // The label is a pointer with a length, so the string is built from both instead of
        // relying on a terminator.
        EXPECT_EQ(std::string(d.label.data, d.label.length), "Generated Filtering Sampler");
    }
}

TEST(TextureSamplers, LodRangesAndAddressModes) {
    TextureRef tex(nullptr, nullptr, nullptr, WGPUExtent3D{4, 4, 1}, wfmt::kRGBA8Unorm, 3, GX_TF_RGBA8);
    // Minimum LOD 1.0 (16), maximum 2.5 (40) in 1/16.
    prism::texture::TextureBind mipped{&tex, mode0(1, 2, 1, 6, 0), 16 | 40 << 8};
    WGPUSamplerDescriptor d = mipped.sampler_descriptor(16);
    EXPECT_FLOAT_EQ(d.lodMinClamp, 1.0f);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 2.5f);
    // Wrap codes 1 and 2 give repeat and mirrored repeat; code 0, clamp to edge, is checked on the
    // next sampler.
    EXPECT_EQ(d.addressModeU, WGPUAddressMode_Repeat);
    EXPECT_EQ(d.addressModeV, WGPUAddressMode_MirrorRepeat);
    EXPECT_EQ(d.addressModeW, WGPUAddressMode_Repeat);
    // A minimum above the maximum is pulled down to it (a valid sampler).
    d = prism::texture::TextureBind{&tex, mode0(0, 0, 1, 6, 0), 40 | 16 << 8}.sampler_descriptor(16);
    // The words ask for 2.5 to 1.0; WebGPU refuses a sampler whose lower clamp exceeds the upper.
    EXPECT_FLOAT_EQ(d.lodMinClamp, 1.0f);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 1.0f);
    EXPECT_EQ(d.addressModeU, WGPUAddressMode_ClampToEdge);
    // No mipmap filter: level 0 only, also with no texture bound.
    d = prism::texture::TextureBind{&tex, mode0(0, 0, 1, 4, 0), 16 | 40 << 8}.sampler_descriptor(16);
    // The mode word still asks for 1.0 to 2.5, but min code 4 has no mip filter and that range is
    // ignored.
    EXPECT_FLOAT_EQ(d.lodMinClamp, 0.0f);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 0.0f);
    d = prism::texture::TextureBind{nullptr, mode0(0, 0, 1, 4, 0), 0}.sampler_descriptor(16);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 0.0f);
    // A forced mipmap filter opens the whole chain.
    tex.mip_filter_override = WGPUMipmapFilterMode_Linear;
    // The bind holds a pointer to tex, so the override applies to this and the later binds.
    // Neither the min code nor the zero LOD word would allow mips here.
    d = prism::texture::TextureBind{&tex, mode0(0, 0, 1, 4, 0), 0}.sampler_descriptor(16);
    EXPECT_EQ(d.mipmapFilter, WGPUMipmapFilterMode_Linear);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 1000.0f);
    d = prism::texture::TextureBind{&tex, mode0(0, 0, 1, 6, 0), 16 | 40 << 8}.sampler_descriptor(16);
    // The override also replaces a range the game set, here 1.0 to 2.5.
    EXPECT_FLOAT_EQ(d.lodMinClamp, 0.0f);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, 1000.0f);
    const prism::texture::TextureBind bad{&tex, mode0(3, 0, 0, 0, 0), 0};
    // The two-bit field can hold 3, but no address mode belongs to it, so building the descriptor
    // aborts.
    EXPECT_DEATH(bad.sampler_descriptor(16), "invalid wrap mode 3");
}
