/*
 * Builds WGSL text for TEV stages in two forms. The float form turns operand selectors into
 * expressions, wraps register operands, joins them in the combiner and clamps the result. The
 * integer form writes whole statements that work on a 0..255 scale with signed registers, and
 * these call helpers from a fixed library that has to be in the same module. It borrows the float
 * operand tables for textures, rasterised colours and konst registers.
 */
#include "prism/shader/tev_ops.h"

#include <fmt/core.h>

#include "prism/shader/config_rules.h"
#include "prism/shader/vertex_fetch.h"

namespace prism::shader {

namespace {

// Indexed by input / 2 for colour operands, by input for alpha operands and by destination
// register for stores, so the order has to match the selectors.
const char* const kIRegs[4] = {"iprev", "ireg0", "ireg1", "ireg2"};

// Folds channels 0 to 5 onto two rasterised colours by the low bit, so 4 gives rast0. Callers
// handle 6, 7, 8 and 255 first, because those would be refused here.
uint32_t channel_slot(uint32_t channel) {
    if (channel > 5) refused("color_channel_index: invalid channel {}", channel);
    return channel & 1;
}

std::string letters3(const char* t) { return std::string{t[0], t[1], t[2]}; }

// Bump alpha as an operand: BUMPN (8) stretches 248 to full range.
std::string bump_operand(const TevStageView& s) {
    return s.channel == 8 ? fmt::format("({} * (255.0 / 248.0))", s.bump_alpha) : s.bump_alpha;
}

bool in_range(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

}  // namespace

char swap_letter(uint32_t sel) { return sel < 4 ? "rgba"[sel] : '?'; }

// Selectors 1 to 7 count down in eighths, so 3 gives 5.0/8.0. From 16 on, the remainder picks the
// konst register and the quotient the component: 22 gives 6 % 4 = 2 and 6 / 4 = 1, so kcolor2.g.
// The gap from 8 to 11 is refused.
std::string konst_color(uint32_t sel) {
    if (sel == 0) return "vec3f(1.0)";
    if (sel <= 7) return fmt::format("vec3f({}.0/8.0)", 8 - sel);
    if (in_range(sel, 12, 15)) return fmt::format("ubuf.kcolor{}.rgb", sel - 12);
    if (in_range(sel, 16, 31))
        return fmt::format("vec3f(ubuf.kcolor{}.{})", (sel - 16) % 4, std::string(1, "rgba"[(sel - 16) / 4]));
    refused("invalid kcSel {}", sel);
}

std::string konst_alpha(uint32_t sel) {
    if (sel == 0) return "1.0";
    if (sel <= 7) return fmt::format("({}.0/8.0)", 8 - sel);
    if (in_range(sel, 16, 31))
        return fmt::format("ubuf.kcolor{}.{}", (sel - 16) % 4, std::string(1, "rgba"[(sel - 16) / 4]));
    refused("invalid kaSel {}", sel);
}

// For inputs 0 to 7, input / 2 is the register and odd inputs spread its alpha over three
// components; wrapped_color_operand relies on this layout. Without a texture map (255), the
// texture inputs read as one.
std::string color_operand(uint32_t input, const TevStageView& s) {
    const bool tex = s.texmap != 255;
    switch (input) {
        case 0:
            return "prev.rgb";
        case 1:
            return "vec3f(prev.a)";
        case 2:
            return "tevreg0.rgb";
        case 3:
            return "vec3f(tevreg0.a)";
        case 4:
            return "tevreg1.rgb";
        case 5:
            return "vec3f(tevreg1.a)";
        case 6:
            return "tevreg2.rgb";
        case 7:
            return "vec3f(tevreg2.a)";
        case 8:
            return tex ? fmt::format("sampled{}.{}", s.index, letters3(s.tex_swap)) : "vec3f(1.0)";
        case 9:
            return tex ? fmt::format("vec3f(sampled{}.{})", s.index, std::string(1, s.tex_swap[3])) : "vec3f(1.0)";
        case 10:
        case 11:
            // This test and the bump test after it must come before channel_slot, which refuses
            // anything above 5.
            if (s.channel == 255 || s.channel == 6) return "vec3f(0.0)";
            if (s.channel == 7 || s.channel == 8) return fmt::format("vec3f({})", bump_operand(s));
            if (input == 10) return fmt::format("rast{}.{}", channel_slot(s.channel), letters3(s.ras_swap));
            return fmt::format("vec3f(rast{}.{})", channel_slot(s.channel), std::string(1, s.ras_swap[3]));
        case 12:
            return "vec3f(1.0)";
        case 13:
            return "vec3f(0.5)";
        case 14:
            return konst_color(s.kcsel);
        case 15:
            return "vec3f(0.0)";
        default:
            refused("invalid color arg {}", input);
    }
}

std::string alpha_operand(uint32_t input, const TevStageView& s) {
    switch (input) {
        case 0:
            return "prev.a";
        case 1:
            return "tevreg0.a";
        case 2:
            return "tevreg1.a";
        case 3:
            return "tevreg2.a";
        case 4:
            return s.texmap != 255 ? fmt::format("sampled{}.{}", s.index, std::string(1, s.tex_swap[3])) : "1.0";
        case 5:
            if (s.channel == 255 || s.channel == 6) return "0.0";
            if (s.channel == 7 || s.channel == 8) return bump_operand(s);
            return fmt::format("rast{}.{}", channel_slot(s.channel), std::string(1, s.ras_swap[3]));
        case 6:
            return konst_alpha(s.kasel);
        case 7:
            return "0.0";
        default:
            refused("invalid alpha arg {}", input);
    }
}

std::string scale_text(uint32_t scale) {
    static const char* const k[] = {"", " * 2.0", " * 4.0", " / 2.0"};
    expect_valid(shader::rule::tev_scale(scale), "invalid tev scale {}", scale);
    return k[scale];
}

std::string bias_text(uint32_t bias) {
    static const char* const k[] = {"", " + 0.5", " - 0.5"};
    expect_valid(shader::rule::tev_bias(bias), "invalid tev bias {}", bias);
    return k[bias];
}

// Ops 0 and 1 blend a to b by c, negate the blend alone for op 1, then add d and bias before
// scaling: op 1 with bias 1 and scale 1 gives ((-mix(a, b, c) + d) + 0.5) * 2.0. The compares
// ignore bias and scale. WGSL's select takes the false value first, so they yield c when the
// comparison holds and zero otherwise, plus d.
std::string combiner(uint32_t op, const std::string& bias, const std::string& scale, const std::string& a,
                     const std::string& b, const std::string& c, const std::string& d, const std::string& zero) {
    switch (op) {
        case 0:
        case 1:
            return fmt::format("(({0}mix({1}, {2}, {3}) + {4}){5}){6}", op == 1 ? "-" : "", a, b, c, d, bias, scale);
        case 8:
            // Rounding on a 255 scale compares whole byte steps, so tiny float differences within
            // a step don't count. The .r needs a vector operand, even when the result is an alpha
            // scalar.
            return fmt::format("select({3}, {2}, round({0}.r * 255.0) > round({1}.r * 255.0)) + {4}", a, b, c, zero, d);
        case 9:
            return fmt::format("select({3}, {2}, round({0}.r * 255.0) == round({1}.r * 255.0)) + {4}", a, b, c, zero,
                               d);
        case 10:
        case 11:
            // The dot product packs green above red into one number: red 2 and green 1 give 2 +
            // 256 = 258, so green decides before red.
            return fmt::format(
                "select({3}, {2}, round(dot({0}.rg * 255.0, vec2(1.0, 256.0))) {5} round(dot({1}.rg * 255.0, vec2(1.0, "
                "256.0)))) + {4}",
                a, b, c, zero, d, op == 10 ? ">" : "==");
        case 12:
        case 13:
            // With blue on top, the largest packed value for operands in 0..1 is 16777215, which a
            // 32-bit float still holds exactly.
            return fmt::format(
                "select({3}, {2}, round(dot({0}.rgb * 255.0, vec3(1.0, 256.0, 65536.0))) {5} round(dot({1}.rgb * "
                "255.0, vec3(1.0, 256.0, "
                "65536.0)))) + {4}",
                a, b, c, zero, d, op == 12 ? ">" : "==");
        case 14:
            return fmt::format("select({3}, {2}, round({0} * 255.0) > round({1} * 255.0)) + {4}", a, b, c, zero, d);
        case 15:
            return fmt::format("select({3}, {2}, round({0} * 255.0) == round({1} * 255.0)) + {4}", a, b, c, zero, d);
        default:
            refused("unimplemented tev op {}", op);
    }
}

// Register operands go through tev_overflow_vec3f unless their range is known. Odd inputs read a
// register's alpha, so input 3 checks r.alpha[1], not r.color[1].
std::string wrapped_color_operand(uint32_t input, const TevStageView& s, const RegisterRanges& r) {
    const std::string e = color_operand(input, s);
    if (input <= 7) {
        const bool known = (input & 1) ? r.alpha[input / 2] : r.color[input / 2];
        return (known ? fmt::format("vec3f({})", e) : fmt::format("tev_overflow_vec3f({})", e));
    }
    return fmt::format("vec3f({})", e);
}

std::string wrapped_alpha_operand(uint32_t input, const TevStageView& s, const RegisterRanges& r) {
    const std::string e = alpha_operand(input, s);
    if (input <= 3 && !r.alpha[input]) return fmt::format("tev_overflow_f32({})", e);
    return e;
}

// d is passed unwrapped, so a register value outside 0..1 reaches the sum unchanged. Without the
// clamp flag the result may span -4..4, close to the integer path's -1024..1023 divided by 255.
std::string float_color_result(const TevStageView& s, const RegisterRanges& r) {
    const std::string bias = bias_text(s.color_bias), scale = scale_text(s.color_scale);
    const std::string e = combiner(
        s.color_op, bias, scale, wrapped_color_operand(s.color_in[0], s, r), wrapped_color_operand(s.color_in[1], s, r),
        wrapped_color_operand(s.color_in[2], s, r), color_operand(s.color_in[3], s), "vec3(0)");
    return (s.color_clamp ? fmt::format("clamp({}, vec3f(0.0), vec3f(1.0))", e)
                          : fmt::format("clamp({}, vec3f(-4.0), vec3f(4.0))", e));
}

std::string float_alpha_result(const TevStageView& s, const RegisterRanges& r) {
    const std::string bias = bias_text(s.alpha_bias), scale = scale_text(s.alpha_scale);
    std::string a, b;
    // Ops 8 to 13 compare colour components even for the alpha result, so a and b come from the
    // colour inputs as vectors; c and d stay alpha operands.
    if (s.alpha_op >= 8 && s.alpha_op <= 13) {
        a = fmt::format("vec3f({})", color_operand(s.color_in[0], s));
        b = fmt::format("vec3f({})", color_operand(s.color_in[1], s));
    } else {
        a = wrapped_alpha_operand(s.alpha_in[0], s, r);
        b = wrapped_alpha_operand(s.alpha_in[1], s, r);
    }
    const std::string e = combiner(s.alpha_op, bias, scale, a, b, wrapped_alpha_operand(s.alpha_in[2], s, r),
                                   alpha_operand(s.alpha_in[3], s), "0.0");
    return (s.alpha_clamp ? fmt::format("clamp({}, 0.0, 1.0)", e) : fmt::format("clamp({}, -4.0, 4.0)", e));
}

// a, b and c see just the low eight bits of a register, so 256 reads as 0 and -1 as 255. d keeps
// the full signed value.
std::string int_color_operand(uint32_t input, const TevStageView& s, bool is_d) {
    if (input <= 7) {
        const std::string e =
            (input & 1) ? fmt::format("vec3i({}.a)", kIRegs[input / 2]) : fmt::format("{}.rgb", kIRegs[input / 2]);
        return is_d ? e : fmt::format("({} & vec3i(255))", e);
    }
    if (input == 12) return "vec3i(255)";
    if (input == 13) return "vec3i(128)";
    if (input == 15) return "vec3i(0)";
    // Eighths are worked out in integers: selector 4 gives 256 - 128 = 128 and 7 gives 32.
    // Selector 0 is 255, since 256 would not fit a byte.
    if (input == 14 && s.kcsel <= 7) return fmt::format("vec3i({})", s.kcsel == 0 ? 255u : 256u - 32u * s.kcsel);
    return fmt::format("itev_f2i3({})", color_operand(input, s));
}

std::string int_alpha_operand(uint32_t input, const TevStageView& s, bool is_d) {
    if (input <= 3) {
        const std::string e = fmt::format("{}.a", kIRegs[input]);
        return is_d ? e : fmt::format("({} & 255)", e);
    }
    if (input == 7) return "0";
    if (input == 6 && s.kasel <= 7) return std::to_string(s.kasel == 0 ? 255u : 256u - 32u * s.kasel);
    return fmt::format("itev_f2i1({})", alpha_operand(input, s));
}

// Integer twin of the packing in combiner. Any op outside 8 to 11 takes the three-component form,
// so callers must sort out 14 and 15, which compare unpacked, beforehand.
std::string packed_compare(uint32_t op, const std::string& e) {
    if (op == 8 || op == 9) return fmt::format("({}).r", e);
    if (op == 10 || op == 11) return fmt::format("(({0}).g * 256 + ({0}).r)", e);
    return fmt::format("(({0}).b * 65536 + ({0}).g * 256 + ({0}).r)", e);
}

namespace {
// Half of full scale as a byte. Unknown values give 0 here, so int_stage runs bias_text first to
// have them reported.
int32_t bias_value(uint32_t bias) { return bias == 1 ? 128 : bias == 2 ? -128 : 0; }
const char* sense(uint32_t op) { return (op % 2 == 0) ? ">" : "=="; }
const char* boolean(bool v) { return v ? "true" : "false"; }
}  // namespace

// Both results are computed into tevc and teva before any register is stored, so the alpha half
// still reads the values from before this stage. Its ops 8 to 13 also reuse the colour operands ca
// and cb.
std::string int_stage(const TevStageView& s, SoftShadowBlock soft_shadow, const void* context) {
    // The float tables report invalid values; look them up as they do.
    bias_text(s.color_bias);
    scale_text(s.color_scale);
    bias_text(s.alpha_bias);
    scale_text(s.alpha_scale);
    std::string out = fmt::format("\n    // TEV stage {} (integer)", s.index);
    const std::string ca = int_color_operand(s.color_in[0], s, false), cb = int_color_operand(s.color_in[1], s, false),
                      cc = int_color_operand(s.color_in[2], s, false), cd = int_color_operand(s.color_in[3], s, true);
    std::string color;
    if (s.color_op <= 1) {
        color = fmt::format("itev_op3({}, {}, {}, {}, {}, {}, {}u, {})", ca, cb, cc, cd, boolean(s.color_op == 1),
                            bias_value(s.color_bias), s.color_scale, boolean(s.color_clamp));
    } else {
        expect_valid(shader::rule::tev_op(s.color_op), "unimplemented tev op {}", s.color_op);
        // Ops up to 13 yield one bool, spread over three components so that select chooses the
        // whole colour; 14 and 15 already compare per component.
        const std::string cond = s.color_op <= 13 ? fmt::format("vec3<bool>({} {} {})", packed_compare(s.color_op, ca),
                                                                sense(s.color_op), packed_compare(s.color_op, cb))
                                                  : fmt::format("({} {} {})", ca, sense(s.color_op), cb);
        color = fmt::format("itev_clamp3({} + select(vec3i(0), {}, {}), {})", cd, cc, cond, boolean(s.color_clamp));
    }
    out += fmt::format("\n    let tevc{} = {};", s.index, color);
    const std::string ac = int_alpha_operand(s.alpha_in[2], s, false), ad = int_alpha_operand(s.alpha_in[3], s, true);
    std::string alpha;
    if (s.alpha_op <= 1) {
        alpha = fmt::format("itev_op1({}, {}, {}, {}, {}, {}, {}u, {})", int_alpha_operand(s.alpha_in[0], s, false),
                            int_alpha_operand(s.alpha_in[1], s, false), ac, ad, boolean(s.alpha_op == 1),
                            bias_value(s.alpha_bias), s.alpha_scale, boolean(s.alpha_clamp));
    } else {
        expect_valid(shader::rule::tev_op(s.alpha_op), "unimplemented tev op {}", s.alpha_op);
        const std::string cond = s.alpha_op <= 13
                                     ? fmt::format("({} {} {})", packed_compare(s.alpha_op, ca), sense(s.alpha_op),
                                                   packed_compare(s.alpha_op, cb))
                                     : fmt::format("({} {} {})", int_alpha_operand(s.alpha_in[0], s, false),
                                                   sense(s.alpha_op), int_alpha_operand(s.alpha_in[1], s, false));
        // The callback's block goes in ahead of the teva line and must define enh_sf with the
        // stage index, since the alpha expression multiplies c by that factor in place of the hard
        // choice.
        if (soft_shadow && s.alpha_op == 10) {
            out += soft_shadow(context, fmt::format("f32({})", packed_compare(10, ca)), cond);
            alpha = fmt::format("itev_clamp1({} + i32(round(f32({}) * enh_sf{})), {})", ad, ac, s.index,
                                boolean(s.alpha_clamp));
        } else {
            alpha = fmt::format("itev_clamp1({} + select(0, {}, {}), {})", ad, ac, cond, boolean(s.alpha_clamp));
        }
    }
    out += fmt::format("\n    let teva{} = {};", s.index, alpha);
    // The colour store keeps the old alpha and the alpha store touches nothing else, so both
    // results survive when the two destinations are the same register.
    out += fmt::format("\n    {0} = vec4i(tevc{1}, {0}.a);", kIRegs[s.color_reg & 3], s.index);
    out += fmt::format("\n    {}.a = teva{};", kIRegs[s.alpha_reg & 3], s.index);
    return out;
}

// The flag picks how scale 3 (halving) rounds. With a = 0, b = 6, c = 64 and d = 0 the blend is
// 384, which stands for 1.5. Truncating gives 384 >> 8 = 1, then 1 >> 1 = 0; the other way gives
// (384 + 256) >> 9 = 1.
std::string int_tev_library(bool div2_trunc) {
    std::string s = div2_trunc ? "\nconst itev_div2_trunc = true;" : "\nconst itev_div2_trunc = false;";
    // Blends carry eight fraction bits. Adding c >> 7 turns 255 into 256, so a full c returns
    // exactly b * 256. Adding 128 before the shift by 8 rounds to nearest instead of down.
    s += R"(
fn itev_lerp3(a: vec3i, b: vec3i, c: vec3i) -> vec3i {
    let cc = c + (c >> vec3u(7u));
    return a * (vec3i(256) - cc) + b * cc;
}
fn itev_lerp1(a: i32, b: i32, c: i32) -> i32 {
    let cc = c + (c >> 7u);
    return a * (256 - cc) + b * cc;
}
fn itev_clamp3(r: vec3i, clamp8: bool) -> vec3i {
    if (clamp8) { return clamp(r, vec3i(0), vec3i(255)); }
    return clamp(r, vec3i(-1024), vec3i(1023));
}
fn itev_clamp1(r: i32, clamp8: bool) -> i32 {
    if (clamp8) { return clamp(r, 0, 255); }
    return clamp(r, -1024, 1023);
}
fn itev_finish3(v: vec3i, scale: u32, clamp8: bool) -> vec3i {
    if (scale == 3u) { return itev_clamp3((v + vec3i(256)) >> vec3u(9u), clamp8); }
    return itev_clamp3((v * (1 << scale) + vec3i(128)) >> vec3u(8u), clamp8);
}
fn itev_finish1(v: i32, scale: u32, clamp8: bool) -> i32 {
    if (scale == 3u) { return itev_clamp1((v + 256) >> 9u, clamp8); }
    return itev_clamp1((v * (1 << scale) + 128) >> 8u, clamp8);
}
fn itev_div2_3(l: vec3i, d: vec3i, sub: bool, bias: i32, clamp8: bool) -> vec3i {
    let lf = l >> vec3u(8u);
    return itev_clamp3((d + vec3i(bias) + select(lf, -lf, sub)) >> vec3u(1u), clamp8);
}
fn itev_div2_1(l: i32, d: i32, sub: bool, bias: i32, clamp8: bool) -> i32 {
    let lf = l >> 8u;
    return itev_clamp1((d + bias + select(lf, -lf, sub)) >> 1u, clamp8);
}
fn itev_op3(a: vec3i, b: vec3i, c: vec3i, d: vec3i, sub: bool, bias: i32, scale: u32, clamp8: bool) -> vec3i {
    let l = itev_lerp3(a, b, c);
    if (scale == 3u && itev_div2_trunc) { return itev_div2_3(l, d, sub, bias, clamp8); }
    return itev_finish3(d * 256 + vec3i(bias * 256) + select(l, -l, sub), scale, clamp8);
}
fn itev_op1(a: i32, b: i32, c: i32, d: i32, sub: bool, bias: i32, scale: u32, clamp8: bool) -> i32 {
    let l = itev_lerp1(a, b, c);
    if (scale == 3u && itev_div2_trunc) { return itev_div2_1(l, d, sub, bias, clamp8); }
    return itev_finish1(d * 256 + bias * 256 + select(l, -l, sub), scale, clamp8);
}
fn itev_f2i3(v: vec3f) -> vec3i {
    return vec3i(round(clamp(v, vec3f(0.0), vec3f(1.0)) * 255.0));
}
fn itev_f2i1(v: f32) -> i32 {
    return i32(round(clamp(v, 0.0, 1.0) * 255.0));
}
)";
    return s;
}

std::string bump_alpha(uint32_t stage_index, uint32_t ind_stage, uint32_t num_ind_stages, uint32_t alpha_sel,
                       uint32_t format) {
    // Comes before the selector check, so a stage without a usable indirect stage gives zero
    // whatever alpha_sel holds.
    if (ind_stage >= num_ind_stages || alpha_sel == 0) return "0.0";
    expect_valid(shader::rule::ind_alpha(alpha_sel), "invalid indTexAlphaSel {} for stage {}", alpha_sel, stage_index);
    const std::string comp = fmt::format("t_IndTexCoord{}.{}", ind_stage, std::string(1, "xyz"[alpha_sel - 1]));
    uint32_t mask = 0;
    switch (format) {
        case 0:
        case 3:
            mask = 0xF8;
            break;
        case 1:
            mask = 0xE0;
            break;
        case 2:
            mask = 0xF0;
            break;
        default:
            refused("invalid indirect format {} for stage {}", format, stage_index);
    }
    // Takes the coordinate on a 0..255 scale and keeps its top bits: 200 is 0xC8, masked with 0xE0
    // it is 192, and the result is 192 / 255, about 0.753.
    return fmt::format("(f32(u32({}) & 0x{:X}u) / 255.0)", comp, mask);
}

// Modes 1 to 5 wrap x into the range from 0 up to the size. Floor does this for negative values
// too, where WGSL's % would keep the sign: mode 3 takes -10 to -10 - 64 * -1 = 54. x lands in the
// text twice and without brackets, so it must bind at least as tightly as a division.
std::string indirect_wrap(uint32_t mode, const std::string& x) {
    static const uint32_t kSizes[] = {0, 256, 128, 64, 32, 16};
    if (mode == 0) return x;
    if (mode == 6) return "0.0";
    expect_valid(shader::rule::ind_wrap(mode), "unhandled indirect wrap {}", mode);
    return fmt::format("({0} - {1}.0 * floor({0} / {1}.0))", x, kSizes[mode]);
}

}  // namespace prism::shader
