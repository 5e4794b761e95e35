// The expression builders of the generated modules: exact text for the
// cases that matter, and the alpha-test folding checked against a brute
// force evaluation over every alpha value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "prism/shader/alpha_quant.h"
#include "prism/shader/config_rules.h"
#include "prism/shader/enhanced_lighting.h"
#include "prism/shader/tev_ops.h"
#include "prism/shader/vertex_fetch.h"
#include "tests/prism/shader/alpha_reference.h"

using namespace prism::shader;

namespace {
// Builds a layout with a single attribute set. The others keep their defaults, so a row in the
// tables below cannot be influenced by a neighbouring attribute.
VertexLayout layout_with(uint32_t attr, AttrFields f, uint32_t stride) {
    VertexLayout v;
    v.attrs[attr] = f;
    v.stride = stride;
    return v;
}
}  // namespace

TEST(VertexFetch, AttributeExpressions) {
    // The expected texts show the order of the AttrFields values: source (1 inline, 2 an 8-bit
    // index, 3 a 16-bit index), component count, component type, byte offset in the vertex, array
    // stride, fraction bits, little-endian array, and one index per vector of a normal triple. In
    // the attribute 14 row the index sits 4 bytes into a 12-byte vertex, is multiplied by the
    // array stride 6, and the second s16 is read 2 bytes after the first.
    struct Case {
        uint32_t attr;
        AttrFields f;
        uint32_t stride;
        const char* expected;
    } cases[] = {
        // Two-component f32 position, widened to three.
        {9, {1, 2, 4, 0, 0, 0, 1, 0}, 8, "vec3f(fetch_f32_2(&vbuf, imm.vtx_start + vidx * 8u + 0u, false), 0.0)"},
        // 16-bit indexed s16 texcoord: one component at a time from abuf, little-endian array.
        {14,
         {3, 2, 3, 4, 6, 7, 1, 0},
         12,
         "vec2f(fetch_s16_1(&abuf, imm.array_start1.y + raw_fetch_u16_1(&vbuf, imm.vtx_start + vidx * 12u + 4u, false) "
         "* 6u + 0u + "
         "0u, 7u, true), fetch_s16_1(&abuf, imm.array_start1.y + raw_fetch_u16_1(&vbuf, imm.vtx_start + vidx * 12u + "
         "4u, false) * "
         "6u + 0u + 2u, 7u, true))"},
        // 8-bit index, big-endian array.
        {9,
         {2, 3, 0, 1, 3, 2, 0, 0},
         4,
         "fetch_u8_3(&abuf, imm.array_start0.x + raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 4u + 1u) * 3u + 0u, 2, "
         "false)"},
        // Three 16-bit components read one by one.
        {9,
         {1, 3, 2, 0, 0, 5, 1, 0},
         6,
         "vec3f(fetch_u16_1(&vbuf, imm.vtx_start + vidx * 6u + 0u + 0u, 5u, false), fetch_u16_1(&vbuf, imm.vtx_start + "
         "vidx * 6u + "
         "0u + 2u, 5u, false), fetch_u16_1(&vbuf, imm.vtx_start + vidx * 6u + 0u + 4u, 5u, false))"},
        {13, {1, 1, 1, 2, 0, 3, 1, 0}, 4, "vec2f(fetch_s8_1(&vbuf, imm.vtx_start + vidx * 4u + 2u, 3, false), 0.0)"},
        {13, {1, 1, 2, 2, 0, 3, 1, 0}, 4, "vec2f(fetch_u16_1(&vbuf, imm.vtx_start + vidx * 4u + 2u, 3u, false), 0.0)"},
        {10, {1, 3, 5, 0, 0, 0, 1, 0}, 4, "unpack4x8unorm(load_u32_raw(&vbuf, imm.vtx_start + vidx * 4u + 0u))"},
        {12, {1, 4, 0, 3, 0, 0, 1, 0}, 5, "fetch_rgb565(&vbuf, imm.vtx_start + vidx * 5u + 3u, false)"},
        {11,
         {3, 4, 4, 0, 3, 0, 1, 0},
         2,
         "fetch_rgba6(&abuf, imm.array_start0.z + raw_fetch_u16_1(&vbuf, imm.vtx_start + vidx * 2u + 0u, false) * 3u + "
         "0u, true)"},
        // Matrix indices: the position matrix row is divided by three, texture matrix rows are not.
        {0, {1, 1, 0, 0, 0, 0, 1, 0}, 1, "(raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 1u + 0u) / 3u)"},
        {3, {1, 1, 0, 0, 0, 0, 1, 0}, 1, "raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 1u + 0u)"},
        // A normal with binormal and tangent reads only the normal.
        {10,
         {1, 9, 3, 0, 0, 14, 1, 0},
         18,
         "vec3f(fetch_s16_1(&vbuf, imm.vtx_start + vidx * 18u + 0u + 0u, 14u, false), fetch_s16_1(&vbuf, imm.vtx_start "
         "+ vidx * 18u "
         "+ 0u + 2u, 14u, false), fetch_s16_1(&vbuf, imm.vtx_start + vidx * 18u + 0u + 4u, 14u, false))"},
    };
    // The third argument is the text of the vertex index, spliced in as it stands. That is why the
    // same builder can serve modules that name their index differently.
    for (const Case& c : cases) {
        const VertexLayout v = layout_with(c.attr, c.f, c.stride);
        EXPECT_EQ(attr_load(v, c.attr, "vidx"), c.expected) << "attribute " << c.attr;
    }
    // Array starts are packed four to a vector, counting from attribute 9. Attribute 20 gives 20 -
    // 9 = 11, so vector 11 / 4 = 2 and component 11 % 4 = 3, which is w.
    EXPECT_EQ(array_start(20), "imm.array_start2.w");
}

