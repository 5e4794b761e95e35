// GX render state as WebGPU state, checked without a device: the reversed
// depth table, blend factors on both sides, blend modes and logic ops (the
// exact ones evaluated on 0/1 colours against their truth tables), dual-source
// factors, the constant destination alpha, cull modes, depth bias rounding,
// and the fatal texts of values out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "prism/draw/pipeline_runtime.h"
#include "prism/draw/render_pipeline.h"

namespace prism::draw {
namespace {

// Feeds raw GX register values to the conversion functions and compares the WebGPU enums and blend
// structs they return, so a wrong table entry shows up as a failed row naming its GX value. The
// logic ops that have an exact equation are also run through a small software blender, which
// checks what the equation computes and not just how it is encoded. The death tests pin down both
// the abort and its message for the first value past each range. The last case calls the runtime
// installer in a process where no device was brought up.
TEST(RenderState, ReversedDepthFunctions) {
    // GX NEVER LESS EQUAL LEQUAL GREATER NEQUAL GEQUAL ALWAYS, with depth
    // stored as 1 - z: "nearer" compares as "greater".
    const WGPUCompareFunction expected[8] = {WGPUCompareFunction_Never,     WGPUCompareFunction_Greater,
                                             WGPUCompareFunction_Equal,     WGPUCompareFunction_GreaterEqual,
                                             WGPUCompareFunction_Less,      WGPUCompareFunction_NotEqual,
                                             WGPUCompareFunction_LessEqual, WGPUCompareFunction_Always};
    // With 1 - z stored, a fragment at z 0.2 over one at 0.6 compares as 0.8 against 0.4, so GX
    // LESS has to become Greater. Only the four ordered functions swap; NEVER, EQUAL, NEQUAL and
    // ALWAYS read the same in both directions.
    for (uint32_t f = 0; f < 8; ++f) EXPECT_EQ(depth_compare(f), expected[f]) << f;
    EXPECT_DEATH(depth_compare(8), "invalid depth fn 8");
}

TEST(RenderState, BlendFactorsOnEachSide) {
    struct Row {
        uint32_t gx;
        WGPUBlendFactor source, destination;
    };
    // Codes 2 and 3 are the only rows that differ by side. A swapped side flag in blend_factor
    // would still pass on the other six.
    const Row rows[] = {
        {0, WGPUBlendFactor_Zero, WGPUBlendFactor_Zero},
        {1, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {2, WGPUBlendFactor_Dst, WGPUBlendFactor_Src},  // the other side's colour
        {3, WGPUBlendFactor_OneMinusDst, WGPUBlendFactor_OneMinusSrc},
        {4, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_SrcAlpha},
        {5, WGPUBlendFactor_OneMinusSrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
        {6, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_DstAlpha},
        {7, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_OneMinusDstAlpha},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(blend_factor(r.gx, true), r.source) << r.gx;
        EXPECT_EQ(blend_factor(r.gx, false), r.destination) << r.gx;
    }
    EXPECT_DEATH(blend_factor(8, true), "invalid blend factor 8");
}

// A blend equation on one channel, values clamped as a unorm target stores them.
double apply(const WGPUBlendComponent& c, double s, double d) {
    // Models only the constant factors. Any other factor fails the test and then counts as 0, so
    // the evaluation still runs to its end.
    auto factor = [&](WGPUBlendFactor f) {
        switch (f) {
            case WGPUBlendFactor_Zero:
                return 0.0;
            case WGPUBlendFactor_One:
                return 1.0;
            default:
                ADD_FAILURE() << "factor " << f << " on a logic op";
                return 0.0;
        }
    };
    // The products serve the add and subtract cases; min and max below take the raw colours, since
    // factors have no part in them.
    const double a = s * factor(c.srcFactor), b = d * factor(c.dstFactor);
    double r = 0;
    switch (c.operation) {
        case WGPUBlendOperation_Add:
            r = a + b;
            break;
        case WGPUBlendOperation_Subtract:
            r = a - b;
            break;
        case WGPUBlendOperation_ReverseSubtract:
            r = b - a;
            break;
        case WGPUBlendOperation_Min:
            r = std::min(s, d);
            break;
        case WGPUBlendOperation_Max:
            r = std::max(s, d);
            break;
        default:
            ADD_FAILURE() << "operation " << c.operation;
    }
    // The subtracting operations rely on this clamp: s 0 and d 1 give s - d = -1, which must read
    // as 0 for "s and not d" to come out false.
    return std::clamp(r, 0.0, 1.0);
}

TEST(RenderState, LogicOpsAsBlendEquations) {
    command_processor::PipelineConfig c;
    c.blend_mode = 2;
    // The ops a blend equation gives exactly on colours of 0 and 1.
    struct Exact {
        uint32_t op;
        bool (*truth)(int s, int d);
    };
    // Op 6 is left to the second table: it is expected as Max, which gives 1 for s = d = 1 where
    // an exclusive or gives 0.
    const Exact exact[] = {
        {0, [](int, int) { return false; }},       {1, [](int s, int d) { return s && d; }},
        {2, [](int s, int d) { return s && !d; }}, {3, [](int s, int) { return s != 0; }},
        {4, [](int s, int d) { return !s && d; }}, {5, [](int, int d) { return d != 0; }},
        {7, [](int s, int d) { return s || d; }},
    };
    for (const Exact& e : exact) {
        c.logic_op = e.op;
        const WGPUBlendState b = blend_state(c, 0);
        // Two values on each side make four pairs, the whole truth table of an op. Only the colour
        // half of the state is evaluated.
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ(apply(b.color, s, d), e.truth(s, d) ? 1.0 : 0.0) << "op " << e.op << " s " << s << " d " << d;
    }
    // The approximations, as they stand.
    struct Row {
        uint32_t op;
        WGPUBlendOperation operation;
        WGPUBlendFactor src, dst;
    };
    // These rows pin operation and factors as encoded, without evaluating them, so a change to any
    // approximation has to be made here too.
    const Row rows[] = {
        {6, WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {8, WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {9, WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {10, WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {11, WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},
        {12, WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},
        {13, WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {14, WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},
        {15, WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},
    };
    for (const Row& r : rows) {
        c.logic_op = r.op;
        const WGPUBlendState b = blend_state(c, 0);
        EXPECT_EQ(b.color.operation, r.operation) << r.op;
        EXPECT_EQ(b.color.srcFactor, r.src) << r.op;
        EXPECT_EQ(b.color.dstFactor, r.dst) << r.op;
        // Alpha must follow the colour's operation; its factors are not compared.
        EXPECT_EQ(b.alpha.operation, b.color.operation) << r.op;
    }
    c.logic_op = 16;
    EXPECT_DEATH(blend_state(c, 0), "unsupported logic op 16");
}

TEST(RenderState, BlendModesDualSourceAndConstantAlpha) {
    command_processor::PipelineConfig c;
    c.blend_src = 4;
    c.blend_dst = 5;
    // Compares a whole component at once, so a failure tells which state was wrong but not which
    // of its three fields.
    auto same = [](const WGPUBlendComponent& a, WGPUBlendOperation op, WGPUBlendFactor s, WGPUBlendFactor d) {
        return a.operation == op && a.srcFactor == s && a.dstFactor == d;
    };
    // Factors 4 and 5 stay set from above, so a mode 0 that still read them would give SrcAlpha
    // here and not One.
    c.blend_mode = 0;  // factors ignored
    EXPECT_TRUE(same(blend_state(c, 0).color, WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero));
    // Mode 3 computes destination minus source, again with the configured factors 4 and 5 left
    // out.
    c.blend_mode = 3;
    EXPECT_TRUE(
        same(blend_state(c, 0).color, WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_One, WGPUBlendFactor_One));
    c.blend_mode = 1;
    WGPUBlendState b = blend_state(c, 0);
    EXPECT_TRUE(same(b.color, WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha));
    EXPECT_TRUE(same(b.alpha, WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha));
    // Kind 2 takes source alpha from the second output, on both sides; kind 1 does not.
    b = blend_state(c, 2);
    EXPECT_TRUE(same(b.color, WGPUBlendOperation_Add, WGPUBlendFactor_Src1Alpha, WGPUBlendFactor_OneMinusSrc1Alpha));
    // Swapping the pair puts each of the two alpha factors on the side it has not been on yet;
    // kind 1 is then checked with the same swapped pair.
    c.blend_src = 5, c.blend_dst = 4;
    b = blend_state(c, 2);
    EXPECT_TRUE(same(b.color, WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusSrc1Alpha, WGPUBlendFactor_Src1Alpha));
    EXPECT_TRUE(same(blend_state(c, 1).color, WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusSrcAlpha,
                     WGPUBlendFactor_SrcAlpha));
    c.blend_src = 6, c.blend_dst = 1;  // other factors stay
    EXPECT_TRUE(same(blend_state(c, 2).color, WGPUBlendOperation_Add, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_One));
    // A constant destination alpha writes the blend constant's alpha.
    c.dst_alpha = 0x80;
    b = blend_state(c, 0);
    // Constant times source plus zero times destination replaces the blended alpha altogether,
    // while the colour equation keeps its configured factors. The value 0x80 is not part of the
    // blend state checked here.
    EXPECT_TRUE(same(b.alpha, WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero));
    EXPECT_TRUE(same(b.color, WGPUBlendOperation_Add, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_One));
    c.blend_mode = 4;
    EXPECT_DEATH(blend_state(c, 0), "unsupported blend mode 4");
}

TEST(RenderState, CullModesAndDepthBias) {
    EXPECT_EQ(cull_mode(0), WGPUCullMode_None);
    EXPECT_EQ(cull_mode(1), WGPUCullMode_Front);
    EXPECT_EQ(cull_mode(2), WGPUCullMode_Back);
    // GX 3 culls both faces, for which WebGPU has no cull mode. The answer None hides nothing by
    // itself, so a caller can't rely on it to drop the triangles.
    EXPECT_EQ(cull_mode(3), WGPUCullMode_None);
    EXPECT_DEATH(cull_mode(4), "unsupported cull mode 4");

    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    // The sign flips because depth is reversed, and fractions round away from zero: 1.2 becomes -2
    // and -0.5 becomes 1, so a small bias never vanishes. Values beyond int32 saturate after the
    // flip, which is why 3e9 gives the minimum. NaN gives 0. The limits have to be applied before
    // the conversion, as casting an out-of-range float to an integer is undefined in C++.
    const struct {
        float bias;
        int32_t units;
    } rows[] = {{0.0f, 0},      {1.0f, -1},   {1.2f, -2},    {-1.2f, 2}, {-0.5f, 1},
                {100.0f, -100}, {3e9f, kMin}, {-3e9f, kMax}, {NAN, 0},   {INFINITY, kMin}};
    for (const auto& r : rows) EXPECT_EQ(depth_bias_units(r.bias), r.units) << r.bias;
}

TEST(PipelineRuntime, RefusesToInstallBeforeTheDevice) {
    // A refused install must also leave the runtime marked as not installed, and the uninstall
    // that follows has to cope with that state.
    EXPECT_FALSE(install_pipeline_runtime());
    EXPECT_FALSE(pipeline_runtime_installed());
    uninstall_pipeline_runtime();  // nothing to undo
}

}  // namespace
}  // namespace prism::draw
