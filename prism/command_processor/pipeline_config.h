#pragma once
// The record that identifies one GX render pipeline. The pipeline cache hashes
// it byte for byte and stores it whole in its cache files, so the layout below
// is a stored format: every offset is pinned, every byte (padding included)
// is written by the constructors, and a layout change needs a new version.
// All values are little-endian host values holding the console's GX
// enumeration numbers.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace prism::command_processor {

inline constexpr uint32_t kPipelineConfigVersion = 15;
inline constexpr int kMaxTevStages = 16;
inline constexpr int kMaxIndStages = 4;
inline constexpr int kMaxTexGens = 8;
inline constexpr int kVertexAttributes = 26;  // GX_VA_PNMTXIDX .. GX_VA_NBT

// One vertex attribute of the guest vertex stream. An absent attribute reads
// 00 FF FF 00 00 00 01 00.
struct AttributeDesc {
    uint8_t kind = 0;           // 0 none, 1 direct, 2 8-bit index, 3 16-bit index
    uint8_t count = 0xFF;       // comp_cnt_count of the attribute
    uint8_t type = 0xFF;        // component type, or colour format for colours
    uint8_t offset = 0;         // byte offset inside one guest vertex
    uint8_t stride = 0;         // array stride (indexed attributes only)
    uint8_t frac = 0;           // fraction bits
    uint8_t little_endian = 1;  // array byte order (indexed attributes); 0 for direct ones
    uint8_t nbt3 = 0;           // three-index normals (GX_VA_NRM with GX_NRM_NBT3)
};

// Source channel (0-3) of each output component.
struct SwapTable {
    uint32_t red = 0;
    uint32_t green = 1;
    uint32_t blue = 2;
    uint32_t alpha = 3;
};

// One TEV stage: the same record in the GX state and in the shader config.
struct TevStage {
    uint32_t color_a = 15, color_b = 15, color_c = 15, color_d = 15;  // GXTevColorArg, 15 zero
    uint32_t alpha_a = 7, alpha_b = 7, alpha_c = 7, alpha_d = 7;      // GXTevAlphaArg, 7 zero
    uint32_t color_op = 0;                                            // 0 add, 1 subtract, 8-15 compare
    uint32_t color_bias = 0;
    uint32_t color_scale = 0;
    uint32_t color_reg = 0;  // 0 PREV, 1-3 REG0-REG2
    uint8_t color_clamp = 1;
    uint8_t color_pad[3] = {};
    uint32_t alpha_op = 0;
    uint32_t alpha_bias = 0;
    uint32_t alpha_scale = 0;
    uint32_t alpha_reg = 0;
    uint8_t alpha_clamp = 1;
    uint8_t alpha_pad[3] = {};
    uint32_t kcolor_sel = 0;
    uint32_t kalpha_sel = 0;
    uint32_t tex_coord = 0xFF;  // 0-7, 255 none
    uint32_t tex_map = 0xFF;    // 0-7, 255 none
    uint32_t channel = 0xFF;    // GXChannelID, 255 none
    uint32_t ras_swap = 0;
    uint32_t tex_swap = 0;
    uint32_t ind_stage = 0;
    uint32_t ind_format = 0;
    uint32_t ind_bias = 0;
    uint32_t ind_alpha = 0;
    uint32_t ind_matrix = 0;  // 0 none, 1-3, 5-7, 9-11
    uint32_t ind_wrap_s = 0;
    uint32_t ind_wrap_t = 0;
    uint8_t ind_utc_lod = 0;
    uint8_t ind_add_prev = 0;  // also makes the stage an indirect one by itself
    uint8_t ind_pad[2] = {};
};

// Colour channel control (COLOR0, COLOR1, ALPHA0, ALPHA1). The light mask is
// not part of it.
struct ChannelConfig {
    uint32_t mat_src = 0;  // 0 register, 1 vertex
    uint32_t amb_src = 0;
    uint32_t diff_fn = 0;  // 0 none, 1 signed, 2 clamp
    uint32_t attn_fn = 2;  // 0 specular, 1 spot, 2 none
    uint8_t lighting = 0;
    uint8_t pad[3] = {};
};

