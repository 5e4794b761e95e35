/*
 * Turns one GX shader configuration into the text of a WGSL module. generate_wgsl creates a Gen
 * for the call; its run method derives the uniform layout, the vertex layout and the mode flags,
 * lets the emitters append text to separate slots, and has format_module join them. The uniform
 * layout decides which registers, channels, coordinates and maps exist, so the declarations and
 * the code that reads them must test the same bits. Values outside the rules are fatal. A Gen
 * belongs to one call, while the warning flag and the environment settings read here are shared by
 * the process.
 */
#include "prism/shader/generator.h"

#include <fmt/core.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "prism/command_processor/uniform_layout.h"
#include "prism/shader/alpha_quant.h"
#include "prism/shader/config_rules.h"
#include "prism/shader/enhanced_lighting.h"
#include "prism/shader/module_template.h"
#include "prism/shader/shader_module.h"
#include "prism/shader/tev_ops.h"
#include "prism/shader/vertex_fetch.h"
#include "support/environment.h"

namespace prism::shader {

using command_processor::ShaderConfig;
using command_processor::TevStage;

namespace {

// Several workers generate at once; the warning is logged once per process.
std::atomic<bool> g_missing_texgen_warned{false};

// Indexed by the output register number of a TEV stage. Register 0 is the one the final colour is
// taken from; the integer names below keep the same order.
const char* const kRegs[4] = {"prev", "tevreg0", "tevreg1", "tevreg2"};
const char* const kIRegs[4] = {"iprev", "ireg0", "ireg1", "ireg2"};

// The descriptors are read as raw bytes, so AttributeDesc has to keep the byte layout that
// AttrFields::from_bytes expects.
VertexLayout vertex_layout(const ShaderConfig& c) {
    VertexLayout v;
    for (int a = 0; a < 26; ++a) v.attrs[a] = AttrFields::from_bytes(reinterpret_cast<const uint8_t*>(&c.attrs[a]));
    v.stride = c.vertex_size;
    return v;
}

// Copies stage i into the form the TEV emitters take and replaces its two swap table numbers by
// the component letters those tables select.
TevStageView stage_view(const ShaderConfig& c, uint32_t i) {
    const TevStage& s = c.stages[i];
    TevStageView v;
    v.index = i;
    v.color_in[0] = s.color_a, v.color_in[1] = s.color_b, v.color_in[2] = s.color_c, v.color_in[3] = s.color_d;
    v.alpha_in[0] = s.alpha_a, v.alpha_in[1] = s.alpha_b, v.alpha_in[2] = s.alpha_c, v.alpha_in[3] = s.alpha_d;
    v.color_op = s.color_op, v.color_bias = s.color_bias, v.color_scale = s.color_scale, v.color_reg = s.color_reg;
    v.color_clamp = s.color_clamp != 0;
    v.alpha_op = s.alpha_op, v.alpha_bias = s.alpha_bias, v.alpha_scale = s.alpha_scale, v.alpha_reg = s.alpha_reg;
    v.alpha_clamp = s.alpha_clamp != 0;
    v.kcsel = s.kcolor_sel, v.kasel = s.kalpha_sel;
    v.texcoord = s.tex_coord, v.texmap = s.tex_map, v.channel = s.channel;
    // The message shows the number that broke the rule: if ras_swap is in range, tex_swap must be
    // the culprit. This has to come before the two table lookups below.
    expect_valid(shader::rule::swap(s.ras_swap) && shader::rule::swap(s.tex_swap), "invalid swap table {} for stage {}",
                 shader::rule::swap(s.ras_swap) ? s.tex_swap : s.ras_swap, i);
    const command_processor::SwapTable& rs = c.swap_tables[s.ras_swap];
    const command_processor::SwapTable& ts = c.swap_tables[s.tex_swap];
    const uint32_t r[4] = {rs.red, rs.green, rs.blue, rs.alpha}, t[4] = {ts.red, ts.green, ts.blue, ts.alpha};
    for (int k = 0; k < 4; ++k) {
        expect_valid(shader::rule::swap(r[k]) && shader::rule::swap(t[k]),
                     "invalid swap table component {} for stage {}", shader::rule::swap(r[k]) ? t[k] : r[k], i);
        v.ras_swap[k] = swap_letter(r[k]);
        v.tex_swap[k] = swap_letter(t[k]);
    }
    // Channels 7 and 8 need the bump alpha expression built from the indirect stage; for other
    // channels the field keeps its default.
    if (s.channel == 7 || s.channel == 8)
        v.bump_alpha = bump_alpha(i, s.ind_stage, c.ind_stage_count, s.ind_alpha, s.ind_format);
    expect_valid(shader::rule::tev_register(s.color_reg) && shader::rule::tev_register(s.alpha_reg),
                 "invalid tev output register {} for stage {}",
                 shader::rule::tev_register(s.color_reg) ? s.alpha_reg : s.color_reg, i);
    return v;
}

// One line of the uniform struct. The order of these calls becomes the order of the members in
// memory.
std::string member(const char* name, const char* type) { return fmt::format("\n    {}: {},", name, type); }

// The state of one generation. The constructor only stores its arguments; run sets the rest before
// it calls an emitter. The configuration is held by reference and must outlive the object.
struct Gen {
    const ShaderConfig& c;
    // 1 forces the output alpha to 1, and 2 selects the output with two blend sources.
    uint8_t variant;
    // -1 means no normal target; from 0 up it is the location of the normal output.
    int32_t normal_location;
    GenerateOptions opt;
    command_processor::UniformLayout layout;
    VertexLayout vtx;
    ModuleSlots slots;
    // Primitive form from the low two bits of flags2: 0 draws the vertices as they come, 1 and 2
    // expand lines and 3 expands points, one instance per line or point.
    uint32_t prim = 0;
    bool light_view = false, int_tev = false, has_normal = false, writes_normal = false, ztex = false;
    // The enhanced per-pixel lighting (not for pre-pass or light-view variants).
    bool enh = false;
    // Channels that colour-channel texgens read.
    uint32_t texgen_channels = 0;
    // The next free varying location. Numbers follow the order of the calls, so absent varyings
    // leave no gaps.
    uint32_t next_location = 0;

    Gen(const ShaderConfig& config, uint8_t v, int32_t nl, const GenerateOptions& o)
        : c(config), variant(v), normal_location(nl), opt(o) {}

    // Uses up a location with each call, so the returned text must be placed in the struct exactly
    // once.
    std::string varying(const char* decl) { return fmt::format("\n    @location({}) {}", next_location++, decl); }

    // Vertex stage: index selection, attribute loads, position, normal.
    void vertex_head() {
        std::string& s = slots.vertex_head;
        const bool has_pnmtx = vtx.present(kAttrPnMtxIdx);
        // The name of the index the attribute loads use. The expanded forms change it to in_vidx,
        // since there vidx numbers the corners of the quad.
        std::string vidx = "vidx";
        if (prim == 0) {
            // Without a matrix index per vertex, the draw's current one comes from the low byte of
            // the immediate. The next byte of that word is the fade value that fragment_tail
            // reads.
            if (!has_pnmtx) s += "\n    let in_pnmtxidx = imm.current_pnmtx & 0xFFu;";
        } else if (prim == 1 || prim == 2) {
            // Corners 0 and 1 belong to the first end of the line, corners 2 and 3 to the second.
            s += "\n    let use_b = vidx >= 2u;";
            // Form 1 takes separate pairs and form 2 a strip: instance 3 joins vertices 6 and 7 in
            // the first case, 3 and 4 in the second.
            s += fmt::format("\n    let vidx_a = iidx * {}u;", prim == 1 ? 2u : 1u);
            s += "\n    let vidx_b = vidx_a + 1u;";
            s += "\n    let in_vidx = select(vidx_a, vidx_b, use_b);";
            // Both ends are loaded for every corner, because the direction of the line is needed
            // to widen it.
            s += fmt::format("\n    let pos_a = {};", attr_load(vtx, kAttrPos, "vidx_a"));
            s += fmt::format("\n    let pos_b = {};", attr_load(vtx, kAttrPos, "vidx_b"));
            s += "\n    let in_pos = select(pos_a, pos_b, use_b);";
            s += fmt::format("\n    let pnmtxidx_a = {};", attr_load(vtx, kAttrPnMtxIdx, "vidx_a"));
            s += fmt::format("\n    let pnmtxidx_b = {};", attr_load(vtx, kAttrPnMtxIdx, "vidx_b"));
            s += "\n    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);";
            s += "\n    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];";
            s += "\n    let mv_pos_b = vec4f(pos_b, 1.0) * ubuf.postex_mtx[pnmtxidx_b];";
            s += "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);";
            vidx = "in_vidx";
        } else {
            // All corners of a point share the vertex that the instance index names; vidx is left
            // to choose the corner.
            s += "\n    let in_vidx = iidx;";
            s += fmt::format("\n    let in_pos = {};", attr_load(vtx, kAttrPos, "in_vidx"));
            s += fmt::format("\n    let in_pnmtxidx = {};", attr_load(vtx, kAttrPnMtxIdx, "in_vidx"));
            s += "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];";
            vidx = "in_vidx";
        }
        for (uint32_t a = 0; a <= kAttrTex7; ++a) {
            if (!vtx.present(a)) continue;
            // The expanded forms have loaded these two above, where the transformed position
            // already needed them.
            if (prim != 0 && (a == kAttrPnMtxIdx || a == kAttrPos)) continue;
            s += fmt::format("\n    let {} = {};", attr_input_name(vtx, a), attr_load(vtx, a, vidx));
        }
        // Binormal and tangent are loaded only if a texgen in use reads them. Bump types 2-9 need
        // both, a plain texgen with source 2 the binormal and one with source 3 the tangent.
        bool need_binrm = false, need_tangent = false;
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(layout.tex_coords & (1u << n))) continue;
            const auto& g = c.texgens[n];
            const bool bump = g.type >= 2 && g.type <= 9;
            need_binrm |= bump || ((g.type == 0 || g.type == 1) && g.src == 2);
            need_tangent |= bump || ((g.type == 0 || g.type == 1) && g.src == 3);
        }
        if (need_binrm) s += fmt::format("\n    let {} = {};", "in_binrm", attr_load_nbt_slice(vtx, 1, vidx));
        if (need_tangent) s += fmt::format("\n    let {} = {};", "in_tangent", attr_load_nbt_slice(vtx, 2, vidx));

