/*
 * Turns the GX register state of one draw into the configuration record that selects its pipeline.
 * State the draw does not use is left at defaults or replaced by fixed values, so draws that
 * differ only there share a pipeline. The shader part is filled first, then the fixed-function
 * state, and the enhanced variant last, because it is chosen from the finished shader part.
 * Whether 6-bit blending is left for after the pass is reported apart from the record, in a
 * global.
 */
#include "prism/draw/populate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "prism/base/log.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/enhanced/classify.h"
#include "prism/gx/accuracy.h"
#include "prism/gx/extension.h"

namespace prism::draw {

namespace {
constexpr LogModule kLog{"prism::gx"};
// Holds the result of the latest populate call without any locking, so it has to be read on the
// same thread and before the next draw is populated.
uint8_t g_deferred_blend6 = 0;

// The attribute a texgen source reads, or -1 for generated sources.
int texgen_source_attribute(uint32_t src) {
    if (src == 0) return command_processor::kAttrPos;
    // Sources 1 to 3 (normal, binormal and tangent) all come from the normal attribute.
    if (src <= 3) return command_processor::kAttrNrm;
    // Source 4 is the first texture coordinate and 11 the eighth; source 6 gives kAttrTex0 + 2.
    if (src >= 4 && src <= 11) return int(command_processor::kAttrTex0 + (src - 4));
    return -1;
}
}  // namespace

uint8_t primitive_class(uint8_t primitive) {
    switch (primitive) {
        case kPrimLines:
            return 1;
        case kPrimLineStrip:
            return 2;
        case kPrimPoints:
            return 3;
        default:
            return 0;
    }
}

uint8_t deferred_blend6() { return g_deferred_blend6; }

void populate_pipeline_config(command_processor::PipelineConfig& config, uint8_t primitive, uint32_t vertex_format,
                              const command_processor::RegisterState& g, uint8_t enhanced_tag) {
    // Defaults first, padding included: the record is hashed byte for byte.
    std::memset(static_cast<void*>(&config), 0, sizeof config);
    new (&config) command_processor::PipelineConfig();
    command_processor::ShaderConfig& s = config.shader;
    const uint32_t accuracy = prism_get_accuracy_flags();

    s.flags0 = static_cast<uint8_t>(g.fog.type & command_processor::kFlags0FogTypeMask);
    if (g.state_flag) s.flags2 |= command_processor::kFlags2StateFlag;
    // Range adjustment counts only with a fog type set; otherwise it would give fogless draws a
    // second, equivalent pipeline.
    if (g.fog.range_enable && (g.fog.type & command_processor::kFlags0FogTypeMask))
        s.flags2 |= command_processor::kFlags2RangeFog;
    if (accuracy & gx::kAccuracyIntegerTev) s.flags2 |= command_processor::kFlags2Accuracy0;
    // Cleared for every draw, so a deferral from the previous one does not carry over.
    g_deferred_blend6 = 0;

    if (accuracy & gx::kAccuracyEfbColorDepth) {
        // Other pixel formats leave the EFB format, dither and 6-bit blend bits clear.
        if (g.pixel_format == 1 || g.pixel_format == 2) {
            s.flags3 |= g.pixel_format == 1 ? command_processor::kFlags3EfbRgba6 : command_processor::kFlags3EfbRgb565;
            if (g.dither) s.flags2 |= command_processor::kFlags2Dither6;
            if (g.blend_mode != 0) s.flags2 |= command_processor::kFlags2Blend6;
        }
        const bool one_zero = g.blend_mode == 1 && g.blend_src == 1 && g.blend_dst == 0;
        // Defers only real blending on format 1. Disabled blending, source one with destination
        // zero, and logic op 3 (copy) all write the source as it is and stay in the pipeline.
        if (!one_zero && g.pixel_format == 1 && (accuracy & gx::kAccuracyBlend6) && g.blend_mode != 0 &&
            !(g.blend_mode == 2 && g.logic_op == 3)) {
            g_deferred_blend6 = g.dither ? 3 : 1;
            // The work now happens after the pass, so the bits that would make the pipeline do it
            // as well are removed.
            s.flags2 &= static_cast<uint8_t>(~(command_processor::kFlags2Dither6 | command_processor::kFlags2Blend6));
            s.flags3 &=
                static_cast<uint8_t>(~(command_processor::kFlags3EfbRgba6 | command_processor::kFlags3EfbRgb565));
        }
    }

    // Attributes and the vertex size.
    uint32_t offset = 0;
    const command_processor::VtxFmt& fmt = g.vtx_fmts[vertex_format & 7];
    // Attribute order is also the order in the vertex, so the offset grows as the loop goes. A
    // direct matrix index takes byte 0, a direct position of three floats bytes 1 to 12, and a
    // 16-bit texture coordinate index starts at 13, giving a vertex size of 15.
    for (uint32_t a = 0; a <= command_processor::kAttrTex7; ++a) {
        const uint32_t kind = g.vtx_desc[a];
        command_processor::AttributeDesc& d = s.attrs[a];
        if (kind == command_processor::kAttrNone) continue;
        if (kind > command_processor::kAttrIndex16)
            log_fatal(kLog, "populate_pipeline_config: Invalid vertex type {}", kind);
        d.kind = static_cast<uint8_t>(kind);
        d.offset = static_cast<uint8_t>(offset);
        // Attributes before the position are matrix indices: one byte when direct, with no count,
        // type or fraction to record.
        const bool matrix_index = a < command_processor::kAttrPos;
        if (!matrix_index) {
            d.count = static_cast<uint8_t>(command_processor::comp_cnt_count(a, fmt.attrs[a].cnt));
            d.type = static_cast<uint8_t>(fmt.attrs[a].type);
            d.frac = fmt.attrs[a].frac;
        }
        d.nbt3 = a == command_processor::kAttrNrm && fmt.attrs[a].cnt == command_processor::kNrmNbt3;
        if (kind == command_processor::kAttrDirect) {
            d.little_endian = 0;
            offset += matrix_index ? 1
                                   : command_processor::comp_cnt_count(a, fmt.attrs[a].cnt) *
                                         command_processor::comp_type_size(a, fmt.attrs[a].type);
        } else {
            // Stride and byte order belong to the record, so arrays that differ in either lead to
            // different configurations.
            d.stride = g.arrays[a].stride;
            d.little_endian = g.arrays[a].little_endian;
            // With nbt3 the normal, binormal and tangent each have their own index, so a 16-bit
            // index takes 2 * 3 = 6 bytes.
            offset += (kind == command_processor::kAttrIndex8 ? 1 : 2) * (d.nbt3 ? 3 : 1);
        }
    }
    s.vertex_size = static_cast<uint8_t>(offset);

    const uint8_t cls = primitive_class(primitive);
    s.flags2 |= cls & command_processor::kFlags2PrimitiveMask;
    // Wireframe applies to triangle kinds only; lines and points ignore the setting.
    const bool wireframe = g.wireframe && cls == 0;
    if (wireframe) s.flags2 |= command_processor::kFlags2Wireframe;

    std::memcpy(s.swap_tables, g.swap_tables, sizeof s.swap_tables);
    // Entries past the count keep their defaults, so stale registers of unused stages do not
    // change the hash. The same goes for the indirect stages and the texgens.
    s.stage_count = std::min<uint32_t>(g.num_tev_stages, command_processor::kMaxTevStages);
    for (uint32_t i = 0; i < s.stage_count; ++i) s.stages[i] = g.tev_stages[i];
    s.ind_stage_count = std::min<uint32_t>(g.num_ind_stages, command_processor::kMaxIndStages);
    for (uint32_t i = 0; i < s.ind_stage_count; ++i) s.ind_stages[i] = g.ind_orders[i];
    for (int c = 0; c < 4; ++c) {
        if (g.chan_config[c].lighting) {
            s.channels[c] = g.chan_config[c];
        } else {
            // Without lighting only the material source is taken from the state; the rest gets
            // fixed values, so leftover light settings do not multiply pipelines.
            s.channels[c] = command_processor::ChannelConfig{};
            s.channels[c].mat_src = g.chan_config[c].mat_src;
            s.channels[c].amb_src = 0;
            s.channels[c].diff_fn = 0;
            s.channels[c].attn_fn = 2;
        }
    }
    const uint32_t texgens = std::min<uint32_t>(g.num_tex_gens, command_processor::kMaxTexGens);
    for (uint32_t i = 0; i < texgens; ++i) s.texgens[i] = g.tex_gens[i];

    // Stages reading a coordinate past the texgen count: generate it from a
    // texgen the state does have, when asked to.
    const uint32_t beyond = prism_get_texgen_beyond();
    if (beyond && texgens < command_processor::kMaxTexGens) {
        // This code runs for every draw, so each pair of texgen count and coordinate is logged
        // once.
        static std::set<std::pair<uint32_t, uint32_t>> logged;
        for (uint32_t i = 0; i < s.stage_count; ++i) {
            const uint32_t coord = s.stages[i].tex_coord;
            // Skips stages without a texture, coordinates out of range and those that already have
            // a texgen.
            if (s.stages[i].tex_map == 0xFF || coord >= command_processor::kMaxTexGens || coord < texgens) continue;
            // With 2 texgens and a stage reading coordinate 5, a setting of 1 copies texgen 5 from
            // the registers, while other values copy texgen 0.
            const uint32_t from = beyond == 1 ? coord : 0;
            // With no texgens active there is no first one to borrow.
            if (beyond == 2 && texgens == 0) continue;
            const command_processor::TexGen& tg = g.tex_gens[from];
            const int attr = texgen_source_attribute(tg.src);
            // The borrowed texgen must read an attribute this vertex really carries, since the
            // shader has no data for it otherwise.
            if (attr < 0 || g.vtx_desc[attr] == command_processor::kAttrNone || tg.type > 1) continue;
            s.texgens[coord] = tg;
            if (logged.insert({texgens, coord}).second)
                log_report(kLog, kLogInfo,
                           "texcoord {} read beyond numTexGens {}: generated from its texgen (src {}, mtx {})", coord,
                           texgens, tg.src, tg.mtx);
        }
    }

    // Comparison 7 always passes. When both are 7 the references stay at their defaults, so draws
    // that differ only in unused references share a pipeline.
    if (!(g.alpha_comp0 == 7 && g.alpha_comp1 == 7)) {
        s.alpha_compare.comp0 = g.alpha_comp0;
        s.alpha_compare.ref0 = g.alpha_ref0;
        s.alpha_compare.op = g.alpha_op;
        s.alpha_compare.comp1 = g.alpha_comp1;
        s.alpha_compare.ref1 = g.alpha_ref1;
    }
    // The depth texture is the one sampled by the last stage, so it is recorded only if that stage
    // has both a map and a coordinate. Formats above 2 are stored as 2.
    if ((g.ztex_op == 1 || g.ztex_op == 2) && s.stage_count > 0) {
        const command_processor::TevStage& last = s.stages[s.stage_count - 1];
        if (last.tex_map != 0xFF && last.tex_coord != 0xFF)
            s.flags3 |= static_cast<uint8_t>(g.ztex_op | std::min<uint32_t>(g.ztex_format, 2)
                                                             << command_processor::kFlags3ZTexFormatShift);
    }
    if (g.blend_mode == 2)
        s.flags0 |= static_cast<uint8_t>(command_processor::logic_op_class(g.logic_op)
                                         << command_processor::kFlags0LogicClassShift);

    // Lines and points have no faces to cull, and wireframe shows both sides.
    config.cull_mode = (cls != 0 || wireframe || g.cull_disabled) ? 0 : g.cull_mode;
    if (!wireframe) {
        // Uses the mode just stored, not the register: a line draw with register mode 1 has mode 0
        // here and takes the ordinary bias.
        const bool front = config.cull_mode == 1;
        config.depth_bias = front ? g.depth_bias_front : g.depth_bias;
        config.depth_bias_slope = front ? g.depth_bias_front_slope : g.depth_bias_slope;
        config.depth_bias_clamp = g.depth_bias_clamp;
    }

    config.blend_mode = g.blend_mode;
    config.logic_op = g.logic_op;
    if (g.pixel_format == 1) {
        config.blend_src = g.blend_src;
        config.blend_dst = g.blend_dst;
        config.alpha_update = g.alpha_update;
        // With alpha writes off the constant has no effect, so one fixed value keeps it from
        // splitting pipelines.
        config.dst_alpha = g.alpha_update ? g.dst_alpha : 0xFFFFFFFF;
    } else {
        // Without destination alpha, its factors read as one and zero.
        auto no_dst_alpha = [](uint32_t f) { return f == 6 ? 1u : f == 7 ? 0u : f; };
        // Factor 6 becomes 1 and 7 becomes 0, while 4 stays 4.
        config.blend_src = no_dst_alpha(g.blend_src);
        config.blend_dst = no_dst_alpha(g.blend_dst);
        config.alpha_update = 0;
        config.dst_alpha = 0xFFFFFFFF;
    }
    config.version = command_processor::kPipelineConfigVersion;
    config.header = 1;
    config.depth_func = g.depth_func;
    config.depth_test = g.depth_compare;
    config.depth_update = g.depth_update;
    config.color_update = g.color_update;
    // Tests the factor after the rewrite above, so a destination factor of 6 on a format without
    // alpha also counts as additive.
    const bool additive = config.blend_mode == 1 && config.blend_dst == 1;
    const uint8_t variant = enhanced::variant_for_draw(s, enhanced_tag, additive);
    // Replaces the old variant field instead of adding to it, keeping the other bits of flags 3.
    s.flags3 = static_cast<uint8_t>((s.flags3 & ~command_processor::kFlags3EnhancedMask) |
                                    (variant & 3) << command_processor::kFlags3EnhancedShift);
}

}  // namespace prism::draw