// Texture coordinate generator.
struct TexGen {
    uint32_t type = 1;        // 0 3x4, 1 2x4, 2-9 bump with light 0-7, 10 SRTG
    uint32_t src = 21;        // GXTexGenSrc, 21 none
    uint32_t mtx = 60;        // GX texture matrix, 60 identity
    uint32_t post_mtx = 125;  // 64 + 3k, 125 identity
    uint8_t normalize = 0;
    uint8_t emboss_src = 0;  // source texgen of the bump types
    uint8_t pad[2] = {};
};

struct AlphaCompare {
    uint32_t comp0 = 7;  // GXCompare, 7 always
    uint32_t ref0 = 0;
    uint32_t op = 0;  // 0 and, 1 or, 2 xor, 3 xnor
    uint32_t comp1 = 7;
    uint32_t ref1 = 0;
};

struct IndStage {
    uint32_t tex_coord = 0;
    uint32_t tex_map = 0;
    uint32_t scale_s = 0;  // 0-8
    uint32_t scale_t = 0;
};

// Flag bits of ShaderConfig.
inline constexpr uint8_t kFlags0FogTypeMask = 0x0F;
inline constexpr uint8_t kFlags0LogicClassShift = 4;  // two bits
inline constexpr uint8_t kFlags0Spare = 0x40;
inline constexpr uint8_t kFlags2PrimitiveMask = 0x03;  // 0 triangles, 1 lines, 2 line strip, 3 points
inline constexpr uint8_t kFlags2StateFlag = 0x04;
// The shader reads bit 2 as range-adjusted fog: the range registers' enable
// of a fogged draw sets it too.
inline constexpr uint8_t kFlags2RangeFog = kFlags2StateFlag;
inline constexpr uint8_t kFlags2Accuracy0 = 0x08;
inline constexpr uint8_t kFlags2Dither6 = 0x10;
inline constexpr uint8_t kFlags2Blend6 = 0x20;
inline constexpr uint8_t kFlags2Wireframe = 0x40;
inline constexpr uint8_t kFlags2Spare = 0x80;
inline constexpr uint8_t kFlags3ZTexOpMask = 0x03;
inline constexpr uint8_t kFlags3ZTexFormatShift = 2;  // two bits
inline constexpr uint8_t kFlags3EfbRgba6 = 0x10;
inline constexpr uint8_t kFlags3EfbRgb565 = 0x20;
inline constexpr uint8_t kFlags3EnhancedShift = 6;  // two bits
inline constexpr uint8_t kFlags3EnhancedMask = 0xC0;

// Everything the generated shader depends on, and nothing else.
struct ShaderConfig {
    uint8_t flags0 = 0;       // fog type, logic-operation class
    uint8_t vertex_size = 0;  // bytes of one guest vertex
    uint8_t flags2 = 0;       // primitive class and feature bits
    uint8_t flags3 = 0;       // z texture, EFB format class, enhanced variant
    AttributeDesc attrs[kVertexAttributes];
    SwapTable swap_tables[4];
    TevStage stages[kMaxTevStages];
    uint32_t stage_count = 0;
    ChannelConfig channels[4];  // COLOR0, COLOR1, ALPHA0, ALPHA1
    TexGen texgens[kMaxTexGens];
    AlphaCompare alpha_compare;
    IndStage ind_stages[kMaxIndStages];
    uint32_t ind_stage_count = 0;
};

struct PipelineConfig {
    uint32_t version = kPipelineConfigVersion;
    uint32_t header = 1;
    ShaderConfig shader;
    uint32_t depth_func = 3;  // GXCompare
    uint32_t cull_mode = 2;   // 0 none, 1 front, 2 back, 3 all
    uint32_t blend_mode = 0;  // 0 none, 1 blend, 2 logic, 3 subtract
    uint32_t blend_src = 4;
    uint32_t blend_dst = 5;
    uint32_t logic_op = 0;
    uint32_t dst_alpha = 0xFFFFFFFF;  // constant destination alpha, or not in use
    float depth_bias = 0.0f;
    float depth_bias_slope = 0.0f;
    float depth_bias_clamp = 0.0f;
    uint8_t depth_test = 1;
    uint8_t depth_update = 1;
    uint8_t alpha_update = 1;
    uint8_t color_update = 1;

    // Normalises the record before it is hashed or stored, so that configs
    // differing only in state the shader never reads share one pipeline.
    void canonicalize();
};

// Logic-operation class of the shader (flags 0 bits 4-5) for a GX logic op.
uint8_t logic_op_class(uint32_t logic_op);

