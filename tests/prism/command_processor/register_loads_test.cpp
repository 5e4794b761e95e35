// CP, XF and BP loads decoded into the GX state record. Inputs are the
// register words the GX setters produce, assembled here from the register
// layouts; expected fields are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "prism/command_processor/register_loads.h"
#include "prism/efb/efb_copy.h"
#include "stream_builder.h"

namespace prism::command_processor {
namespace {

using test::Stream;

// Register writes reach the decoder by two routes. CP and BP words mostly go straight to
// write_cp_register and write_bp_register, while XF loads are assembled in a Stream and decoded by
// run(). gx() is the resulting state and out holds what was reported along the way. Tests clear
// gx().dirty just before the load of interest so that a later check sees that load's flags alone.
class RegisterLoads : public ::testing::Test, public test::GxTest {};

// No load is made here, so these are the values left by the reset alone. Other tests lean on them,
// for example when they check that a swap table or a texture map was left untouched.
TEST_F(RegisterLoads, PowerOnState) {
    const RegisterState& g = gx();
    EXPECT_EQ(g.cull_mode, 2u);
    EXPECT_EQ(g.blend_mode, 0u);
    EXPECT_EQ(g.blend_src, 4u);
    EXPECT_EQ(g.blend_dst, 5u);
    EXPECT_EQ(g.depth_func, 3u);
    EXPECT_EQ(g.depth_compare, 1);
    EXPECT_EQ(g.depth_update, 1);
    EXPECT_EQ(g.color_update, 1);
    EXPECT_EQ(g.alpha_update, 1);
    EXPECT_EQ(g.dither, 1);
    EXPECT_EQ(g.alpha_comp0, 7u);
    EXPECT_EQ(g.alpha_comp1, 7u);
    EXPECT_EQ(g.num_tev_stages, 0);
    EXPECT_EQ(g.viewport, (Rect4f{0, 0, 640, 480, 0, 1}));
    EXPECT_EQ(g.scissor, (RectI{0, 0, 640, 480}));
    EXPECT_EQ(g.fog.b, 0.5f);
    EXPECT_EQ(g.clear_depth, 0xFFFFFFu);
    EXPECT_EQ(g.clear_color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(g.ztex_format, 2);
    // This register is the write mask for BP loads. All 24 bits set means that the first BP write
    // replaces its whole register.
    EXPECT_EQ(g.bp_regs[0xFE], 0xFFFFFFu);
    EXPECT_EQ(g.dirty, kDirtyAll);
    EXPECT_EQ(g.vtx_cache_fmt, kNoVertexFormat);
    const uint8_t vfilter[7] = {0, 0, 21, 22, 21, 0, 0};
    EXPECT_EQ(std::memcmp(g.copy_vfilter, vfilter, 7), 0);
    const uint32_t swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(g.swap_tables[t].red, swaps[t][0]);
        EXPECT_EQ(g.swap_tables[t].green, swaps[t][1]);
        EXPECT_EQ(g.swap_tables[t].blue, swaps[t][2]);
        EXPECT_EQ(g.swap_tables[t].alpha, swaps[t][3]);
    }
    for (const TexGen& t : g.tex_gens)
        EXPECT_EQ((std::array{t.type, t.src, t.mtx, t.post_mtx}), (std::array{1u, 21u, 60u, 125u}));
    for (const TevStage& s : g.tev_stages) {
        EXPECT_EQ(s.color_a, 15u);
        EXPECT_EQ(s.alpha_d, 7u);
        EXPECT_EQ(s.tex_map, 0xFFu);
        EXPECT_EQ(s.channel, 0xFFu);
        EXPECT_EQ(s.color_clamp, 1);
    }
    for (const ArrayBinding& a : g.arrays) EXPECT_EQ(a.little_endian, 1);
    EXPECT_EQ(g.wireframe_color, 0xFFFFFFFFu);
    // A BP register value has 24 bits, so no image load can produce this 32-bit pattern and it
    // stays distinct from every loaded value.
    EXPECT_EQ(g.tex_maps[5].image0, 0xFFFFFFFFu);
    EXPECT_EQ(g.tex_maps[5].texture_id, 0xFFFFFFFFu);
}

// ---- CP ----------------------------------------------------------------------

TEST_F(RegisterLoads, VertexDescriptor) {
    // PNMTXIDX direct, TEX1MTXIDX direct, position index16, normal direct,
    // colour 0 index8; then texture coordinates 0 direct, 3 index8, 7 index16.
    command_processor::write_cp_register(0x50, 1u | 1u << 2 | 3u << 9 | 1u << 11 | 2u << 13);
    // Texture coordinate n takes two bits at 2n in this second word: bits 0-1 give coordinate 0,
    // bits 6-7 coordinate 3 and bits 14-15 coordinate 7.
    command_processor::write_cp_register(0x60, 1u | 2u << 6 | 3u << 14);
    // Attributes 0-8 are the matrix indices with one bit each. From attribute 9 (position) on,
    // each takes two bits: 10 is the normal, 11-12 the colours and 13-20 the texture coordinates,
    // so coordinate 3 shows up at index 16.
    const uint32_t expected[21] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 3, 1, 2, 0, 1, 0, 0, 2, 0, 0, 0, 3};
    for (int a = 0; a < 21; ++a) EXPECT_EQ(gx().vtx_desc[a], expected[a]) << a;
}

TEST_F(RegisterLoads, VertexAttributeFormats) {
    // Format 3: position XYZ F32 frac 0; normal NBT with the three-index bit,
    // S8; colour 0 RGBA RGBA8; colour 1 RGB RGB565; tex0 ST S16 frac 7.
    const uint32_t a =
        1u | 4u << 1 | 1u << 9 | 1u << 10 | 1u << 13 | 5u << 14 | 1u << 21 | 3u << 22 | 7u << 25 | 1u << 31;
    // tex1 S U8 frac 1; tex2 ST U16 frac 8; tex3 S F32 frac 0; tex4 ST S8 (frac in C).
    const uint32_t b =
        0u | 0u << 1 | 1u << 4 | 1u << 9 | 2u << 10 | 8u << 13 | 0u << 18 | 4u << 19 | 1u << 27 | 1u << 28;
    // tex4 frac 5; tex5 ST S16 frac 31; tex6 S U8 frac 2; tex7 ST F32 frac 0.
    const uint32_t c = 5u | 1u << 5 | 3u << 6 | 31u << 9 | 0u << 14 | 0u << 15 | 2u << 18 | 1u << 23 | 4u << 24;
    // The low digit of the address picks the format, so 0x73, 0x83 and 0x93 all fill vtx_fmts[3].
    // Texture coordinate 4 is split across two words: its count and type come from b and its
    // fraction of 5 from c.
    command_processor::write_cp_register(0x73, a);
    command_processor::write_cp_register(0x83, b);
    command_processor::write_cp_register(0x93, c);
    const VtxFmt& f = gx().vtx_fmts[3];
    // Attributes are numbered as in the descriptor. The normal's count of 2 needs both bit 9 and
    // the three-index bit 31, and its fraction of 6 is in none of the three words.
    const struct {
        uint32_t attr, cnt, type, frac;
    } cases[] = {
        {9, 1, 4, 0},  {10, 2, 1, 6}, {11, 1, 5, 0}, {12, 0, 0, 0},  {13, 1, 3, 7}, {14, 0, 0, 1},
        {15, 1, 2, 8}, {16, 0, 4, 0}, {17, 1, 1, 5}, {18, 1, 3, 31}, {19, 0, 0, 2}, {20, 1, 4, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(f.attrs[k.attr].cnt, k.cnt) << k.attr;
        EXPECT_EQ(f.attrs[k.attr].type, k.type) << k.attr;
        EXPECT_EQ(f.attrs[k.attr].frac, k.frac) << k.attr;
    }
    // Normal fraction follows the type: 6 for 8-bit, 14 for 16-bit, else 0.
    for (const auto& [type, frac] : {std::pair{0u, 6}, {1u, 6}, {2u, 14}, {3u, 14}, {4u, 0}}) {
        // Only the normal's type field is set. The first round therefore writes the word 0 and
        // still expects a fraction of 6; type 2 writes 0x800 and expects 14.
        command_processor::write_cp_register(0x70, type << 10);
        EXPECT_EQ(gx().vtx_fmts[0].attrs[10].frac, frac) << type;
        EXPECT_EQ(gx().vtx_fmts[0].attrs[10].cnt, 0u);
    }
}

TEST_F(RegisterLoads, CpStrideMatrixIndexAndDedupe) {
    // Strides start at 0xB0 with the position array, which is array 9, so 0xB2 is array 11. Of
    // 0x1234 only 0x34 is kept.
    command_processor::write_cp_register(0xB2, 0x1234);  // stride of array 11 (colour 0): low byte
    EXPECT_EQ(gx().arrays[11].stride, 0x34);
    command_processor::write_cp_register(0xA0, 0x8000);  // array base: not supported, not stored
    EXPECT_FALSE(gx().cp_written.test(0xA0));

    gx().dirty = 0;
    // Any value other than kNoVertexFormat serves as a cached format here; a changed descriptor
    // must discard it.
    gx().vtx_cache_fmt = 2;
    command_processor::write_cp_register(0x50, 0x200);
    EXPECT_EQ(gx().dirty, kDirtyPipeline);
    EXPECT_EQ(gx().vtx_cache_fmt, kNoVertexFormat);
    gx().dirty = 0;
    command_processor::write_cp_register(0x50, 0x200);  // unchanged: nothing
    EXPECT_EQ(gx().dirty, 0);

    // CP 0x30 after XF 0x1018 with the same index still takes effect.
    command_processor::write_cp_register(0x30, 9);  // matrix 3
    // The index counts matrix rows and a position matrix has three, so 9 / 3 selects matrix 3 and
    // 15 / 3 below selects matrix 5.
    EXPECT_EQ(gx().current_pn_mtx, 3u);
    Stream s;
    s.xf(0x1018, {15});  // matrix 5
    run(s);
    EXPECT_EQ(gx().current_pn_mtx, 5u);
    // The last CP value for this register is already 9. A repeat check against that value alone
    // would drop this write and leave matrix 5 current, because the XF load changed the same field
    // in between.
    command_processor::write_cp_register(0x30, 9);
    EXPECT_EQ(gx().current_pn_mtx, 3u);
}

// ---- XF ----------------------------------------------------------------------

TEST_F(RegisterLoads, ViewportDecodesTheSetterEncoding) {
    // GXSetViewport(10, 20, 600, 440, 0.25, 0.75) as the setter writes it.
    const float left = 10, top = 20, w = 600, h = 440, n = 0.25f, f = 0.75f;
    Stream s;
    // The words are 300, -220, half the depth scale, 650, 580 and three quarters of the depth
    // scale. Decoding reverses this: width 2 * 300 = 600, left 650 - 340 - 300 = 10, top 580 - 340
    // - 220 = 20, and near is far minus the range, 0.75 - 0.5.
    s.xf_floats(0x101A, {w / 2, -h / 2, (f - n) * 16777215.0f, left + w / 2 + 340, top + h / 2 + 340, f * 16777215.0f});
    gx().dirty = 0;
    run(s);
    const Rect4f& v = gx().viewport;
    EXPECT_FLOAT_EQ(v.left, left);
    EXPECT_FLOAT_EQ(v.top, top);
    EXPECT_FLOAT_EQ(v.width, w);
    EXPECT_FLOAT_EQ(v.height, h);
    // The depths pass through a multiplication by 16777215 in single precision, so they are
    // compared with a tolerance.
    EXPECT_NEAR(v.near, n, 1e-6);
    EXPECT_NEAR(v.far, f, 1e-6);
    EXPECT_EQ(gx().dirty, kDirtyUniforms);
    ASSERT_EQ(out.viewports.size(), 1u);
    // Five words only: a partial viewport is ignored.
    Stream partial;
    // If these words were applied one at a time, the first would already turn the width into 2.
    partial.xf_floats(0x101A, {1, 2, 3, 4, 5});
    run(partial);
    EXPECT_FLOAT_EQ(gx().viewport.width, w);
}

TEST_F(RegisterLoads, ProjectionAndItsRepeat) {
    Stream s;
    // The seventh word chooses where the six values go. In the perspective form, 2 and 4 land in
    // column 2 and the last row is 0, 0, -1, 0; in the orthographic form they land in column 3 and
    // the last row is 0, 0, 0, 1.
    s.xf(0x1020, {0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0x40A00000, 0x40C00000, 0});  // 1..6, perspective
    run(s);
    const float(&m)[4][4] = gx().projection;
    const float expected[4][4] = {{1, 0, 2, 0}, {0, 3, 4, 0}, {0, 0, 5, 6}, {0, 0, -1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], expected[r][c]) << r << c;
    EXPECT_EQ(gx().projection_type, 0u);

    gx().dirty = 0;
    gx().projection[0][0] = 42;  // a repeat must not rewrite the matrix
    run(s);
    EXPECT_EQ(gx().dirty, 0);
    // Decoding the repeat would have put 1 back here, so the planted 42 shows that the load was
    // skipped entirely.
    EXPECT_EQ(gx().projection[0][0], 42);

    Stream ortho;
    // Only the type word differs from the previous load. That must be enough for the six unchanged
    // values to be decoded again, which also replaces the planted 42 with 1.
    ortho.xf(0x1020, {0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0x40A00000, 0x40C00000, 1});
    run(ortho);
    const float o[4][4] = {{1, 0, 0, 2}, {0, 3, 0, 4}, {0, 0, 5, 6}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(gx().projection[r][c], o[r][c]) << r << c;
    EXPECT_EQ(gx().dirty, kDirtyUniforms);
}

// Flattens the matrices and lights into one vector in a fixed order, so that a single comparison
// of two states also catches a word that landed in the wrong place.
std::vector<float> all_matrix_floats(const RegisterState& g) {
    std::vector<float> v;
    auto add = [&](const auto& m) {
        // Taking m by reference keeps its array type, so sizeof counts the whole matrix and the
        // rows can be copied as one contiguous run, 12 floats for a 3x4 matrix.
        const float* p = &m[0][0];
        v.insert(v.end(), p, p + sizeof(m) / sizeof(float));
    };
    for (const PosNrmMatrix& m : g.pos_nrm_mtx) {
        add(m.pos);
        add(m.nrm);
    }
    for (const auto& m : g.tex_mtx) add(m);
    for (const auto& m : g.pt_tex_mtx) add(m);
    for (const LightState& l : g.lights) {
        for (float f :
             {l.pos[0], l.pos[1], l.pos[2], l.dir[0], l.dir[1], l.dir[2], l.color.r, l.color.g, l.color.b, l.color.a,
              l.cos_atten[0], l.cos_atten[1], l.cos_atten[2], l.dist_atten[0], l.dist_atten[1], l.dist_atten[2]})
            v.push_back(f);
    }
    return v;
}

// Every word lands at its own address and nothing outside the ranges moves.
TEST_F(RegisterLoads, XfMemoryWritesAreBounded) {
    // Each case states a load and, through slot, an independent account of where its words belong.
    // The loop applies that account to a fresh state and compares it with what the decoder did.
    struct Case {
        uint16_t address;
        uint32_t words;
        std::function<float*(RegisterState&, uint32_t)> slot;  // where word i lands, null when nowhere
    };
    // Position and texture matrices take 12 words and normal matrices 9. Address 14 is therefore
    // word 2 of position matrix 1, and the load crosses from row 0 into row 1. 0x0E8 is 232 = 19 *
    // 12 + 4, row 1 of texture matrix 9, with 8 words left before the range ends. 0x5E8 lies the
    // same 232 words above 0x500, in the last post matrix.
    const Case cases[] = {
        {36, 12, [](RegisterState& g, uint32_t i) { return &g.pos_nrm_mtx[3].pos[i / 4][i % 4]; }},
        {14, 4, [](RegisterState& g, uint32_t i) { return &g.pos_nrm_mtx[1].pos[(2 + i) / 4][(2 + i) % 4]; }},
        {0x0E8, 16,
         [](RegisterState& g, uint32_t i) -> float* { return i < 8 ? &g.tex_mtx[9][1 + i / 4][i % 4] : nullptr; }},
        {0x400 + 18, 9, [](RegisterState& g, uint32_t i) { return &g.pos_nrm_mtx[2].nrm[i / 3][i % 3]; }},
        {0x455, 8,
         [](RegisterState& g, uint32_t i) -> float* {
             // 0x455 is 85 words above 0x400, and 85 = 9 * 9 + 4, so the load starts at word 4 of
             // normal matrix 9. Five words fill the matrix; a sixth would index past its end.
             return i < 5 ? &g.pos_nrm_mtx[9].nrm[(4 + i) / 3][(4 + i) % 3] : nullptr;
         }},
        {0x5E8, 16,
         [](RegisterState& g, uint32_t i) -> float* { return i < 8 ? &g.pt_tex_mtx[19][1 + i / 4][i % 4] : nullptr; }},
        {0x600 + 16 * 2 + 10, 6,
         [](RegisterState& g, uint32_t i) { return i < 3 ? &g.lights[2].pos[i] : &g.lights[2].dir[i - 3]; }},
        {0x670, 32,
         [](RegisterState& g, uint32_t i) -> float* {
             // A light takes 16 words and 0x670 is light 7, so words 16 to 31 of this load lie
             // beyond the lights and must be dropped.
             if (i >= 16) return nullptr;
             LightState& l = g.lights[7];
             if (i >= 4 && i <= 6) return &l.cos_atten[i - 4];
             if (i >= 7 && i <= 9) return &l.dist_atten[i - 7];
             if (i >= 10 && i <= 12) return &l.pos[i - 10];
             if (i >= 13) return &l.dir[i - 13];
             return nullptr;  // words 0-2 unused, word 3 the colour
         }},
        {0x0FF0, 300, [](RegisterState&, uint32_t) -> float* { return nullptr; }},
    };
    for (const Case& c : cases) {
        // Starts each case from the reset state, so that values left by the previous case can't
        // show up as stray writes.
        reset_register_state();
        Stream s;
        // The header after the opcode holds the word count minus one in its upper half and the
        // address in its lower half. Twelve words at address 36 give 0x000B0024.
        s.u8(0x10).u32((c.words - 1) << 16 | c.address);
        // The values count up from 100, so they differ from each other and a word shifted by one
        // place can't pass unnoticed.
        for (uint32_t i = 0; i < c.words; ++i) s.f32(float(100 + i));
        // The comparison rests on a default-constructed state holding the same matrices and lights
        // as reset_register_state() leaves.
        RegisterState expected_state;
        for (uint32_t i = 0; i < c.words; ++i)
            if (float* p = c.slot(expected_state, i)) *p = float(100 + i);
        // The colour is packed bytes and not a float, so it is checked by itself after the run.
        // Both sides then hold zeros here and the vector comparison covers the remaining fields.
        if (c.address == 0x670) expected_state.lights[7].color = Color{0, 0, 0, 0};  // 103.0f's bytes, below
        gx().dirty = 0;
        run(s);
        std::vector<float> got = all_matrix_floats(gx()), want = all_matrix_floats(expected_state);
        if (c.address == 0x670) {
            // Word 3 is an RGBA8 colour: the float 103.0 is 0x42CE0000.
            EXPECT_EQ(gx().lights[7].color, (Color{0x42 / 255.0f, 0xCE / 255.0f, 0, 0}));
            gx().lights[7].color = Color{};
            // got is a copy made before the colour was cleared, so it has to be collected again.
            got = all_matrix_floats(gx());
        }
        EXPECT_EQ(got, want) << "load at 0x" << std::hex << c.address;
        // The 300 words from 0x0FF0 run on past 0x1000, into the addresses the register tests use.
        // Such a load must not mark anything dirty, while the loads that reach a matrix or light
        // mark only the uniforms.
        EXPECT_EQ(gx().dirty, c.address == 0x0FF0 ? 0 : kDirtyUniforms);
    }
}

TEST_F(RegisterLoads, XfMemoryRepeatAndLightColour) {
    Stream s;
    // Word 3 of a light is its colour, with red in the top byte and alpha in the lowest.
    s.xf(0x600 + 3, {0xFF0000FF});
    run(s);
    EXPECT_EQ(gx().lights[0].color, (Color{1, 0, 0, 1}));
    gx().dirty = 0;
    run(s);
    EXPECT_EQ(gx().dirty, 0);
}

TEST_F(RegisterLoads, ChannelsAndTexgens) {
    Stream s;
    // COLOR0 control: register/vertex material 1, lighting, lights 0 and 2,
    // ambient from vertex, diffuse clamp, spot attenuation, light 5.
    s.xf(0x100E, {1u | 1u << 1 | 1u << 2 | 1u << 4 | 1u << 6 | 2u << 7 | 1u << 9 | 1u << 10 | 1u << 12});
    // Channel controls run from 0x100E in the order COLOR0, COLOR1, ALPHA0, ALPHA1. Bits 9 and 10
    // choose the attenuation together: both set gives 1 (channel 0), bit 9 clear gives 2 (channel
    // 3), and bit 9 alone gives 0 (channel 2).
    s.xf(0x1011, {1u << 10});                                 // ALPHA1: attenuation none, everything else off
    s.xf(0x1010, {1u << 9});                                  // ALPHA0: bit 10 clear is specular
    s.xf(0x100B, {0x11223344});                               // ambient of channel 1
    s.xf(0x100C, {0xFF8000FF});                               // material of channel 0
    s.xf(0x1040, {2u | 5u << 7});                             // texgen 0: 3x4, source row 5 (TEX0)
    s.xf(0x1041, {1u << 4 | 1u << 7 | 2u << 12 | 3u << 15});  // emboss from texgen 2 with light 3
    s.xf(0x1042, {2u << 4 | 2u << 7});                        // colour-channel coordinate of COLOR0
    s.xf(0x1043, {3u << 4});                                  // of COLOR1
    s.xf(0x1044, {0u << 4 | 3u << 7});                        // 2x4 from row 3 (binormal)
    s.xf(0x1051, {0x25u | 1u << 8});                          // dual texgen 1: post matrix 64 + 37, normalised
    // These two words pack six-bit matrix indices. The lowest field is the position matrix, 12 / 3
    // = 4, followed by texgens 0 to 3; the second word carries texgens 4 to 7. The texgen indices
    // are kept as they are, without the division.
    s.xf(0x1018, {12u | 1u << 6 | 33u << 12 | 60u << 18 | 36u << 24});
    s.xf(0x1019, {39u | 42u << 6 | 45u << 12 | 57u << 18});
    run(s);
    const RegisterState& g = gx();
    const ChannelConfig& c0 = g.chan_config[0];
    EXPECT_EQ((std::array{c0.mat_src, c0.amb_src, c0.diff_fn, c0.attn_fn, uint32_t(c0.lighting)}),
              (std::array{1u, 1u, 2u, 1u, 1u}));
    // Lights 0-3 sit at bits 2-5 and lights 4-7 at bits 11-14. Bits 2, 4 and 12 therefore give
    // lights 0, 2 and 5, which is mask 0x25.
    EXPECT_EQ(g.chan_state[0].light_mask, 0x25u);
    EXPECT_EQ(g.chan_config[3].attn_fn, 2u);
    EXPECT_EQ(g.chan_config[2].attn_fn, 0u);
    EXPECT_EQ(g.chan_state[1].amb_color, (Color{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}));
    // One colour register serves a colour channel and its alpha channel: 0x100B fills channels 1
    // and 3, 0x100C channels 0 and 2.
    EXPECT_EQ(g.chan_state[3].amb_color, g.chan_state[1].amb_color);
    EXPECT_EQ(g.chan_state[2].mat_color, (Color{1, 128 / 255.0f, 0, 1}));
    // Type 0 is 3x4 and type 1 is 2x4. An emboss texgen folds its light into the type, 2 + 3 = 5,
    // and keeps the texgen it reads in emboss_src. The two colour-channel texgens share type 10
    // and differ by source, 19 or 20.
    const struct { uint32_t type, src, emboss; } gens[5] = {{0, 4, 0}, {5, 1, 2}, {10, 19, 0}, {10, 20, 0}, {1, 2, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.tex_gens[i].type, gens[i].type) << i;
        EXPECT_EQ(g.tex_gens[i].src, gens[i].src) << i;
        EXPECT_EQ(g.tex_gens[i].emboss_src, gens[i].emboss) << i;
    }
    EXPECT_EQ(g.tex_gens[1].post_mtx, 64u + 0x25);
    EXPECT_EQ(g.tex_gens[1].normalize, 1);
    EXPECT_EQ(g.current_pn_mtx, 4u);
    const uint32_t mtx[8] = {1, 33, 60, 36, 39, 42, 45, 57};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.tex_gens[i].mtx, mtx[i]) << i;
}

TEST_F(RegisterLoads, GenModeAndXfCountsShareFields) {
    Stream s;
    // The channel count can be set from XF and from GENMODE, and the later load wins: 2 here, then
    // 1 from the BP word. The stage field holds the count minus one, so 3 becomes 4 stages.
    s.xf(0x1009, {2});
    s.bp(0x00, 1u | 1u << 4 | 3u << 10 | 1u << 14 | 2u << 16);  // 1 texgen, 1 channel, 4 stages, cull 1 -> back
    run(s);
    EXPECT_EQ(gx().num_chans, 1);
    EXPECT_EQ(gx().num_tex_gens, 1);
    EXPECT_EQ(gx().num_tev_stages, 4);
    EXPECT_EQ(gx().cull_mode, 2u);
    EXPECT_EQ(gx().num_ind_stages, 2);
    // The same XF value as before still takes effect after GENMODE.
    Stream again;
    // XF 0x1009 last held 2 as well, so a comparison with the stored XF word alone would skip this
    // load and leave the count at GENMODE's 1.
    again.xf(0x1009, {2});
    run(again);
    EXPECT_EQ(gx().num_chans, 2);
    Stream cull;
    // The register numbers the two single-sided cull modes the other way round from the state
    // record: 1 became 2 above, and 2 becomes 1 here.
    cull.bp(0x00, 2u << 14);
    run(cull);
    EXPECT_EQ(gx().cull_mode, 1u);
}

// ---- BP ----------------------------------------------------------------------

TEST_F(RegisterLoads, BpMaskChangesOnlyMaskedBitsOnce) {
    command_processor::write_bp_register(0x41000000 | 0x00F0F1);
    // The mask applies to the next write only. With 0x00000F, the write of 0xFFFFF0 can change
    // just the low four bits, so 0x00F0F1 becomes 0x00F0F0.
    command_processor::write_bp_register(0xFE00000F);
    command_processor::write_bp_register(0x41FFFFF0);
    EXPECT_EQ(gx().bp_regs[0x41], 0x00F0F0u);
    // The masked write used up the mask and put it back to all ones, so the next write replaces
    // the whole register: 0x18 sets bits 3 and 4, the colour and alpha updates, and clears the
    // rest.
    EXPECT_EQ(gx().bp_regs[0xFE], 0xFFFFFFu);
    command_processor::write_bp_register(0x41000018);
    EXPECT_EQ(gx().bp_regs[0x41], 0x000018u);
    EXPECT_EQ(gx().color_update, 1);
    EXPECT_EQ(gx().alpha_update, 1);
    EXPECT_EQ(gx().blend_mode, 0u);
}

TEST_F(RegisterLoads, BpRepeatsAndAlwaysRegisters) {
    gx().dirty = 0;
    command_processor::write_bp_register(0xC0000000 | 0x08F8AF);
    EXPECT_EQ(gx().dirty, kDirtyPipeline);
    gx().dirty = 0;
    command_processor::write_bp_register(0xC0000000 | 0x08F8AF);
    EXPECT_EQ(gx().dirty, 0);

    int copies = 0;
    // The executor is passed as a plain function pointer, so the lambda can't capture the local
    // count and reaches it through this static pointer.
    static int* counter;
    counter = &copies;
    efb::set_tex_copy_executor(+[](void*, bool) { ++*counter; });
    // A marker address only: the executor installed here ignores its arguments and never reads
    // through it.
    void* dest = reinterpret_cast<void*>(0x1234);
    gx().copy_dest = dest;
    command_processor::write_bp_register(0x52004003 & ~0x4000u);
    // The same word twice must copy twice. This register starts an action, so it is exempt from
    // the repeat check that just skipped the second 0xC0 write.
    command_processor::write_bp_register(0x52004003 & ~0x4000u);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(gx().copy_clamp, 3);
    command_processor::write_bp_register(0x52004000);  // to the display: not a texture copy
    EXPECT_EQ(copies, 2);
    // With draws suppressed, a texture copy command must not reach the executor either.
    gx().draws_suppressed = 1;
    command_processor::write_bp_register(0x52000800);
    EXPECT_EQ(copies, 2);
    // The executor outlives the test unless removed, and counter points at a local of this
    // function.
    efb::set_tex_copy_executor(nullptr);
}

TEST_F(RegisterLoads, TevEnvironmentAndOrder) {
    // Colour: d=1 c=2 b=3 a=4, bias 1, subtract, clamp, scale 2, REG1.
    command_processor::write_bp_register(0xC2000000 | 1u | 2u << 4 | 3u << 8 | 4u << 12 | 1u << 16 | 1u << 18 |
                                         1u << 19 | 2u << 20 | 2u << 22);
    // Alpha: ras swap 1, tex swap 2, d=5 c=6 b=7 a=0, compare op 13 (bias 3, bit 18, scale 2), REG2.
    command_processor::write_bp_register(0xC3000000 | 1u | 2u << 2 | 5u << 4 | 6u << 7 | 7u << 10 | 3u << 16 |
                                         1u << 18 | 2u << 20 | 3u << 22);
    const TevStage& s = gx().tev_stages[1];
    EXPECT_EQ((std::array{s.color_a, s.color_b, s.color_c, s.color_d}), (std::array{4u, 3u, 2u, 1u}));
    EXPECT_EQ((std::array{s.color_op, s.color_bias, s.color_scale, s.color_reg}), (std::array{1u, 1u, 2u, 2u}));
    EXPECT_EQ(s.color_clamp, 1);
    EXPECT_EQ((std::array{s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d}), (std::array{0u, 7u, 6u, 5u}));
    // Bias 3 marks a compare, and the operation is then built from the other fields: 8 + bit 18 +
    // 2 * scale = 8 + 1 + 4 = 13. Bias and scale have been used up by that and read back as 0.
    EXPECT_EQ((std::array{s.alpha_op, s.alpha_bias, s.alpha_scale, s.alpha_reg}), (std::array{13u, 0u, 0u, 3u}));
    EXPECT_EQ(s.alpha_clamp, 0);
    EXPECT_EQ(s.ras_swap, 1u);
    EXPECT_EQ(s.tex_swap, 2u);

    // TEV order: every raw channel value through the channel table.
    const uint32_t table[8] = {4, 5, 4, 5, 4, 7, 8, 6};
    // Each order word describes two stages of 12 bits each, and 0x2A holds stages 4 and 5. The
    // second stage takes 7 - raw, so the loop runs every table entry through both halves.
    for (uint32_t raw = 0; raw < 8; ++raw) {
        const uint32_t first = 3u | 5u << 3 | 1u << 6 | raw << 7;         // map 3, coord 5, enabled
        // With the enable bit clear the map decodes to 0xFF whatever its field says, here 6, while
        // the coordinate is still taken.
        const uint32_t second = 6u | 2u << 3 | 0u << 6 | (7 - raw) << 7;  // map disabled
        command_processor::write_bp_register(0x2A000000 | first | second << 12);
        EXPECT_EQ(gx().tev_stages[4].tex_map, 3u);
        EXPECT_EQ(gx().tev_stages[4].tex_coord, 5u);
        EXPECT_EQ(gx().tev_stages[4].channel, table[raw]);
        EXPECT_EQ(gx().tev_stages[5].tex_map, 0xFFu);
        EXPECT_EQ(gx().tev_stages[5].tex_coord, 2u);
        EXPECT_EQ(gx().tev_stages[5].channel, table[7 - raw]);
    }

    // KSEL 0xF9 (i = 3): swap table 1 blue/alpha, stages 6 and 7 selections.
    command_processor::write_bp_register(0xF9000000 | 2u | 1u << 2 | 12u << 4 | 28u << 9 | 31u << 14 | 16u << 19);
    // An odd register of this group carries the blue and alpha selectors of a swap table; with i =
    // 3 that is table 1, along with the konst selections of stages 2i and 2i + 1.
    EXPECT_EQ(gx().swap_tables[1].blue, 2u);
    EXPECT_EQ(gx().swap_tables[1].alpha, 1u);
    EXPECT_EQ(gx().swap_tables[1].red, 0u);  // untouched
    EXPECT_EQ(gx().tev_stages[6].kcolor_sel, 12u);
    EXPECT_EQ(gx().tev_stages[6].kalpha_sel, 28u);
    EXPECT_EQ(gx().tev_stages[7].kcolor_sel, 31u);
    EXPECT_EQ(gx().tev_stages[7].kalpha_sel, 16u);
}

TEST_F(RegisterLoads, TevRegistersKonstAndSigned) {
    // REG1 (0xE2/0xE3) as signed 11-bit: red -256, alpha 1023, blue -1, green 0.
    command_processor::write_bp_register(0xE2000000 | 0x700u | 1023u << 12);
    // Eleven-bit values from 0x400 up are negative: 0x700 is 1792 - 2048 = -256 and 0x7FF is -1.
    // The first word of a pair holds red and alpha, the second blue and green.
    command_processor::write_bp_register(0xE3000000 | 0x7FFu | 0u << 12);
    EXPECT_EQ(gx().tev_colors[1], (Color{-256 / 255.0f, 0, -1 / 255.0f, 1023 / 255.0f}));
    // K2 (0xE4/0xE5 with bit 23): 8-bit values.
    command_processor::write_bp_register(0xE4000000 | 1u << 23 | 0x80u | 0xFFu << 12);
    command_processor::write_bp_register(0xE5000000 | 1u << 23 | 0x40u | 0x20u << 12);
    EXPECT_EQ(gx().kcolors[2], (Color{128 / 255.0f, 32 / 255.0f, 64 / 255.0f, 1}));
    // The konst colours and the TEV registers share these addresses, so bit 23 must keep K2 from
    // spilling into TEV register 2.
    EXPECT_EQ(gx().tev_colors[2], Color{});
}

TEST_F(RegisterLoads, ScissorFromTheSetterWords) {
    command_processor::write_bp_register(0x20156156);
    // Both corners carry an offset of 342 and the bottom right one is inclusive. 0x3D5 is 981, so
    // the width is 981 - 342 + 1 = 640; 0x335 is 821, so the height is 821 - 342 + 1 = 480.
    command_processor::write_bp_register(0x213D5335);
    EXPECT_EQ(gx().scissor, (RectI{0, 0, 640, 480}));
    // GXSetScissor(16, 8, 100, 50): TL (16+342, 8+342), BR (16+342+99, 8+342+49).
    command_processor::write_bp_register(0x20000000 | (16u + 342) << 12 | (8u + 342));
    command_processor::write_bp_register(0x21000000 | (16u + 342 + 99) << 12 | (8u + 342 + 49));
    EXPECT_EQ(gx().scissor, (RectI{16, 8, 100, 50}));
    // BR left of TL: empty, not negative.
    command_processor::write_bp_register(0x21000000 | (300u) << 12 | (300u));
    // The plain subtraction would give 300 - 358 + 1 = -57 for the width and 300 - 350 + 1 = -49
    // for the height.
    EXPECT_EQ(gx().scissor.width, 0);
    EXPECT_EQ(gx().scissor.height, 0);
}

TEST_F(RegisterLoads, FogParameters) {
    // a: 1.0f (0x3F800000 >> 12), shift 3: a = 8 for perspective fog.
    // b: magnitude 0x600000, b = 0x600000 / 8388638 * 2^(3-1).
    // c: 0xF1 value bits 0-19 = 0x40000 -> float 0x40000000 = 2; type linear (2).
    command_processor::write_bp_register(0xEE000000 | 0x3F800);
    command_processor::write_bp_register(0xEF000000 | 0x600000);
    command_processor::write_bp_register(0xF0000000 | 3);
    command_processor::write_bp_register(0xF1000000 | 2u << 21 | 0x40000);
    EXPECT_EQ(gx().fog.type, 2u);
    EXPECT_FLOAT_EQ(gx().fog.a, 8.0f);
    EXPECT_FLOAT_EQ(gx().fog.b, float(double(0x600000) / 8388638.0 * 4.0));
    EXPECT_FLOAT_EQ(gx().fog.c, 2.0f);
    // Orthographic fog (bit 20) leaves a unscaled.
    command_processor::write_bp_register(0xF1000000 | 2u << 21 | 1u << 20 | 0x40000);
    // The orthographic bit adds 8 to the type, 2 + 8 = 10. It also changes how the A word is
    // scaled, so this write has to work out a again although 0xEE was not loaded a second time.
    EXPECT_EQ(gx().fog.type, 10u);
    EXPECT_FLOAT_EQ(gx().fog.a, 1.0f);
    // GXSetFog with near == far: A 0, shift 1, C 0.
    command_processor::write_bp_register(0xEE000000);
    command_processor::write_bp_register(0xF0000001);
    command_processor::write_bp_register(0xF1000000 | 2u << 21);
    EXPECT_EQ(gx().fog.a, 0.0f);
    EXPECT_EQ(gx().fog.c, 0.0f);
    command_processor::write_bp_register(0xF2000000 | 0x102030);
    EXPECT_EQ(gx().fog.color, (Color{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1}));
    gx().dirty = 0;
    // Bit 10 switches range adjustment on and the low bits are the centre, offset by 342 like the
    // scissor. Both dirty flags are expected: 400 - 342 = 58 is a uniform, and the switch belongs
    // to the pipeline.
    command_processor::write_bp_register(0xE8000000 | 1u << 10 | 400);
    EXPECT_EQ(gx().fog.range_center, 400 - 342);
    EXPECT_EQ(gx().dirty, kDirtyUniforms | kDirtyPipeline);
    // Each of these registers packs two 12-bit entries. 0xE9 is the first, so 0xEA fills entries 2
    // and 3.
    command_processor::write_bp_register(0xEA000000 | 0xABC | 0x123u << 12);
    EXPECT_EQ(gx().fog.range_adj[2], 0xABC);
    EXPECT_EQ(gx().fog.range_adj[3], 0x123);
}

TEST_F(RegisterLoads, PixelEngineAndBlend) {
    // CMODE0: blend on, dither off, colour on, alpha off, dst 3, src 6, logic op 9.
    command_processor::write_bp_register(0x41000000 | 1u | 1u << 3 | 3u << 5 | 6u << 8 | 9u << 12);
    EXPECT_EQ((std::array{gx().blend_mode, gx().blend_dst, gx().blend_src, gx().logic_op}),
              (std::array{1u, 3u, 6u, 9u}));
    EXPECT_EQ((std::array{gx().dither, gx().color_update, gx().alpha_update}), (std::array<uint8_t, 3>{0, 1, 0}));
    command_processor::write_bp_register(0x41000000 | 1u << 11 | 1u);
    // Bit 11 takes precedence over the blend enable in bit 0, so with both set the mode is 3 and
    // not 1. Bit 1 alone, below, gives mode 2.
    EXPECT_EQ(gx().blend_mode, 3u);
    command_processor::write_bp_register(0x41000002);
    EXPECT_EQ(gx().blend_mode, 2u);
    command_processor::write_bp_register(0x40000000 | 1u | 7u << 1);
    EXPECT_EQ((std::array{uint32_t(gx().depth_compare), gx().depth_func, uint32_t(gx().depth_update)}),
              (std::array{1u, 7u, 0u}));
    command_processor::write_bp_register(0x42000100 | 0x7F);
    EXPECT_EQ(gx().dst_alpha, 0x7Fu);
    // The low byte still holds 0x7F, but with the enable bit 8 clear the state must show all ones,
    // the value that stands for no destination alpha.
    command_processor::write_bp_register(0x42000000 | 0x7F);
    EXPECT_EQ(gx().dst_alpha, 0xFFFFFFFFu);
    // Pixel format from PE control (f) and CMODE1 bits 9-10 (s).
    const struct {
        uint32_t f, s, format;
    } formats[] = {{0, 0, 0}, {1, 2, 1}, {3, 0, 3}, {4, 0, 4}, {4, 1, 5},
                   {4, 2, 6}, {4, 3, 4}, {5, 0, 7}, {6, 0, 0}, {7, 1, 0}};
    // The second field matters only when f is 4, where 1 and 2 select formats 5 and 6 and other
    // values fall back to 4. Elsewhere it is ignored, as {1, 2, 1} shows, and f values 6 and 7
    // decode to format 0.
    for (const auto& c : formats) {
        command_processor::write_bp_register(0x42000000 | c.s << 9);
        command_processor::write_bp_register(0x43000000 | c.f | 2u << 3 | 1u << 6);
        EXPECT_EQ(gx().pixel_format, c.format) << c.f << "/" << c.s;
    }
    EXPECT_EQ(gx().z_format, 2u);
    EXPECT_EQ(gx().z_comp_before_tex, 1);
    command_processor::write_bp_register(0xF3000000 | 0x40 | 0x80u << 8 | 4u << 16 | 2u << 19 | 3u << 22);
    EXPECT_EQ((std::array{gx().alpha_ref0, gx().alpha_ref1, gx().alpha_comp0, gx().alpha_comp1, gx().alpha_op}),
              (std::array{0x40u, 0x80u, 4u, 2u, 3u}));
    command_processor::write_bp_register(0x4F000000 | 0x11 | 0x22u << 8);
    command_processor::write_bp_register(0x50000000 | 0x33 | 0x44u << 8);
    // 0x4F holds red in its low byte and alpha above it; 0x50 holds blue and then green.
    EXPECT_EQ(gx().clear_color, (Color{0x11 / 255.0f, 0x44 / 255.0f, 0x33 / 255.0f, 0x22 / 255.0f}));
    command_processor::write_bp_register(0xF5000000 | 1u | 2u << 2);
    EXPECT_EQ(gx().ztex_format, 1);
    EXPECT_EQ(gx().ztex_op, 2);
}

TEST_F(RegisterLoads, IndirectTexturing) {
    // Matrix 1 (0x09-0x0B): column values as signed 11-bit over 1024,
    // exponent bits 1, 2, 3 in A, B, C.
    command_processor::write_bp_register(0x09000000 | 512u | 0x600u << 11 | 1u << 22);
    command_processor::write_bp_register(0x0A000000 | 0x7FFu | 1023u << 11 | 2u << 22);
    command_processor::write_bp_register(0x0B000000 | 0u | 256u << 11 | 3u << 22);
    const IndMatrix& m = gx().ind_mtx[1];
    EXPECT_EQ(m.m[0][0], 0.5f);
    EXPECT_EQ(m.m[1][0], -0.5f);
    EXPECT_EQ(m.m[0][1], -1 / 1024.0f);
    EXPECT_EQ(m.m[1][1], 1023 / 1024.0f);
    EXPECT_EQ(m.m[1][2], 0.25f);
    // Each of the three words adds two bits of the exponent, A's lowest: 1 + 8 + 48 = 57. The
    // stored exponent removes a bias of 17, giving 40.
    EXPECT_EQ(m.raw_scale, 1 | 2 << 2 | 3 << 4);
    EXPECT_EQ(m.scale_exp, (1 | 2 << 2 | 3 << 4) - 17);
    // IND_CMD stage 3.
    command_processor::write_bp_register(0x13000000 | 2u | 3u << 2 | 5u << 4 | 2u << 7 | 9u << 9 | 6u << 13 | 4u << 16 |
                                         1u << 20);
    const TevStage& s = gx().tev_stages[3];
    EXPECT_EQ(
        (std::array{s.ind_stage, s.ind_format, s.ind_bias, s.ind_alpha, s.ind_matrix, s.ind_wrap_s, s.ind_wrap_t}),
        (std::array{2u, 3u, 5u, 2u, 9u, 6u, 4u}));
    EXPECT_EQ(s.ind_utc_lod, 0);
    EXPECT_EQ(s.ind_add_prev, 1);
    command_processor::write_bp_register(0x26000000 | 1u | 2u << 4 | 3u << 8 | 8u << 12);
    EXPECT_EQ((std::array{gx().ind_orders[2].scale_s, gx().ind_orders[2].scale_t, gx().ind_orders[3].scale_s,
                          gx().ind_orders[3].scale_t}),
              (std::array{1u, 2u, 3u, 8u}));
    // One word holds the orders of all four indirect stages, six bits each, with the map in the
    // low three bits and the coordinate above it.
    command_processor::write_bp_register(0x27000000 | (1u | 2u << 3) | (3u | 4u << 3) << 6 | (5u | 6u << 3) << 12 |
                                         (7u | 0u << 3) << 18);
    const uint32_t maps[4] = {1, 3, 5, 7}, coords[4] = {2, 4, 6, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gx().ind_orders[i].tex_map, maps[i]);
        EXPECT_EQ(gx().ind_orders[i].tex_coord, coords[i]);
    }
}

TEST_F(RegisterLoads, TexturesPalettesCoordinatesAndLines) {
    // A raw image load must detach the texture bound earlier, or the map would go on using id 77
    // with the new image word.
    gx().tex_maps[5].texture_id = 77;
    command_processor::write_bp_register(0xA9000000 | 0x123456);  // image 0 of map 5
    EXPECT_EQ(gx().tex_maps[5].image0, 0x123456u);
    EXPECT_EQ(gx().tex_maps[5].texture_id, 0xFFFFFFFFu);
    command_processor::write_bp_register(0x81000000 | 0xABCDEF);  // mode 0 of map 1
    command_processor::write_bp_register(0x86000000 | 0x000111);  // mode 1 of map 2
    command_processor::write_bp_register(0x97000000 | 0x000222);  // image 3 of map 3
    command_processor::write_bp_register(0x8C000000 | 0x000333);  // image 1: stored only
    EXPECT_EQ(gx().tex_maps[1].mode0, 0xABCDEFu);
    EXPECT_EQ(gx().tex_maps[2].mode1, 0x111u);
    EXPECT_EQ(gx().tex_maps[3].image3, 0x222u);
    EXPECT_EQ(gx().tex_maps[0].image0, 0xFFFFFFFFu);

    // The source address names no slot by itself. It is attached to slot 7 by the 0x65 write that
    // follows, whose count field of 15 stands for 16.
    command_processor::write_bp_register(0x64000000 | 0x0ABCDE);
    command_processor::write_bp_register(0x65000000 | 7u | 15u << 10);
    EXPECT_EQ(gx().tluts[7].src_addr, 0x0ABCDEu);
    EXPECT_EQ(gx().tluts[7].count, 16);
    command_processor::write_bp_register(0x65000000 | 25u | 1u << 10);  // slot above 19: ignored
    // The ignored load would have left a count in some other slot, so every slot except 7 must
    // still read 0.
    for (const TlutLoad& t : gx().tluts) EXPECT_TRUE(&t == &gx().tluts[7] || t.count == 0);

    // Coordinate n uses 0x30 + 2n for s and the next register for t. The line and point offset
    // bits come from the s word, and the sizes are kept as loaded, 511 and not 512.
    command_processor::write_bp_register(0x34000000 | 511u | 1u << 16 | 1u << 18 | 1u << 19);  // s of coordinate 2
    command_processor::write_bp_register(0x35000000 | 255u | 1u << 17);
    const TexCoordScale& c = gx().tex_coord_scale[2];
    EXPECT_EQ(c.s_size, 511);
    EXPECT_EQ(c.t_size, 255);
    EXPECT_EQ((std::array{c.s_bias, c.s_cyl_wrap, c.line_offset, c.point_offset, c.t_bias, c.t_cyl_wrap}),
              (std::array<uint8_t, 6>{1, 0, 1, 1, 0, 1}));
    command_processor::write_bp_register(0x22000000 | 6u | 12u << 8 | 3u << 16 | 5u << 19 | 1u << 22);
    EXPECT_EQ((std::array<uint32_t, 5>{gx().line_width, gx().point_size, gx().line_tex_offset, gx().point_tex_offset,
                                       gx().line_aspect}),
              (std::array<uint32_t, 5>{6, 12, 3, 5, 1}));
    // The seven filter taps are six bits each, four in 0x53 and three in 0x54, stored in order.
    command_processor::write_bp_register(0x53000000 | 8u | 8u << 6 | 10u << 12 | 12u << 18);
    command_processor::write_bp_register(0x54000000 | 10u | 8u << 6 | 8u << 12);
    const uint8_t taps[7] = {8, 8, 10, 12, 10, 8, 8};
    EXPECT_EQ(std::memcmp(gx().copy_vfilter, taps, 7), 0);
}

}  // namespace
}  // namespace prism::command_processor