// An attribute missing from the layout still has to yield a valid expression: white for a colour,
// the x axis for a normal, and the low byte of imm.current_pnmtx for the position matrix index.
TEST(VertexFetch, AbsentAttributesAndNames) {
    VertexLayout v;
    EXPECT_EQ(attr_load(v, 12, "vidx"), "vec4f(1.0, 1.0, 1.0, 1.0)");
    EXPECT_EQ(attr_load(v, 10, "vidx"), "vec3f(1.0, 0.0, 0.0)");
    EXPECT_EQ(attr_load(v, 0, "vidx"), "(imm.current_pnmtx & 0xFFu)");
    v.attrs[4].type = 1;
    v.attrs[15].type = 1;
    // Names count from the first attribute of each group. Attribute 1 is in_texmtxidx0, so 4 is
    // in_texmtxidx3, and 13 is the first texture coordinate, so 15 is in_tex2_uv.
    EXPECT_EQ(attr_input_name(v, 4), "in_texmtxidx3");
    EXPECT_EQ(attr_input_name(v, 15), "in_tex2_uv");
    // Two different refusals: 9 is a known attribute that this layout leaves unset, while 21 has
    // no name at all. The separate messages tell a layout mistake from a bad attribute number.
    EXPECT_DEATH(attr_input_name(v, 9), "unmapped vtx attr 9");
    EXPECT_DEATH(attr_input_name(v, 21), "unhandled vtx attr 21");
}

