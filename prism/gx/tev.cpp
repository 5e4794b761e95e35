// TEV stages, konstant and swap selection, alpha compare, z texture, and the
// indirect texture stages.
#include <cmath>

#include "prism/gx/api_state.h"
#include "prism/gx/gx.h"

using namespace prism::gx;

namespace {

// Every BP word in these setters goes through here, so bp_sent is 1 after any of them.
void bp(uint32_t word) {
    write_bp(word);
    g_api->bp_sent = 1;
}

// op 0/1 add/subtract with bias and scale; above 1 a compare whose number
// lands in bit 18 and the scale bits with the bias field 3.
void set_op(uint32_t& w, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out) {
    // Touches only bits 16 to 23, so the input selections below them survive and the In and Op
    // setters can be called in either order.
    if (op <= 1) {
        set_field(w, 18, 1, op);
        set_field(w, 16, 2, bias);
        set_field(w, 20, 2, scale);
    } else {
        // The caller's bias and scale are ignored here. Op 13, for example, puts 1 in bit 18 and 2
        // in the scale bits.
        set_field(w, 18, 1, op & 1);
        set_field(w, 20, 2, (op >> 1) & 3);
        set_field(w, 16, 2, 3);
    }
    set_field(w, 19, 1, clamp != 0);
    set_field(w, 22, 2, out);
}

// Writes the first of the two registers each id owns, with lo at bit 0 and hi at bit 12; the
// caller writes the second, at 0xE1 + 2 * id. Bit 23 marks a konstant color, since both kinds
// share the same register numbers.
void tev_register(uint32_t id, uint32_t lo, uint32_t hi, bool konst, uint32_t bits) {
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t k = konst ? 1u << 23 : 0;
    bp(((0xE0 + 2 * id) << 24) | k | (lo & mask) | ((hi & mask) << 12));
}

// Indirect matrix entries are s.10 fixed point in 11 bits; 1.0 and beyond
// clamp to the largest value instead of wrapping to -1.0.
uint32_t ind_entry(float v) {
    double d = static_cast<double>(v) * 1024.0;
    // NaN is the one value unequal to itself. It has to go before the integer cast, which is
    // undefined for it, and the range tests below would let it through.
    if (!(d == d)) d = 0;
    if (d > 1023) d = 1023;
    if (d < -1024) d = -1024;
    // The cast truncates toward zero and the mask keeps 11 bits of two's complement: 0.5 gives 512
    // and -1.0 gives 0x400.
    return static_cast<uint32_t>(static_cast<int32_t>(d)) & 0x7FF;
}

}  // namespace

extern "C" {

void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (stage > 15) return;
    uint32_t& w = g_api->tev_color_env[stage];
    set_field(w, 12, 4, a);
    set_field(w, 8, 4, b);
    set_field(w, 4, 4, c);
    set_field(w, 0, 4, d);
    bp(w);
}

// The low four bits of this word hold the swap selections from GXSetTevSwapMode, so the inputs
// start at bit 4 and the stored word is edited in place.
void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (stage > 15) return;
    uint32_t& w = g_api->tev_alpha_env[stage];
    set_field(w, 13, 3, a);
    set_field(w, 10, 3, b);
    set_field(w, 7, 3, c);
    set_field(w, 4, 3, d);
    bp(w);
}

void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out) {
    if (stage > 15) return;
    set_op(g_api->tev_color_env[stage], op, bias, scale, clamp, out);
    bp(g_api->tev_color_env[stage]);
}

void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out) {
    if (stage > 15) return;
    set_op(g_api->tev_alpha_env[stage], op, bias, scale, clamp, out);
    bp(g_api->tev_alpha_env[stage]);
}

// Red travels with alpha and blue with green. For id 1 and 0x11223344 the two words are 0xE2044011
// and 0xE3022033.
void GXSetTevColor(uint32_t id, uint32_t rgba) {
    const uint32_t r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF, a = rgba & 0xFF;
    tev_register(id & 3, r, a, false, 8);
    bp(((0xE1 + 2 * (id & 3)) << 24) | b | (g << 12));
}

