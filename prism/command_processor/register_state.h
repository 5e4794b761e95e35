#pragma once
// The command processor's GX state record: everything the CP, XF and BP
// register loads and the extension commands have set, with the raw register
// mirrors, their "written" bits and the dirty flags the draw path consumes.
// Only the thread that runs the command processor touches it.
#include <bitset>
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/efb/efb_copy.h"

namespace prism::command_processor {

// Dirty flags.
inline constexpr uint8_t kDirtyPipeline = 1;
inline constexpr uint8_t kDirtyTextures = 2;
inline constexpr uint8_t kDirtyUniforms = 4;
inline constexpr uint8_t kDirtyArrays = 8;  // vertex array bindings and matrix index
inline constexpr uint8_t kDirtyAll = 0xF;

// Cached vertex format meaning "none".
inline constexpr uint32_t kNoVertexFormat = 8;

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

struct PosNrmMatrix {
    float pos[3][4] = {};
    float nrm[3][4] = {};  // 3x3 in a 3x4 layout; the fourth column is not read
};

struct FogState {
    uint32_t type = 0;  // fog function in bits 0-2, +8 orthographic
    float a = 0, b = 0.5f, c = 0;
    Color color;
    uint16_t range_adj[10] = {};
    int16_t range_center = 0;
    uint8_t range_enable = 0;
    uint32_t raw_a = 0, raw_b_mag = 0, raw_b_shift = 0;
};

struct ChannelState {
    Color mat_color;
    Color amb_color;
    uint32_t light_mask = 0;
};

struct LightState {
    float pos[3] = {};
    float dir[3] = {};
    Color color;
    float cos_atten[3] = {};
    float dist_atten[3] = {};
};

// The texture object of a map as GX_PRISM_LOAD_TEXOBJ carries it.
struct TexMapObject {
    uint64_t image = 0;  // host pointer
    uint32_t width = 0, height = 0, format = 0;
    uint32_t tlut = 0;
    uint8_t flags = 0;  // bit 0 mipmap
    uint32_t obj_id = 0;
    uint32_t revision = 0;
    uint64_t extra = 0;
    bool operator==(const TexMapObject&) const = default;
};

struct TexMapRegs {
    uint32_t mode0 = 0, mode1 = 0, image0 = 0xFFFFFFFF, image3 = 0;
    TexMapObject object;
    // Texture cache: the texture this map resolved to and its identifier.
    texture::TextureHandle texture;
    uint32_t texture_id = 0xFFFFFFFF;
};

struct TlutLoad {
    uint32_t tmem = 0;
    uint32_t src_addr = 0;  // raw BP 0x64 word
    uint16_t count = 0;     // 16-entry blocks
    // The palette as GX_PRISM_LOAD_TLUT carries it.
    uint64_t data = 0;
    uint32_t format = 0;
    uint16_t entries = 0;
    uint32_t obj_id = 0;
    uint32_t revision = 0;
    uint8_t flags = 0;
};

struct TexCoordScale {
    uint16_t s_size = 0, t_size = 0;
    uint8_t s_bias = 0, t_bias = 0, s_cyl_wrap = 0, t_cyl_wrap = 0, line_offset = 0, point_offset = 0;
};

struct VtxAttrFmt {
    uint32_t cnt = 0;
    uint32_t type = 0;
    uint8_t frac = 0;
};

struct VtxFmt {
    VtxAttrFmt attrs[kVertexAttributes];
};

struct IndMatrix {
    float m[2][3] = {};
    int8_t scale_exp = 0;
    uint8_t raw_scale = 0;
};

struct ArrayBinding {
    const void* data = nullptr;
    uint32_t size = 0;
    uint8_t stride = 0;
    uint8_t little_endian = 1;
    uint64_t upload_cache = 0;  // the draw path's cached upload; reset on change
};

struct Rect4f {
    float left = 0, top = 0, width = 640, height = 480, near = 0, far = 1;
    bool operator==(const Rect4f&) const = default;
};

struct RectI {
    int32_t left = 0, top = 0, width = 640, height = 480;
    bool operator==(const RectI&) const = default;
};

struct RegisterState {
    // 1. Copy settings.
    uint8_t copy_vfilter[7] = {0, 0, 21, 22, 21, 0, 0};
    uint8_t copy_clamp = 0;
    uint8_t copy_context = 0;     // GX_PRISM_SET_EFB_COPY_MODE bits 0-1
    uint8_t copy_mode_flags = 0;  // its bits 6 and 7
    uint8_t draws_suppressed = 0;
    // 2-4. Matrices.
    PosNrmMatrix pos_nrm_mtx[10];
    uint32_t current_pn_mtx = 0;
    float projection[4][4] = {};
    uint32_t projection_type = 0;
    // 5-7.
    FogState fog;
    uint32_t cull_mode = 2;
    uint8_t line_width = 0;
    uint8_t point_size = 0;
    uint32_t line_tex_offset = 0;
    uint32_t point_tex_offset = 0;
    uint8_t line_aspect = 0;
    // 8. Overrides of the extension commands.
    uint8_t wireframe = 0;
    uint32_t wireframe_color = 0xFFFFFFFF;  // RGBA8
    uint8_t cull_disabled = 0;
    uint8_t enhanced_variant = 0;
    uint8_t enhanced_override = 0;
    // 9-12. Blending, depth, clear values, pixel engine, alpha compare.
    uint32_t blend_mode = 0;
    uint32_t blend_src = 4;
    uint32_t blend_dst = 5;
    uint32_t logic_op = 0;
    uint32_t depth_func = 3;
    Color clear_color{0, 0, 0, 1};
    uint32_t clear_depth = 0xFFFFFF;
    uint32_t pixel_format = 0;
    uint32_t z_format = 0;
    uint8_t z_comp_before_tex = 0;
    uint8_t dither = 1;
    uint8_t ztex_op = 0;
    uint8_t ztex_format = 2;
    uint32_t ztex_bias = 0;
    uint32_t dst_alpha = 0;
    uint32_t alpha_comp0 = 7;
    uint32_t alpha_ref0 = 0;
    uint32_t alpha_op = 0;
    uint32_t alpha_comp1 = 7;
    uint32_t alpha_ref1 = 0;
    // 13-17. Colours, channels, lights, TEV stages.
    Color tev_colors[4];
    Color kcolors[4];
    ChannelConfig chan_config[4];  // COLOR0, COLOR1, ALPHA0, ALPHA1
    ChannelState chan_state[4];
    LightState lights[8];
    TevStage tev_stages[kMaxTevStages];
    // 18-19. Textures and palettes.
    TexMapRegs tex_maps[8];
    TlutLoad tluts[20];
    // 20-22. Texture matrices, texgens, coordinate scales.
    float tex_mtx[10][3][4] = {};
    float pt_tex_mtx[20][3][4] = {};
    TexGen tex_gens[kMaxTexGens];
    TexCoordScale tex_coord_scale[kMaxTexGens];
    // 23-24. Vertex descriptor and formats.
    uint32_t vtx_desc[kVertexAttributes] = {};
    VtxFmt vtx_fmts[8];
    // 25-27. Swap tables and indirect texturing.
    SwapTable swap_tables[4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
    IndStage ind_orders[kMaxIndStages];
    IndMatrix ind_mtx[3];
    // 28-29. Arrays and counts.
    ArrayBinding arrays[kVertexAttributes];
    uint8_t depth_compare = 1, depth_update = 1, color_update = 1, alpha_update = 1;
    uint8_t num_chans = 0, num_ind_stages = 0, num_tev_stages = 0, num_tex_gens = 0;
    // 30. Depth bias of GX_PRISM_SET_DEPTH_BIAS: (constant, slope) for every
    // cull mode but front, the same for front culling, and the clamp.
    float depth_bias = 0, depth_bias_slope = 0;
    float depth_bias_front = 0, depth_bias_front_slope = 0;
    float depth_bias_clamp = 0;
    // 31. Viewport and scissor, logical and in render-target pixels.
    int32_t viewport_mode = 0;
    Rect4f viewport;
    Rect4f viewport_px;
    RectI scissor;
    RectI scissor_px;
    // 32. Copy parameters of the extension commands, the state byte and draw
    // tag, and the texture cache's copy records.
    uint32_t copy_src[4] = {};  // left, top, width, height
    uint32_t copy_dst_width = 0, copy_dst_height = 0, copy_dst_format = 0;
    uint8_t copy_dst_set = 0;
    void* copy_dest = nullptr;
    uint8_t state_flag = 0;  // GX_PRISM_SET_STATE_0063
    uint32_t draw_tag = 0;
    efb::EfbCopyAddressMap efb_copies;  // guest address -> copy
    efb::EfbCopyPool copy_pool;         // by the copy's shape
    texture::TextureHandle tex_bindings[8];
    // 33-34.
    uint16_t vtx_cache_size = 0;
    uint32_t vtx_cache_fmt = kNoVertexFormat;
    uint8_t dirty = kDirtyAll;
    // 35-37. Raw register mirrors.
    uint32_t bp_regs[256] = {};
    std::bitset<256> bp_written;
    uint32_t cp_regs[256] = {};
    std::bitset<256> cp_written;
    uint32_t xf_regs[88] = {};
    std::bitset<88> xf_written;

    RegisterState() { bp_regs[0xFE] = 0xFFFFFF; }
};

extern RegisterState g_register_state;

// Back to the power-on record (tests and a new session).
void reset_register_state();

}  // namespace prism::command_processor