// A normal triple can be stored in two ways, and the slice moves a different offset in each. With
// one shared index it moves inside the array element, with three indices it moves inside the
// vertex.
TEST(VertexFetch, BinormalAndTangentSlices) {
    // One s16 element: binormal 6 bytes, tangent 12 bytes in.
    VertexLayout one = layout_with(10, {3, 9, 3, 2, 18, 6, 0, 0}, 4);
    // The search text starts at the stride to leave out the index expression. Slice 1 begins 3 * 2
    // = 6 bytes into the 18-byte element, and the last component of slice 2 lies 4 bytes past its
    // start at 12.
    EXPECT_NE(attr_load_nbt_slice(one, 1, "i").find("* 18u + 6u + 0u"), std::string::npos);
    EXPECT_NE(attr_load_nbt_slice(one, 2, "i").find("* 18u + 12u + 4u"), std::string::npos);
    // Three 16-bit indices: the binormal's index 2 bytes, the tangent's 4 bytes after the normal's.
    VertexLayout three = layout_with(10, {3, 9, 3, 2, 18, 6, 0, 1}, 8);
    // The normal's index is at offset 2 of the vertex, so the binormal's is at 2 + 2 = 4 and the
    // tangent's at 2 + 4 = 6.
    EXPECT_NE(attr_load_nbt_slice(three, 1, "i").find("i * 8u + 4u, false)"), std::string::npos);
    EXPECT_NE(attr_load_nbt_slice(three, 2, "i").find("i * 8u + 6u, false)"), std::string::npos);
    // A component count of 3 is a bare normal. It holds no binormal to slice, so the request has
    // to stop instead of reading the data that follows.
    VertexLayout plain = layout_with(10, {1, 3, 3, 0, 0, 0, 1, 0}, 6);
    EXPECT_DEATH(attr_load_nbt_slice(plain, 1, "i"), "requires GX_NRM_NBT");
}

// The fatal text carries the offending component type. Plain and colour fetches go through
// separate functions with their own type lists, hence one check for each.
TEST(VertexFetch, UnsupportedValuesAreFatal) {
    AttrAddress a{"x", "vbuf", false};
    AttrFields f;
    f.comp_type = 6;
    EXPECT_DEATH(fetch_attr(f, a), "fetch_attr: Unimplemented 6");
    EXPECT_DEATH(fetch_color_attr(6, a), "fetch_color_attr: Unimplemented 6");
}