// Components are signed 11-bit values, -1024 to 1023; anything outside wraps. Going through
// uint16_t and the mask keeps a negative value's sign bits out of the neighboring fields, so -1
// becomes 0x7FF.
void GXSetTevColorS10(uint32_t id, int16_t r, int16_t g, int16_t b, int16_t a) {
    tev_register(id & 3, static_cast<uint16_t>(r), static_cast<uint16_t>(a), false, 11);
    bp(((0xE1 + 2 * (id & 3)) << 24) | (static_cast<uint16_t>(b) & 0x7FFu) |
       ((static_cast<uint16_t>(g) & 0x7FFu) << 12));
}

void GXSetTevKColor(uint32_t id, uint32_t rgba) {
    const uint32_t r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF, a = rgba & 0xFF;
    tev_register(id & 3, r, a, true, 8);
    // The konstant bit must be set in this second word too, as tev_register covers only the first.
    bp(((0xE1 + 2 * (id & 3)) << 24) | (1u << 23) | b | (g << 12));
}

// Two stages share a word, the odd one ten bits higher. Stage 5 lands in tev_ksel[2] at bit 14.
// GXSetTevKAlphaSel uses the five bits just above each color selection.
void GXSetTevKColorSel(uint32_t stage, uint32_t sel) {
    if (stage > 15) return;
    uint32_t& w = g_api->tev_ksel[stage / 2];
    set_field(w, (stage & 1) ? 14 : 4, 5, sel);
    bp(w);
}

void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel) {
    if (stage > 15) return;
    uint32_t& w = g_api->tev_ksel[stage / 2];
    set_field(w, (stage & 1) ? 19 : 9, 5, sel);
    bp(w);
}

void GXSetTevSwapMode(uint32_t stage, uint32_t ras_sel, uint32_t tex_sel) {
    if (stage > 15) return;
    uint32_t& w = g_api->tev_alpha_env[stage];
    set_field(w, 0, 2, ras_sel);
    set_field(w, 2, 2, tex_sel);
    bp(w);
}

// A swap table is spread over the low four bits of two tev_ksel words, red and green in the first,
// blue and alpha in the second. The same words carry konstant selections for four stages (table 1
// shares with stages 4 to 7), so they are edited in place and both are sent.
void GXSetTevSwapModeTable(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    if (table > 3) return;
    uint32_t& w0 = g_api->tev_ksel[2 * table];
    uint32_t& w1 = g_api->tev_ksel[2 * table + 1];
    set_field(w0, 0, 2, red);
    set_field(w0, 2, 2, green);
    set_field(w1, 0, 2, blue);
    set_field(w1, 2, 2, alpha);
    bp(w0);
    bp(w1);
}

void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1) {
    bp(0xF3000000u | ref0 | (uint32_t{ref1} << 8) | ((comp0 & 7) << 16) | ((comp1 & 7) << 19) | ((op & 3) << 22));
}

void GXSetZTexture(uint32_t op, uint32_t format, uint32_t bias) {
    // Any format other than 0x11 and 0x13 is given code 2.
    const uint32_t code = format == 0x11 ? 0 : format == 0x13 ? 1 : 2;
    bp(0xF4000000u | (bias & 0xFFFFFF));
    bp(0xF5000000u | ((op & 3) << 2) | code);
}

void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel) {
    if (stage > 15) return;
    ApiState& s = *g_api;
    // Keeps the map exactly as passed, with the 0x100 flag that the packed word loses.
    s.tev_tex_map[stage] = map;
    static const uint8_t kChannel[9] = {0, 1, 0, 1, 0, 1, 7, 5, 6};
    // Flag 0x100 keeps the map number but turns the lookup off: 0x102 stores map 2 with bit 6
    // clear. 0xFF means no map and stores 0, also with bit 6 clear.
    const uint32_t bare = map & ~0x100u;
    uint32_t field = bare < 8 ? bare : 0;
    field |= (coord < 8 ? coord : 0) << 3;
    field |= uint32_t{map != 0xFF && !(map & 0x100)} << 6;
    // Channels past the table, such as 0xFF, fall back to code 7, the same as channel 6.
    field |= uint32_t{channel <= 8 ? kChannel[channel] : 7u} << 7;
    uint32_t& w = s.tev_order[stage / 2];
    // Even stages use bits 0 to 9 and odd stages bits 12 to 21. Stage 3 with coord 1, map 2 and
    // channel 4 packs to 0x4A and goes into the upper half of tev_order[1].
    set_field(w, (stage & 1) ? 12 : 0, 10, field);
    bp(w);
    s.dirty |= kDirtyTexCoordScale;
}

