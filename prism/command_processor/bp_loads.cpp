/*
 * Decodes writes to the BP registers into the fields of the shared g_register_state. A write
 * enters through write_bp_register, which applies the pending write mask, drops repeats that
 * change nothing, stores the value, raises dirty flags and then calls bp_handler to unpack the
 * bits. The raw value is stored before it is decoded because some results combine several
 * registers, such as the pixel format, the scissor and palette loads, and are read back from
 * bp_regs. Most registers just update state, but 0x52 starts an EFB copy at once.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/command_processor/register_loads.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/viewport.h"
#include "prism/efb/efb_copy.h"
#include "prism/gx/command_stream.h"

namespace prism::command_processor {
namespace {

constexpr LogModule kLog{"prism::gx::fifo"};

RegisterState& gx() { return g_register_state; }

// Extracts n bits of v starting at bit lo. n must stay below 32, since shifting 1u by 32 is
// undefined.
uint32_t bits(uint32_t v, int lo, int n) { return (v >> lo) & ((1u << n) - 1); }

// Reads the field as two's complement by subtracting 2^n when its top bit is set. With n = 11,
// 0x7FF gives 2047 - 2048 = -1 and 0x400 gives -1024.
int32_t signed_bits(uint32_t v, int lo, int n) {
    const uint32_t raw = bits(v, lo, n);
    return (raw & (1u << (n - 1))) ? int32_t(raw) - (1 << n) : int32_t(raw);
}

float float_of(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// What a write to one register entails: the dirty flags to raise, and whether the write must run
// even when the value is unchanged.
struct BpEntry {
    uint8_t dirty = 0;
    bool always = false;
};

// Registers that match no line here raise no flag, but their writes are still stored and passed to
// bp_handler.
constexpr BpEntry bp_entry(uint32_t r) {
    if (r == 0x00 || (r >= 0x10 && r <= 0x1F) || r == 0x25 || r == 0x26 || r == 0x27 || (r >= 0x28 && r <= 0x2F) ||
        (r >= 0x40 && r <= 0x43) || (r >= 0xC0 && r <= 0xDF) || r == 0xF3 || (r >= 0xF6 && r <= 0xFD))
        return {kDirtyPipeline, false};
    if ((r >= 0x06 && r <= 0x0E) || r == 0x22 || (r >= 0x30 && r <= 0x3F) || (r >= 0xE0 && r <= 0xF0) || r == 0xF2 ||
        r == 0xF4)
        return {kDirtyUniforms, false};
    if (r == 0xF1 || r == 0xF5) return {kDirtyPipeline | kDirtyUniforms, false};
    // 0x52 and 0x65 trigger work instead of describing state, so writing the same value twice must
    // do the work twice.
    if (r == 0x52) return {0, true};
    if (r == 0x65) return {kDirtyTextures, true};
    if ((r >= 0x80 && r <= 0x8B) || (r >= 0x94 && r <= 0x97) || (r >= 0xA0 && r <= 0xAB) || (r >= 0xB4 && r <= 0xB7))
        return {kDirtyTextures, false};
    return {};
}

// The format depends on two registers, so a write to either 0x42 or 0x43 calls this. Formats 0 to
// 3 map to themselves, format 4 spreads over 4 to 6 by the subtype in 0x42, and format 5 becomes
// 7. Unsupported input logs a warning and falls back to 4 for a bad subtype or 0 for a bad format.
void recompute_pixel_format() {
    RegisterState& g = gx();
    const uint32_t f = bits(g.bp_regs[0x43], 0, 3);
    const uint32_t s = bits(g.bp_regs[0x42], 9, 2);
    if (f <= 3) {
        g.pixel_format = f;
    } else if (f == 4) {
        if (s == 3) log_report(kLog, kLogWarning, "command_processor: unsupported cmode1 pixel subtype {}", s);
        g.pixel_format = s == 3 ? 4 : 4 + s;
    } else if (f == 5) {
        g.pixel_format = 7;
    } else {
        log_report(kLog, kLogWarning, "command_processor: unsupported PE pixel format {}", f);
        g.pixel_format = 0;
    }
}

// The low 20 bits of raw_a are the top 20 bits of an IEEE float, so shifting left by 12 rebuilds
// it: 0x3F800 becomes 0x3F800000, which is 1.0. Unless bit 3 of the type is set, the result is
// also scaled by two to the power of the B shift, so this must rerun when A, the shift or the type
// changes.
void recompute_fog_a() {
    FogState& fog = gx().fog;
    float a = float_of(fog.raw_a << 12);
    if (!(fog.type & 8)) a = std::ldexp(a, int(fog.raw_b_shift & 31));
    fog.a = a;
}

void recompute_fog_b() {
    FogState& fog = gx().fog;
    // A magnitude of 8388638 with a shift of 1 gives exactly 1.0. The product is formed in double
    // and narrowed once at the end.
    fog.b = float(double(fog.raw_b_mag & 0xFFFFFF) / 8388638.0 * std::ldexp(1.0, int(fog.raw_b_shift & 31) - 1));
}

// Decodes the upper byte that the color and alpha registers lay out alike. A bias field of 3 marks
// a compare operation, whose scale bits become part of the op number: bit 18 set with a scale
// field of 2 gives 8 + 1 + 4 = 13. Bias and scale are then zeroed, as they have no meaning of
// their own.
void tev_op(uint32_t v, uint32_t& op, uint32_t& bias, uint32_t& scale, uint8_t& clamp, uint32_t& reg) {
    const uint32_t b = bits(v, 16, 2);
    if (b == 3) {
        op = 8 + bits(v, 18, 1) + 2 * bits(v, 20, 2);
        bias = 0;
        scale = 0;
    } else {
        op = bits(v, 18, 1);
        bias = b;
        scale = bits(v, 20, 2);
    }
    clamp = static_cast<uint8_t>(bits(v, 19, 1));
    reg = bits(v, 22, 2);
}

// Indexed by a 3-bit field, so the eight entries cover every possible value; several field values
// share a channel.
constexpr uint32_t kTevOrderChannels[8] = {4, 5, 4, 5, 4, 7, 8, 6};

// Unpacks one stage's half of an order register, starting at bit lo. When the enable bit at lo + 6
// is clear, the map becomes 0xFF, which no 3-bit map number can equal.
void tev_order(TevStage& s, uint32_t v, int lo) {
    s.tex_map = bits(v, lo + 6, 1) ? bits(v, lo, 3) : 0xFF;
    s.tex_coord = bits(v, lo + 3, 3);
    s.channel = kTevOrderChannels[bits(v, lo + 7, 3)];
}

// Needs both corner registers, so it runs after a write to either one, and between the two writes
// it works with one new and one old corner. That can give a negative size, which is clamped to an
// empty rectangle.
void scissor_changed() {
    const RegisterState& g = gx();
    const gx::cmd::Scissor d =
        gx::cmd::decode_scissor(g.bp_regs[gx::cmd::kBpScissorTopLeft], g.bp_regs[gx::cmd::kBpScissorBottomRight]);
    set_scissor(RectI{d.left, d.top, std::max(0, d.width), std::max(0, d.height)});
}

void tex_reg(uint32_t r, uint32_t v) {
    RegisterState& g = gx();
    // Maps 0 to 3 live at 0x80 and maps 4 to 7 at 0xA0, four registers to a group. For 0xA9, base
    // is 9, the map is 1 + 4 = 5 and the group is 9 >> 2 = 2, image 0.
    const uint32_t base = r >= 0xA0 ? r - 0xA0 : r - 0x80;
    const uint32_t map = (base & 3) + (r >= 0xA0 ? 4 : 0);
    TexMapRegs& t = g.tex_maps[map];
    switch (base >> 2) {
        case 0:
            t.mode0 = v;
            break;
        case 1:
            t.mode1 = v;
            break;
        case 2:
            t.image0 = v;
            // A new image 0 value drops the texture held for this map and its id. Rewriting the
            // same value never gets here, so the held texture survives that.
            t.texture.reset();
            t.texture_id = 0xFFFFFFFF;
            break;
        case 5:
            t.image3 = v;
            break;
        default:
            break;  // image 1 and 2, palettes: stored only
    }
}

// Expects v to be the merged 24-bit value already stored in bp_regs[r], because the helpers it
// calls read the registers and not v. A register without a branch is stored and has no further
// effect.
void bp_handler(uint32_t r, uint32_t v) {
    RegisterState& g = gx();
    if (r == 0x00) {
        g.num_tex_gens = static_cast<uint8_t>(bits(v, 0, 4));
        g.num_chans = static_cast<uint8_t>(bits(v, 4, 3));
        // The register holds the stage count minus one, so 0 means one stage and 15 means sixteen.
        g.num_tev_stages = static_cast<uint8_t>(bits(v, 10, 4) + 1);
        const uint32_t cull = bits(v, 14, 2);
        // Values 1 and 2 trade places between the register and cull_mode; 0 and 3 pass through.
        g.cull_mode = cull == 1 ? 2 : cull == 2 ? 1 : cull;
        g.num_ind_stages = static_cast<uint8_t>(bits(v, 16, 3));
        // Clears the written marks of two XF registers, so a test of those marks sees them as not
        // yet loaded.
        g.xf_written.reset(0x09);
        g.xf_written.reset(0x3F);
    } else if (r >= 0x06 && r <= 0x0E) {
        // Three registers per matrix, one for each column. Elements are signed 11-bit values in
        // units of 1/1024, so they run from -1.0 to just under 1.0.
        IndMatrix& m = g.ind_mtx[(r - 6) / 3];
        const uint32_t col = (r - 6) % 3;
        m.m[0][col] = float(signed_bits(v, 0, 11)) / 1024.0f;
        m.m[1][col] = float(signed_bits(v, 11, 11)) / 1024.0f;
        // Two exponent bits in each of A, B and C, A lowest.
        const uint32_t shift = 2 * col;
        // Replaces this column's two bits and keeps the other four, so the exponent is complete
        // once all three columns are loaded. A = 1, B = 0, C = 1 gives 1 + 16 = 17, an exponent of
        // 0.
        m.raw_scale = static_cast<uint8_t>((m.raw_scale & ~(3u << shift)) | (bits(v, 22, 2) << shift));
        m.scale_exp = static_cast<int8_t>(int(m.raw_scale) - 17);
    } else if (r >= 0x10 && r <= 0x1F) {
        TevStage& s = g.tev_stages[r - 0x10];
        s.ind_stage = bits(v, 0, 2);
        s.ind_format = bits(v, 2, 2);
        s.ind_bias = bits(v, 4, 3);
        s.ind_alpha = bits(v, 7, 2);
        s.ind_matrix = bits(v, 9, 4);
        s.ind_wrap_s = bits(v, 13, 3);
        s.ind_wrap_t = bits(v, 16, 3);
        s.ind_utc_lod = static_cast<uint8_t>(bits(v, 19, 1));
        s.ind_add_prev = static_cast<uint8_t>(bits(v, 20, 1));
    } else if (r == gx::cmd::kBpScissorTopLeft || r == gx::cmd::kBpScissorBottomRight) {
        scissor_changed();
    } else if (r == 0x22) {
        g.line_width = static_cast<uint8_t>(bits(v, 0, 8));
        g.point_size = static_cast<uint8_t>(bits(v, 8, 8));
        g.line_tex_offset = bits(v, 16, 3);
        g.point_tex_offset = bits(v, 19, 3);
        g.line_aspect = static_cast<uint8_t>(bits(v, 22, 1));
    } else if (r == 0x25 || r == 0x26) {
        // Each register covers two stages: 0x25 sets stages 0 and 1, 0x26 sets 2 and 3.
        IndStage* st = &g.ind_orders[2 * (r - 0x25)];
        st[0].scale_s = bits(v, 0, 4);
        st[0].scale_t = bits(v, 4, 4);
        st[1].scale_s = bits(v, 8, 4);
        st[1].scale_t = bits(v, 12, 4);
    } else if (r == 0x27) {
        for (int i = 0; i < 4; ++i) {
            g.ind_orders[i].tex_map = bits(v, 6 * i, 3);
            g.ind_orders[i].tex_coord = bits(v, 6 * i + 3, 3);
        }
    } else if (r >= 0x28 && r <= 0x2F) {
        const uint32_t k = r - 0x28;
        // Two stages share a register, the odd one 12 bits up: 0x2A sets stages 4 and 5.
        tev_order(g.tev_stages[2 * k], v, 0);
        tev_order(g.tev_stages[2 * k + 1], v, 12);
    } else if (r >= 0x30 && r <= 0x3F) {
        TexCoordScale& c = g.tex_coord_scale[(r - 0x30) / 2];
        // Even registers hold the S half and odd ones the T half. The line and point offset flags
        // exist only in the S half.
        if ((r & 1) == 0) {
            c.s_size = static_cast<uint16_t>(bits(v, 0, 16));
            c.s_bias = static_cast<uint8_t>(bits(v, 16, 1));
            c.s_cyl_wrap = static_cast<uint8_t>(bits(v, 17, 1));
            c.line_offset = static_cast<uint8_t>(bits(v, 18, 1));
            c.point_offset = static_cast<uint8_t>(bits(v, 19, 1));
        } else {
            c.t_size = static_cast<uint16_t>(bits(v, 0, 16));
            c.t_bias = static_cast<uint8_t>(bits(v, 16, 1));
            c.t_cyl_wrap = static_cast<uint8_t>(bits(v, 17, 1));
        }
    } else if (r == 0x40) {
        g.depth_compare = static_cast<uint8_t>(bits(v, 0, 1));
        g.depth_func = bits(v, 1, 3);
        g.depth_update = static_cast<uint8_t>(bits(v, 4, 1));
    } else if (r == 0x41) {
        // The bits have a priority: bit 11 wins over bit 0, which wins over bit 1. With bits 0 and
        // 1 both set, the mode is 1.
        g.blend_mode = bits(v, 11, 1) ? 3 : bits(v, 0, 1) ? 1 : bits(v, 1, 1) ? 2 : 0;
        g.dither = static_cast<uint8_t>(bits(v, 2, 1));
        g.color_update = static_cast<uint8_t>(bits(v, 3, 1));
        g.alpha_update = static_cast<uint8_t>(bits(v, 4, 1));
        g.blend_dst = bits(v, 5, 3);
        g.blend_src = bits(v, 8, 3);
        g.logic_op = bits(v, 12, 4);
    } else if (r == 0x42) {
        // 0xFFFFFFFF stands for disabled, since every value from 0 to 255 is a usable alpha.
        g.dst_alpha = bits(v, 8, 1) ? bits(v, 0, 8) : 0xFFFFFFFF;
        recompute_pixel_format();
    } else if (r == 0x43) {
        recompute_pixel_format();
        g.z_format = bits(v, 3, 3);
        g.z_comp_before_tex = static_cast<uint8_t>(bits(v, 6, 1));
    } else if (r == 0x4F) {
        // The clear color is split over two registers, red and alpha here, blue and green in 0x50.
        g.clear_color.r = float(bits(v, 0, 8)) / 255.0f;
        g.clear_color.a = float(bits(v, 8, 8)) / 255.0f;
    } else if (r == 0x50) {
        g.clear_color.b = float(bits(v, 0, 8)) / 255.0f;
        g.clear_color.g = float(bits(v, 8, 8)) / 255.0f;
    } else if (r == 0x51) {
        g.clear_depth = v;
    } else if (r == 0x52) {
        // While draws are suppressed the copy is skipped entirely, and copy_clamp keeps its
        // earlier value.
        if (g.draws_suppressed) return;
        g.copy_clamp = static_cast<uint8_t>(bits(v, 0, 2));
        if (bits(v, 14, 1)) {
            log_report(kLog, kLogWarning, "STUB: display copy is not implemented");
            return;
        }
        efb::execute_tex_copy(g.copy_dest, bits(v, 11, 1) != 0);
    } else if (r == 0x53) {
        // Seven 6-bit filter values span two registers, four here and three in 0x54.
        for (int i = 0; i < 4; ++i) g.copy_vfilter[i] = static_cast<uint8_t>(bits(v, 6 * i, 6));
    } else if (r == 0x54) {
        for (int i = 0; i < 3; ++i) g.copy_vfilter[4 + i] = static_cast<uint8_t>(bits(v, 6 * i, 6));
    } else if (r == 0x65) {
        const uint32_t slot = bits(v, 0, 10);
        if (slot < 20) {
            // The source address comes from 0x64, which must be written before 0x65. The count
            // field is one less than the count, so 0 to 1023 means 1 to 1024; slots from 20 up are
            // ignored.
            g.tluts[slot].src_addr = g.bp_regs[0x64];
            g.tluts[slot].count = static_cast<uint16_t>(bits(v, 10, 10) + 1);
        }
    } else if ((r >= 0x80 && r <= 0x97) || (r >= 0xA0 && r <= 0xB7)) {
        tex_reg(r, v);
    } else if (r >= 0xC0 && r <= 0xDF) {
        // Even registers hold a stage's color half and odd ones its alpha half, which also carries
        // the swap selectors: 0xC5 is the alpha half of stage 2.
        TevStage& s = g.tev_stages[(r - 0xC0) / 2];
        if ((r & 1) == 0) {
            s.color_d = bits(v, 0, 4);
            s.color_c = bits(v, 4, 4);
            s.color_b = bits(v, 8, 4);
            s.color_a = bits(v, 12, 4);
            tev_op(v, s.color_op, s.color_bias, s.color_scale, s.color_clamp, s.color_reg);
        } else {
            s.ras_swap = bits(v, 0, 2);
            s.tex_swap = bits(v, 2, 2);
            s.alpha_d = bits(v, 4, 3);
            s.alpha_c = bits(v, 7, 3);
            s.alpha_b = bits(v, 10, 3);
            s.alpha_a = bits(v, 13, 3);
            tev_op(v, s.alpha_op, s.alpha_bias, s.alpha_scale, s.alpha_clamp, s.alpha_reg);
        }
    } else if (r >= 0xE0 && r <= 0xE7) {
        const uint32_t i = (r - 0xE0) / 2;
        // Bit 23 picks which of two color sets this address loads. Constant colors are unsigned
        // 8-bit values from 0 to 1, while the others are signed 11-bit and can reach about -4 to
        // 4.
        const bool konst = bits(v, 23, 1) != 0;
        Color& c = konst ? g.kcolors[i] : g.tev_colors[i];
        auto value = [&](int lo) {
            return konst ? float(bits(v, lo, 8)) / 255.0f : float(signed_bits(v, lo, 11)) / 255.0f;
        };
        if ((r & 1) == 0) {
            c.r = value(0);
            c.a = value(12);
        } else {
            c.b = value(0);
            c.g = value(12);
        }
    } else if (r == 0xE8) {
        g.fog.range_center = static_cast<int16_t>(int32_t(bits(v, 0, 10)) - 342);
        const uint8_t enable = static_cast<uint8_t>(bits(v, 10, 1));
        // The table marks this register as uniforms only, so the pipeline flag is raised here, and
        // only when the enable bit flips. The comparison must come before the new value is stored.
        if (enable != g.fog.range_enable) g.dirty |= kDirtyPipeline;
        g.fog.range_enable = enable;
    } else if (r >= 0xE9 && r <= 0xED) {
        const uint32_t k = r - 0xE9;
        g.fog.range_adj[2 * k] = static_cast<uint16_t>(bits(v, 0, 12));
        g.fog.range_adj[2 * k + 1] = static_cast<uint16_t>(bits(v, 12, 12));
    } else if (r == 0xEE) {
        g.fog.raw_a = v;
        recompute_fog_a();
    } else if (r == 0xEF) {
        g.fog.raw_b_mag = v;
        recompute_fog_b();
    } else if (r == 0xF0) {
        g.fog.raw_b_shift = v;
        recompute_fog_a();
        recompute_fog_b();
    } else if (r == 0xF1) {
        // The type must be set before recompute_fog_a, which tests its bit 3. That bit comes from
        // bit 20, outside the 20 bits used for C below.
        g.fog.type = bits(v, 21, 3) + 8 * bits(v, 20, 1);
        recompute_fog_a();
        g.fog.c = float_of(v << 12);
    } else if (r == 0xF2) {
        g.fog.color =
            Color{float(bits(v, 16, 8)) / 255.0f, float(bits(v, 8, 8)) / 255.0f, float(bits(v, 0, 8)) / 255.0f, 1.0f};
    } else if (r == 0xF3) {
        g.alpha_ref0 = bits(v, 0, 8);
        g.alpha_ref1 = bits(v, 8, 8);
        g.alpha_comp0 = bits(v, 16, 3);
        g.alpha_comp1 = bits(v, 19, 3);
        g.alpha_op = bits(v, 22, 2);
    } else if (r == 0xF4) {
        g.ztex_bias = v;
    } else if (r == 0xF5) {
        g.ztex_format = static_cast<uint8_t>(bits(v, 0, 2));
        g.ztex_op = static_cast<uint8_t>(bits(v, 2, 2));
    } else if (r >= 0xF6 && r <= 0xFD) {
        // Each register carries half a swap table plus constant selectors for two unrelated
        // stages. For 0xF9, i is 3: blue and alpha of table 1, and the selectors of stages 6 and
        // 7.
        const uint32_t i = r - 0xF6;
        SwapTable& t = g.swap_tables[i / 2];
        if ((i & 1) == 0) {
            t.red = bits(v, 0, 2);
            t.green = bits(v, 2, 2);
        } else {
            t.blue = bits(v, 0, 2);
            t.alpha = bits(v, 2, 2);
        }
        TevStage* s = &g.tev_stages[2 * i];
        s[0].kcolor_sel = bits(v, 4, 5);
        s[0].kalpha_sel = bits(v, 9, 5);
        s[1].kcolor_sel = bits(v, 14, 5);
        s[1].kalpha_sel = bits(v, 19, 5);
    }
}

}  // namespace

// Takes one command word, with the register number in the top 8 bits and the value in the low 24.
void write_bp_register(uint32_t word) {
    RegisterState& g = gx();
    const uint32_t reg = word >> 24;
    uint32_t value = word & 0xFFFFFF;
    if (reg == 0xFE) {
        g.bp_regs[0xFE] = value;
        return;
    }
    const uint32_t mask = g.bp_regs[0xFE];
    // A mask applies to one following write and is then reset to all ones, even if that write
    // turns out to be a repeat.
    g.bp_regs[0xFE] = 0xFFFFFF;
    // Bits outside the mask keep their stored value: with mask 0x0000FF, writing 0xABCDEF over
    // 0x123456 stores 0x1234EF.
    value = ((value & mask) | (g.bp_regs[reg] & ~mask)) & 0xFFFFFF;
    const BpEntry entry = bp_entry(reg);
    // The written mark lets a register's first write through even when it equals the initial
    // content, so its decoded fields get set.
    if (g.bp_written.test(reg) && g.bp_regs[reg] == value && !entry.always) return;
    g.bp_written.set(reg);
    g.bp_regs[reg] = value;
    g.dirty |= entry.dirty;
    bp_handler(reg, value);
}

}  // namespace prism::command_processor