// Follows operands from stage settings to text: first swizzles and constants, then the choice
// between clamping a result and wrapping an input.
TEST(TevFloat, OperandsKonstAndWrap) {
    TevStageView s;
    s.index = 2;
    s.texmap = 1;
    // The first three letters form the swizzle of the texture colour and the fourth names the
    // channel that serves as its alpha. Here alpha reads red, which shows up in the result for
    // argument 9.
    s.tex_swap[0] = 'b', s.tex_swap[1] = 'g', s.tex_swap[2] = 'r', s.tex_swap[3] = 'r';
    s.channel = 5;  // COLOR1A1
    s.ras_swap[3] = 'g';
    EXPECT_EQ(color_operand(8, s), "sampled2.bgr");
    EXPECT_EQ(color_operand(9, s), "vec3f(sampled2.r)");
    EXPECT_EQ(color_operand(11, s), "vec3f(rast1.g)");
    EXPECT_EQ(alpha_operand(5, s), "rast1.g");
    TevStageView none;
    EXPECT_EQ(color_operand(8, none), "vec3f(1.0)");   // no texture map: white
    EXPECT_EQ(color_operand(10, none), "vec3f(0.0)");  // no channel: black
    none.channel = 8;
    none.bump_alpha = "BA";
    // Channel 8 takes the bump alpha, whose widest mask 0xF8 tops out at 248. The factor 255 / 248
    // stretches that maximum back to 1.0.
    EXPECT_EQ(color_operand(10, none), "vec3f((BA * (255.0 / 248.0)))");
    // Selectors 1 to 7 are eighths counted downwards, (8 - v) / 8, so 1 is 7/8 and 7 is 1/8. The
    // alpha selector follows the same rule, where 3 gives 5/8.
    EXPECT_EQ(konst_color(1), "vec3f(7.0/8.0)");
    EXPECT_EQ(konst_color(7), "vec3f(1.0/8.0)");
    // From 16 on a selector names one channel of one register. 22 - 16 = 6, then 6 % 4 = 2 picks
    // kcolor2 and 6 / 4 = 1 picks green. In the same way 31 gives 15, which is register 3 and
    // alpha.
    EXPECT_EQ(konst_color(22), "vec3f(ubuf.kcolor2.g)");
    EXPECT_EQ(konst_color(13), "ubuf.kcolor1.rgb");
    EXPECT_EQ(konst_alpha(31), "ubuf.kcolor3.a");
    EXPECT_EQ(konst_alpha(3), "(5.0/8.0)");
    EXPECT_DEATH(konst_color(9), "invalid kcSel 9");
    // 12 is a whole colour when selecting a konst colour, as the integer test shows with
    // kcolor0.rgb. A single alpha value cannot take it, so the alpha selector refuses it.
    EXPECT_DEATH(konst_alpha(12), "invalid kaSel 12");
    EXPECT_DEATH(color_operand(16, s), "invalid color arg 16");
    EXPECT_DEATH(alpha_operand(8, s), "invalid alpha arg 8");

    // (ZERO, ZERO, ZERO, C0), add, clamp: D is never wrapped.
    TevStageView add;
    add.color_in[3] = 2;
    RegisterRanges r;
    EXPECT_EQ(float_color_result(add, r),
              "clamp(((mix(vec3f(vec3f(0.0)), vec3f(vec3f(0.0)), vec3f(vec3f(0.0))) + tevreg0.rgb)), vec3f(0.0), "
              "vec3f(1.0))");
    // The same register now feeds both A and D. A gains tev_overflow_vec3f while D stays bare, and
    // without the clamp flag the result is limited to -4..4 in place of 0..1.
    add.color_in[0] = 2;
    add.color_clamp = false;
    EXPECT_EQ(float_color_result(add, r),
              "clamp(((mix(tev_overflow_vec3f(tevreg0.rgb), vec3f(vec3f(0.0)), vec3f(vec3f(0.0))) + tevreg0.rgb)), "
              "vec3f(-4.0), "
              "vec3f(4.0))");
    // Entry 1 stands for tevreg0. Once its colour is marked as in range the wrap is left out of
    // the text, but the alpha half has its own flag and is still wrapped.
    r.color[1] = true;
    EXPECT_EQ(wrapped_color_operand(2, add, r), "vec3f(tevreg0.rgb)");
    EXPECT_EQ(wrapped_color_operand(3, add, r), "tev_overflow_vec3f(vec3f(tevreg0.a))");  // the alpha flag decides
    EXPECT_EQ(wrapped_alpha_operand(1, add, r), "tev_overflow_f32(tevreg0.a)");
    // The konst argument here is the literal 1.0, which cannot leave the range, so no wrap is
    // emitted although no flag says so.
    EXPECT_EQ(wrapped_alpha_operand(6, add, r), "1.0");
}

TEST(TevFloat, CombinerForms) {
    // Subtraction is written as the negated mix plus D. Bias and scale arrive as ready text and
    // are appended in that order, so the bias is applied before the scale.
    EXPECT_EQ(combiner(1, " + 0.5", " / 2.0", "A", "B", "C", "D", "0.0"), "((-mix(A, B, C) + D) + 0.5) / 2.0");
    // Operation 11 compares red and green as one 16-bit number, red + 256 * green, after rounding
    // each to a byte. The last argument is the zero returned when the comparison fails, and it has
    // to match the operand's type.
    EXPECT_EQ(combiner(11, "", "", "A", "B", "C", "D", "vec3(0)"),
              "select(vec3(0), C, round(dot(A.rg * 255.0, vec2(1.0, 256.0))) == round(dot(B.rg * 255.0, vec2(1.0, "
              "256.0)))) + D");
    EXPECT_EQ(combiner(14, "", "", "A", "B", "C", "D", "0.0"),
              "select(0.0, C, round(A * 255.0) > round(B * 255.0)) + D");
    EXPECT_DEATH(combiner(5, "", "", "A", "B", "C", "D", "0.0"), "unimplemented tev op 5");
    EXPECT_DEATH(bias_text(3), "invalid tev bias 3");
    EXPECT_DEATH(scale_text(4), "invalid tev scale 4");
    // Alpha compares 8-13 compare the colour inputs.
    TevStageView s;
    // Colour inputs 12 and 13 are the constants 1.0 and 0.5. The emitted comparison reads the red
    // channel of these, while the selected value and the addend still come from the alpha inputs.
    s.alpha_op = 8;
    s.color_in[0] = 12;
    s.color_in[1] = 13;
    EXPECT_EQ(float_alpha_result(s, {}),
              "clamp(select(0.0, 0.0, round(vec3f(vec3f(1.0)).r * 255.0) > round(vec3f(vec3f(0.5)).r * 255.0)) + 0.0, "
              "0.0, 1.0)");
    // A bias of 3 is fatal even for a compare.
    s.alpha_bias = 3;
    EXPECT_DEATH(float_alpha_result(s, {}), "invalid tev bias 3");
}