void GXSetNumTevStages(uint8_t count) {
    // Stored as count minus one; 0 is kept from wrapping and ends up the same as 1.
    set_field(g_api->gen_mode, 10, 4, count ? count - 1u : 0u);
    g_api->dirty |= kDirtyGenMode;
}

void GXSetTevOp(uint32_t stage, uint32_t mode) {
    // Stage 0 has no earlier stage to build on, so it takes inputs 10 and 5 where later stages
    // take input 0.
    const uint32_t c = stage == 0 ? 10 : 0;
    const uint32_t a = stage == 0 ? 5 : 0;
    switch (mode) {
        case 0:
            GXSetTevColorIn(stage, 15, 8, c, 15);
            GXSetTevAlphaIn(stage, 7, 4, a, 7);
            break;
        case 1:
            GXSetTevColorIn(stage, c, 8, 9, 15);
            GXSetTevAlphaIn(stage, 7, 7, 7, a);
            break;
        case 2:
            GXSetTevColorIn(stage, c, 12, 8, 15);
            GXSetTevAlphaIn(stage, 7, 4, a, 7);
            break;
        case 3:
            GXSetTevColorIn(stage, 15, 15, 15, 8);
            GXSetTevAlphaIn(stage, 7, 7, 7, 4);
            break;
        default:
            GXSetTevColorIn(stage, 15, 15, 15, c);
            GXSetTevAlphaIn(stage, 7, 7, 7, a);
            break;
    }
    // Every mode ends with a plain clamped add without bias into output 0, replacing any earlier
    // op settings of the stage.
    GXSetTevColorOp(stage, 0, 0, 0, 1, 0);
    GXSetTevAlphaOp(stage, 0, 0, 0, 1, 0);
}

void GXSetNumIndStages(uint8_t count) {
    set_field(g_api->gen_mode, 16, 3, count);
    // Nothing is sent here; the count stays in gen_mode until the dirty state is handled.
    g_api->dirty |= kDirtyIndMask | kDirtyGenMode;
}

// Each indirect stage owns six bits, map below coord, so stage 2 uses bits 12 to 14 and 15 to 17.
// A stage above 3 changes nothing, but the stored word is still sent.
void GXSetIndTexOrder(uint32_t ind_stage, uint32_t coord, uint32_t map) {
    ApiState& s = *g_api;
    if (ind_stage < 4) {
        set_field(s.ind_order, 6 * ind_stage, 3, map);
        set_field(s.ind_order, 6 * ind_stage + 3, 3, coord);
        s.dirty |= kDirtyTexCoordScale | kDirtyIndMask;
    }
    bp(s.ind_order);
}

// Stages 0 and 1 share one word and 2 and 3 the other, with the odd stage eight bits up.
void GXSetIndTexCoordScale(uint32_t ind_stage, uint32_t scale_s, uint32_t scale_t) {
    if (ind_stage > 3) return;
    uint32_t& w = ind_stage < 2 ? g_api->ind_scale_01 : g_api->ind_scale_23;
    const uint32_t shift = (ind_stage & 1) ? 8 : 0;
    set_field(w, shift, 4, scale_s);
    set_field(w, shift + 4, 4, scale_t);
    bp(w);
}

void GXSetIndTexMtx(uint32_t id, const float m[2][3], int8_t scale_exp) {
    if (id < 1 || id > 3) return;
    // The exponent is stored with 17 added, in six bits, and spread over the three column words
    // two bits at a time, lowest first. An exponent of 10 gives 27, so the columns carry 3, 2 and
    // 1.
    const uint32_t r = static_cast<uint32_t>(scale_exp + 17) & 0x3F;
    // Each matrix takes three registers in a row, starting at 6, 9 or 12 for ids 1 to 3.
    const uint32_t reg = 3 * id + 3;
    for (uint32_t col = 0; col < 3; ++col) {
        bp(((reg + col) << 24) | ind_entry(m[0][col]) | (ind_entry(m[1][col]) << 11) | (((r >> (2 * col)) & 3) << 22));
    }
}

