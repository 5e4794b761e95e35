/*
 * Expands one GX pipeline configuration into the configurations and layout bits to build, and
 * picks the fixed layout a configuration draws into. apply_variant reports each result through a
 * callback: derived configurations pass through alone, while others are taken in one or three
 * variants that branch into glow, prepass, caster and alpha-only forms as the feature bits allow.
 * fixed_layout_for relies on the same derived-flag and colour-only tests as apply_variant, so a
 * change to either test affects both. The shared layouts are built together on first use.
 */
#include "prism/enhanced/variants.h"

#include "prism/enhanced/classify.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

namespace {

constexpr uint32_t kLayoutSetPlain = kLayoutEfb | kLayoutEfbSingle;

struct FixedLayouts {
    gfx::RenderTargetLayout depth_only, glow, two_target;
};

// The depth format of every fixed layout is the EFB's.
uint32_t efb_depth_format() { return uint32_t(gfx::gpu::graphics_config().depth_format); }

const FixedLayouts& fixed() {
    // A local static is initialised once even when several threads arrive together. The EFB depth
    // format is read at that moment, so the graphics configuration must be set before the first
    // call, and a later change is not picked up.
    static const FixedLayouts f = [] {
        FixedLayouts out;
        out.depth_only.depth_format = efb_depth_format();
        gfx::rehash_layout(out.depth_only);
        out.glow.color_count = 1;
        out.glow.color_formats[0] = WGPUTextureFormat_RGBA16Float;
        out.glow.depth_format = efb_depth_format();
        gfx::rehash_layout(out.glow);
        make_two_target_layout(out.two_target);
        return out;
    }();
    return f;
}

uint8_t variant_of(const command_processor::PipelineConfig& c) {
    return uint8_t(c.shader.flags3 >> command_processor::kFlags3EnhancedShift);
}

command_processor::PipelineConfig with_variant(const command_processor::PipelineConfig& c, uint8_t v) {
    command_processor::PipelineConfig out = c;
    // The old variant bits are cleared before the new ones are put in, so the other bits of flags3
    // survive.
    out.shader.flags3 = uint8_t((out.shader.flags3 & ~command_processor::kFlags3EnhancedMask) |
                                (v & 3) << command_processor::kFlags3EnhancedShift);
    return out;
}

bool derived_flags(const command_processor::PipelineConfig& c, bool& prepass, bool& caster) {
    prepass = (c.shader.flags0 & kPrepassFlag) != 0;
    caster = (c.shader.flags2 & kCasterFlag) != 0;
    return prepass || caster;
}

// Colour only, additive, nothing else written: drawn into the glow layout.
bool colour_only_additive(const command_processor::PipelineConfig& c) {
    return c.color_update && !c.alpha_update && !writes_depth(c) && c.dst_alpha == 0xFFFFFFFFu && is_additive(c);
}

}  // namespace

void make_two_target_layout(gfx::RenderTargetLayout& layout) {
    layout = gfx::RenderTargetLayout{};
    layout.color_count = 2;
    layout.color_formats[0] = WGPUTextureFormat_RGBA8Unorm;
    layout.color_formats[1] = WGPUTextureFormat_RGBA8Unorm;
    layout.color_kinds[0] = 0;
    layout.color_kinds[1] = 1;
    // Asks for the format directly because fixed() calls this function while initialising its
    // static; going through fixed() here would re-enter that initialisation.
    layout.depth_format = efb_depth_format();
    layout.sample_count = 1;
    gfx::rehash_layout(layout);
}

const gfx::RenderTargetLayout& depth_only_layout() { return fixed().depth_only; }
const gfx::RenderTargetLayout& glow_layout() { return fixed().glow; }
const gfx::RenderTargetLayout& two_target_layout() { return fixed().two_target; }

bool fixed_layout_for(const command_processor::PipelineConfig& c, gfx::RenderTargetLayout& layout, bool& efb_samples) {
    bool prepass = false, caster = false;
    // Only this branch writes efb_samples. The glow branch leaves it alone and a false return
    // leaves both outputs alone, so the caller must set them beforehand.
    if (derived_flags(c, prepass, caster)) {
        layout = depth_only_layout();
        efb_samples = false;
        return true;
    }
    if (colour_only_additive(c)) {
        layout = glow_layout();
        return true;
    }
    return false;
}

void apply_variant(const command_processor::PipelineConfig& c, uint32_t f, const VariantCallback& callback) {
    const bool enhanced = (f & 0x01) != 0;
    bool prepass = false, caster = false;
    const bool derived = derived_flags(c, prepass, caster);
    if (!enhanced) {
        // With bit 0x01 off, derived configurations are dropped and anything else is built once,
        // as the plain variant.
        if (!derived) callback(with_variant(c, kVariantPlain), kLayoutSetPlain);
        return;
    }
    if (derived) {
        // Casters are made from prepass configurations and can carry both flags, so the caster
        // test is needed to keep them out of the two-target layout.
        callback(c, prepass && (f & 0x20) && !caster ? kLayoutDepthOnly | kLayoutTwoTarget : kLayoutDepthOnly);
        return;
    }
    const uint8_t own = variant_of(c);
    bool all = false;
    // All three variants are built only for a plain, textured, non-additive draw that has a lit
    // channel, or that writes depth while bit 0x20 is on. The stage walk fills in textured, so it
    // has to stand to the left of that operand.
    if (!lines_points_or_wireframe(c.shader) && own == kVariantPlain && !is_additive(c) && c.shader.stage_count > 0) {
        bool lit = writes_depth(c) && (f & 0x20);
        for (const command_processor::ChannelConfig& ch : c.shader.channels) lit = lit || ch.lighting;
        bool textured = false;
        all = stage_walk_matches(c.shader, lit, 16, textured) && textured;
    }
    // With features 0x0D, a draw that passes the test above, writes depth and has no Z-texture
    // operation gives a base, a prepass and a caster for each variant, nine callbacks in all.
    for (uint8_t v = 0; v < 3; ++v) {
        if (!all && v != own) continue;
        const command_processor::PipelineConfig V = with_variant(c, v);
        callback(V, colour_only_additive(V) ? kLayoutSetPlain | kLayoutGlow : kLayoutSetPlain);
        if ((f & 0x02) && glow_candidate(V)) callback(glow_config(V), kLayoutGlow);
        if ((f & 0x04) && writes_depth(V) && !is_additive(V)) {
            const command_processor::PipelineConfig pre = prepass_config(V);
            callback(pre, (f & 0x20) ? kLayoutDepthOnly | kLayoutTwoTarget : kLayoutDepthOnly);
            // Casters are nested under the prepass test, so bit 0x08 has no effect without bit
            // 0x04.
            if ((f & 0x08) && !lines_points_or_wireframe(V.shader) &&
                (V.shader.flags3 & command_processor::kFlags3ZTexOpMask) == 0)
                callback(caster_config(pre), kLayoutDepthOnly);
        }
        // An additive configuration never sets all, so this extra alpha-only form is made for its
        // own variant alone.
        if ((f & 0x10) && is_additive(V) && V.alpha_update && has_srtg_stage(V.shader, 16)) {
            command_processor::PipelineConfig alpha_only = V;
            alpha_only.color_update = 0;
            callback(alpha_only, kLayoutEfb);
        }
    }
}

}  // namespace prism::enhanced