// The integer path works in bytes, so constants, masks and biases take other forms here than in
// the floating-point texts.
TEST(TevInteger, OperandsAndStage) {
    TevStageView s;
    s.index = 4;
    EXPECT_EQ(int_color_operand(13, s, false), "vec3i(128)");
    EXPECT_EQ(int_color_operand(12, s, false), "vec3i(255)");
    s.kcsel = 1;
    // Eighths are scaled by 256, not 255: 7/8 becomes 7 * 32 = 224, and 1/8 becomes 32.
    EXPECT_EQ(int_color_operand(14, s, false), "vec3i(224)");
    s.kasel = 7;
    EXPECT_EQ(int_alpha_operand(6, s, false), "32");
    // The last argument tells whether to keep the full signed register. Without it the value is
    // cut to eight bits, so 300 would read as 300 & 255 = 44.
    EXPECT_EQ(int_color_operand(3, s, false), "(vec3i(ireg0.a) & vec3i(255))");
    EXPECT_EQ(int_color_operand(3, s, true), "vec3i(ireg0.a)");
    EXPECT_EQ(int_alpha_operand(2, s, false), "(ireg1.a & 255)");
    s.kcsel = 12;
    EXPECT_EQ(int_color_operand(14, s, false), "itev_f2i3(ubuf.kcolor0.rgb)");
    // Blue is the most significant byte of the 24-bit comparison value, so a difference in blue
    // outweighs one in green or red.
    EXPECT_EQ(packed_compare(12, "X"), "((X).b * 65536 + (X).g * 256 + (X).r)");

    // A stage with D at one half and bias selector 2. The call has to carry 128 for D and -128 for
    // the bias, and destination 2 is ireg1.
    TevStageView half;
    half.color_in[3] = 13;
    half.color_bias = 2;
    half.color_reg = 2;
    const std::string text = int_stage(half);
    EXPECT_NE(text.find("\n    // TEV stage 0 (integer)"), std::string::npos);
    EXPECT_NE(text.find("let tevc0 = itev_op3(vec3i(0), vec3i(0), vec3i(0), vec3i(128), false, -128, 0u, true);"),
              std::string::npos);
    // Colour and alpha have separate destinations. The colour write carries the old ireg1.a along,
    // and the alpha goes to iprev, so neither write disturbs the other half.
    EXPECT_NE(text.find("\n    ireg1 = vec4i(tevc0, ireg1.a);\n    iprev.a = teva0;"), std::string::npos);
    TevStageView cmp;
    cmp.alpha_op = 10;
    cmp.color_in[0] = 2;
    EXPECT_NE(int_stage(cmp).find("select(0, 0, ((((ireg0.rgb & vec3i(255))).g * 256 + "), std::string::npos);
    // A reverse search limited to position 0 succeeds just at the very start, so these lines check
    // a prefix. The flag decides the constant with which the library text opens.
    EXPECT_EQ(int_tev_library(true).rfind("\nconst itev_div2_trunc = true;", 0), 0u);
    EXPECT_EQ(int_tev_library(false).rfind("\nconst itev_div2_trunc = false;", 0), 0u);
}