// Builds the whole word from its arguments and keeps no copy, so each call replaces all indirect
// settings of the stage. The helpers below are presets for it and rely on its stage check.
void GXSetTevIndirect(uint32_t stage, uint32_t ind_stage, uint32_t format, uint32_t bias, uint32_t matrix,
                      uint32_t wrap_s, uint32_t wrap_t, uint8_t add_prev, uint8_t utc_lod, uint32_t alpha) {
    if (stage > 15) return;
    const uint32_t v = (ind_stage & 3) | ((format & 3) << 2) | ((bias & 7) << 4) | ((alpha & 3) << 7) |
                       ((matrix & 0xF) << 9) | ((wrap_s & 7) << 13) | ((wrap_t & 7) << 16) |
                       (uint32_t{utc_lod != 0} << 19) | (uint32_t{add_prev != 0} << 20);
    bp(((0x10 + stage) << 24) | v);
}

void GXSetTevDirect(uint32_t stage) { GXSetTevIndirect(stage, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

void GXSetTevIndWarp(uint32_t stage, uint32_t ind_stage, uint8_t signed_offsets, uint8_t replace, uint32_t matrix) {
    const uint32_t wrap = replace ? 6 : 0;
    GXSetTevIndirect(stage, ind_stage, 0, signed_offsets ? 7 : 0, matrix, wrap, wrap, 0, 0, 0);
}

// Sets add_prev, so the result builds on the stage before this one.
void GXSetTevIndRepeat(uint32_t stage) { GXSetTevIndirect(stage, 0, 0, 0, 0, 6, 6, 1, 0, 0); }

void GXSetTevIndBumpXYZ(uint32_t stage, uint32_t ind_stage, uint32_t matrix) {
    GXSetTevIndirect(stage, ind_stage, 0, 7, matrix, 0, 0, 0, 0, 0);
}

// Programs three stages in a row, so the caller must leave the next two free and pass a stage of
// 13 or lower for all of them to be written. Matrix 2 becomes 6 in the first and 10 in the second;
// an id outside 1 to 3 becomes 0 in both.
void GXSetTevIndBumpST(uint32_t stage, uint32_t ind_stage, uint32_t matrix) {
    const bool real = matrix >= 1 && matrix <= 3;
    GXSetTevIndirect(stage, ind_stage, 0, 7, real ? matrix + 4 : 0, 6, 6, 0, 0, 0);
    GXSetTevIndirect(stage + 1, ind_stage, 0, 7, real ? matrix + 8 : 0, 6, 6, 1, 0, 0);
    GXSetTevIndirect(stage + 2, ind_stage, 0, 0, 0, 0, 0, 1, 0, 0);
}

void GXSetTevIndTile(uint32_t stage, uint32_t ind_stage, uint16_t tile_s, uint16_t tile_t, uint16_t spacing_s,
                     uint16_t spacing_t, uint32_t format, uint32_t matrix, uint32_t bias, uint32_t alpha) {
    // Only these five tile sizes have a wrap code of their own; any other size gets 6.
    auto wrap = [](uint16_t size) -> uint32_t {
        switch (size) {
            case 16:
                return 5;
            case 32:
                return 4;
            case 64:
                return 3;
            case 128:
                return 2;
            case 256:
                return 1;
            default:
                return 6;
        }
    };
    // Dividing by 1024 cancels the exponent of 10 passed below, so the matrix scales by the
    // spacing itself. A spacing of 16 is stored as entry 16, and ind_entry limits 1024 and above
    // to 1023. The matrix id must be 1 to 3, or GXSetIndTexMtx loads nothing while the stage still
    // refers to it.
    const float m[2][3] = {{spacing_s / 1024.0f, 0, 0}, {0, spacing_t / 1024.0f, 0}};
    GXSetIndTexMtx(matrix, m, 10);
    GXSetTevIndirect(stage, ind_stage, format, bias, matrix, wrap(tile_s), wrap(tile_t), 0, 0, alpha);
}

}  // extern "C"