        if (prim == 0) {
            // This has to follow the attribute loop, which loads the position and, if present, the
            // matrix index.
            s += fmt::format("\n    let mv_pos = vec4f({}, 1.0) * ubuf.postex_mtx[in_pnmtxidx];",
                             attr_input_name(vtx, kAttrPos));
            s += "\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;";
        } else if (prim == 3) {
            // The point grows around its projected centre. Its pixel offset becomes normalised
            // device units and is multiplied by clip.w, which cancels the perspective divide, so
            // the size does not shrink with distance. A point of 8 pixels in a viewport 640 wide
            // moves its corners by 4 pixels, or 0.0125 units.
            s += "\n    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;";
            // Sizes are given in logical pixels. Drawing 640x480 at 1280x960 doubles them, and the
            // max keeps an empty logical viewport from dividing by zero.
            s += "\n    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));";
            s += "\n    let point_size = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);";
            s += "\n    let x_sign = select(-1.0, 1.0, (vidx & 1u) == 1u);";
            s += "\n    let y_sign = select(-1.0, 1.0, vidx >= 2u);";
            s += "\n    let offset_px = vec2f(x_sign, y_sign) * point_size / 2.0;";
            s += "\n    let offset_ndc = offset_px * 2.0 / ubuf.render_viewport_size;";
            s += "\n    out.pos = vec4f(clip.xy + offset_ndc * clip.w, clip.zw);";
        } else {
            s += "\n    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;";
            s += "\n    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;";
            // The direction is measured in pixels after the perspective divide, since that is
            // where the line must have an even width.
            s += "\n    let ndc_a = clip_a.xy / clip_a.w;";
            s += "\n    let ndc_b = clip_b.xy / clip_b.w;";
            s += "\n    let delta_px = (ndc_b - ndc_a) / 2.0 * ubuf.render_viewport_size;";
            s += "\n    var dir_px = vec2f(1.0, 0.0);";
            // Ends that fall on the same pixel position keep the default direction, because a zero
            // vector cannot be normalised.
            s += "\n    if (dot(delta_px, delta_px) > 1e-10) { dir_px = normalize(delta_px); }";
            s += "\n    let perp_dir = vec2f(-dir_px.y, dir_px.x);";
            // The line is widened along one axis, not at a right angle: a delta of (30, 10) is
            // mostly horizontal, so its corners move by (0, 1) times half the width.
            s += "\n    var off_dir = vec2f(sign(perp_dir.x), 0.0);";
            s += "\n    if (abs(delta_px.x) >= abs(delta_px.y)) { off_dir = vec2f(0.0, sign(perp_dir.y)); }";
            s += "\n    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));";
            s += "\n    let line_width = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);";
            s += "\n    let offset_px = off_dir * line_width / 2.0 * select(-1.0, 1.0, (vidx & 1u) == 1u);";
            // The corner keeps the depth and w of its own end, so depth and perspective still vary
            // along the line.
            s += "\n    let line_base = select(clip_a, clip_b, use_b);";
            s += "\n    let offset_ndc = offset_px * 2.0 / ubuf.render_viewport_size;";
            s += "\n    out.pos = vec4f(line_base.xy + offset_ndc * line_base.w, line_base.zw);";
        }
        if (light_view) {
            // Each instance has a record of 24 words in abuf, starting at the word index in
            // imm._pad; instance 2 begins 48 words in. Words 0-15 are the four rows of the light's
            // projection, applied to the view-space position in place of the camera's.
            s += "\n    let enh_lt = imm._pad + iidx * 24u;";
            s += "\n    let enh_lp = vec4f(mv_pos, 1.0);";
            s += "\n    out.pos = vec4f(dot(enh_lp, enh_ldv(enh_lt)), dot(enh_lp, enh_ldv(enh_lt + 4u)), dot(enh_lp, "
                 "enh_ldv(enh_lt + 8u)), "
                 "dot(enh_lp, enh_ldv(enh_lt + 12u)));";
            // Words 16-19 bound the tile in clip space, scaled by w so that the four distances are
            // negative outside it. Without clip distances, words 20-23 travel to the fragment
            // stage, which discards the pixels outside.
            if (opt.clip_distances) {
                s += "\n    let tb = enh_ldv(enh_lt + 16u);";
                s += "\n    out.enh_clip[0] = out.pos.x - tb.x * out.pos.w;";
                s += "\n    out.enh_clip[1] = tb.z * out.pos.w - out.pos.x;";
                s += "\n    out.enh_clip[2] = out.pos.y - tb.y * out.pos.w;";
                s += "\n    out.enh_clip[3] = tb.w * out.pos.w - out.pos.y;";
            } else {
                s += "\n    out.enh_tile = enh_ldv(enh_lt + 20u);";
            }
        }
        // The w of 0 keeps a translation out of the normal. If the vertices have no normal, a
        // constant x axis takes its place, so the lighting text can name mv_nrm in both cases.
        s += fmt::format("\n    let nrm_tmp = vec4f({}, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];",
                         has_normal ? "in_nrm" : "vec3f(1.0, 0.0, 0.0)");
        // A vector of almost no length is passed on as it is, to keep normalize from dividing by
        // zero.
        s += "\n    let mv_nrm = select(nrm_tmp, normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);";
        if (writes_normal) s += "\n    out.mv_nrm = mv_nrm;";
    }

    // Either half of channel k takes its material, or its ambient while lit,
    // from the vertex colour.
    bool channel_reads_vertex(uint32_t k) const {
        // The colour half of channel k is entry k and its alpha half entry k + 2. The ambient
        // source of an unlit half does not count, as its code leaves ambient out.
        for (const command_processor::ChannelConfig* ch : {&c.channels[k], &c.channels[k + 2]})
            if (ch->mat_src == 1 || (ch->lighting && ch->amb_src == 1)) return true;
        return false;
    }

    // Text for the inside of the light loop: it expects light, ldir and dist to be computed and
    // attn to be declared. The spot form, 1, works from the light's axis and needs no normal.
    static std::string attenuation_code(const command_processor::ChannelConfig& ch) {
        switch (ch.attn_fn) {
            case 0: {
                // Diffuse function 0 takes the distance coefficients as given; the others
                // normalise them first. fragment_channel makes the same choice, so both forms
                // agree.
                const char* dist = ch.diff_fn == 0
                                       ? "max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)))"
                                       : "max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn)))";
                return fmt::format(
                    "\n            attn = select(0.0, max(0.0, dot({0}, light.dir)), dot({0}, ldir) >= 0.0);"
                    "\n            var cos_attn = gx_attn_poly(light.cos_att, attn);"
                    "\n            var dist_attn = {1};"
                    "\n            attn = max(0.0, cos_attn / dist_attn);",
                    "mv_nrm", dist);
            }
            case 1:
                return "\n            var cosine = max(0.0, dot(ldir, light.dir));"
                       "\n            var cos_attn = gx_attn_poly(light.cos_att, cosine);"
                       "\n            var dist_attn = gx_attn_poly(light.dist_att, dist);"
                       "\n            attn = max(0.0, cos_attn / dist_attn);";
            case 2:
                return "\n            attn = 1.0;";
            default:
                refused("invalid attenuation function {}", ch.attn_fn);
        }
    }

    // One half of a vertex colour channel.
    std::string vertex_channel(uint32_t k, bool alpha) {
        // The alpha half lives two entries further on, and its uniforms carry an "a" after the
        // channel number.
        const command_processor::ChannelConfig& ch = c.channels[k + (alpha ? 2 : 0)];
        const std::string s = alpha ? "a" : "", t = alpha ? ".a" : "";
        const std::string output = fmt::format("out.cc{}", k);
        const std::string vertex_colour = attr_input_name(vtx, kAttrClr0 + k);
        const std::string ambient = ch.amb_src == 0 ? fmt::format("ubuf.cc{0}{1}_amb", k, s) : vertex_colour;
        const std::string material = ch.mat_src == 0 ? fmt::format("ubuf.cc{0}{1}_mat", k, s) : vertex_colour;
        // An unlit half passes its material through unclamped and without ambient.
        if (!ch.lighting) return fmt::format("\n    {0}{2} = {1}{2};", output, material, t);
        const std::string diffuse = diffuse_term(ch.diff_fn, "mv_nrm");
        // Both halves compute four components, but the alpha half assigns only .a. The colour half
        // writes the whole output, so it has to be emitted first or it would overwrite the alpha
        // result.
        return fmt::format(
            "\n    {{"
            "\n        var lighting = {5};"
            "\n        for (var i = 0u; i < {1}u; i++) {{"
            "\n            if ((ubuf.lightState{0}{9} & (1u << i)) == 0u) {{ continue; }}"
            "\n            var light = ubuf.lights[i];"
            "\n            var ldir = light.pos - {6};"
            "\n            var dist2 = dot(ldir, ldir);"
            "\n            var dist = sqrt(dist2);"
            "\n            ldir = ldir / dist;"
            "\n            var attn: f32;{2}"
            "\n            var diff = {3};"
            "\n            lighting = lighting + (attn * diff * light.color);"
            "\n        }}"
            "\n        {7}{8} = ({4} * clamp(lighting, vec4f(0.0), vec4f(1.0))){8};"
            "\n    }}",
            k, 8u, attenuation_code(ch), diffuse, material, ambient, "mv_pos", output, t, s);
    }

