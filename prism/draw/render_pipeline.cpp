/*
 * Translates GX render state into a WebGPU render pipeline. create_render_pipeline takes the
 * pipeline config, the target layout and the shader variant, passes the state through the small
 * mapping functions and fills one descriptor for the device. The mappings depend on their
 * arguments alone, while the pipeline layout comes from the texture bindings, which must be
 * initialized first. Compatibility devices get the same blend and mask on each target and no bias
 * clamp.
 */
#include "prism/draw/render_pipeline.h"

#include <cmath>
#include <limits>

#include "prism/base/log.h"
#include "prism/draw/texture_bindings.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"

namespace prism::draw {
namespace {

const LogModule kLog{"prism::gx"};

// One blend equation, (source * src) op (destination * dst). blend_state uses it for colour, and
// for alpha too unless the config sets a destination alpha.
struct Equation {
    WGPUBlendOperation op;
    WGPUBlendFactor src, dst;
};

// Logic ops approximated by blend equations over the (0/1-ish) colours.
constexpr Equation kLogicOps[15] = {
    {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_Zero},            // clear
    {WGPUBlendOperation_Min, WGPUBlendFactor_One, WGPUBlendFactor_One},              // and
    {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},         // reverse and
    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},             // copy
    {WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_One, WGPUBlendFactor_One},  // inverse and
    {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One},             // no-op
    {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One},              // xor
    {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One},              // or
    {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},         // nor
    {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},         // equiv
    {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},         // invert
    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},             // reverse or
    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero},             // inverse copy
    {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One},              // inverse or
    {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_One},         // nand
};

// Moves the two source-alpha factors to the shader's second output, so the alpha that weights the
// blend can differ from the alpha written to the target. Other factors pass through unchanged.
WGPUBlendFactor dual_source(WGPUBlendFactor f) {
    if (f == WGPUBlendFactor_SrcAlpha) return WGPUBlendFactor_Src1Alpha;
    if (f == WGPUBlendFactor_OneMinusSrcAlpha) return WGPUBlendFactor_OneMinusSrc1Alpha;
    return f;
}

WGPUColorWriteMask write_mask(const pipeline::GxPipelineVariant& v) {
    WGPUColorWriteMask m = WGPUColorWriteMask_None;
    if (v.color_write) m |= WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue;
    if (v.alpha_write) m |= WGPUColorWriteMask_Alpha;
    return m;
}

}  // namespace

// The index is the GX compare value. Reversed depth swaps less and greater, so 1 gives Greater and
// 3 gives GreaterEqual, while never, equal, not-equal and always read the same in both directions.
WGPUCompareFunction depth_compare(uint32_t gx_compare) {
    static constexpr WGPUCompareFunction kReversed[8] = {
        WGPUCompareFunction_Never,        WGPUCompareFunction_Greater, WGPUCompareFunction_Equal,
        WGPUCompareFunction_GreaterEqual, WGPUCompareFunction_Less,    WGPUCompareFunction_NotEqual,
        WGPUCompareFunction_LessEqual,    WGPUCompareFunction_Always};
    if (gx_compare >= 8) log_fatal(kLog, "invalid depth fn {}", gx_compare);
    return kReversed[gx_compare];
}

// Values 2 and 3 mean the colour of the opposite operand, so their result depends on the side: 2
// is the destination colour as a source factor and the source colour as a destination factor. The
// alpha factors ignore the side.
WGPUBlendFactor blend_factor(uint32_t gx_factor, bool source_side) {
    switch (gx_factor) {
        case 0:
            return WGPUBlendFactor_Zero;
        case 1:
            return WGPUBlendFactor_One;
        case 2:
            return source_side ? WGPUBlendFactor_Dst : WGPUBlendFactor_Src;
        case 3:
            return source_side ? WGPUBlendFactor_OneMinusDst : WGPUBlendFactor_OneMinusSrc;
        case 4:
            return WGPUBlendFactor_SrcAlpha;
        case 5:
            return WGPUBlendFactor_OneMinusSrcAlpha;
        case 6:
            return WGPUBlendFactor_DstAlpha;
        case 7:
            return WGPUBlendFactor_OneMinusDstAlpha;
        default:
            log_fatal(kLog, "invalid blend factor {}", gx_factor);
    }
}

WGPUCullMode cull_mode(uint32_t gx_cull) {
    switch (gx_cull) {
        case 0:
            return WGPUCullMode_None;
        case 1:
            return WGPUCullMode_Front;
        case 2:
            return WGPUCullMode_Back;
        case 3:
            return WGPUCullMode_None;  // such draws are dropped before they get here, but lines and points
        default:
            log_fatal(kLog, "unsupported cull mode {}", gx_cull);
    }
}

WGPUBlendState blend_state(const command_processor::PipelineConfig& config, uint8_t kind) {
    // The source replaces the destination unless a case below says otherwise. Mode 0 and logic op
    // 15 leave it that way.
    Equation eq{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero};
    switch (config.blend_mode) {
        case 0:
            break;
        case 1:
            eq = {WGPUBlendOperation_Add, blend_factor(config.blend_src, true), blend_factor(config.blend_dst, false)};
            break;
        case 2:
            // The table ends at 14, so the index is tested first. Its Min and Max entries have
            // both factors at One, as WebGPU demands for those operations.
            if (config.logic_op < 15) eq = kLogicOps[config.logic_op];
            else if (config.logic_op > 15) log_fatal(kLog, "unsupported logic op {}", config.logic_op);
            break;
        case 3:
            // Reverse subtract gives destination minus source, with both at full weight.
            eq = {WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_One, WGPUBlendFactor_One};
            break;
        default:
            log_fatal(kLog, "unsupported blend mode {}", config.blend_mode);
    }
    // This comes after the switch so that it sees the final factors. Mode 1 is the one mode that
    // can hold source-alpha factors, since the others use Zero and One.
    if (kind == 2) eq.src = dual_source(eq.src), eq.dst = dual_source(eq.dst);
    WGPUBlendState s{};
    s.color = {eq.op, eq.src, eq.dst};
    // All ones in dst_alpha means no destination alpha, so alpha blends as colour does. Otherwise
    // the stored alpha is ignored and the result is the fragment's alpha times the pass's blend
    // constant.
    if (config.dst_alpha == 0xFFFFFFFFu) s.alpha = s.color;
    else s.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
    return s;
}