static_assert(sizeof(AttributeDesc) == 8);
static_assert(sizeof(SwapTable) == 16);
static_assert(sizeof(TevStage) == 132);
static_assert(offsetof(TevStage, alpha_a) == 16);
static_assert(offsetof(TevStage, color_op) == 32);
static_assert(offsetof(TevStage, color_clamp) == 48);
static_assert(offsetof(TevStage, alpha_op) == 52);
static_assert(offsetof(TevStage, alpha_clamp) == 68);
static_assert(offsetof(TevStage, kcolor_sel) == 72);
static_assert(offsetof(TevStage, kalpha_sel) == 76);
static_assert(offsetof(TevStage, tex_coord) == 80);
static_assert(offsetof(TevStage, tex_map) == 84);
static_assert(offsetof(TevStage, channel) == 88);
static_assert(offsetof(TevStage, ras_swap) == 92);
static_assert(offsetof(TevStage, tex_swap) == 96);
static_assert(offsetof(TevStage, ind_stage) == 100);
static_assert(offsetof(TevStage, ind_format) == 104);
static_assert(offsetof(TevStage, ind_bias) == 108);
static_assert(offsetof(TevStage, ind_alpha) == 112);
static_assert(offsetof(TevStage, ind_matrix) == 116);
static_assert(offsetof(TevStage, ind_wrap_s) == 120);
static_assert(offsetof(TevStage, ind_wrap_t) == 124);
static_assert(offsetof(TevStage, ind_utc_lod) == 128);
static_assert(offsetof(TevStage, ind_add_prev) == 129);
static_assert(sizeof(ChannelConfig) == 20);
static_assert(offsetof(ChannelConfig, lighting) == 16);
static_assert(sizeof(TexGen) == 20);
static_assert(offsetof(TexGen, normalize) == 16);
static_assert(offsetof(TexGen, emboss_src) == 17);
static_assert(sizeof(AlphaCompare) == 20);
static_assert(sizeof(IndStage) == 16);

static_assert(sizeof(ShaderConfig) == 2720);
static_assert(offsetof(ShaderConfig, vertex_size) == 1);
static_assert(offsetof(ShaderConfig, flags2) == 2);
static_assert(offsetof(ShaderConfig, flags3) == 3);
static_assert(offsetof(ShaderConfig, attrs) == 4);
static_assert(offsetof(ShaderConfig, swap_tables) == 212);
static_assert(offsetof(ShaderConfig, stages) == 276);
static_assert(offsetof(ShaderConfig, stage_count) == 2388);
static_assert(offsetof(ShaderConfig, channels) == 2392);
static_assert(offsetof(ShaderConfig, texgens) == 2472);
static_assert(offsetof(ShaderConfig, alpha_compare) == 2632);
static_assert(offsetof(ShaderConfig, ind_stages) == 2652);
static_assert(offsetof(ShaderConfig, ind_stage_count) == 2716);

static_assert(sizeof(PipelineConfig) == 2772);
static_assert(offsetof(PipelineConfig, header) == 4);
static_assert(offsetof(PipelineConfig, shader) == 8);
static_assert(offsetof(PipelineConfig, depth_func) == 2728);
static_assert(offsetof(PipelineConfig, cull_mode) == 2732);
static_assert(offsetof(PipelineConfig, blend_mode) == 2736);
static_assert(offsetof(PipelineConfig, blend_src) == 2740);
static_assert(offsetof(PipelineConfig, blend_dst) == 2744);
static_assert(offsetof(PipelineConfig, logic_op) == 2748);
static_assert(offsetof(PipelineConfig, dst_alpha) == 2752);
static_assert(offsetof(PipelineConfig, depth_bias) == 2756);
static_assert(offsetof(PipelineConfig, depth_bias_slope) == 2760);
static_assert(offsetof(PipelineConfig, depth_bias_clamp) == 2764);
static_assert(offsetof(PipelineConfig, depth_test) == 2768);
static_assert(offsetof(PipelineConfig, depth_update) == 2769);
static_assert(offsetof(PipelineConfig, alpha_update) == 2770);
static_assert(offsetof(PipelineConfig, color_update) == 2771);
static_assert(std::is_trivially_copyable_v<PipelineConfig>);
static_assert(std::is_standard_layout_v<PipelineConfig>);

}  // namespace prism::command_processor