// The arguments are TEV stage, indirect stage, number of indirect stages, alpha selector and
// format. The TEV stage matters for the fatal messages here.
TEST(Indirect, BumpAlphaAndWrap) {
    EXPECT_EQ(bump_alpha(0, 2, 2, 1, 0), "0.0");  // indirect stage not below the count
    EXPECT_EQ(bump_alpha(0, 1, 2, 0, 0), "0.0");
    // Selectors 1, 2 and 3 pick x, y and z. The format decides how many top bits survive: 1 keeps
    // three (0xE0), 2 keeps four (0xF0) and 3 keeps five (0xF8).
    EXPECT_EQ(bump_alpha(0, 1, 2, 2, 1), "(f32(u32(t_IndTexCoord1.y) & 0xE0u) / 255.0)");
    EXPECT_EQ(bump_alpha(0, 0, 1, 3, 3), "(f32(u32(t_IndTexCoord0.z) & 0xF8u) / 255.0)");
    EXPECT_EQ(bump_alpha(0, 0, 1, 1, 2), "(f32(u32(t_IndTexCoord0.x) & 0xF0u) / 255.0)");
    EXPECT_DEATH(bump_alpha(3, 0, 1, 4, 0), "invalid indTexAlphaSel 4 for stage 3");
    EXPECT_DEATH(bump_alpha(3, 0, 1, 1, 4), "invalid indirect format 4 for stage 3");
    EXPECT_EQ(indirect_wrap(0, "x"), "x");
    EXPECT_EQ(indirect_wrap(6, "x"), "0.0");
    EXPECT_EQ(indirect_wrap(5, "x"), "(x - 16.0 * floor(x / 16.0))");
    EXPECT_DEATH(indirect_wrap(7, "x"), "unhandled indirect wrap 7");
    // Floor modulo: -1 under mode 5 is 15.
    const double x = -1;
    // Worked out, -1 / 16 floors to -1, and -1 + 16 = 15. A remainder that truncates would give -1
    // and leave the texture's repeat range.
    EXPECT_EQ(x - 16.0 * std::floor(x / 16.0), 15.0);
}

namespace {
// A tiny evaluator of the condition texts the builders make.
bool eval(const std::string& t, size_t& i, int a);
// Reads one condition starting at i and leaves i just behind it. Every binary condition carries
// its own parentheses, so no operator precedence is needed.
bool eval_primary(const std::string& t, size_t& i, int a) {
    if (t.compare(i, 4, "true") == 0) return i += 4, true;
    if (t.compare(i, 5, "false") == 0) return i += 5, false;
    if (t[i] == '!') return ++i, !eval_primary(t, i, a);
    // Has to be tried before the general case, because a comparison also opens with a parenthesis
    // and would otherwise be taken for a nested condition.
    if (t.compare(i, 14, "(alphaCompare ") == 0) {
        i += 14;
        const size_t sp = t.find(' ', i);
        const std::string op = t.substr(i, sp - i);
        i = sp + 1;
        // The number parse stops at the u suffix, so "10u)" yields 10. The search for the closing
        // parenthesis then skips whatever is left.
        const int r = std::stoi(t.substr(i));
        i = t.find(')', i) + 1;
        if (op == "<") return a < r;
        if (op == "<=") return a <= r;
        if (op == ">") return a > r;
        if (op == ">=") return a >= r;
        if (op == "==") return a == r;
        return a != r;
    }
    // "(x OP y)"
    ++i;
    // After the left side i rests on a space. The operator occupies the next two characters, so
    // adding 4 passes space, operator and space and lands on the right side.
    const bool l = eval(t, i, a);
    const std::string op = t.substr(i + 1, 2);
    i += 4;
    // The right side is parsed before the operator is applied. Short-circuiting here would leave i
    // in the middle of the text.
    const bool r = eval(t, i, a);
    ++i;
    if (op == "&&") return l && r;
    if (op == "||") return l || r;
    if (op == "!=") return l != r;
    return l == r;
}
bool eval(const std::string& t, size_t& i, int a) { return eval_primary(t, i, a); }
// Leftover characters mean the builders produced a form this evaluator does not know, and its
// value would then be meaningless, so the end position is checked as well.
bool eval_text(const std::string& t, int a) {
    size_t i = 0;
    const bool v = eval(t, i, a);
    EXPECT_EQ(i, t.size()) << t;
    return v;
}
using prism::test::gx_compare;
}  // namespace