// A bias of 0.25 becomes -0.25 and then -1, and -2.1 becomes 2.1 and then 3, so a small bias never
// vanishes in the rounding.
int32_t depth_bias_units(float bias) {
    // A double holds both int32 limits exactly; as a float the upper one would round up to
    // 2147483648.
    const double v = -static_cast<double>(bias);
    if (std::isnan(v)) return 0;
    const double r = v < 0 ? std::floor(v) : std::ceil(v);
    // Converting a value outside the integer's range is undefined in C++, so the limits, and with
    // them the infinities, are handled before the cast.
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

WGPURenderPipeline create_render_pipeline(const command_processor::PipelineConfig& config,
                                          const gfx::RenderTargetLayout& layout,
                                          const pipeline::GxPipelineVariant& variant,
                                          const WGPUVertexBufferLayout* vertex_buffers, size_t vertex_buffer_count,
                                          WGPUShaderModule module, const char* label) {
    // With the depth test off nothing is written to depth, whatever the variant asks for. The same
    // flag decides below whether the extra colour targets are written.
    const bool depth_write = config.depth_test && variant.depth_write;
    WGPUDepthStencilState ds{};
    if (layout.depth_format != 0) {
        ds.format = static_cast<WGPUTextureFormat>(layout.depth_format);
        ds.depthWriteEnabled = depth_write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
        ds.depthCompare = config.depth_test ? depth_compare(config.depth_func) : WGPUCompareFunction_Always;
        constexpr uint32_t kKeep = 1;
        ds.stencilFront = ds.stencilBack = {WGPUCompareFunction_Always, kKeep, kKeep, kKeep};
        ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
        ds.depthBias = depth_bias_units(config.depth_bias);
        // The slope is negated for the same reason as the constant bias, and a NaN or infinite
        // slope becomes 0.
        const float slope = -config.depth_bias_slope;
        ds.depthBiasSlopeScale = std::isfinite(slope) ? slope : 0.0f;
        // Compatibility devices take no bias clamp.
        const float clamp = gfx::gpu::features().core ? config.depth_bias_clamp : 0.0f;
        ds.depthBiasClamp = std::isfinite(clamp) ? clamp : 0.0f;
    }

    // The targets store a pointer to this local, so it has to stay in scope until the create call
    // at the end.
    const WGPUBlendState blend = blend_state(config, variant.alpha_mode);
    WGPUColorTargetState targets[gfx::kMaxColorTargets]{};
    // The count is capped at the size of the targets array, which the loop below indexes.
    const uint32_t count = layout.color_count < gfx::kMaxColorTargets ? layout.color_count : gfx::kMaxColorTargets;
    // Compatibility devices need the same blend and mask on every target.
    const bool per_target = gfx::gpu::features().core;
    for (uint32_t i = 0; i < count; ++i) {
        targets[i].format = static_cast<WGPUTextureFormat>(layout.color_formats[i]);
        // The first target takes the GX blend and mask. The rest copy them when the device cannot
        // vary the state by target.
        if (i == 0 || !per_target) {
            targets[i].blend = &blend;
            targets[i].writeMask = write_mask(variant);
        } else {
            // Extra targets are never blended. One of kind 1 is written just when the draw writes
            // depth, so the two stay in step; other kinds are masked off.
            targets[i].writeMask =
                depth_write && layout.color_kinds[i] == 1 ? WGPUColorWriteMask_All : WGPUColorWriteMask_None;
        }
    }

    WGPUFragmentState fs{};
    fs.module = module;
    fs.entryPoint = webgpu::sv("fs_main");
    fs.targetCount = count;
    fs.targets = targets;

    WGPURenderPipelineDescriptor pd{};
    pd.label = webgpu::sv(label ? label : "");
    pd.layout = pipeline_layout();
    pd.vertex.module = module;
    pd.vertex.entryPoint = webgpu::sv("vs_main");
    pd.vertex.bufferCount = vertex_buffer_count;
    pd.vertex.buffers = vertex_buffers;
    // Flag 0x40 selects separate lines, and without it vertices are read in threes as separate
    // triangles.
    pd.primitive.topology =
        (config.shader.flags2 & 0x40) ? WGPUPrimitiveTopology_LineList : WGPUPrimitiveTopology_TriangleList;
    pd.primitive.cullMode = cull_mode(config.cull_mode);
    // Without a depth format ds was left empty, so the pipeline gets no depth state at all.
    pd.depthStencil = layout.depth_format != 0 ? &ds : nullptr;
    // A layout may leave the sample count at 0, which WebGPU does not accept, so it counts as 1.
    pd.multisample.count = layout.sample_count ? layout.sample_count : 1;
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    // The caller owns the returned reference and has to release it.
    return wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd);
}

}  // namespace prism::draw
