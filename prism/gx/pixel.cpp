// Fog, blending, depth, pixel format, scissor, culling, clipping and field
// settings.
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"

using namespace prism::gx;

namespace {

constexpr prism::LogModule kLog{"prism::gx"};

// Leaves bp_sent at 1 after each BP word; GXSetClipMode, which writes XF instead, puts it back to
// 0.
void bp(uint32_t word) {
    write_bp(word);
    g_api->bp_sent = 1;
}

// Modes 1 and 2 trade places on their way into gen_mode, while 0 and 3 pass unchanged.
uint32_t swap_cull(uint32_t mode) { return mode == 1 ? 2 : mode == 2 ? 1 : mode & 3; }

}  // namespace

extern "C" {

// Edits the stored pe_cmode0 word rather than building a new one, because bits 2 to 4 belong to
// the dither, color update and alpha update setters. Type 3 sets bit 11 and also bit 0, the bit
// type 1 uses; type 2 sets bit 1 alone.
void GXSetBlendMode(uint32_t type, uint32_t src, uint32_t dst, uint32_t logic_op) {
    uint32_t& w = g_api->pe_cmode0;
    set_field(w, 0, 1, type == 1 || type == 3);
    set_field(w, 1, 1, type == 2);
    set_field(w, 11, 1, type == 3);
    set_field(w, 5, 3, dst);
    set_field(w, 8, 3, src);
    set_field(w, 12, 4, logic_op);
    bp(w);
}

void GXSetColorUpdate(uint8_t enable) {
    set_field(g_api->pe_cmode0, 3, 1, enable != 0);
    bp(g_api->pe_cmode0);
}

void GXSetAlphaUpdate(uint8_t enable) {
    set_field(g_api->pe_cmode0, 4, 1, enable != 0);
    bp(g_api->pe_cmode0);
}

void GXSetDither(uint8_t enable) {
    set_field(g_api->pe_cmode0, 2, 1, enable != 0);
    bp(g_api->pe_cmode0);
}

void GXSetDstAlpha(uint8_t enable, uint8_t alpha) {
    set_field(g_api->pe_cmode1, 0, 8, alpha);
    set_field(g_api->pe_cmode1, 8, 1, enable != 0);
    bp(g_api->pe_cmode1);
}

void GXSetZMode(uint8_t compare, uint32_t func, uint8_t update) {
    uint32_t& w = g_api->pe_zmode;
    set_field(w, 0, 1, compare != 0);
    set_field(w, 1, 3, func);
    set_field(w, 4, 1, update != 0);
    bp(w);
}

void GXSetZCompLoc(uint8_t before_tex) {
    set_field(g_api->pe_control, 6, 1, before_tex != 0);
    bp(g_api->pe_control);
}

// Formats 4 to 6 share code 4 in pe_control and are told apart by bits 9 and 10 of pe_cmode1, so
// format 5 writes code 4 there and 1 here. A format above 7 is fatal.
void GXSetPixelFmt(uint32_t pixel_fmt, uint32_t z_fmt) {
    uint32_t code;
    if (pixel_fmt <= 3) {
        code = pixel_fmt;
    } else if (pixel_fmt <= 6) {
        code = 4;
    } else if (pixel_fmt == 7) {
        code = 5;
    } else {
        prism::log_fatal(kLog, "GXSetPixelFmt: unsupported pixel format {}", pixel_fmt);
    }
    ApiState& s = *g_api;
    uint32_t w = s.pe_control;
    set_field(w, 0, 3, code);
    set_field(w, 3, 3, z_fmt);
    // Skips the write when the word is unchanged. A switch from format 4 to 5 with the same z_fmt
    // takes this path, which is why the pe_cmode1 update below sits outside the test.
    if (w != s.pe_control) {
        s.pe_control = w;
        bp(w);
        set_field(s.gen_mode, 9, 1, pixel_fmt == 2);
        s.dirty |= kDirtyGenMode;
    }
    if (pixel_fmt >= 4 && pixel_fmt <= 6) {
        set_field(s.pe_cmode1, 9, 2, pixel_fmt & 3);
        bp(s.pe_cmode1);
    }
}

void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    ApiState& s = *g_api;
    uint32_t tl = 0, br = 0;
    cmd::encode_scissor(left, top, width, height, tl, br);
    // Replaces only the corner bits, so whatever else the stored words hold, such as the register
    // number, goes out with them.
    s.scissor_tl = (s.scissor_tl & ~cmd::kScissorCornerBits) | tl;
    s.scissor_br = (s.scissor_br & ~cmd::kScissorCornerBits) | br;
    bp(s.scissor_tl);
    bp(s.scissor_br);
}