// Covers 8 * 8 * 4 * 5 * 3 = 3840 combinations with 256 alpha values each. The references include
// both ends of the byte range, where folding to a constant happens.
TEST(AlphaCompare, FoldingMatchesEveryAlphaForEveryCombination) {
    const uint32_t refs[] = {0, 1, 128, 254, 255};
    for (uint32_t f0 = 0; f0 < 8; ++f0)
        for (uint32_t f1 = 0; f1 < 8; ++f1)
            for (uint32_t op = 0; op < 4; ++op)
                for (uint32_t r0 : refs)
                    for (uint32_t r1 : {0u, 200u, 255u}) {
                        const Condition pass = alpha_logic(op, alpha_compare(f0, r0), alpha_compare(f1, r1));
                        // Collects whether the reference passed for the whole alpha range or for
                        // none of it. The folded state is judged against these two after the loop.
                        bool all = true, none = true;
                        for (int a = 0; a < 256; ++a) {
                            const bool c0 = gx_compare(f0, a, r0), c1 = gx_compare(f1, a, r1);
                            const bool want = op == 0   ? (c0 && c1)
                                              : op == 1 ? (c0 || c1)
                                              : op == 2 ? (c0 != c1)
                                                        : (c0 == c1);
                            const bool got = eval_text(pass.text, a);
                            // Stops at the first mismatch, since one wrong fold could otherwise
                            // report hundreds of alpha values.
                            ASSERT_EQ(got, want) << pass.text << " a=" << a;
                            all &= want;
                            none &= !want;
                        }
                        // A constant state only where the result truly is constant
                        // (EQUAL and NEQUAL never fold, so some constants stay expressions).
                        if (pass.state == 1) {
                            EXPECT_TRUE(all) << pass.text;
                        }
                        if (pass.state == 0) {
                            EXPECT_TRUE(none) << pass.text;
                        }
                    }
}

TEST(AlphaCompare, FoldingEdges) {
    EXPECT_EQ(alpha_compare(1, 0).state, 0);    // LESS 0
    EXPECT_EQ(alpha_compare(6, 0).state, 1);    // GEQUAL 0
    EXPECT_EQ(alpha_compare(4, 255).state, 0);  // GREATER 255
    EXPECT_EQ(alpha_compare(3, 255).state, 1);  // LEQUAL 255
    // State -1 means the outcome still depends on alpha. EQUAL 0 and NEQUAL 255 each hold for some
    // values and fail for others.
    EXPECT_EQ(alpha_compare(2, 0).state, -1);
    EXPECT_EQ(alpha_compare(5, 255).state, -1);
    const Condition e = alpha_compare(4, 10);
    // Comparing for equality with true changes nothing, so the condition comes back as it was.
    // Exclusive or with true flips it, which needs the explicit negation.
    EXPECT_EQ(cond_xnor(e, Condition::constant(true)), e);
    EXPECT_EQ(cond_xor(e, Condition::constant(true)).text, "!(alphaCompare > 10u)");
    EXPECT_EQ(cond_and(Condition::constant(false), e).state, 0);
    EXPECT_DEATH(alpha_compare(8, 0), "invalid alpha comp 8");
    EXPECT_DEATH(alpha_logic(4, e, e), "invalid alpha compare op 4");
}

