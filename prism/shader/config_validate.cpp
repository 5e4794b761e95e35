/*
 * Decides whether a stored pipeline or clear configuration can be used and returns null, or a
 * short fixed text naming the first check that failed. The pipeline check starts with plain field
 * ranges (render state, flags, swap tables, attributes, channels) and then walks the TEV stages.
 * From the stages, the z texture and the uniform layout it gathers a bit mask of the texture
 * coordinates in use, and the texgens of those coordinates are checked last. The order matters:
 * later steps index arrays and shift by values that earlier steps have bounded. No state is kept
 * between calls.
 */
#include "prism/shader/config_validate.h"

#include <cstring>

#include "prism/command_processor/uniform_layout.h"
#include "prism/shader/config_rules.h"

namespace prism::shader {

namespace {

bool bit01(uint8_t v) { return v <= 1; }
bool is_bump(uint32_t type) { return type >= 2 && type <= 9; }

// A count of 9 means three vectors of three components: normal, binormal and tangent. Emboss
// texgens and texgen sources 2 and 3 need the last two.
bool has_nbt(const command_processor::ShaderConfig& s) {
    const command_processor::AttributeDesc& n = s.attrs[10];
    return n.kind != 0 && n.count == 9 && n.type < 5;
}

// Component counts the fetch emitters turn into the right vector width.
bool valid_count(uint32_t attr, const command_processor::AttributeDesc& d) {
    if (attr == 9) return d.count == 2 || d.count == 3;
    if (attr == 10) return d.count == 3 || d.count == 9;
    if (attr >= 13) return d.count == 1 || d.count == 2;
    return true;  // colours: the format decides
}

}  // namespace

const char* validate_pipeline_config(const command_processor::PipelineConfig& p) {
    const command_processor::ShaderConfig& s = p.shader;
    if (p.version != command_processor::kPipelineConfigVersion) return "config version";
    if (p.depth_func > 7 || p.cull_mode > 3 || p.blend_mode > 3 || p.blend_src > 7 || p.blend_dst > 7 ||
        p.logic_op > 15)
        return "depth/cull/blend state";
    if (!bit01(p.depth_test) || !bit01(p.depth_update) || !bit01(p.alpha_update) || !bit01(p.color_update))
        return "update flags";
    // Bits 4-5 hold the source, so 0x20 gives 2 and passes while 0x30 gives 3 and is refused. Bit
    // 7 must be clear whatever the source is.
    if (!shader::rule::logic_op_source((s.flags0 >> 4) & 3) || (s.flags0 & 0x80)) return "logic op source";
    if (!shader::rule::fog_type(s.flags0 & 0x0F)) return "fog type";
    if ((s.flags3 & 3) == 3 || ((s.flags3 >> 2) & 3) == 3 || ((s.flags3 >> 4) & 3) == 3)
        return "z texture / EFB format";
    // The generator knows enhanced kinds 0-2 only.
    if ((s.flags3 >> 6) == 3) return "enhanced kind";
    // Bounds the stage loops below. It also rules out zero, for which the index stage_count - 1 of
    // the z texture check would wrap around.
    if (!shader::rule::stage_count(s.stage_count)) return "TEV stage count";
    if (s.ind_stage_count > 4) return "indirect stage count";
    for (const command_processor::SwapTable& t : s.swap_tables)
        if (!shader::rule::swap(t.red) || !shader::rule::swap(t.green) || !shader::rule::swap(t.blue) ||
            !shader::rule::swap(t.alpha))
            return "TEV swap table";
    for (uint32_t i = 0; i < 26; ++i) {
        const command_processor::AttributeDesc& d = s.attrs[i];
        if (d.kind > 3 || !bit01(d.little_endian) || !bit01(d.nbt3)) return "vertex attribute";
        // Only attributes from the position on have an indexed array.
        if (i < 9 && d.kind >= 2) return "vertex attribute";
    }
    // Type and count matter for present attributes alone, so an absent one may hold leftover
    // values in both.
    for (uint32_t i = 9; i <= 20; ++i) {
        const command_processor::AttributeDesc& d = s.attrs[i];
        if (d.kind == 0) continue;
        if (!shader::rule::component_type(d.type)) return "vertex component type";
        // Packed RGBA8 reads four components, which only colours take.
        if (d.type == 5 && (i < 11 || i > 12)) return "vertex component type";
        if (!valid_count(i, d)) return "vertex component count";
    }
    if (s.attrs[9].kind == 0) return "no position attribute";
    for (const command_processor::ChannelConfig& c : s.channels) {
        if (c.mat_src > 1 || c.amb_src > 1 || !shader::rule::channel_function(c.diff_fn) ||
            !shader::rule::channel_function(c.attn_fn) || !bit01(c.lighting) || c.pad[0] || c.pad[1] || c.pad[2])
            return "color channel";
    }
    // Bit n stands for texture coordinate n. The mask has to be filled from its sources before the
    // texgen loop reads it.
    uint32_t used = 0;
    for (uint32_t i = 0; i < s.stage_count; ++i) {
        const command_processor::TevStage& t = s.stages[i];
        for (uint32_t a : {t.color_a, t.color_b, t.color_c, t.color_d})
            if (!shader::rule::color_arg(a)) return "TEV argument";
        for (uint32_t a : {t.alpha_a, t.alpha_b, t.alpha_c, t.alpha_d})
            if (!shader::rule::alpha_arg(a)) return "TEV argument";
        if (!shader::rule::tev_op(t.color_op) || !shader::rule::tev_bias(t.color_bias) ||
            !shader::rule::tev_scale(t.color_scale) || !shader::rule::tev_register(t.color_reg) ||
            !bit01(t.color_clamp) || t.color_pad[0] || t.color_pad[1] || t.color_pad[2] ||
            !shader::rule::tev_op(t.alpha_op) || !shader::rule::tev_bias(t.alpha_bias) ||
            !shader::rule::tev_scale(t.alpha_scale) || !shader::rule::tev_register(t.alpha_reg) ||
            !bit01(t.alpha_clamp) || t.alpha_pad[0] || t.alpha_pad[1] || t.alpha_pad[2])
            return "TEV operation";
        if (!shader::rule::konst_color(t.kcolor_sel) || !shader::rule::konst_alpha(t.kalpha_sel))
            return "TEV konst selection";
        if ((!shader::rule::tex_slot(t.tex_coord) && t.tex_coord != 255) ||
            (!shader::rule::tex_slot(t.tex_map) && t.tex_map != 255) || (t.channel > 8 && t.channel != 255))
            return "TEV order";
        if (!shader::rule::swap(t.ras_swap) || !shader::rule::swap(t.tex_swap)) return "TEV swap selection";
        if (t.ind_stage > 3 || !shader::rule::ind_format(t.ind_format) || !shader::rule::ind_bias(t.ind_bias) ||
            !shader::rule::ind_alpha(t.ind_alpha) || !shader::rule::ind_matrix(t.ind_matrix) ||
            !shader::rule::ind_wrap(t.ind_wrap_s) || !shader::rule::ind_wrap(t.ind_wrap_t) || !bit01(t.ind_utc_lod) ||
            !bit01(t.ind_add_prev) || t.ind_pad[0] || t.ind_pad[1])
            return "TEV indirect state";
        // The TEV order check above leaves 0-7 or 255 here; with 255 turned away, the shift stays
        // below 8.
        if (t.tex_map != 255 && stage_reads_texture(t)) {
            if (t.tex_coord == 255) return "texture without texcoord";
            used |= 1u << t.tex_coord;
        }
    }
    for (uint32_t i = 0; i < s.stage_count; ++i) {
        const command_processor::TevStage& t = s.stages[i];
        // An indirect stage beyond the count does not exist, so its record is not looked at. With
        // a count of 0 this skips every TEV stage.
        if (t.ind_stage >= s.ind_stage_count) continue;
        const bool indirect = stage_is_indirect(t);
        // Channels 7 and 8 take bump alpha from the indirect stage, so its record must be valid
        // even when the stage has no indirect operation of its own.
        const bool bump_channel = t.channel == 7 || t.channel == 8;
        if (indirect && t.tex_coord != 255) used |= 1u << t.tex_coord;
        // The generator reads the record of every indirect stage a stage uses,
        // also through wraps and add-previous alone.
        if (indirect || bump_channel) {
            const command_processor::IndStage& n = s.ind_stages[t.ind_stage];
            if (!shader::rule::tex_slot(n.tex_coord) || !shader::rule::tex_slot(n.tex_map) ||
                !shader::rule::ind_scale(n.scale_s) || !shader::rule::ind_scale(n.scale_t))
                return "indirect stage";
            used |= 1u << n.tex_coord;
        }
    }
    // The z texture uses the sample of the last stage even if none of that stage's arguments reads
    // a texture, so both numbers are required here.
    if (s.flags3 & 3) {
        const command_processor::TevStage& last = s.stages[s.stage_count - 1];
        if (last.tex_coord == 255 || last.tex_map == 255) return "z texture without texture";
        used |= 1u << last.tex_coord;
    }
    // The generator walks the coordinates of the uniform layout, which also
    // counts those of bump-alpha stages: check every one of them.
    command_processor::UniformLayout layout;
    // A failure is remembered and reported at the very end, so a bad texgen is named before the
    // size. total_size is read only after the layout has been computed.
    const bool layout_ok =
        command_processor::compute_uniform_layout(s, command_processor::kDefaultUniformAlignment, layout) &&
        layout.total_size <= command_processor::kMaxUniformBlockSize;
    if (layout_ok) used |= layout.tex_coords;
    // An emboss texgen can add a coordinate the loop has already passed. If coordinate 3 is a bump
    // reading an otherwise unused coordinate 1, pass 0 sets bit 1 too late and pass 1 checks
    // texgen 1. Two passes are enough, because the added coordinate may not be a bump and so adds
    // nothing itself.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t c = 0; c < 8; ++c) {
            if (!(used & (1u << c))) continue;
            const command_processor::TexGen& g = s.texgens[c];
            if (!shader::rule::texgen_type(g.type) || !shader::rule::texgen_source(g.src) ||
                !shader::rule::texgen_matrix(g.mtx) || !shader::rule::post_matrix(g.post_mtx) || !bit01(g.normalize) ||
                g.pad[0] || g.pad[1])
                return "texgen";
            if (is_bump(g.type)) {
                // The range test must come before emboss_src indexes the texgens just below.
                if (g.emboss_src >= 8 || !has_nbt(s)) return "emboss texgen";
                // The bump coordinate offsets an earlier coordinate that is not
                // itself a bump coordinate (the vertex stage makes them in order).
                const uint32_t src_type = s.texgens[g.emboss_src].type;
                if (g.emboss_src >= c || (src_type > 1 && src_type != 10)) return "emboss texgen";
                used |= 1u << g.emboss_src;
            } else if (g.type <= 1) {
                if (!shader::rule::plain_texgen_source(g.src)) return "texgen source";
                // Sources 4-11 are the texture coordinate attributes 13-20: source 4 reads
                // attribute 13. A missing normal (source 1) is accepted, since the generator
                // substitutes a constant for it.
                if (g.src >= 4 && g.src <= 11 && s.attrs[9 + g.src].kind == 0) return "texgen source attribute";
                if ((g.src == 2 || g.src == 3) && !has_nbt(s)) return "texgen source attribute";
            }
        }
    }
    const command_processor::AlphaCompare& a = s.alpha_compare;
    if (!shader::rule::alpha_compare(a.comp0) || !shader::rule::alpha_ref(a.ref0) || !shader::rule::alpha_op(a.op) ||
        !shader::rule::alpha_compare(a.comp1) || !shader::rule::alpha_ref(a.ref1))
        return "alpha compare";
    if (!layout_ok) return "uniform size";
    return nullptr;
}

}  // namespace prism::shader

namespace prism::shader {

// Bytes 0-3 are the version in the byte order of the host, copied out because a byte buffer need
// not be aligned. Bytes 4-6 are flags of 0 or 1, and byte 7 must be zero.
const char* validate_clear_config(const uint8_t b[8]) {
    uint32_t version;
    std::memcpy(&version, b, 4);
    if (version != 5) return "config version";
    if (b[4] > 1 || b[5] > 1 || b[6] > 1 || b[7] != 0) return "clear flags";
    return nullptr;
}

}  // namespace prism::shader