// Sends nothing itself; the new bits wait in gen_mode under kDirtyGenMode.
void GXSetCullMode(uint32_t mode) {
    set_field(g_api->gen_mode, 14, 2, swap_cull(mode));
    g_api->dirty |= kDirtyGenMode;
}

void GXSetClipMode(uint32_t mode) {
    write_xf1(0x1005, mode);
    g_api->bp_sent = 0;
}

void GXSetCoPlanar(uint8_t enable) {
    set_field(g_api->gen_mode, 19, 1, enable != 0);
    // 0xFE is the BP write mask, and 0x080000 is bit 19 alone, so the gen_mode word that follows
    // changes just that bit. The mask must come directly before it. Other pending gen_mode changes
    // are not applied by this write, and their dirty flag stays set.
    bp(0xFE080000);
    bp(g_api->gen_mode);
}

void GXSetFieldMask(uint8_t odd, uint8_t even) { bp(0x44000000u | uint32_t{even != 0} | (uint32_t{odd != 0} << 1)); }

void GXSetFieldMode(uint8_t field_mode, uint8_t half_aspect) {
    set_field(g_api->line_point_size, 22, 1, half_aspect != 0);
    bp(g_api->line_point_size);
    bp(0x68000000u | (field_mode & 1u));
}

// Drops the low alpha byte: 0x11223344 goes out as 0xF2112233.
void GXSetFogColor(uint32_t rgba) {
    bp(0xF2000000u | (((rgba >> 24) & 0xFF) << 16) | (((rgba >> 16) & 0xFF) << 8) | ((rgba >> 8) & 0xFF));
}

void GXSetFog(uint32_t type, float start, float end, float near, float far, uint32_t rgba) {
    float a, c, b;
    uint32_t shift;
    // Bit 3 of type selects the linear form, which needs only a and c; the other form also needs b
    // and a shift.
    if (type & 8) {
        b = 0;
        shift = 0;
        // Equal planes or an empty fog range would divide by zero, so constant coefficients are
        // used instead.
        if (far == near || end == start) {
            a = 0;
            c = 0;
        } else {
            a = (far - near) / (end - start);
            c = (start - near) / (end - start);
        }
    } else if (far == near || end == start) {
        a = 0;
        c = 0;
        b = 0.5f;
        shift = 1;
    } else {
        const float a1 = near * far / ((end - start) * (far - near));
        c = start / (end - start);
        b = far / (far - near);
        int e = 0;
        // Brings b into 0.5 to 1 and counts the halvings in e, then scales a down to match. With
        // near 1, far 5, start 0 and end 5, b is 1.25 and becomes 0.625 with e = 1, so shift is 2
        // and a goes from 0.25 to 0.0625.
        while (b > 1) {
            b *= 0.5f;
            ++e;
        }
        while (b > 0 && b < 0.5f) {
            b *= 2;
            --e;
        }
        shift = static_cast<uint32_t>(e + 1);
        a = std::ldexp(a1, -(e + 1));
    }
    const int64_t mag = static_cast<int64_t>(static_cast<double>(b) * 8388638.0);
    // Dropping 12 bits leaves the float's sign, exponent and top 11 mantissa bits, 20 bits in all.
    bp(0xEE000000u | (f32_bits(a) >> 12));
    bp(0xEF000000u | (static_cast<uint32_t>(mag) & 0xFFFFFF));
    bp(0xF0000000u | (shift & 0xFFFFFF));
    bp(0xF1000000u | (f32_bits(c) >> 12) | (((type >> 3) & 1) << 20) | ((type & 7) << 21));
    GXSetFogColor(rgba);
}

// When enabled, table must hold ten entries; they go out in pairs, 12 bits each, the even index in
// the low half.
void GXSetFogRangeAdj(uint8_t enable, uint16_t center, const uint16_t* table) {
    if (enable && table) {
        for (uint32_t k = 0; k < 5; ++k)
            bp(((0xE9 + k) << 24) | (table[2 * k] & 0xFFFu) | ((table[2 * k + 1] & 0xFFFu) << 12));
    }
    // The center is stored with 342 added, modulo 1024, so 320 becomes 662. A null table clears
    // the enable bit even when enable is set.
    bp(0xE8000000u | ((center + 342u) & 0x3FF) | (uint32_t{enable != 0 && table != nullptr} << 10));
}

}  // extern "C"