    // Channels are emitted before texgens, because a type 10 texgen reads the finished channel
    // output.
    void vertex_tail() {
        std::string& s = slots.vertex_tail;
        if (enh) {
            s += "\n    out.enh_pos = mv_pos;";
            if (has_normal) s += "\n    out.enh_nrm = mv_nrm;";
        }
        for (uint32_t k = 0; k < 2; ++k) {
            if (!(layout.channels & (1u << k))) continue;
            // The fragment stage recomputes the channel from its sources, so it needs the raw
            // vertex colour next to the lit result.
            if (enh && channel_reads_vertex(k))
                s += fmt::format("\n    out.enh_clr{} = {};", k, attr_input_name(vtx, kAttrClr0 + k));
            s += vertex_channel(k, false);
            s += vertex_channel(k, true);
            // The integer TEV works on bytes, so the colour is snapped to steps of 1/255: 0.5
            // becomes 128/255.
            if (int_tev)
                s += fmt::format("\n    out.cc{0} = round(clamp(out.cc{0}, vec4f(0.0), vec4f(1.0)) * 255.0) / 255.0;",
                                 k);
        }
        // Bit n is set once the text holds tc{n}_proj, the name a later bump coordinate refers to.
        uint32_t generated = 0;
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(layout.tex_coords & (1u << n))) continue;
            const command_processor::TexGen& g = c.texgens[n];
            if (g.type == 10) {
                // Red and green of a channel become the coordinate; source 20 picks channel 1 and
                // other sources channel 0.
                s += fmt::format("\n    var tc{0}_proj = vec3f(out.cc{1}.rg, 1.0);", n, g.src == 20 ? 1u : 0u);
            } else if (g.type >= 2 && g.type <= 9) {
                // The test for an earlier number comes first and also keeps the shift within the
                // eight coordinates.
                expect_valid(g.emboss_src < n && (generated & (1u << g.emboss_src)),
                             "emboss texgen {} reads texcoord {} that is not generated before it", n,
                             uint32_t{g.emboss_src});
                // The type carries the light number: type 2 uses light 0 and type 9 light 7.
                s += fmt::format("\n    let bump_ldir{0} = normalize(ubuf.lights[{1}].pos - mv_pos);", n, g.type - 2);
                s += fmt::format("\n    let bump_tan{0} = vec4f(in_tangent, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];", n);
                s += fmt::format("\n    let bump_bin{0} = vec4f(in_binrm, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];", n);
                // The source coordinate is shifted by the light direction measured along tangent
                // and binormal. It goes straight to the output and makes no tc{n}_proj, so its bit
                // in generated stays clear.
                s += fmt::format(
                    "\n    out.tex{0}_uv = tc{2}_proj.xy + vec2f(dot(bump_ldir{0}, bump_tan{0}), dot(bump_ldir{0}, "
                    "bump_bin{0}));",
                    n, g.type - 2, uint32_t{g.emboss_src});
                continue;  // a bump coordinate is never a source of another
            } else if (g.type <= 1) {
                // Each source yields a vec4f named tc{n}, so the matrix step after the switch can
                // treat them alike.
                switch (g.src) {
                    case 0:
                        s += fmt::format("\n    var tc{} = vec4f({}, 1.0);", n, attr_input_name(vtx, kAttrPos));
                        break;
                    case 1:
                        s += fmt::format("\n    var tc{} = vec4f({}, 1.0);", n,
                                         has_normal ? "in_nrm" : "vec3f(1.0, 0.0, 0.0)");
                        break;
                    case 2:
                        s += fmt::format("\n    var tc{} = vec4f({}, 1.0);", n, "in_binrm");
                        break;
                    case 3:
                        s += fmt::format("\n    var tc{} = vec4f({}, 1.0);", n, "in_tangent");
                        break;
                    case 19:
                    case 20:
                        s += fmt::format("\n    var tc{} = {};", n, attr_input_name(vtx, kAttrClr0 + (g.src - 19)));
                        break;
                    case 21:
                        // exchange returns the previous value, so among several threads just the
                        // first one to arrive logs. The coordinate text below is emitted either
                        // way.
                        if (!g_missing_texgen_warned.exchange(true))
                            log_report(kGxLog, kLogWarning, "TEV samples texcoord {} without a texgen; using (0, 0)",
                                       n);
                        s += fmt::format("\n    var tc{} = vec4f(0.0, 0.0, 1.0, 1.0);", n);
                        break;
                    default:
                        // Sources 4-11 are the eight vertex texture coordinates in order: source 6
                        // reads the third one. Their missing third and fourth components are
                        // filled with 1.
                        if (g.src >= 4 && g.src <= 11) {
                            s += fmt::format("\n    var tc{} = vec4f({}, 1.0, 1.0);", n,
                                             attr_input_name(vtx, kAttrTex0 + (g.src - 4)));
                            break;
                        }
                        refused("unhandled tcg src {}", g.src);
                }
                // A matrix index in the vertex takes precedence over the configured matrix. It
                // counts rows, three to a matrix, hence the division by 3.
                if (vtx.present(kAttrTex0MtxIdx + n)) {
                    s += fmt::format("\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[in_texmtxidx{0} / 3u];", n);
                } else if (g.mtx != 60) {
                    // The configured value is a row number too: 30 is matrix 10 in the array.
                    expect_valid(shader::rule::matrix_row(g.mtx), "unhandled texgen matrix {}", g.mtx);
                    s += fmt::format("\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[{1}];", n, g.mtx / 3);
                } else {
                    // 60 stands for the identity. The w is dropped so that tc{n}_tmp has three
                    // components on all three paths.
                    s += fmt::format("\n    var tc{0}_tmp = tc{0}.xyz;", n);
                }
                // Type 1 has no projective component; it is set to 1 before normalising and before
                // the post matrix, both of which take it in.
                if (g.type == 1) s += fmt::format("\n    tc{0}_tmp.z = 1.0f;", n);
                if (g.normalize) s += fmt::format("\n    tc{0}_tmp = normalize(tc{0}_tmp);", n);
                // 125 means no post matrix. The other values are rows counted from 64, so 64
                // selects matrix 0 and 121 matrix 19.
                if (g.post_mtx == 125) {
                    s += fmt::format("\n    var tc{0}_proj = tc{0}_tmp;", n);
                } else {
                    expect_valid(shader::rule::post_matrix(g.post_mtx), "unhandled post-transform matrix {}",
                                 g.post_mtx);
                    s += fmt::format("\n    var tc{0}_proj = vec4f(tc{0}_tmp.xyz, 1.0) * ubuf.postmtx[{1}];", n,
                                     (g.post_mtx - 64) / 3);
                }
            } else {
                refused("unhandled texgen type {}", g.type);
            }
            generated |= 1u << n;
            // An expanded point stretches the texture over the quad: odd corners move in x,
            // corners 2 and 3 in y, and corner 3 in both. The mask in the uniforms picks the
            // coordinates this applies to.
            if (prim == 3) {
                s += fmt::format(
                    "\n    if ((ubuf.line_texcoord_mask & (1u << {0}u)) != 0u) {{"
                    "\n        if ((vidx & 1u) == 1u) {{ tc{0}_proj.x = tc{0}_proj.x + ubuf.line_tex_offset; }}"
                    "\n        if (vidx >= 2u) {{ tc{0}_proj.y = tc{0}_proj.y + ubuf.line_tex_offset; }}"
                    "\n    }}",
                    n);
            } else if (prim != 0) {
                // On a line the odd corners are one long side, so the offset runs across the width
                // of the line, not along it.
                s += fmt::format(
                    "\n    if ((ubuf.line_texcoord_mask & (1u << {0}u)) != 0u && (vidx & 1u) == 1u) {{"
                    "\n        tc{0}_proj.y = tc{0}_proj.y + ubuf.line_tex_offset;"
                    "\n    }}",
                    n);
            }
            // Type 0 keeps its third component so that the fragment stage can divide by it per
            // pixel; dividing here would interpolate wrongly in perspective.
            if (g.type == 0) s += fmt::format("\n    out.tex{0}_uvw = tc{0}_proj.xyz;", n);
            else s += fmt::format("\n    out.tex{0}_uv = tc{0}_proj.xy;", n);
        }
        // Moves a vertex down to the nearest twelfth of a logical pixel: 10.30 times 12 is 123.6,
        // which floors to 123 and gives 10.25. The added 1/256 keeps a value that rounding left
        // just under a step from dropping a whole one. Window y runs downwards, hence the minus on
        // that axis. Positions with w of 0 or less are left alone, because the divide would be
        // meaningless.
        if (prim == 0 && !(c.flags2 & 0x80) && pixel_snap_enabled()) {
            s += "\n    if (out.pos.w > 0.0 && ubuf.logical_viewport_size.x >= 1.0 && ubuf.logical_viewport_size.y >= "
                 "1.0) {"
                 "\n        let snap_ndc = out.pos.xy / out.pos.w;"
                 "\n        let snap_win = ubuf.logical_viewport_origin.xy + vec2f(snap_ndc.x * 0.5 + 0.5, 0.5 - "
                 "snap_ndc.y * 0.5) * "
                 "ubuf.logical_viewport_size;"
                 "\n        let snap_to = floor(snap_win * 12.0 + 1.0 / 256.0) / 12.0;"
                 "\n        let snap_d = (snap_to - snap_win) / ubuf.logical_viewport_size * 2.0;"
                 "\n        out.pos = vec4f(out.pos.x + snap_d.x * out.pos.w, out.pos.y - snap_d.y * out.pos.w, "
                 "out.pos.zw);"
                 "\n    }";
        }
    }

    // A coordinate and map the module declares (an indirect operation on a
    // stage whose indirect stage does not exist leaves them undeclared).
    bool declared_texture(const TevStage& st) const {
        // The range tests come first because 255 marks none, and a shift by 255 is undefined.
        return st.tex_coord < 8 && st.tex_map < 8 && (layout.tex_coords & (1u << st.tex_coord)) &&
               (layout.tex_maps & (1u << st.tex_map));
    }

    // The value is a power of two to divide by: 3 gives "(1.0 / 8.0)".
    static std::string ind_scale(uint32_t v) {
        expect_valid(shader::rule::ind_scale(v), "unhandled indirect scale {}", v);
        return v == 0 ? "1.0" : fmt::format("(1.0 / {}.0)", 1u << v);
    }

    // Brightness weights that reduce a colour to the single number enh_shadow_scale works with.
    static constexpr const char* kLuma = "vec3f(0.299, 0.587, 0.114)";

    // Sets what the library and the channel code read later. The depth and its derivative go to
    // the private values first, since enh_extra_lights below may call enh_mask. fwidth stays
    // outside the branches because WGSL wants derivatives in uniform control flow.
    void enhanced_setup(std::string& s) {
        s += "\n    enh_fz = in.pos.z;\n    enh_dz = fwidth(in.pos.z);";
        if (has_normal) {
            // Interpolation shortens normals between vertices, so the length is restored per
            // pixel. A vector too short to have a direction becomes the z axis.
            s += "\n    let enh_nl2 = dot(in.enh_nrm, in.enh_nrm);"
                 "\n    var enh_n = select(vec3f(0.0, 0.0, 1.0), in.enh_nrm * inverseSqrt(max(enh_nl2, 1e-20)), "
                 "enh_nl2 > 1e-10);";
        } else {
            // Without a vertex normal, the face's own comes from the screen derivatives of the
            // position. The eye is at the origin of view space, so a positive dot product means
            // the normal points away and has to be flipped.
            s += "\n    let enh_face = cross(dpdx(in.enh_pos), dpdy(in.enh_pos));"
                 "\n    let enh_fl2 = dot(enh_face, enh_face);"
                 "\n    var enh_n = select(vec3f(0.0, 0.0, 1.0), enh_face * inverseSqrt(max(enh_fl2, 1e-30)), enh_fl2 "
                 "> 1e-20);"
                 "\n    if (dot(enh_n, in.enh_pos) > 0.0) { enh_n = -enh_n; }";
        }
        s += "\n    var enh_xl = vec3f(0.0);";
        // Enhanced kind 2 passes true for ghost: lights lacking flag 2 are then skipped and the
        // diffuse term wraps around the whole surface.
        s += fmt::format(
            "\n    if ((ubuf.enh_flags & 2u) != 0u) {{ enh_xl = enh_extra_lights(in.enh_pos, enh_n, {}, in.pos.xy); }}",
            (c.flags3 >> 6) == 2 ? "true" : "false");
        // A lit value below zero means that no lit channel 0 has reported its brightness;
        // enh_shadow_scale then falls back to the plain enh_shadow_dark.
        s += "\n    var enh_s_lit = -1.0;\n    var enh_s_amb = 0.0;\n    var enh_s_xl = 0.0;";
    }

    // Does two separate things: replaces the interpolated channel by a per-pixel one, for enhanced
    // kind 1, and adds the extra lights. A channel whose colour a type 10 texgen reads is left out
    // of both.
    void enhanced_channel(std::string& s, uint32_t k) {
        const command_processor::ChannelConfig& col = c.channels[k];
        const command_processor::ChannelConfig& alp = c.channels[k + 2];
        const bool by_texgen = (texgen_channels & (1u << k)) != 0;
        // Without this flag the uniform block has no lights array for the recomputed text to read.
        const bool lights = (layout.flags & command_processor::kUniformLighting) != 0;
        if ((c.flags3 >> 6) == 1 && lights && !by_texgen && (col.lighting || alp.lighting)) {
            // Bit 1 of enh_flags turns the recomputation on in general. If a lit half uses spot
            // attenuation the mask is 9, so bit 8 alone is enough as well.
            uint32_t mask;
            if (col.lighting) mask = col.attn_fn == 1 ? 9u : (alp.lighting && alp.attn_fn == 1) ? 9u : 1u;
            else mask = alp.attn_fn == 1 ? 9u : 1u;
            s += fmt::format("\n    if ((ubuf.enh_flags & {}u) != 0u) {{", mask);
            s += fragment_channel(col, k, false);
            s += fragment_channel(alp, k, true);
            s += "\n    }";
        }
        // The extra lights and the shadow brightness concern colour, so a channel with only its
        // alpha lit ends here.
        if (by_texgen || !col.lighting) return;
        const std::string mat = fragment_material(col.mat_src, k);
        // Channel 0 supplies the brightness that scales the shadow. It is measured before the
        // extra lights are added to rast0, because enh_shadow_scale adds their share, enh_s_xl,
        // itself. An ambient from the vertex colour counts as 0.
        if (k == 0) {
            const std::string amb = col.amb_src == 1 ? "vec3f(0.0)" : fmt::format("{} * ubuf.cc0_amb.rgb", mat);
            s += fmt::format("\n    enh_s_lit = dot(rast0.rgb, {});", kLuma);
            s += fmt::format("\n    enh_s_amb = dot(clamp({}, vec3f(0.0), vec3f(1.0)), {});", amb, kLuma);
            s += fmt::format("\n    if ((ubuf.enh_flags & 2u) != 0u) {{ enh_s_xl = dot({} * enh_xl, {}); }}", mat,
                             kLuma);
        }
        // A channel whose light mask is empty at run time gets no extra light either. The sum is
        // clamped to 1 and the alpha kept.
        s += fmt::format(
            "\n    if ((ubuf.enh_flags & 2u) != 0u && ubuf.lightState{0} != 0u) {{ rast{0} = "
            "vec4f(clamp(rast{0}.rgb + {1} * enh_xl, "
            "vec3f(0.0), vec3f(1.0)), rast{0}.a); }}",
            k, mat);
    }

    // A stage the enhanced soft shadow takes over: the game's shadow-map
    // compare of a 16-bit depth key.
    bool soft_shadow_stage(const TevStage& st) const {
        // Alpha operation 10 compares two values made of the green and red bytes, and colour
        // argument 8 as b is the texture colour, here the stored depth.
        return enh && st.alpha_op == 10 && st.color_b == 8 && declared_texture(st);
    }

    // Emits enh_sf{i}, from 0 for lit to 1 for fully shadowed, which the stage uses in place of
    // its comparison. It begins with the game's hard result, is replaced by the filtered one when
    // bit 4 of enh_flags is set, and is scaled by the brightness either way.
    std::string soft_shadow_block(uint32_t i, const std::string& receiver, const std::string& comparison) const {
        const TevStage& st = c.stages[i];
        // Read once per process. When set, the key computed by the TEV is kept and the analytic
        // one below is not tried.
        static const bool plain_key = support::envFlag("PRISM_ENH_TEVKEY");
        std::string r = receiver;
        // If the stage before wrote register 0 and has a type 0 coordinate, the depth can be had
        // from that coordinate directly: x = 0.5 gives key 32768. This avoids steps from the 8-bit
        // texture path, and enh_pick_key rejects it when it is too far from the TEV's key.
        if (!plain_key && i > 0) {
            const TevStage& prev = c.stages[i - 1];
            if (prev.tex_map != 255 && prev.tex_coord < 8 && prev.color_reg == 0 &&
                c.texgens[prev.tex_coord].type == 0 && (layout.tex_coords & (1u << prev.tex_coord)))
                r = fmt::format("enh_pick_key({}, min(floor(clamp(tex{}_uv.x, 0.0, 1.0) * 65536.0), 65535.0))", r,
                                prev.tex_coord);
        }
        // The red and green selectors tell which texture components hold the low and high byte of
        // the key. The slope emitted below is the change of the receiver's key per texel of the
        // shadow map, with a floor under the divisor.
        const command_processor::SwapTable& ts = c.swap_tables[st.tex_swap & 3];
        return fmt::format(
            "\n    // Enhanced soft shadow (stage {0})"
            "\n    let enh_recv{0} = {1};"
            "\n    let enh_slope{0} = fwidth(enh_recv{0}) / max(length(fwidth(tex{2}_uv * "
            "vec2f(textureDimensions(tex{3})))), 1e-3);"
            "\n    var enh_sf{0} = select(0.0, 1.0, {4});"
            "\n    if ((ubuf.enh_flags & 4u) != 0u) {{ enh_sf{0} = enh_shadow(tex{3}, tex{2}_uv, enh_recv{0}, {5}u, "
            "{6}u, in.pos.xy, "
            "enh_slope{0}); }}"
            "\n    enh_sf{0} = enh_sf{0} * enh_shadow_scale(enh_s_lit, enh_s_amb, enh_s_xl);",
            i, r, st.tex_coord, st.tex_map, comparison, std::min(ts.red, 3u), std::min(ts.green, 3u));
    }

    // Fragment stage before the TEV stages.
    void fragment_head() {
        std::string& s = slots.fragment_head;
        // Without clip distances the tile is cut out here. Its lower bounds are inside the tile
        // and its upper bounds outside.
        if (light_view && !opt.clip_distances)
            s += "\n    if (any((in.pos.xy < in.enh_tile.xy)) || any((in.pos.xy >= in.enh_tile.zw))) { discard; }";
        // Bit 0 stands for prev and bits 1-3 for tevreg0-2, which is why the loops test 2u << r.
        const uint32_t loaded = layout.tev_regs_loaded, written = layout.tev_regs_written;
        // The integer registers hold 0-255 where the uniforms hold 0-1. iprev is declared in
        // either case because the end of the TEV code reads it; the others exist only if loaded or
        // written.
        if (int_tev) {
            s += (loaded & 1) ? "\n    var iprev = vec4i(round(ubuf.tevprev * 255.0));" : "\n    var iprev = vec4i(0);";
            for (uint32_t r = 0; r < 3; ++r) {
                if (loaded & (2u << r))
                    s += fmt::format("\n    var ireg{0} = vec4i(round(ubuf.tevreg{0} * 255.0));", r);
                else if (written & (2u << r)) s += fmt::format("\n    var ireg{0} = vec4i(0);", r);
            }
        }
        // prev is declared in integer mode too: the result returns to it for fog, alpha test and
        // output. WGSL sets a variable without an initial value to zero.
        s += (loaded & 1) ? "\n    var prev = ubuf.tevprev;" : "\n    var prev: vec4f;";
        for (uint32_t r = 0; r < 3; ++r) {
            if (loaded & (2u << r)) s += fmt::format("\n    var tevreg{0} = ubuf.tevreg{0};", r);
            else if (written & (2u << r)) s += fmt::format("\n    var tevreg{0}: vec4f;", r);
        }
        // Must come before the channels, whose enhanced code uses enh_n and enh_xl.
        if (enh) enhanced_setup(s);
        for (uint32_t k = 0; k < 2; ++k) {
            if (!(layout.channels & (1u << k))) continue;
            s += fmt::format("\n    var rast{0} = in.cc{0};", k);
            if (enh) enhanced_channel(s, k);
            // Interpolation and the enhanced lighting leave values between byte steps, so the
            // rounding of the vertex stage is repeated.
            if (int_tev)
                s += fmt::format("\n    rast{0} = round(clamp(rast{0}, vec4f(0.0), vec4f(1.0)) * 255.0) / 255.0;", k);
        }
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(layout.tex_coords & (1u << n))) continue;
            // The projective divide that the vertex stage put off for type 0.
            if (c.texgens[n].type == 0)
                s += fmt::format("\n    var tex{0}_uv = in.tex{0}_uvw.xy / in.tex{0}_uvw.z;", n);
            else s += fmt::format("\n    var tex{0}_uv = in.tex{0}_uv.xy;", n);
        }
        // The offsets are sampled once per indirect stage, ahead of the TEV stages that share
        // them.
        for (uint32_t j = 0; j < 4; ++j) {
            if (!(layout.ind_stages & (1u << j))) continue;
            const command_processor::IndStage& ind = c.ind_stages[j];
            expect_valid(shader::rule::tex_slot(ind.tex_coord) && shader::rule::tex_slot(ind.tex_map),
                         "unhandled indirect stage {} source", j);
            // The coordinate is scaled to texels, reduced by the stage's scale and divided by the
            // size of the map to be sampled.
            const std::string coord =
                fmt::format("tex{0}_uv * ubuf.texcoord_scale[{0}].xy * vec2f({1}, {2}) / ubuf.tex{3}_size_bias.xy",
                            ind.tex_coord, ind_scale(ind.scale_s), ind_scale(ind.scale_t), ind.tex_map);
            // Alpha, blue and green, in that order, are the three offset components; the factor
            // 255 brings them back to byte values.
            s += fmt::format(
                "\n    // Indirect stage {0}\n    var t_IndTexCoord{0} = 255.0 * textureSampleBias(tex{1}, "
                "tex{1}_samp, {2}, "
                "ubuf.tex{1}_size_bias.z).abg;",
                j, ind.tex_map, coord);
            if (int_tev) s += fmt::format("\n    t_IndTexCoord{0} = round(t_IndTexCoord{0});", j);
        }
        const bool any_ind = layout.ind_stages != 0;
        // Carries the coordinate from one stage to the next for add-previous. It is declared only
        // if an indirect stage is in use, and the code writing it below tests the same condition.
        if (any_ind) s += "\n    var t_TexCoord = vec2f(0.0);";
        // Takes the textures of all stages in order, as sampled{i}, ahead of the TEV arithmetic
        // that fragment_tail emits. The order matters since t_TexCoord accumulates.
        for (uint32_t i = 0; i < c.stage_count; ++i) {
            const TevStage& st = c.stages[i];
            const bool last = i + 1 == c.stage_count;
            // With a z texture the last stage is sampled even if its arguments ignore the texture.
            const bool samples = st.tex_map != 255 && (shader::stage_reads_texture(st) || (last && ztex));
            const bool indirect = shader::stage_is_indirect(st);
            if (!samples && !indirect) continue;
            std::string sample_uv;
            if (indirect) {
                s += fmt::format("\n    // TEV stage {} indirect", i);
                std::string offset;
                // A matrix with an indirect stage beyond the count adds nothing: offset stays
                // empty and the base coordinate is used alone.
                if (st.ind_matrix != 0 && st.ind_stage < c.ind_stage_count) {
                    switch (st.ind_format) {
                        case 0:
                            s += fmt::format("\n    var ind{0}_coord = t_IndTexCoord{1};", i, st.ind_stage);
                            break;
                        case 1:
                        case 2:
                        case 3: {
                            // Formats 1, 2 and 3 keep the low 5, 4 and 3 bits: the byte 0xB7 under
                            // format 2 leaves 7.
                            const uint32_t mask = st.ind_format == 1 ? 0x1F : st.ind_format == 2 ? 0xF : 0x7;
                            s += fmt::format(
                                "\n    var ind{0}_coord = vec3f(vec3u(round(t_IndTexCoord{1})) & vec3u(0x{2:X}u));", i,
                                st.ind_stage, mask);
                            break;
                        }
                        default:
                            refused("unhandled indirect format {}", st.ind_format);
                    }
                    expect_valid(shader::rule::ind_bias(st.ind_bias), "unhandled indirect bias {}", st.ind_bias);
                    // The three bits choose the components that are biased. Format 0 subtracts
                    // 128, turning a byte into a signed value; the shorter formats add 1.
                    if (st.ind_bias != 0)
                        s += fmt::format("\n    ind{0}_coord = ind{0}_coord + vec3f({1}, {2}, {3}) * {4};", i,
                                         (st.ind_bias & 1) ? "1.0" : "0.0", (st.ind_bias & 2) ? "1.0" : "0.0",
                                         (st.ind_bias & 4) ? "1.0" : "0.0", st.ind_format == 0 ? "-128.0" : "1.0");
                    const uint32_t m = st.ind_matrix;
                    const bool has_tex = declared_texture(st);
                    if (m >= 1 && m <= 3) {
                        // Matrix numbers 1-3 are entries 0-2. The two rows of three lie
                        // interleaved in the columns: c0.xz with c1.x is the first row and c0.yw
                        // with c1.y the second, while c1.z is the common scale.
                        s += fmt::format("\n    let ind{0}_c0 = ubuf.ind_mtx[{1}][0];", i, m - 1);
                        s += fmt::format("\n    let ind{0}_c1 = ubuf.ind_mtx[{1}][1];", i, m - 1);
                        const std::string rows = fmt::format(
                            "vec2f(dot(vec3f(ind{0}_c0.xz, ind{0}_c1.x), ind{0}_coord), dot(vec3f(ind{0}_c0.yw, "
                            "ind{0}_c1.y), ind{0}_coord))",
                            i);
                        if (int_tev) {
                            // Follows fixed-point steps: the product in units of 1/1024 loses
                            // three bits, is scaled and floored again, and ends in 1/128 texels. A
                            // raw 1024 at scale 1 becomes 128 and then 1 texel, as in the float
                            // form below.
                            s += fmt::format("\n    let ind{0}_raw = round(1024.0 * {1});", i, rows);
                            offset = fmt::format("(floor(floor(ind{0}_raw / 8.0) * ind{0}_c1.z) / 128.0)", i);
                        } else {
                            offset = fmt::format("{} * ind{}_c1.z", rows, i);
                        }
                    } else if (((m >= 5 && m <= 7) || (m >= 9 && m <= 11)) && has_tex) {
                        // These matrices scale the stage's own coordinate by one offset component:
                        // 5-7 use x and 9-11 use y, each with the scale of entry 0-2. Number 10 is
                        // thus y with entry 1.
                        const uint32_t mi = m >= 9 ? m - 9 : m - 5;
                        const char* comp = m >= 9 ? "y" : "x";
                        if (int_tev)
                            offset = fmt::format(
                                "(floor(floor(floor(tex{1}_uv * ubuf.texcoord_scale[{1}].xy * 128.0) * "
                                "ind{0}_coord.{3} / 256.0) * "
                                "ubuf.ind_mtx[{2}][1][2]) / 128.0)",
                                i, st.tex_coord, mi, comp);
                        else
                            offset = fmt::format(
                                "tex{1}_uv * ubuf.texcoord_scale[{1}].xy * ind{0}_coord.{3} * "
                                "ubuf.ind_mtx[{2}][1][2] / 256.0",
                                i, st.tex_coord, mi, comp);
                    }
                }
                const bool has_tex = declared_texture(st);
                std::string base;
                bool texel_units = false;
                // A matrix or add-previous works in texels, so the base is scaled to them, in
                // integer mode cut to 1/128 texel. A stage with wraps alone stays in normalised
                // units; texel_units records which it was for the final divide.
                if ((st.ind_matrix != 0 || st.ind_add_prev) && has_tex) {
                    if (int_tev)
                        s += fmt::format(
                            "\n    var ind{0}_texel = floor(tex{1}_uv * ubuf.texcoord_scale[{1}].xy * 128.0) / 128.0;",
                            i, st.tex_coord);
                    else
                        s += fmt::format("\n    var ind{0}_texel = tex{1}_uv * ubuf.texcoord_scale[{1}].xy;", i,
                                         st.tex_coord);
                    base = fmt::format("ind{}_texel", i);
                    texel_units = true;
                } else if (has_tex) {
                    base = fmt::format("tex{}_uv", st.tex_coord);
                } else {
                    texel_units = st.ind_add_prev || st.ind_matrix != 0;
                }
                // The wrap acts on the base coordinate before the offset is added, so an offset
                // may lead out of the wrapped range.
                if (!base.empty() && (st.ind_wrap_s != 0 || st.ind_wrap_t != 0))
                    base = fmt::format("vec2f({}, {})", indirect_wrap(st.ind_wrap_s, base + ".x"),
                                       indirect_wrap(st.ind_wrap_t, base + ".y"));
                // With neither base nor offset the sum is empty; t_TexCoord then keeps the value
                // of the stage before.
                std::string sum = !base.empty() && !offset.empty() ? fmt::format("{} + ({})", base, offset)
                                  : !base.empty()                  ? base
                                                                   : offset;
                if (any_ind && !sum.empty()) {
                    // Written even if this stage samples nothing, because a later stage may add to
                    // it. Without add-previous the old value is replaced.
                    s += (st.ind_add_prev ? fmt::format("\n    t_TexCoord += {};", sum)
                                          : fmt::format("\n    t_TexCoord = {};", sum));
                    if (samples) {
                        // Texels are divided by the size of the map this stage samples, to get
                        // back to normalised coordinates.
                        if (texel_units)
                            s += fmt::format("\n    var ind{0}_uv = t_TexCoord / ubuf.tex{1}_size_bias.xy;", i,
                                             st.tex_map);
                        else s += fmt::format("\n    var ind{0}_uv = t_TexCoord;", i);
                        sample_uv = fmt::format("ind{}_uv", i);
                    }
                }
            }
            if (samples) {
                // samples has ruled out map 255 but says nothing about the coordinate, so a
                // textured stage with coordinate 255 is stopped here.
                expect_valid(shader::rule::tex_slot(st.tex_map) && shader::rule::tex_slot(st.tex_coord),
                             "TEV stage {} samples texture map {} with texture coordinate {}", i, st.tex_map,
                             st.tex_coord);
                // No indirect coordinate was made, so the plain one is rescaled from its own scale
                // to the size of the map; where the two are equal it is unchanged.
                if (sample_uv.empty())
                    sample_uv = fmt::format("(tex{0}_uv * (ubuf.texcoord_scale[{0}].xy / ubuf.tex{1}_size_bias.xy))",
                                            st.tex_coord, st.tex_map);
                s += fmt::format(
                    "\n    var sampled{0} = textureSampleBias(tex{1}, tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z);", i,
                    st.tex_map, sample_uv);
            }
        }
    }

    // Fragment stage from the TEV stages on.
    void fragment_tail() {
        std::string& s = slots.fragment_tail;
        // Remembers per register whether its last write was clamped, for the operand text of later
        // stages.
        RegisterRanges ranges;
        bool last_color_clamp = true, last_alpha_clamp = true;
        uint32_t last_color_reg = 0, last_alpha_reg = 0;
        for (uint32_t i = 0; i < c.stage_count; ++i) {
            const TevStageView v = stage_view(c, i);
            const bool shadow = soft_shadow_stage(c.stages[i]);
            if (int_tev) {
                // int_stage takes a plain function pointer and a void pointer, so the lambda
                // cannot capture; generator and stage number reach it through ctx, which stays
                // alive for the call.
                struct Ctx {
                    const Gen* g;
                    uint32_t i;
                } ctx{this, i};
                s += int_stage(
            v,
            shadow ? +[](const void* p, const std::string& r, const std::string& cmp) {
              const Ctx* x = static_cast<const Ctx*>(p);
              return x->g->soft_shadow_block(x->i, r, cmp);
            }
                   : nullptr,
            &ctx);
            } else if (shadow) {
                // A shadow stage in float mode: colour is emitted as usual, while the alpha
                // comparison gives way to enh_sf{i}.
                s += fmt::format("\n    // TEV stage {1}\n    let tevc{1} = {0};", float_color_result(v, ranges), i);
                // Joins two bytes into one key: red 0x34 and green 0x12 give 0x1234, or 4660. The
                // rounding removes the error of the normalised values.
                const std::string ka =
                    fmt::format("round(dot({}.rg * 255.0, vec2(1.0, 256.0)))", color_operand(v.color_in[0], v));
                const std::string kb =
                    fmt::format("round(dot({}.rg * 255.0, vec2(1.0, 256.0)))", color_operand(v.color_in[1], v));
                bias_text(v.alpha_bias);
                scale_text(v.alpha_scale);
                s += soft_shadow_block(i, fmt::format("f32({})", ka), fmt::format("{} > {}", ka, kb));
                // A compare stage yields d plus c where the test passes. Multiplying c by the soft
                // factor gives the values in between.
                const std::string e = fmt::format("{} * enh_sf{} + {}", wrapped_alpha_operand(v.alpha_in[2], v, ranges),
                                                  i, alpha_operand(v.alpha_in[3], v));
                // The unclamped range is -4 to 4, not endless.
                s += fmt::format(
                    "\n    let teva{0} = {1};", i,
                    v.alpha_clamp ? fmt::format("clamp({}, 0.0, 1.0)", e) : fmt::format("clamp({}, -4.0, 4.0)", e));
                s += fmt::format("\n    {0} = vec4f(tevc{1}, {0}.a);", kRegs[v.color_reg], i);
                s += fmt::format("\n    {0}.a = teva{1};", kRegs[v.alpha_reg], i);
            } else {
                // Colour and alpha are both computed into locals before either register is
                // written, so a stage that reads its own output register sees the old value in
                // both halves.
                s += fmt::format("\n    // TEV stage {1}\n    let tevc{1} = {0};", float_color_result(v, ranges), i);
                s += fmt::format("\n    let teva{0} = {1};", i, float_alpha_result(v, ranges));
                s += fmt::format("\n    {0} = vec4f(tevc{1}, {0}.a);", kRegs[v.color_reg], i);
                s += fmt::format("\n    {0}.a = teva{1};", kRegs[v.alpha_reg], i);
            }
            // Updated after the text of the stage, whose operands still depend on the earlier
            // writes.
            ranges.color[v.color_reg] = v.color_clamp;
            ranges.alpha[v.alpha_reg] = v.alpha_clamp;
            last_color_clamp = v.color_clamp, last_alpha_clamp = v.alpha_clamp;
            last_color_reg = v.color_reg, last_alpha_reg = v.alpha_reg;
        }
        if (int_tev) {
            // The last stage defines the final colour whichever register it wrote, so that
            // register is copied to prev. Colour and alpha may come from different ones.
            if (last_color_reg != 0) s += fmt::format("\n    iprev = vec4i({0}.rgb, iprev.a);", kIRegs[last_color_reg]);
            if (last_alpha_reg != 0) s += fmt::format("\n    iprev.a = {0}.a;", kIRegs[last_alpha_reg]);
            // Keeps the low eight bits, so an unclamped 256 wraps to 0 and -1 to 255.
            s += "\n    prev = vec4f(iprev & vec4i(255)) / 255.0;";
            slots.helpers += int_tev_library(div2_trunc_enabled());
        } else {
            if (last_color_reg != 0) s += fmt::format("\n    prev = vec4f({0}.rgb, prev.a);", kRegs[last_color_reg]);
            if (last_alpha_reg != 0) s += fmt::format("\n    prev.a = {0}.a;", kRegs[last_alpha_reg]);
        }
        // The low four bits hold the fog type. Bit 3 marks the orthographic form and the rest
        // choose the curve, which is why the cases below come in pairs eight apart.
        const uint32_t fog = c.flags0 & 0x0F;
        if (fog != 0) {
            // Depth in this module runs from 1 at the near end to 0 at the far end; the fog
            // formula expects the opposite.
            const char* depth = "(1.0 - in.pos.z)";
            if (fog & 8) s += fmt::format("\n    // Orthographic fog\n    var fogBase = ubuf.fog.a * {};", depth);
            else s += fmt::format("\n    // Perspective fog\n    var fogBase = ubuf.fog.a / (ubuf.fog.b - {});", depth);
            // Through load_word: the column index comes from the pixel position.
            if (c.flags2 & 0x04)
                s += "\n        fogBase *= bitcast<f32>(load_word(&abuf, imm.fog_range_base + u32(in.pos.x)));";
            s += "\n    var fogF = clamp(fogBase - ubuf.fog.c, 0.0, 1.0);";
            // The curves at fogF = 0.5: types 4 and 12 give 0.9375, types 5 and 13 give 0.75,
            // types 6 and 14 give 0.0625, and types 7 and 15 give 0.25.
            switch (fog) {
                case 2:
                case 10:
                    s += "\n    var fogZ = fogF;";
                    break;
                case 4:
                case 12:
                    s += "\n    var fogZ = 1.0 - exp2(-8.0 * fogF);";
                    break;
                case 5:
                case 13:
                    s += "\n    var fogZ = 1.0 - exp2(-8.0 * fogF * fogF);";
                    break;
                case 6:
                case 14:
                    s += "\n    var fogZ = exp2(-8.0 * (1.0 - fogF));";
                    break;
                case 7:
                case 15:
                    s += "\n    fogF = 1.0 - fogF;\n    var fogZ = exp2(-8.0 * fogF * fogF);";
                    break;
                default:
                    refused("invalid fog type {}", fog);
            }
            // Fog changes the colour alone, so the alpha test below sees the TEV's alpha.
            s += "\n    prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);";
            if (int_tev) s += "\n    prev = vec4f(round(prev.rgb * 255.0) / 255.0, prev.a);";
        }
        // An unclamped last stage can leave values outside 0-1 in prev, and the half concerned is
        // wrapped here. Integer mode has already done this by masking to eight bits.
        if (!int_tev && c.stage_count > 0) {
            if (!last_color_clamp && !last_alpha_clamp) s += "\n    prev = tev_overflow_vec4f(prev);";
            else if (!last_color_clamp) s += "\n    prev = vec4f(tev_overflow_vec3f(prev.rgb), prev.a);";
            else if (!last_alpha_clamp) s += "\n    prev.a = tev_overflow_f32(prev.a);";
        }
        if (enh) {
            // Slot 16 of the masks darkens the whole colour. The second block, with both high bits
            // set, shows the mask itself in place of the image.
            s += "\n    if ((ubuf.enh_flags & 16u) != 0u) { prev = vec4f(prev.rgb * (1.0 - enh_mask(in.pos.xy, 16u)), "
                 "prev.a); }";
            s += "\n    if ((ubuf.enh_flags & 0x30000u) == 0x30000u) { prev = vec4f(vec3f(1.0 - enh_mask(in.pos.xy, "
                 "16u)), prev.a); }";
        }
        // A constant wire colour replaces the shaded one, alpha included, so the alpha test below
        // works on the wire's alpha.
        if (c.flags2 & 0x40) s += "\n    prev = vec4f(ubuf.wire_r, ubuf.wire_g, ubuf.wire_b, ubuf.wire_a);";
        const command_processor::AlphaCompare& ac = c.alpha_compare;
        // Comparison 7 passes whatever the alpha is. If both are 7 the test can be left out, and
        // neither operation nor references are looked at.
        if (!(ac.comp0 == 7 && ac.comp1 == 7)) {
            expect_valid(shader::rule::alpha_op(ac.op), "invalid alpha compare op {}", ac.op);
            expect_valid(shader::rule::alpha_ref(ac.ref0) && shader::rule::alpha_ref(ac.ref1),
                         "invalid alpha compare reference {}", shader::rule::alpha_ref(ac.ref0) ? ac.ref1 : ac.ref0);
            const Condition pass =
                alpha_logic(ac.op, alpha_compare(ac.comp0, ac.ref0), alpha_compare(ac.comp1, ac.ref1));
            // The shader acts on failure, so the condition is inverted. State 1 fails for every
            // pixel and becomes a bare discard, -1 depends on the pixel and is written out as a
            // test, and any other state needs no code.
            const Condition fail = cond_not(pass);
            if (fail.state == 1) {
                s += "\n    // Alpha compare\n    discard;";
            } else if (fail.state == -1) {
                s += "\n    // Alpha compare\n    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));";
                s += fmt::format("\n    if ({}) {{ discard; }}", fail.text);
            }
        }
        if (ztex) {
            // Reuses the last stage's sample, which fragment_head takes for this even if the TEV
            // ignores it.
            s += fmt::format("\n    let ztex_t = vec4u(round(clamp(sampled{}, vec4f(0.0), vec4f(1.0)) * 255.0));",
                             c.stage_count - 1);
            // Builds the depth from 8 bits in red, 16 bits with alpha as the high byte, or 24 bits
            // in red, green and blue: 0x12, 0x34 and 0x56 give 0x123456.
            switch ((c.flags3 >> 2) & 3) {
                case 0:
                    s += "\n    var ztex_z = ztex_t.r;";
                    break;
                case 1:
                    s += "\n    var ztex_z = (ztex_t.a << 8u) | ztex_t.r;";
                    break;
                default:
                    s += "\n    var ztex_z = (ztex_t.r << 16u) | (ztex_t.g << 8u) | ztex_t.b;";
                    break;
            }
            s += "\n    ztex_z = ztex_z + ubuf.ztex_bias.x;";
            // Mode 1 adds the pixel's own depth, turned to run from near to far, while the other
            // mode replaces it.
            if ((c.flags3 & 3) == 1)
                s += fmt::format("\n    ztex_z = ztex_z + u32(round(clamp({}, 0.0, 1.0) * 16777215.0));",
                                 "1.0 - in.pos.z");
            // The sum wraps at 24 bits. The next line turns it back into the reversed depth the
            // target holds.
            s += "\n    ztex_z = ztex_z & 0xFFFFFFu;";
            s += fmt::format("\n    let ztex_depth = {};", "1.0 - f32(ztex_z) / 16777215.0");
        }
        // Comes after the alpha test, so that test compares the alpha before its precision is
        // reduced.
        if (c.flags3 & 0x30) {
            QuantizeSettings q;
            q.efb_format = c.flags3 & 0x30;
            q.dither = (c.flags2 & 0x10) != 0;
            q.keep_alpha = (c.flags2 & 0x20) != 0;
            q.dither_4x4 = dither_4x4_enabled();
            s += quantization_block(q);
        }
        const uint32_t logic = (c.flags0 >> 4) & 3;
        if (logic == 2) s += "\n    // Logic op source\n    prev = vec4f(1.0) - clamp(prev, vec4f(0.0), vec4f(1.0));";
        else if (logic == 1) s += "\n    // Logic op source\n    prev = vec4f(1.0);";
        // Set after the alpha test, so pixels are still discarded by their real alpha.
        if (variant == 1) s += "\n    prev.a = 1.0;";
        // Byte 1 of the immediate fades a draw by dropping pixels in a 4x4 pattern, with no
        // blending. At 128 the entries 0-7 fail, since 7.5 * 16 is 120 while 8.5 * 16 is 136, so
        // half the pixels go. At 255 all of them do, and 0 skips the pattern.
        s += "\n    let fade_q = (imm.current_pnmtx >> 8u) & 0xFFu;"
             "\n    if (fade_q != 0u) {"
             "\n        var fade_m = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, "
             "15.0, 7.0, 13.0, 5.0);"
             "\n        let fade_p = vec2u(in.pos.xy) & vec2u(3u);"
             "\n        if ((fade_m[fade_p.y * 4u + fade_p.x] + 0.5) * 16.0 < f32(fade_q)) { discard; }"
             "\n    }";
    }

    // Picks the shape of the fragment result; the first match wins, so the dual-source variant has
    // no normal output even with a normal location. A normal is packed from -1..1 to 0..1, and an
    // alpha of 0 marks a pixel without one.
    void outputs() {
        const std::string normal = has_normal ? "\n    let nrm_len_sq = dot(in.mv_nrm, in.mv_nrm);"
                                                "\n    if (nrm_len_sq > 1e-10) {"
                                                "\n        out.normal = vec4f(normalize(in.mv_nrm) * 0.5 + 0.5, 1.0);"
                                                "\n    } else {"
                                                "\n        out.normal = vec4f(0.5, 0.5, 0.5, 0.0);"
                                                "\n    }"
                                              : "\n    out.normal = vec4f(0.5, 0.5, 0.5, 0.0);";
        if (variant == 2) {
            // Both outputs share location 0. The first carries the colour with alpha 1 and the
            // second the full prev as blend factor, so the written alpha and the one used for
            // blending can differ.
            slots.fragment_output =
                "\nstruct FragmentOutput {\n    @location(0) @blend_src(0) color: vec4f,\n    @location(0) "
                "@blend_src(1) blend: vec4f,";
            if (ztex) slots.fragment_output += "\n    @builtin(frag_depth) depth: f32,";
            slots.fragment_output += "\n};\n";
            slots.fragment_return_type = "FragmentOutput";
            slots.fragment_return = ztex ? "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev, ztex_depth);"
                                         : "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev);";
        } else if (normal_location >= 0) {
            slots.fragment_output = fmt::format(
                "\nstruct FragmentOutput {{\n    @location(0) color: vec4f,\n    @location({}) normal: vec4f,",
                normal_location);
            if (ztex) slots.fragment_output += "\n    @builtin(frag_depth) depth: f32,";
            slots.fragment_output += "\n};\n";
            slots.fragment_return_type = "FragmentOutput";
            slots.fragment_return = "\n    var out: FragmentOutput;\n    out.color = prev;" + normal;
            if (ztex) slots.fragment_return += "\n    out.depth = ztex_depth;";
            slots.fragment_return += "\n    return out;";
        } else if (ztex) {
            slots.fragment_output =
                "\nstruct FragmentOutput {\n    @location(0) color: vec4f,\n    @builtin(frag_depth) depth: f32,\n};\n";
            slots.fragment_return_type = "FragmentOutput";
            slots.fragment_return = "\n    return FragmentOutput(prev, ztex_depth);";
        } else {
            slots.fragment_return_type = "@location(0) vec4f";
            slots.fragment_return = "\n    return prev;";
        }
    }

    // The order of the members is the memory layout of the uniform buffer. It must match the block
    // that the uniform layout describes, so a new member needs its place in both.
    void uniforms_and_bindings() {
        std::string& u = slots.uniform_members;
        if (prim != 0)
            u += member("line_width", "f32") + member("line_aspect_y", "f32") + member("line_tex_offset", "f32") +
                 member("line_texcoord_mask", "u32");
        if (c.flags2 & 0x40)
            u += member("wire_r", "f32") + member("wire_g", "f32") + member("wire_b", "f32") + member("wire_a", "f32");
        u += member("proj", "mat4x4f") + member("postex_mtx", "array<mat3x4f, 20>") +
             member("nrm_mtx", "array<mat3x4f, 10>");
        // Registers that are written but never loaded have no member; the fragment stage starts
        // them itself.
        if (layout.tev_regs_loaded & 1) u += member("tevprev", "vec4f");
        for (uint32_t r = 0; r < 3; ++r)
            if (layout.tev_regs_loaded & (2u << r)) u += fmt::format("\n    tevreg{}: vec4f,", r);
        if (layout.flags & command_processor::kUniformLighting) {
            u += member("lights", "array<Light, 8>") + member("lightState0", "u32") + member("lightState1", "u32") +
                 member("lightState0a", "u32") + member("lightState1a", "u32");
            slots.helpers +=
                "\nstruct Light {\n    pos: vec3f,\n    dir: vec3f,\n    color: vec4f,\n    cos_att: vec3f,\n    "
                "dist_att: vec3f,\n};\n";
        }
        for (uint32_t k = 0; k < 2; ++k) {
            if (!(layout.channels & (1u << k))) continue;
            // The conditions mirror the sources vertex_channel and fragment_channel choose: a
            // register colour has a member, a vertex colour has none, and ambient is needed only
            // by a lit half.
            const auto& col = c.channels[k];
            const auto& alp = c.channels[k + 2];
            if (col.lighting && col.amb_src == 0) u += fmt::format("\n    cc{}_amb: vec4f,", k);
            if (col.mat_src == 0) u += fmt::format("\n    cc{}_mat: vec4f,", k);
            if (alp.lighting && alp.amb_src == 0) u += fmt::format("\n    cc{}a_amb: vec4f,", k);
            if (alp.mat_src == 0) u += fmt::format("\n    cc{}a_mat: vec4f,", k);
        }
        for (uint32_t k = 0; k < 4; ++k)
            if (layout.kcolors & (1u << k)) u += fmt::format("\n    kcolor{}: vec4f,", k);
        if (layout.post_mtx) u += member("postmtx", "array<mat3x4f, 20>");
        if (layout.flags & command_processor::kUniformFog) {
            u += member("fog", "Fog");
            slots.helpers +=
                "\nstruct Fog {\n    color: vec4f,\n    a: f32,\n    b: f32,\n    c: f32,\n    range_center: f32,\n    "
                "range_k: array<vec4f, "
                "3>,\n};\n";
        }
        u += member("texcoord_scale", "array<vec4f, 8>");
        if (layout.ind_matrices) u += member("ind_mtx", "array<mat2x4f, 3>");
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(layout.tex_maps & (1u << n))) continue;
            u += fmt::format("\n    tex{}_size_bias: vec4f,", n);
            // Map n takes bindings 2n and 2n + 1 for texture and sampler, so map 3 has 6 and 7
            // whichever other maps are absent.
            slots.texture_bindings += fmt::format(
                "\n@group(2) @binding({1})\nvar tex{0}: texture_2d<f32>;\n@group(2) @binding({2})\nvar "
                "tex{0}_samp: sampler;",
                n, 2 * n, 2 * n + 1);
        }
        if (ztex) u += member("ztex_bias", "vec4u");
        // Tests the enhanced kind and not enh, so the light-view and pre-pass variants of an
        // enhanced configuration declare these members too, even though they skip the lighting.
        if (c.flags3 >= 0x40) {
            // The table order is the member order in the buffer.
            static const char* const kEnh[20][2] = {
                {"enh_flags", "u32"},       {"enh_light_base", "u32"},  {"enh_light_count", "u32"},
                {"enh_shadow_taps", "u32"}, {"enh_extra_scale", "f32"}, {"enh_shadow_radius", "f32"},
                {"enh_flash_soft", "f32"},  {"enh_pcss", "f32"},        {"enh_mask_base", "u32"},
                {"enh_mask_pitch", "u32"},  {"enh_mask_dims", "u32"},   {"enh_mask_scale", "f32"},
                {"enh_flash_spec", "f32"},  {"enh_shadow_dark", "f32"}, {"enh_shadow_keep", "f32"},
                {"enh_material", "f32"},    {"enh_beam_gain", "f32"},   {"enh_beam_dref2", "f32"},
                {"enh_beam_floor", "f32"},  {"enh_beam_rings", "f32"}};
            for (const auto& m : kEnh) u += member(m[0], m[1]);
        }
    }

    // Declares what the vertex stage writes and the fragment stage reads. The conditions have to
    // match those of vertex_tail and fragment_head, or one stage would name a missing member.
    void varyings() {
        std::string& v = slots.varyings;
        if (light_view) {
            // Clip distances are a builtin and take no location. The tile rectangle is the same at
            // every corner of an instance, so it is passed flat.
            if (opt.clip_distances) v += "\n    @builtin(clip_distances) enh_clip: array<f32, 4>,";
            else v += varying("@interpolate(flat, either) enh_tile: vec4f,");
            slots.helpers +=
                "\nfn enh_ldv(w: u32) -> vec4f {\n    return vec4f(bitcast<f32>(load_word(&abuf, w)), "
                "bitcast<f32>(load_word(&abuf, w + 1u)), "
                "bitcast<f32>(load_word(&abuf, w + 2u)), bitcast<f32>(load_word(&abuf, w + 3u)));\n}\n";
        }
        if (writes_normal) v += varying("mv_nrm: vec3f,");
        if (enh) {
            v += varying("enh_pos: vec3f,");
            if (has_normal) v += varying("enh_nrm: vec3f,");
        }
        for (uint32_t k = 0; k < 2; ++k) {
            if (!(layout.channels & (1u << k))) continue;
            if (enh && channel_reads_vertex(k)) v += varying(fmt::format("enh_clr{}: vec4f,", k).c_str());
            v += varying(fmt::format("cc{}: vec4f,", k).c_str());
        }
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(layout.tex_coords & (1u << n))) continue;
            v += varying(fmt::format("tex{}_{}", n, c.texgens[n].type == 0 ? "uvw: vec3f," : "uv: vec2f,").c_str());
        }
        // The expanded forms find their vertices, and the light view its tile record, by instance
        // number.
        if (prim != 0 || light_view) slots.vertex_params = ",\n    @builtin(instance_index) iidx: u32";
    }

    // Derives the mode flags before it calls an emitter, because they all read them. The values it
    // checks itself are those that select stages or output forms.
    std::string run() {
        layout = command_processor::build_uniform_layout(c);
        vtx = vertex_layout(c);
        prim = c.flags2 & 3;
        // Bit 7 asks for the light view, which exists for unexpanded primitives alone.
        light_view = (c.flags2 & 0x80) && prim == 0;
        int_tev = (c.flags2 & 0x08) != 0;
        has_normal = vtx.present(kAttrNrm);
        writes_normal = normal_location != -1 && has_normal;
        ztex = (c.flags3 & 3) != 0;
        // Kinds 1 and up count as enhanced, since the kind sits in the top bits of flags3; the
        // light-view bit and bit 6 of flags0 switch the lighting off.
        enh = c.flags3 >= 0x40 && !(c.flags2 & 0x80) && !(c.flags0 & 0x40);
        // Collected before the emitters run, because enhanced_channel leaves these channels alone.
        for (uint32_t n = 0; n < 8; ++n)
            if ((layout.tex_coords & (1u << n)) && c.texgens[n].type == 10)
                texgen_channels |= c.texgens[n].src == 20 ? 2u : 1u;
        if (enh) {
            // The library's masks read this buffer, so the binding and the library are added
            // together.
            slots.storage_bindings = "\n@group(0) @binding(2)\nvar<storage, read> mbuf: array<u32>;";
            slots.helpers += enhanced_library();
        }
        // Comes before the next check, which indexes the stage at stage_count - 1.
        expect_valid(shader::rule::stage_count(c.stage_count), "invalid TEV stage count {}", c.stage_count);
        expect_valid(!ztex || shader::rule::tex_slot(c.stages[c.stage_count - 1].tex_map),
                     "Z texture without a texture on the last stage");
        expect_valid(shader::rule::logic_op_source(c.flags0 >> 4 & 3), "invalid logic op source {}", c.flags0 >> 4 & 3);
        // The emitters write to separate slots, so the calls need not follow the order of the
        // module. Only the shared helpers text depends on it, and WGSL lets module-level
        // declarations stand in any order.
        varyings();
        vertex_head();
        uniforms_and_bindings();
        fragment_tail();
        vertex_tail();
        fragment_head();
        outputs();
        std::string text = format_module(slots);
        // WGSL wants enable directives ahead of every declaration, hence the insertion at the very
        // front.
        if (variant == 2) text.insert(0, "enable dual_source_blending;\n");
        if (light_view && opt.clip_distances) {
            // clip_distances may be a vertex output but not a fragment input. The output struct is
            // therefore copied under the name FragmentInput without that line, and fs_main is
            // changed to take the copy. The searches depend on the exact text of the module
            // template.
            const size_t start = text.find("struct VertexOutput {");
            const size_t end = text.find("};", start);
            std::string copy = text.substr(start, end + 2 - start);
            const std::string clip_line = "\n    @builtin(clip_distances) enh_clip: array<f32, 4>,";
            if (const size_t at = copy.find(clip_line); at != std::string::npos) copy.erase(at, clip_line.size());
            copy.replace(0, std::string("struct VertexOutput").size(), "struct FragmentInput");
            text.insert(end + 2, "\n" + copy);
            const std::string from = "fn fs_main(in: VertexOutput)";
            if (const size_t at = text.find(from); at != std::string::npos)
                text.replace(at, from.size(), "fn fs_main(in: FragmentInput)");
            text.insert(0, "enable clip_distances;\n");
        }
        return text;
    }
};

