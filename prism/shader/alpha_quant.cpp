/*
 * Generates WGSL text for a pixel's alpha test and for reducing its colour to the framebuffer's
 * precision. A compare function and reference become a Condition, and alpha_logic joins two of
 * them, folding constants so that a test with a known outcome leaves no shader code. The
 * quantisation text works on `prev` and holds two variants, chosen by a bit while the shader runs.
 * The environment switches are separate: nothing in the generators reads them.
 */
#include "prism/shader/alpha_quant.h"

#include <fmt/core.h>
#include <cstdlib>

#include "prism/shader/config_rules.h"
#include "prism/shader/vertex_fetch.h"
#include "support/environment.h"

namespace prism::shader {

// Folding relies on alphaCompare lying in 0..255: nothing is below 0 or above 255, so function 1
// with 0 is false and function 3 with 255 is true. Function 4 with 128 gives "(alphaCompare >
// 128u)".
Condition alpha_compare(uint32_t function, uint32_t r) {
    switch (function) {
        case 0:
            return Condition::constant(false);
        case 1:
            return r == 0 ? Condition::constant(false) : Condition::expr(fmt::format("(alphaCompare < {}u)", r));
        case 2:
            return Condition::expr(fmt::format("(alphaCompare == {}u)", r));
        case 3:
            return r == 255 ? Condition::constant(true) : Condition::expr(fmt::format("(alphaCompare <= {}u)", r));
        case 4:
            return r == 255 ? Condition::constant(false) : Condition::expr(fmt::format("(alphaCompare > {}u)", r));
        case 5:
            return Condition::expr(fmt::format("(alphaCompare != {}u)", r));
        case 6:
            return r == 0 ? Condition::constant(true) : Condition::expr(fmt::format("(alphaCompare >= {}u)", r));
        case 7:
            return Condition::constant(true);
        default:
            refused("invalid alpha comp {}", function);
    }
}

// The bare "!" works because expression texts come in their own parentheses; without them it would
// bind to the first operand only.
Condition cond_not(const Condition& a) {
    if (a.state >= 0) return Condition::constant(a.state == 0);
    return Condition::expr("!" + a.text);
}

Condition cond_and(const Condition& a, const Condition& b) {
    if (a.state == 0 || b.state == 0) return Condition::constant(false);
    if (a.state == 1) return b;
    if (b.state == 1) return a;
    return Condition::expr(fmt::format("({} && {})", a.text, b.text));
}

Condition cond_or(const Condition& a, const Condition& b) {
    if (a.state == 1 || b.state == 1) return Condition::constant(true);
    if (a.state == 0) return b;
    if (b.state == 0) return a;
    return Condition::expr(fmt::format("({} || {})", a.text, b.text));
}

// A true operand inverts the other and a false one leaves it as it is; two unknowns become a
// boolean "!=".
Condition cond_xor(const Condition& a, const Condition& b) {
    if (a.state >= 0 && b.state >= 0) return Condition::constant(a.state != b.state);
    if (a.state == 1) return cond_not(b);
    if (b.state == 1) return cond_not(a);
    if (a.state == 0) return b;
    if (b.state == 0) return a;
    return Condition::expr(fmt::format("({} != {})", a.text, b.text));
}

Condition cond_xnor(const Condition& a, const Condition& b) {
    if (a.state >= 0 && b.state >= 0) return Condition::constant(a.state == b.state);
    if (a.state == 1) return b;
    if (b.state == 1) return a;
    if (a.state == 0) return cond_not(b);
    if (b.state == 0) return cond_not(a);
    return Condition::expr(fmt::format("({} == {})", a.text, b.text));
}

// With an always-true first compare, AND yields just the second one's text, while OR yields
// constant true.
Condition alpha_logic(uint32_t op, const Condition& a, const Condition& b) {
    switch (op) {
        case 0:
            return cond_and(a, b);
        case 1:
            return cond_or(a, b);
        case 2:
            return cond_xor(a, b);
        case 3:
            return cond_xnor(a, b);
        default:
            refused("invalid alpha compare op {}", op);
    }
}

std::string quantization_block(const QuantizeSettings& q) {
    const bool rgb565 = (q.efb_format & 0x30) == 0x20;
    // RGB565 stores no alpha, so prev.a passes through; otherwise it is cut to six bits unless the
    // caller asks to keep it.
    const bool keep_alpha = rgb565 || q.keep_alpha;
    const char* levels = rgb565 ? "vec3f(32.0, 64.0, 32.0)" : "vec3f(64.0)";
    const char* bits = rgb565 ? "vec3u(5u, 6u, 5u)" : "vec3u(6u)";
    std::string s = "\n    // EFB pixel format quantization";
    s += "\n    if ((imm.current_pnmtx & 0x10000u) != 0u) {";
    s += "\n        let sv = clamp(prev.rgb, vec3f(0.0), vec3f(1.0)) * 255.0;";
    s += fmt::format("\n        let slev = {};", levels);
    s += "\n        let sstep = vec3f(256.0) / slev;";
    // Scales to fractional levels. With dither and 64 levels, 130 gives (130 - 2) / 4 = 32.
    // Without it, the middle of a truncation bucket lands on a whole level: 128 to 131 average
    // 129.5, also 32.
    if (q.dither) s += "\n        let st = (sv - floor(sv / slev)) / sstep;";
    else s += "\n        let st = (sv - (sstep - 1.0) * 0.5) / sstep;";
    s += "\n        let sk = clamp(floor(st), vec3f(0.0), slev - 1.0);";
    s += "\n        let sk1 = min(sk + 1.0, slev - 1.0);";
    s += "\n        let sdiv = slev * slev / 256.0;";
    // Blends the 8-bit values of two neighbouring levels, giving a smooth result instead of a
    // pattern. Level 32 of 64 expands to 32 * 4 + 2 = 130, level 63 to 255.
    s += "\n        var so = mix(sk * sstep + floor(sk / sdiv), sk1 * sstep + floor(sk1 / sdiv), clamp(st - sk, "
         "vec3f(0.0), vec3f(1.0)));";
    s += "\n        if ((imm.current_pnmtx & 0x20000u) != 0u) {";
    s += "\n            let sn = fract(52.9829189 * fract(dot(in.pos.xy, vec2f(0.06711056, 0.00583715))));";
    s += "\n            so = so + (sn - 0.5);";
    s += "\n        }";
    if (keep_alpha) {
        s += "\n        prev = vec4f(so / 255.0, prev.a);";
    } else {
        s += "\n        let sa8 = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));";
        s += "\n        let sa6 = sa8 >> 2u;";
        s += "\n        prev = vec4f(so / 255.0, f32((sa6 << 2u) | (sa6 >> 4u)) / 255.0);";
    }
    s += "\n    } else {";
    s += "\n        let q8 = vec4i(round(clamp(prev, vec4f(0.0), vec4f(1.0)) * 255.0));";
    s += "\n        var rgb = q8.rgb;";
    s += fmt::format("\n        let bits = {};", bits);
    if (q.dither) {
        s += "\n        let step = vec3i(1) << (vec3u(8u) - bits);";
        s += "\n        let dp = vec2i(in.pos.xy);";
        if (q.dither_4x4) {
            s += "\n        let d0 = dp & vec2i(1);";
            s += "\n        let d1 = (dp >> vec2u(1u)) & vec2i(1);";
            s += "\n        let dq = 4 * (((d0.x ^ d0.y) << 1u) + d0.y) + ((d1.x ^ d1.y) << 1u) + d1.y;";
            // Subtracting first makes room for the dither: 255 at six bits becomes 252, plus at
            // most 3, so it cannot pass 255 and spill into a 65th level.
            s += "\n        rgb = rgb - (rgb >> bits) + (step * dq) / 16;";
        } else {
            s += "\n        let dm = dp & vec2i(1);";
            s += "\n        let dq = select(select(0, 2, dm.x == 1), select(3, 1, dm.x == 1), dm.y == 1);";
            s += "\n        rgb = rgb - (rgb >> bits) + (step * dq) / 4;";
        }
    }
    s += "\n        let qn = rgb >> (vec3u(8u) - bits);";
    // Copies the top bits into the freed low ones so full scale stays full: six-bit 63 becomes 252
    // | 3 = 255.
    s += "\n        rgb = (qn << (vec3u(8u) - bits)) | (qn >> (bits * 2u - vec3u(8u)));";
    if (keep_alpha) {
        s += "\n        prev = vec4f(vec3f(rgb) / 255.0, prev.a);";
    } else {
        // The same six-bit cut as in the other branch, with no dither: 200 becomes 50, then 200 |
        // 3 = 203.
        s += "\n        let qa6 = q8.a >> 2u;";
        s += "\n        prev = vec4f(vec3f(rgb) / 255.0, f32((qa6 << 2u) | (qa6 >> 4u)) / 255.0);";
    }
    s += "\n    }";
    return s;
}

namespace {

// The three switches, read together at the first question.
struct Switches {
    bool pixel_snap = support::envSwitch("PRISM_PIXEL_SNAP").value_or(true);
    bool dither_4x4 = support::envSwitch("PRISM_DITHER_4X4").value_or(true);
    bool div2_trunc = support::envSwitch("PRISM_TEV_DIV2_TRUNC").value_or(true);
};

// A function-local static is built once even if threads race here; later changes to the
// environment go unnoticed.
const Switches& switches() {
    static const Switches s;
    return s;
}

}  // namespace

bool pixel_snap_enabled() { return switches().pixel_snap; }
// quantization_block follows q.dither_4x4 instead, so this switch counts only where that field is
// filled from it.
bool dither_4x4_enabled() { return switches().dither_4x4; }
bool div2_trunc_enabled() { return switches().div2_trunc; }

}  // namespace prism::shader
