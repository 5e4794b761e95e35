// Uniform block bytes: members at the offsets their order and sizes give,
// holding the GX state values the shader reads.
#include "prism/command_processor/uniform_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace prism::command_processor {
namespace {

// Copying the bytes allows any offset, with no demand on alignment, and reads them in host byte
// order.
float f32_at(const std::vector<uint8_t>& b, size_t at) {
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(UniformBlock, MembersInOrderWithTheirValues) {
    ShaderConfig c;
    c.flags0 = 2;                     // fog
    c.flags2 = 1 | kFlags2Wireframe;  // lines
    c.flags3 = 1;                     // z texture
    c.stage_count = 1;
    TevStage& s = c.stages[0];
    s.color_a = 2;   // REG0
    s.color_b = 10;  // raster
    s.channel = 4;
    s.color_c = 14;
    s.kcolor_sel = 14;  // K2
    s.color_d = 8;      // texture
    s.tex_coord = 1;
    s.tex_map = 3;
    c.channels[0] = {0, 0, 1, 1, 1, {}};
    c.channels[2] = {0, 1, 0, 2, 0, {}};
    c.texgens[1].post_mtx = 67;

    RegisterState g;
    // The two rectangles differ by a factor of two, so the checks on the first six viewport floats
    // show which rectangle each one came from: 1200 by 800 first, then 600 by 400 at 10, 20.
    g.viewport = {10, 20, 600, 400, 0, 1};
    g.viewport_px = {20, 40, 1200, 800, 0, 1};
    // Raw line values come back scaled: width 12 as 2.0, which is a sixth of it, aspect 1 as 0.5
    // and texture offset 3 as 0.25.
    g.line_width = 12;
    g.line_aspect = 1;
    g.line_tex_offset = 3;
    g.tex_coord_scale[5].line_offset = 1;
    // Sizes are stored minus one, so 63 and 31 must reach the block as 64 and 32.
    g.tex_coord_scale[1].s_size = 63;
    g.tex_coord_scale[1].t_size = 31;
    g.wireframe_color = 0xFF804000;
    // Each element holds its row-major index plus one, so a swapped row or column shows: [2][0] is
    // 9 and [3][3] is 16.
    for (int i = 0; i < 16; ++i) g.projection[i / 4][i % 4] = float(i + 1);
    g.pos_nrm_mtx[9].pos[2][3] = 7;
    g.tex_mtx[0][0][0] = 8;
    g.pos_nrm_mtx[0].nrm[1][1] = 9;
    g.tev_colors[1] = {0.1f, 0.2f, 0.3f, 0.4f};
    g.lights[7].dist_atten[2] = 5;
    g.chan_state[0].light_mask = 0x81;
    g.chan_state[3].light_mask = 0x42;
    g.chan_state[0].amb_color = {1, 0, 0, 1};
    g.chan_state[0].mat_color = {0, 1, 0, 1};
    g.chan_state[2].mat_color = {0, 0, 1, 1};
    g.kcolors[2] = {0.5f, 0.5f, 0.5f, 0.5f};
    g.pt_tex_mtx[19][2][3] = 11;
    g.fog.color = {0.25f, 0.5f, 0.75f, 1};
    g.fog.a = 3;
    g.fog.range_center = 310;  // the middle of the viewport
    g.fog.range_adj[9] = 128;
    // Width and height minus one sit ten bits apart, giving 128 by 64. The bias below is a signed
    // byte in 1/32 steps, so -64 reads as -2.0.
    g.tex_maps[3].image0 = 127 | 63u << 10;
    g.tex_maps[3].mode1 = uint32_t(uint8_t(-64)) << 16;
    g.ztex_bias = 0xABCDEF;

    const UniformLayout layout = build_uniform_layout(c, 16);
    std::vector<uint8_t> b(5, 0xEE);  // appended after what is there
    build_uniform_block(c, layout, g, b);
    ASSERT_EQ(b.size(), 5 + layout.total_size);
    b.erase(b.begin(), b.begin() + 5);

    // Offsets from the member table, in order.
    size_t at = 0;
    // Hands out the current offset and then advances by the member's size. The calls below run
    // left to right, so the order of the names is the order being tested.
    auto next = [&](size_t size) {
        const size_t here = at;
        at += size;
        return here;
    };
    // Optional members appear here because the config asks for them. reg0 and konst are one
    // 16-byte vector each, since one TEV register and one konst are read. The larger sizes are
    // products: 480 is 10 matrices of 48 bytes, 656 is 8 lights of 80 plus 16 for masks, and 960
    // is 20 matrices of 48.
    const size_t viewport = next(32), line = next(16), wire = next(16), proj = next(64), pos = next(480),
                 tex = next(480), nrm = next(480), reg0 = next(16), lights = next(656), chan = next(48),
                 konst = next(16), post = next(960), fog = next(80), scale = next(128), map3 = next(16),
                 ztex = next(16);
    // The sizes add up to 3504, a multiple of 16, so this layout has no tail padding to account
    // for.
    EXPECT_EQ(at, layout.total_size);

    EXPECT_EQ(f32_at(b, viewport + 0), 1200);
    EXPECT_EQ(f32_at(b, viewport + 4), 800);
    EXPECT_EQ(f32_at(b, viewport + 8), 600);
    EXPECT_EQ(f32_at(b, viewport + 12), 400);
    EXPECT_EQ(f32_at(b, viewport + 16), 10);
    EXPECT_EQ(f32_at(b, viewport + 20), 20);
    EXPECT_EQ(f32_at(b, line + 0), 2.0f);
    EXPECT_EQ(f32_at(b, line + 4), 0.5f);
    EXPECT_EQ(f32_at(b, line + 8), 0.25f);
    // One bit per texture coordinate: line_offset was set on coordinate 5 alone.
    EXPECT_EQ(u32_at(b, line + 12), 1u << 5);
    EXPECT_EQ(f32_at(b, wire + 0), 1.0f);
    // The colour 0xFF804000 unpacks from the top byte down as red 255, green 128, blue 64 and
    // alpha 0.
    EXPECT_EQ(f32_at(b, wire + 4), 128 / 255.0f);
    EXPECT_EQ(f32_at(b, wire + 8), 64 / 255.0f);
    EXPECT_EQ(f32_at(b, wire + 12), 0.0f);
    EXPECT_EQ(f32_at(b, proj + 4), 2);
    EXPECT_EQ(f32_at(b, proj + 32), -9);  // third row flipped for reversed depth
    EXPECT_EQ(f32_at(b, proj + 44), -12);
    EXPECT_EQ(f32_at(b, proj + 60), 16);
    // Matrix 9 starts at 9 * 48, and row 2, column 3 lies 2 * 16 + 12 = 44 bytes into it.
    EXPECT_EQ(f32_at(b, pos + 9 * 48 + 44), 7);
    EXPECT_EQ(f32_at(b, tex + 0), 8);
    EXPECT_EQ(f32_at(b, nrm + 16 + 4), 9);
    EXPECT_EQ(f32_at(b, reg0 + 12), 0.4f);
    EXPECT_EQ(f32_at(b, lights + 7 * 80 + 64 + 8), 5);
    // The light masks follow the eight 80-byte lights, one word per channel, so channel 3 is at
    // 640 + 12.
    EXPECT_EQ(u32_at(b, lights + 640), 0x81u);
    EXPECT_EQ(u32_at(b, lights + 652), 0x42u);
    EXPECT_EQ(f32_at(b, chan + 0), 1);       // COLOR0 ambient
    EXPECT_EQ(f32_at(b, chan + 16 + 4), 1);  // COLOR0 material
    EXPECT_EQ(f32_at(b, chan + 32 + 8), 1);  // ALPHA0 material
    EXPECT_EQ(f32_at(b, konst), 0.5f);
    EXPECT_EQ(f32_at(b, post + 19 * 48 + 44), 11);
    EXPECT_EQ(f32_at(b, fog + 4), 0.5f);
    EXPECT_EQ(f32_at(b, fog + 16), 3);
    // The centre 310 is the left edge 10 plus half the width of 600, which must come out as zero
    // offset.
    EXPECT_EQ(f32_at(b, fog + 28), 0.0f);    // range centre mid-viewport
    EXPECT_EQ(f32_at(b, fog + 32 + 36), 2);  // range entry 9 / 64
    EXPECT_EQ(f32_at(b, scale + 16), 64);
    EXPECT_EQ(f32_at(b, scale + 20), 32);
    EXPECT_EQ(f32_at(b, map3 + 0), 128);
    EXPECT_EQ(f32_at(b, map3 + 4), 64);
    EXPECT_EQ(f32_at(b, map3 + 8), -2.0f);
    EXPECT_EQ(u32_at(b, ztex), 0xABCDEFu);
}

// A map bound to a copy texture drawn at another scale than the copy's GX
// size: the LOD bias loses the scale (log2 of GX size over texture size).
TEST(UniformBlock, CopyTexturesOfAnotherScaleCorrectTheLodBias) {
    // Handles that only stand for two textures: nothing here reads them.
    static int a = 0, b = 0;
    // The owner is an empty shared pointer, so the handle refers to the address without owning it.
    // What tells the two handles apart is their address.
    const texture::TextureHandle copy(std::shared_ptr<void>(), reinterpret_cast<texture::TextureRef*>(&a));
    const texture::TextureHandle other(std::shared_ptr<void>(), reinterpret_cast<texture::TextureRef*>(&b));
    struct Case {
        const char* what;
        texture::TextureHandle bound;
        uint32_t gx_width, texture_width;
        float bias;
    };
    // The base bias is 0.5. A 320-wide copy held in a 640-wide texture adds log2(320 / 640) = -1,
    // giving -0.5. The last two rows must leave the bias alone: one binds a different texture from
    // the recorded one, the other has no GX width to take a ratio from.
    const Case cases[] = {
        {"twice the GX size", copy, 320, 640, 0.5f - 1.0f},
        {"half the GX size", copy, 640, 320, 0.5f + 1.0f},
        {"the GX size", copy, 320, 320, 0.5f},
        {"another texture at the address", other, 320, 640, 0.5f},
        {"a record without sizes", copy, 0, 640, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterState g;
        g.tex_maps[2].object = {0x1000, 320, 240, 6};
        g.tex_maps[2].mode1 = uint32_t(16) << 16;  // +0.5
        g.tex_maps[2].texture = c.bound;
        // Keyed by the address given to the map's object above, which is how the copy belongs to
        // this map.
        efb::EfbCopyRecord& r = g.efb_copies[0x1000];
        r.texture = copy;
        r.gx_width = c.gx_width;
        r.texture_width = c.texture_width;
        float out[4];
        texture_size_params(g, 2, out);
        EXPECT_FLOAT_EQ(out[2], c.bias);
        // The size stays the GX width of 320 even where the texture is 640 wide; the scale shows
        // in the bias alone.
        EXPECT_EQ(out[0], 320.0f);
    }
}

TEST(UniformBlock, IndirectMatricesAndPadding) {
    ShaderConfig c;
    c.stage_count = 1;
    c.ind_stage_count = 1;
    // The selector counts from one: 2 picks ind_mtx[1], which lands in the second 32-byte slot.
    c.stages[0].ind_matrix = 2;
    RegisterState g;
    g.ind_mtx[1].m[0][0] = 0.5f;
    g.ind_mtx[1].m[1][0] = -0.5f;
    g.ind_mtx[1].m[0][2] = 0.25f;
    g.ind_mtx[1].m[1][2] = 0.125f;
    g.ind_mtx[1].scale_exp = 3;
    const UniformLayout layout = build_uniform_layout(c, 256);
    std::vector<uint8_t> b;
    build_uniform_block(c, layout, g, b);
    ASSERT_EQ(b.size(), layout.total_size);
    // 32 + 64 + 1440 + 128 puts the matrices at 1664. Three of 32 bytes end at 1760, and rounding
    // up to 256 gives 1792, which leaves 32 padding bytes for the loop at the end.
    const size_t ind = 32 + 64 + 1440 + 128;  // after the always-present members
    const size_t m1 = ind + 32;
    // The matrix is stored by column: column 0 at bytes 0 and 4, column 2 at 16 and 20. The
    // exponent 3 arrives as the factor 2^3 = 8.
    EXPECT_EQ(f32_at(b, m1 + 0), 0.5f);
    EXPECT_EQ(f32_at(b, m1 + 4), -0.5f);
    EXPECT_EQ(f32_at(b, m1 + 16), 0.25f);
    EXPECT_EQ(f32_at(b, m1 + 20), 0.125f);
    EXPECT_EQ(f32_at(b, m1 + 24), 8.0f);
    for (size_t i = ind + 96; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;  // alignment padding
}

}  // namespace
}  // namespace prism::command_processor