TEST(Quantization, BlockShapes) {
    QuantizeSettings rgb565{0x20, false, false, true};
    // The rounding to 5, 6 and 5 bits is followed by a return to 0..1 through 255, and the alpha
    // is passed along untouched.
    const std::string a = quantization_block(rgb565);
    EXPECT_EQ(a.rfind("\n    // EFB pixel format quantization", 0), 0u);
    EXPECT_NE(a.find("vec3u(5u, 6u, 5u)"), std::string::npos);
    EXPECT_NE(a.find("prev = vec4f(vec3f(rgb) / 255.0, prev.a);"), std::string::npos);  // RGB565 keeps alpha
    EXPECT_EQ(a.find("dq"), std::string::npos);
    // The block has to end by closing its own scope, so its local names cannot clash with the text
    // that follows.
    EXPECT_EQ(a.substr(a.size() - 6), "\n    }");
    QuantizeSettings rgba6{0x10, true, false, false};
    const std::string b = quantization_block(rgba6);
    // Six-bit alpha is moved up two bits on its way back to a byte, for example 63 << 2 = 252.
    EXPECT_NE(b.find("qa6 << 2u"), std::string::npos);
    EXPECT_NE(b.find("/ 4;"), std::string::npos);  // the 2x2 matrix
    EXPECT_NE(quantization_block({0x10, true, true, true}).find("/ 16;"), std::string::npos);
}

// Each emitter that picks its text by a configuration value knows exactly
// the values its rule lets through: every other one is refused, so what the
// check accepts is what the emitters handle.
TEST(ConfigRules, EmittersKnowExactlyWhatTheRulesAllow) {
    namespace rule = prism::shader::rule;
    // The stage and the condition are captured by reference in the table, so both have to be
    // declared before it and outlive it.
    TevStageView s;
    s.channel = 0;
    const Condition e = alpha_compare(4, 10);
    // The rule is a plain function pointer, but the emitter needs std::function because some of
    // the lambdas capture. The emitted texts are thrown away: what counts is whether the call
    // returns.
    const struct {
        const char* name;
        bool (*allowed)(uint32_t);
        std::function<void(uint32_t)> emit;
        uint32_t last;  // values 0..last are tried
    } cases[] = {
        {"konst colour", prism::shader::rule::konst_color, [](uint32_t v) { konst_color(v); }, 35},
        {"konst alpha", prism::shader::rule::konst_alpha, [](uint32_t v) { konst_alpha(v); }, 35},
        {"colour argument", prism::shader::rule::color_arg, [&s](uint32_t v) { color_operand(v, s); }, 19},
        {"alpha argument", prism::shader::rule::alpha_arg, [&s](uint32_t v) { alpha_operand(v, s); }, 11},
        {"TEV operation", prism::shader::rule::tev_op,
         [](uint32_t v) { combiner(v, "", "", "A", "B", "C", "D", "0.0"); }, 19},
        {"TEV bias", prism::shader::rule::tev_bias, [](uint32_t v) { bias_text(v); }, 5},
        {"TEV scale", prism::shader::rule::tev_scale, [](uint32_t v) { scale_text(v); }, 6},
        {"indirect format", prism::shader::rule::ind_format, [](uint32_t v) { bump_alpha(0, 0, 1, 1, v); }, 6},
        {"indirect alpha", prism::shader::rule::ind_alpha, [](uint32_t v) { bump_alpha(0, 0, 1, v, 0); }, 6},
        {"indirect wrap", prism::shader::rule::ind_wrap, [](uint32_t v) { indirect_wrap(v, "x"); }, 9},
        {"alpha compare", prism::shader::rule::alpha_compare, [](uint32_t v) { alpha_compare(v, 10); }, 10},
        {"alpha compare op", prism::shader::rule::alpha_op, [&e](uint32_t v) { alpha_logic(v, e, e); }, 6},
        {"diffuse function", prism::shader::rule::channel_function, [](uint32_t v) { diffuse_term(v, "n"); }, 5},
        {"component type", prism::shader::rule::component_type, [](uint32_t v) { component_size(v); }, 8},
    };
    for (const auto& c : cases) {
        // The ranges run past the highest accepted value, so an emitter that takes too much is
        // noticed as well as one that takes too little.
        for (uint32_t v = 0; v <= c.last; ++v) {
            if (c.allowed(v)) {
                c.emit(v);  // a refusal would end the test program here
            } else {
                // The death check runs the call in a child process, so the loop carries on
                // afterwards. The empty pattern accepts whatever message the emitter prints.
                EXPECT_DEATH(c.emit(v), "") << c.name << " " << v;
            }
        }
    }
}