// The name holds the shader key in 16 hex digits, the enhanced kind and an L for the light view,
// so these variants do not overwrite each other. A file that cannot be opened is skipped silently,
// and generation goes on.
void dump(const std::string& dir, const ShaderConfig& c, int32_t normal_location, uint8_t variant,
          const std::string& text) {
    const std::string path = fmt::format("{}/{:016x}_e{}{}.wgsl", dir, shader_key(c, normal_location, variant),
                                         static_cast<uint32_t>(c.flags3 >> 6u), (c.flags2 & 0x80) ? "L" : "");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace

std::string generate_wgsl(const ShaderConfig& config, uint8_t variant, int32_t normal_location,
                          const GenerateOptions& options) {
    Gen g(config, variant, normal_location, options);
    std::string text = g.run();
    // Read in the first call and kept for the life of the process; a later change of the
    // environment has no effect.
    static const char* const env_dir = support::envText("PRISM_SHADER_DUMP");
    // An explicit directory wins over the environment, which counts only if the options allow it.
    // The dump does not alter the returned text.
    const char* dir = options.dump_dir ? options.dump_dir : options.use_env_dump_dir ? env_dir : nullptr;
    if (dir && *dir) dump(dir, config, normal_location, variant, text);
    return text;
}

}  // namespace prism::shader
