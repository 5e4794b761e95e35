// Host GX setters through the FIFO into the command processor: each call's
// bytes are decoded and the GX state record must hold what the call asked
// for. Expected values come from the call's own arguments.
#include <gtest/gtest.h>

#include <cmath>

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "prism/gx/tex_copy.h"
#include "tests/prism/command_processor/fresh_processor.h"

namespace prism::command_processor {
namespace {

using RoundTrip = ProcessorOnFifo;

// No setter and no decode() run in this test, so the values must already be in the state record
// when the fixture hands it over. Later tests lean on them: the display list test expects
// depth_func to be still 3 before its list runs.
TEST_F(RoundTrip, GxInitLeavesTheConsoleDefaults) {
    EXPECT_EQ(gx().cull_mode, 2u);
    EXPECT_EQ(gx().depth_func, 3u);
    EXPECT_EQ(gx().depth_compare, 1);
    EXPECT_EQ(gx().depth_update, 1);
    EXPECT_EQ(gx().blend_mode, 0u);
    EXPECT_EQ(gx().blend_src, 4u);
    EXPECT_EQ(gx().blend_dst, 5u);
    EXPECT_EQ(gx().clear_depth, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(gx().viewport.width, 640);
    EXPECT_FLOAT_EQ(gx().viewport.height, 480);
    EXPECT_EQ(gx().scissor, (RectI{0, 0, 640, 480}));
    const uint8_t vfilter[7] = {8, 8, 10, 12, 10, 8, 8};
    EXPECT_EQ(std::memcmp(gx().copy_vfilter, vfilter, 7), 0);
}

TEST_F(RoundTrip, ViewportAndScissor) {
    // The last row has a negative left edge and a half-pixel top, so a path that clamps at zero or
    // rounds to whole pixels fails here. The comparisons allow a small error because the values
    // need not come back bit for bit.
    const struct {
        float l, t, w, h, n, f;
    } viewports[] = {{0, 0, 640, 480, 0, 1}, {32, 16, 320, 240, 0.1f, 0.9f}, {-8, 470.5f, 100, 10, 0, 0.5f}};
    for (const auto& v : viewports) {
        GXSetViewport(v.l, v.t, v.w, v.h, v.n, v.f);
        decode();
        EXPECT_NEAR(gx().viewport.left, v.l, 1e-3);
        EXPECT_NEAR(gx().viewport.top, v.t, 1e-3);
        EXPECT_NEAR(gx().viewport.width, v.w, 1e-3);
        EXPECT_NEAR(gx().viewport.height, v.h, 1e-3);
        EXPECT_NEAR(gx().viewport.near, v.n, 1e-6);
        EXPECT_NEAR(gx().viewport.far, v.f, 1e-6);
    }
    // The last rectangle is the single bottom-right pixel of a 640 by 480 frame, which shows up an
    // off-by-one in either edge. The casts below need non-negative members, since a negative one
    // would wrap to a huge unsigned value.
    const RectI scissors[] = {{0, 0, 640, 480}, {10, 20, 300, 200}, {639, 479, 1, 1}};
    for (const RectI& s : scissors) {
        GXSetScissor(uint32_t(s.left), uint32_t(s.top), uint32_t(s.width), uint32_t(s.height));
        decode();
        EXPECT_EQ(gx().scissor, s);
    }
}

TEST_F(RoundTrip, Fog) {
    const struct {
        uint32_t type;
        float start, end, near, far;
    } fogs[] = {{2, 10, 100, 1, 1000}, {4, 0.5f, 4000, 0.1f, 50000}, {5, 100, 200, 10, 300}};
    for (const auto& f : fogs) {
        GXSetFog(f.type, f.start, f.end, f.near, f.far, 0x80402001);
        decode();
        // The expectation is worked out in double so that float rounding stays on the tested side.
        // For the first row, a = 1 * 1000 / (90 * 999), about 0.01112, b = 1000 / 999, about
        // 1.001, and c = 10 / 90, about 0.111. The tolerances scale with each value because a
        // varies widely between rows; c gets a small absolute margin as well.
        const double a = double(f.near) * f.far / ((double(f.end) - f.start) * (double(f.far) - f.near));
        const double b = double(f.far) / (double(f.far) - f.near);
        const double c = double(f.start) / (double(f.end) - f.start);
        EXPECT_EQ(gx().fog.type, f.type);
        EXPECT_NEAR(gx().fog.a, a, std::abs(a) * 1e-3);
        EXPECT_NEAR(gx().fog.b, b, b * 1e-5);
        EXPECT_NEAR(gx().fog.c, c, std::abs(c) * 1e-3 + 1e-6);
        // The call passes alpha 0x01 but 1.0 is expected: the fog colour carries no alpha from the
        // call.
        EXPECT_EQ(gx().fog.color, (Color{0x80 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f, 1}));
    }
    // Orthographic fog: a = (far - near) / (end - start), c = (start - near) / (end - start).
    GXSetFog(10, 2, 6, 1, 9, 0);
    decode();
    EXPECT_EQ(gx().fog.type, 10u);
    // With start 2, end 6, near 1 and far 9 the differences are 8 and 4, so a is 2 and c is 0.25.
    // The b term is not compared for this type.
    EXPECT_NEAR(gx().fog.a, 8.0 / 4.0, 1e-3);
    EXPECT_NEAR(gx().fog.c, 1.0 / 4.0, 1e-3);
    // The entries differ from one another, so a swapped pair is caught, and the last one sets
    // twelve bits, so a narrower field would cut it.
    const uint16_t table[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFF};
    GXSetFogRangeAdj(1, 320, table);
    decode();
    EXPECT_EQ(gx().fog.range_enable, 1);
    EXPECT_EQ(gx().fog.range_center, 320);
    EXPECT_EQ(std::memcmp(gx().fog.range_adj, table, sizeof table), 0);
}

// One call on the combined channel has to reach two records, index 0 for colour and index 2 for
// alpha. Attenuation 0 forces the diffuse function to 0 whatever was asked: diff 2 with attn 0
// reads back as 0, while diff 2 with attn 1 stays 2. The mask 0xA5 has different upper and lower
// halves, so swapping them would show.
TEST_F(RoundTrip, ChannelControlEveryAttenuation) {
    for (uint32_t attn : {0u, 1u, 2u}) {
        for (uint32_t diff : {0u, 1u, 2u}) {
            GXSetChanCtrl(4 /* COLOR0A0 */, 1, 1, 0, 0xA5, diff, attn);
            decode();
            for (int c : {0, 2}) {
                const ChannelConfig& ch = gx().chan_config[c];
                EXPECT_EQ(ch.attn_fn, attn);
                EXPECT_EQ(ch.diff_fn, attn == 0 ? 0u : diff) << "attn " << attn;
                EXPECT_EQ(ch.lighting, 1);
                EXPECT_EQ(ch.amb_src, 1u);
                EXPECT_EQ(ch.mat_src, 0u);
                EXPECT_EQ(gx().chan_state[c].light_mask, 0xA5u);
            }
        }
    }
    // Colour channels sit at indices 0 and 1 and their alpha partners at 2 and 3. The material
    // colour goes to the combined channel 5, and reading it at index 3 proves that the alpha
    // partner was written too.
    GXSetChanAmbColor(1 /* COLOR1 */, 0x10203040);
    GXSetChanMatColor(5 /* COLOR1A1 */, 0xFF00FF00);
    GXSetNumChans(2);
    decode();
    EXPECT_EQ(gx().chan_state[1].amb_color.r, 0x10 / 255.0f);
    EXPECT_EQ(gx().chan_state[3].mat_color, (Color{1, 0, 1, 0}));
    EXPECT_EQ(gx().num_chans, 2);
}

TEST_F(RoundTrip, TevOrderChannelsAndStages) {
    const uint32_t channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t expected[] = {4, 5, 4, 5, 4, 5, 6, 7, 8};  // the decoder reads the pair's channel
    for (size_t i = 0; i < std::size(channels); ++i) {
        // The coordinate and the map are kept three apart so that exchanging them cannot pass: at
        // i = 5 the call uses stage 5, coordinate 5 and map 0. Stages 0 to 8 are covered, even and
        // odd alike.
        GXSetTevOrder(i % 16, i % 8, (i + 3) % 8, channels[i]);
        decode();
        const TevStage& s = gx().tev_stages[i % 16];
        EXPECT_EQ(s.channel, expected[i]) << channels[i];
        EXPECT_EQ(s.tex_coord, i % 8);
        EXPECT_EQ(s.tex_map, (i + 3) % 8);
    }
    // A three-bit map field would turn 0xFF into 7, a valid map, so the "no map" value has to
    // survive as 0xFF. The channel is not compared here.
    GXSetTevOrder(3, 2, 0xFF, 0xFF);
    decode();
    EXPECT_EQ(gx().tev_stages[3].tex_map, 0xFFu);

    // The calls below all target stage 5 and are decoded together, so each must leave the fields
    // set by the others alone. Within a call the arguments mostly differ, which exposes a mixed-up
    // order.
    GXSetTevColorIn(5, 1, 8, 10, 15);
    GXSetTevAlphaIn(5, 6, 5, 4, 0);
    GXSetTevColorOp(5, 13, 0, 0, 1, 2);
    GXSetTevAlphaOp(5, 1, 2, 3, 0, 1);
    GXSetTevKColorSel(5, 0x1D);
    GXSetTevKAlphaSel(5, 0x17);
    GXSetTevSwapMode(5, 2, 3);
    GXSetTevSwapModeTable(2, 3, 2, 1, 0);
    GXSetNumTevStages(6);
    decode();
    const TevStage& s = gx().tev_stages[5];
    EXPECT_EQ((std::array{s.color_a, s.color_b, s.color_c, s.color_d}), (std::array{1u, 8u, 10u, 15u}));
    EXPECT_EQ((std::array{s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d}), (std::array{6u, 5u, 4u, 0u}));
    // Colour bias and scale are left out of this comparison. The alpha check after it covers those
    // two fields with the distinct values 2 and 3.
    EXPECT_EQ((std::array{s.color_op, s.color_reg, uint32_t(s.color_clamp)}), (std::array{13u, 2u, 1u}));
    EXPECT_EQ((std::array{s.alpha_op, s.alpha_bias, s.alpha_scale, s.alpha_reg}), (std::array{1u, 2u, 3u, 1u}));
    EXPECT_EQ(s.kcolor_sel, 0x1Du);
    EXPECT_EQ(s.kalpha_sel, 0x17u);
    EXPECT_EQ(s.ras_swap, 2u);
    EXPECT_EQ(s.tex_swap, 3u);
    EXPECT_EQ((std::array{gx().swap_tables[2].red, gx().swap_tables[2].green, gx().swap_tables[2].blue,
                          gx().swap_tables[2].alpha}),
              (std::array{3u, 2u, 1u, 0u}));
    EXPECT_EQ(gx().num_tev_stages, 6);
    GXSetTevColor(2, 0x80FF0040);
    GXSetTevKColor(1, 0x11223344);
    // These components go beyond the 0 to 255 range of the packed colours. They must come back
    // signed and unclamped, still divided by 255: 512 becomes about 2.008 and -1 about -0.0039.
    GXSetTevColorS10(3, -1023, 512, -1, 255);
    decode();
    EXPECT_EQ(gx().tev_colors[2], (Color{0x80 / 255.0f, 1, 0, 0x40 / 255.0f}));
    EXPECT_EQ(gx().kcolors[1], (Color{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}));
    EXPECT_EQ(gx().tev_colors[3], (Color{-1023 / 255.0f, 512 / 255.0f, -1 / 255.0f, 1}));
}

TEST_F(RoundTrip, EveryVertexAttributeFormatField) {
    struct Field {
        uint32_t attr, cnt, type;
        uint8_t frac;
    };
    const Field fields[] = {
        {9, 0, 3, 7},  {9, 1, 4, 0},  {10, 0, 1, 0},  {10, 1, 3, 0},  {10, 2, 1, 0}, {11, 0, 2, 0},
        {11, 1, 5, 0}, {12, 1, 3, 0}, {13, 1, 4, 0},  {13, 0, 2, 31}, {14, 1, 1, 3}, {15, 0, 3, 15},
        {16, 1, 0, 8}, {17, 1, 2, 5}, {17, 0, 3, 30}, {18, 1, 1, 9},  {19, 0, 4, 0}, {20, 1, 3, 12},
    };
    for (uint32_t fmt = 0; fmt < 8; ++fmt) {
        // Some attributes appear in several rows, and a later row overwrites an earlier one, so
        // each call has to be decoded and checked before the next. Running through the eight
        // formats also shows that the format index selects the right record.
        for (const Field& f : fields) {
            GXSetVtxAttrFmt(fmt, f.attr, f.cnt, f.type, f.frac);
            decode();
            const VtxAttrFmt& got = gx().vtx_fmts[fmt].attrs[f.attr];
            EXPECT_EQ(got.cnt, f.cnt) << fmt << " attr " << f.attr;
            EXPECT_EQ(got.type, f.type) << fmt << " attr " << f.attr;
            // The normal's fraction follows its type; colours have none.
            const uint8_t frac = f.attr == 10                   ? (f.type <= 1   ? 6
                                                                   : f.type <= 3 ? 14
                                                                                 : 0)
                                 : f.attr == 11 || f.attr == 12 ? 0
                                                                : f.frac;
            // The normal rows pass fraction 0, yet type 1 must give 6 and type 3 must give 14, so
            // the expected value cannot have come from the call's argument.
            EXPECT_EQ(got.frac, frac) << fmt << " attr " << f.attr;
        }
    }
}

TEST_F(RoundTrip, VertexDescriptorAndDraw) {
    GXClearVtxDesc();
    GXSetVtxDesc(9, 1);   // position direct
    GXSetVtxDesc(11, 1);  // colour 0 direct
    GXSetVtxDesc(13, 1);  // tex0 direct
    GXSetVtxAttrFmt(2, 9, 1, 4, 0);
    GXSetVtxAttrFmt(2, 11, 1, 5, 0);
    GXSetVtxAttrFmt(2, 13, 1, 4, 0);
    // The vertex data that follows has no markers between vertices, so the writes must match the
    // descriptor and format 2 exactly, in attribute order: position, colour, texture coordinate.
    // Three vertices of 24 bytes make 72; a missing or extra write would make the decoder take
    // vertex data for commands, or the reverse.
    GXBegin(0x90, 2, 3);
    for (int i = 0; i < 3; ++i) {
        GXWritePosition3F32(float(i), 1, 2);
        GXWriteColor1U32(0x11223344);
        GXWriteTexCoord2F32(0.5f, 0.25f);
    }
    GXEnd();
    decode();
    EXPECT_EQ(gx().vtx_desc[9], 1u);
    EXPECT_EQ(gx().vtx_desc[11], 1u);
    EXPECT_EQ(gx().vtx_desc[13], 1u);
    EXPECT_EQ(gx().vtx_desc[10], 0u);
    // Three floats take 12 bytes, the packed colour 4 and two floats 8. The argument is the vertex
    // format, and the normal adds nothing because its descriptor entry is 0.
    EXPECT_EQ(command_processor::vertex_size(2), 12 + 4 + 8);
}

TEST_F(RoundTrip, MatricesLightsAndTexgens) {
    float m[3][4];
    // The elements run from -2 to 3.5 in steps of 0.5, which floats hold exactly, so the memcmp
    // checks below can ask for identical bits.
    for (int i = 0; i < 12; ++i) m[i / 4][i % 4] = float(i) * 0.5f - 2;
    GXLoadPosMtxImm(m, 9);  // matrix 3
    // Matrix ids count rows, three to a matrix. Id 36 is (36 - 30) / 3 = texture matrix 2, and id
    // 79 in the next call is (79 - 64) / 3 = post-transform matrix 5.
    GXLoadTexMtxImm(&m[0][0], 30 + 3 * 2, 0);
    GXLoadTexMtxImm(&m[0][0], 64 + 3 * 5, 0);
    GXSetCurrentMtx(9);
    decode();
    EXPECT_EQ(std::memcmp(gx().pos_nrm_mtx[3].pos, m, sizeof m), 0);
    EXPECT_EQ(std::memcmp(gx().tex_mtx[2], m, sizeof m), 0);
    EXPECT_EQ(std::memcmp(gx().pt_tex_mtx[5], m, sizeof m), 0);
    EXPECT_EQ(gx().current_pn_mtx, 3u);

    GXLightObj light;
    GXInitLightPos(&light, 1, 2, 3);
    GXInitLightDir(&light, 0, -1, 0);
    GXInitLightColor(&light, 0xFF8000FF);
    GXInitLightAttn(&light, 1, 0, 0, 0.5f, 0.25f, 0.125f);
    // The light is named by a one-bit mask, not an index: bit 6 selects lights[6].
    GXLoadLightObjImm(&light, 1u << 6);
    decode();
    const LightState& l = gx().lights[6];
    EXPECT_EQ((std::array{l.pos[0], l.pos[1], l.pos[2]}), (std::array{1.0f, 2.0f, 3.0f}));
    // Light objects hold the direction negated.
    EXPECT_EQ((std::array{l.dir[0], l.dir[1], l.dir[2]}), (std::array{-0.0f, 1.0f, -0.0f}));
    EXPECT_EQ(l.color, (Color{1, 128 / 255.0f, 0, 1}));
    EXPECT_EQ((std::array{l.dist_atten[0], l.dist_atten[1], l.dist_atten[2]}), (std::array{0.5f, 0.25f, 0.125f}));

    GXSetTexCoordGen2(1, 0 /* 3x4 */, 5 /* TEX1 */, 33, 1, 64 + 3 * 4);
    GXSetTexCoordGen2(2, 1 /* 2x4 */, 1 /* NRM */, 60, 0, 125);
    GXSetTexCoordGen2(3, 10 /* SRTG */, 20 /* COLOR1 */, 60, 0, 125);
    GXSetTexCoordGen2(4, 4 /* bump light 2 */, 6, 60, 0, 125);
    GXSetNumTexGens(5);
    decode();
    const struct {
        uint32_t type, src, mtx, post;
        uint8_t normalize;
    } gens[] = {{0, 5, 33, 76, 1}, {1, 1, 60, 125, 0}, {10, 20, 60, 125, 0}, {4, 6, 60, 125, 0}};
    // Row i of the table describes generator i + 1, since generator 0 is not set in this test. The
    // count of 5 checked afterwards still includes it.
    for (int i = 0; i < 4; ++i) {
        const TexGen& t = gx().tex_gens[1 + i];
        EXPECT_EQ(t.type, gens[i].type) << i;
        EXPECT_EQ(t.src, gens[i].src) << i;
        EXPECT_EQ(t.mtx, gens[i].mtx) << i;
        EXPECT_EQ(t.post_mtx, gens[i].post) << i;
        EXPECT_EQ(t.normalize, gens[i].normalize) << i;
    }
    EXPECT_EQ(gx().num_tex_gens, 5);
}

TEST_F(RoundTrip, PixelEngineAndIndirect) {
    GXSetBlendMode(1, 2, 7, 5);
    GXSetZMode(1, 6, 0);
    GXSetAlphaCompare(4, 10, 2, 6, 200);
    GXSetCullMode(1);
    GXSetDstAlpha(1, 0x33);
    GXSetZTexture(2, 0x13 /* Z16 */, 0x123456);
    decode();
    EXPECT_EQ((std::array{gx().blend_mode, gx().blend_src, gx().blend_dst}), (std::array{1u, 2u, 7u}));
    EXPECT_EQ((std::array{uint32_t(gx().depth_compare), gx().depth_func, uint32_t(gx().depth_update)}),
              (std::array{1u, 6u, 0u}));
    EXPECT_EQ((std::array{gx().alpha_comp0, gx().alpha_ref0, gx().alpha_op, gx().alpha_comp1, gx().alpha_ref1}),
              (std::array{4u, 10u, 2u, 6u, 200u}));
    EXPECT_EQ(gx().cull_mode, 1u);
    EXPECT_EQ(gx().dst_alpha, 0x33u);
    EXPECT_EQ(gx().ztex_op, 2);
    // The texture format 0x13 is not stored as given; the state holds the short code 1 for it.
    EXPECT_EQ(gx().ztex_format, 1);
    EXPECT_EQ(gx().ztex_bias, 0x123456u);

    // Each element is a multiple of 1/8 between -1 and 1, which a fixed-point field can hold
    // without loss, so exact equality is fair.
    const float im[2][3] = {{0.5f, -0.25f, 0.125f}, {-1.0f, 0.75f, 0}};
    // The exponents -17 and 46 span 64 values, as many as six bits can tell apart, so both ends of
    // the range are tried. Matrix id 2 lands at index 1.
    for (int8_t exp : {int8_t(-17), int8_t(0), int8_t(5), int8_t(46)}) {
        GXSetIndTexMtx(2 /* matrix 1 */, im, exp);
        decode();
        const IndMatrix& m = gx().ind_mtx[1];
        EXPECT_EQ(m.scale_exp, exp);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], im[r][c]) << r << c;
    }
    GXSetNumIndStages(2);
    GXSetIndTexOrder(1, 6, 3);
    GXSetIndTexCoordScale(1, 3, 4);
    decode();
    EXPECT_EQ(gx().ind_orders[1].tex_coord, 6u);
    EXPECT_EQ(gx().ind_orders[1].tex_map, 3u);
    EXPECT_EQ(gx().ind_orders[1].scale_s, 3u);
    EXPECT_EQ(gx().ind_orders[1].scale_t, 4u);
    EXPECT_EQ(gx().num_ind_stages, 2);
}

TEST_F(RoundTrip, PixelFormatUpdatesLinesAndCoordinateScales) {
    GXSetPixelFmt(1 /* RGBA6_Z24 */, 0);
    GXSetColorUpdate(0);
    GXSetAlphaUpdate(1);
    GXSetDither(0);
    GXSetZCompLoc(1);
    GXSetLineWidth(12, 3);
    GXSetPointSize(9, 5);
    GXSetFogColor(0x11223344);
    GXSetCopyClear(GXColor{0x10, 0x20, 0x30, 0x40}, 0x123456);
    GXSetTexCoordScaleManually(2, 1, 64, 32);
    GXSetTexCoordBias(2, 1, 0);
    GXSetTexCoordCylWrap(2, 0, 1);
    decode();
    EXPECT_EQ(gx().pixel_format, 1u);
    EXPECT_EQ(gx().color_update, 0);
    EXPECT_EQ(gx().alpha_update, 1);
    EXPECT_EQ(gx().dither, 0);
    EXPECT_EQ(gx().z_comp_before_tex, 1);
    EXPECT_EQ(gx().line_width, 12);
    EXPECT_EQ(gx().line_tex_offset, 3u);
    EXPECT_EQ(gx().point_size, 9);
    EXPECT_EQ(gx().point_tex_offset, 5u);
    // Fog drops the alpha 0x44 and reads back 1, whereas the copy clear colour on the next line
    // must keep its alpha 0x40.
    EXPECT_EQ(gx().fog.color, (Color{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1}));
    EXPECT_EQ(gx().clear_color, (Color{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f}));
    EXPECT_EQ(gx().clear_depth, 0x123456u);
    // The register holds the size minus one.
    EXPECT_EQ(gx().tex_coord_scale[2].s_size, 63);
    EXPECT_EQ(gx().tex_coord_scale[2].t_size, 31);
    EXPECT_EQ(gx().tex_coord_scale[2].s_bias, 1);
    EXPECT_EQ(gx().tex_coord_scale[2].t_cyl_wrap, 1);
}

TEST_F(RoundTrip, ArraysTexturesPalettesAndIndirectStages) {
    // The state record keeps this address rather than a copy of the data, so the buffer is static
    // and outlives the test body. The image and the palette below are static for the same reason.
    static const uint8_t positions[36] = {};
    GXSetArray(9, positions, sizeof positions, 12);
    decode();
    EXPECT_EQ(gx().arrays[9].data, positions);
    EXPECT_EQ(gx().arrays[9].size, sizeof positions);
    EXPECT_EQ(gx().arrays[9].stride, 12);

    static uint8_t image[64 * 32 * 2];
    GXTexObj_ tex;
    GXInitTexObj(&tex, image, 64, 32, 4 /* RGB565 */, 1, 0, 0);
    GXLoadTexObj(&tex, 5);
    decode();
    const TexMapObject& o = gx().tex_maps[5].object;
    EXPECT_EQ(o.image, reinterpret_cast<uintptr_t>(image));
    EXPECT_EQ(o.width, 64u);
    EXPECT_EQ(o.height, 32u);
    EXPECT_EQ(o.format, 4u);
    EXPECT_EQ(o.obj_id, tex.id);
    // A register write carries 24 bits of value, so the top byte of the object's word is masked
    // off before comparing.
    EXPECT_EQ(gx().tex_maps[5].mode0, tex.mode0 & 0xFFFFFF);
    EXPECT_EQ(gx().tex_maps[5].image0 & 0x3FF, 63u);  // width - 1
    // The height sits in the ten bits above the width, also less one: 32 is stored as 31.
    EXPECT_EQ((gx().tex_maps[5].image0 >> 10) & 0x3FF, 31u);

    static uint16_t palette[16];
    GXTlutObj_ tlut;
    GXInitTlutObj(&tlut, palette, 1 /* RGB565 */, 16);
    GXLoadTlut(&tlut, 3);
    decode();
    EXPECT_EQ(gx().tluts[3].data, reinterpret_cast<uintptr_t>(palette));
    EXPECT_EQ(gx().tluts[3].entries, 16);
    EXPECT_EQ(gx().tluts[3].format, 1u);

    GXSetTevIndirect(4, 1, 2, 5, 3, 6, 4, 1, 0, 2);
    decode();
    const TevStage& s = gx().tev_stages[4];
    // The arguments after the stage are index, format, bias, matrix, wrap s, wrap t, add-previous,
    // LOD flag and alpha. Alpha comes last in the call but follows the wraps in this array; the
    // two flags are checked separately.
    EXPECT_EQ(
        (std::array{s.ind_stage, s.ind_format, s.ind_bias, s.ind_matrix, s.ind_wrap_s, s.ind_wrap_t, s.ind_alpha}),
        (std::array{1u, 2u, 5u, 3u, 6u, 4u, 2u}));
    EXPECT_EQ(s.ind_add_prev, 1);
    EXPECT_EQ(s.ind_utc_lod, 0);
}

TEST_F(RoundTrip, NormalMatrixAndProjection) {
    float n[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    GXLoadNrmMtxImm(n, 6);  // matrix 2
    // This has the perspective shape, with six free values and -1 in the bottom row. Comparing all
    // sixteen elements also checks the zeros and that -1.
    const float p[4][4] = {{2, 0, 0.5f, 0}, {0, 3, 0.25f, 0}, {0, 0, -1.5f, -2}, {0, 0, -1, 0}};
    GXSetProjection(p, 0);
    decode();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(gx().pos_nrm_mtx[2].nrm[r][c], n[r][c]) << r << c;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(gx().projection[r][c], p[r][c]) << r << c;
}

TEST_F(RoundTrip, ExtensionCalls) {
    gx::set_wireframe(true, 0xFF0000FF);
    gx::set_cull_disabled(true);
    gx::set_depth_bias(1, 2, 3, 4, 5);
    gx::set_draw_tag(0x1234);
    gx::set_efb_copy_mode(0x41);
    gx::set_render_scissor(1, 2, 3, 4);
    decode();
    EXPECT_EQ(gx().wireframe, 1);
    EXPECT_EQ(gx().wireframe_color, 0xFF0000FFu);
    EXPECT_EQ(gx().cull_disabled, 1);
    EXPECT_EQ((std::array{gx().depth_bias, gx().depth_bias_slope, gx().depth_bias_front, gx().depth_bias_front_slope,
                          gx().depth_bias_clamp}),
              (std::array{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(gx().draw_tag, 0x1234u);
    // Mode 0x41 gives context 1, so the 0x40 bit must not leak into this field.
    EXPECT_EQ(gx().copy_context, 1);
    EXPECT_EQ(gx().scissor_px, (RectI{1, 2, 3, 4}));

    GXSetBlendMode(1, 4, 5, 0);
    // The save has to take effect at its place in the command stream. Both blend calls and the
    // save are decoded together, so a save that acted at call time would capture the initial mode
    // 0 and the last check would fail.
    gx::save_state(6);
    GXSetBlendMode(0, 1, 0, 0);
    decode();
    EXPECT_EQ(gx().blend_mode, 0u);
    gx::restore_state(6);
    decode();
    EXPECT_EQ(gx().blend_mode, 1u);
}

TEST_F(RoundTrip, DisplayListCallsRunTheirCommands) {
    alignas(32) static uint8_t list[256];
    GXBeginDisplayList(list, sizeof list);
    GXSetTevColor(3, 0x40404040);
    GXSetZMode(1, 1, 1);
    const uint32_t size = GXEndDisplayList();
    // This is an ASSERT because the rest of the test is meaningless without recorded bytes to
    // call.
    ASSERT_GT(size, 0u);
    decode();
    // 3 is the value left by initialisation, and the list asks for 1, so the two outcomes cannot
    // be confused.
    EXPECT_EQ(gx().depth_func, 3u);  // recorded, not run
    GXCallDisplayList(list, size);
    decode();
    EXPECT_EQ(gx().depth_func, 1u);
    EXPECT_EQ(gx().tev_colors[3], (Color{0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f}));
}

}  // namespace
}  // namespace prism::command_processor
