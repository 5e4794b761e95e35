// Whole generated modules: their structure (members, bindings, varyings,
// outputs, enable lines), the text of single features, purity, keys and
// dumps, and the check that keeps stored configurations the generator
// cannot handle away from it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "prism/shader/config_rules.h"
#include "prism/shader/config_validate.h"
#include "prism/shader/generator.h"
#include "prism/shader/module_template.h"
#include "prism/shader/shader_module.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/support/temp_dir.h"

using namespace prism;
using shader::generate_wgsl;
using shader::GenerateOptions;

namespace {

// Turns off the dump folder taken from the environment, so running the tests on a machine that has
// it set writes no files.
GenerateOptions no_dump() {
    GenerateOptions o;
    o.use_env_dump_dir = false;
    return o;
}

// Shorthand for one generation without dumps. A normal location of -1 means the module has no
// normal output.
std::string gen(const command_processor::ShaderConfig& c, uint8_t variant = 0, int32_t normal = -1, bool clip = false) {
    GenerateOptions o = no_dump();
    o.clip_distances = clip;
    return generate_wgsl(c, variant, normal, o);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Position of `part`, which must be there.
size_t at(const std::string& text, const std::string& part) {
    // The failure is not fatal, so a missing part returns npos, the largest position. Comparisons
    // of order that use the result may then fail too, and the first message is the one to read.
    const size_t p = text.find(part);
    EXPECT_NE(p, std::string::npos) << "missing: " << part;
    return p;
}

// One stage reading texture map `map` through coordinate 0 generated from
// the position.
command_processor::ShaderConfig textured(uint32_t map) {
    // Starts from the base configuration and routes the texture colour through input D, so the
    // stage passes on the sampled value.
    command_processor::ShaderConfig c = test::base_shader_config();
    c.stages[0].tex_map = map;
    c.stages[0].tex_coord = 0;
    c.stages[0].color_d = 8;
    c.texgens[0].src = 0;
    return c;
}

}  // namespace

// Each slot lands where its name says: inside its struct, binding group or
// entry point, in the order the module needs them.
TEST(ModuleTemplate, SlotsLandWhereTheirNamesSay) {
    // Each slot is filled with its own name in angle brackets, which makes a misplaced slot
    // visible in the finished text.
    shader::ModuleSlots s;
    s.helpers = "<helpers>";
    s.uniform_members = "<uniform_members>";
    s.storage_bindings = "<storage_bindings>";
    s.texture_bindings = "<texture_bindings>";
    s.varyings = "<varyings>";
    s.vertex_params = "<vertex_params>";
    s.vertex_head = "<vertex_head>";
    s.vertex_tail = "<vertex_tail>";
    s.fragment_output = "<fragment_output>";
    s.fragment_return_type = "<fragment_return_type>";
    s.fragment_return = "<fragment_return>";
    s.fragment_head = "<fragment_head>";
    s.fragment_tail = "<fragment_tail>";
    const std::string t = shader::format_module(s);
    EXPECT_EQ(t.rfind(shader::module_prelude(), 0), 0u);
    // Every entry includes fixed text next to the marker, so it checks the surroundings of the
    // slot and not just its place in the sequence.
    const char* const order[] = {"<helpers>",
                                 "logical_viewport_origin: vec4f,<uniform_members>\n};",
                                 "var<storage, read> abuf: array<u32>;<storage_bindings>\n@group(1)",
                                 "var<uniform> ubuf: Uniform;<texture_bindings>",
                                 "@builtin(position) pos: vec4f,<varyings>\n};",
                                 "vidx: u32<vertex_params>) -> VertexOutput {",
                                 "var out: VertexOutput;<vertex_head><vertex_tail>\n    return out;",
                                 "}\n<fragment_output>\n@fragment",
                                 "-> <fragment_return_type> {<fragment_head><fragment_tail><fragment_return>\n}\n"};
    size_t at = 0;
    for (const char* part : order) {
        // The search starts at the previous hit. A slot that moved ahead of its predecessor is
        // therefore reported as not found, even though it is in the text.
        const size_t found = t.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found;
    }
    // Nothing else is replaced: the braces of the fixed text are single.
    EXPECT_EQ(t.find("{{"), std::string::npos);
    EXPECT_EQ(t.find("}}"), std::string::npos);
}

TEST(ModuleLayout, PlainConfigurationDeclaresTheFixedMembersAndNoTextures) {
    const std::string t = gen(test::base_shader_config());
    EXPECT_FALSE(has(t, "enable chromium_experimental_immediate;"));
    // Members and bindings that have to be there even when no stage samples a texture or uses
    // lighting.
    for (const char* m : {"proj: mat4x4f,", "postex_mtx: array<mat3x4f, 20>,", "nrm_mtx: array<mat3x4f, 10>,",
                          "texcoord_scale: array<vec4f, 8>,", "@group(3) @binding(0)\nvar<uniform> imm: Immediate;",
                          "fn fs_main(in: VertexOutput) -> @location(0) vec4f", "\n    return prev;"})
        EXPECT_TRUE(has(t, m)) << m;
    // Texture bindings live in group 2 and mbuf belongs to the enhanced variants. This
    // configuration needs neither, so declaring them would demand resources nobody binds.
    EXPECT_FALSE(has(t, "@group(2)"));
    EXPECT_FALSE(has(t, "mbuf"));
    // The fixed members come in the template's order.
    EXPECT_LT(at(t, "vtx_start: u32"), at(t, "array_start2: vec4u"));
    EXPECT_LT(at(t, "@group(0) @binding(1)\nvar<storage, read> abuf"),
              at(t, "@group(1) @binding(0)\nvar<uniform> ubuf: Uniform;"));
}

// A texture map takes the bindings 2 * map and 2 * map + 1, whether or not lower maps are in use.
// Map 3 thus gets 6 and 7, and the numbers do not close up.
TEST(ModuleLayout, TextureMapThreeAloneTakesBindingsSixAndSeven) {
    const std::string t = gen(textured(3));
    EXPECT_TRUE(
        has(t, "\n@group(2) @binding(6)\nvar tex3: texture_2d<f32>;\n@group(2) @binding(7)\nvar tex3_samp: sampler;"));
    EXPECT_TRUE(has(t, "tex3_size_bias: vec4f,"));
    // The first mention of the group has to be the last mention of binding 6. That rules out any
    // earlier group 2 binding and a second declaration of this one.
    EXPECT_EQ(t.find("@group(2)"), t.rfind("@group(2) @binding(6)"));
    // The coordinate is multiplied by its scale and divided by the texture size in xy, while z of
    // the same vector supplies the level-of-detail bias.
    EXPECT_TRUE(has(t,
                    "var sampled0 = textureSampleBias(tex3, tex3_samp, (tex0_uv * (ubuf.texcoord_scale[0].xy / "
                    "ubuf.tex3_size_bias.xy)), "
                    "ubuf.tex3_size_bias.z);"));
}

// Turns on many optional features at once so that their uniform members appear together. The CPU
// side fills this block by position, so a swapped pair would feed one feature with another's data.
TEST(ModuleLayout, UniformMembersFollowTheBlockOrder) {
    command_processor::ShaderConfig c = textured(0);
    c.flags2 = 0x40 | 3;     // points with the wireframe colour
    c.flags0 = 2;            // linear fog
    c.flags3 = 0x01 | 0x40;  // Z texture (add) and an enhanced kind
    command_processor::TevStage& s = c.stages[0];
    // Input A reads PREV before any stage has written it, so its starting value has to come from
    // the uniform tevprev.
    s.color_a = 0;  // reads PREV first
    // Argument 14 is the konst colour, and selector 12 resolves it to the whole of kcolor0. Both
    // settings are needed for that member to appear.
    s.color_b = 14;
    s.kcolor_sel = 12;
    s.ind_stage = 0;
    s.ind_matrix = 1;
    c.ind_stage_count = 1;
    c.channels[0].lighting = 1;
    c.texgens[0].post_mtx = 67;
    const std::string t = gen(c);
    const char* order[] = {"line_width: f32,",
                           "wire_r: f32,",
                           "proj: mat4x4f,",
                           "tevprev: vec4f,",
                           "lights: array<Light, 8>,",
                           "lightState1a: u32,",
                           "cc0_amb: vec4f,",
                           "cc0_mat: vec4f,",
                           "cc0a_mat: vec4f,",
                           "kcolor0: vec4f,",
                           "postmtx: array<mat3x4f, 20>,",
                           "fog: Fog,",
                           "texcoord_scale: array<vec4f, 8>,",
                           "ind_mtx: array<mat2x4f, 3>,",
                           "tex0_size_bias: vec4f,",
                           "ztex_bias: vec4u,",
                           "enh_flags: u32,",
                           "enh_beam_rings: f32,"};
    size_t last = 0;
    for (const char* m : order) {
        // Every member has to start strictly after the one before it, so a swapped pair fails at
        // the member that comes too early.
        const size_t p = at(t, m);
        EXPECT_GT(p, last) << m;
        last = p;
    }
    // The last member also has to lie before the first binding, which shows that the whole list
    // stands inside the uniform struct.
    EXPECT_LT(last, at(t, "@group(0) @binding(0)"));
    // Points are drawn with one instance each, so the vertex entry needs the instance index as an
    // extra parameter.
    EXPECT_TRUE(has(t, ",\n    @builtin(instance_index) iidx: u32) -> VertexOutput"));
}

TEST(ModuleLayout, OutputsPerVariantNormalLocationAndZTexture) {
    const command_processor::ShaderConfig plain = test::base_shader_config();
    command_processor::ShaderConfig nrm = test::base_shader_config();
    // The normal is three f32 at offset 12, and 12 + 3 * 4 = 24 gives the vertex size.
    nrm.vertex_size = 24;
    nrm.attrs[10] = {1, 3, 4, 12, 0, 0, 0, 0};
    command_processor::ShaderConfig ztex = textured(0);
    ztex.flags3 = 0x02;
    // Variant 1 forces alpha to 1.0. Variant 2 returns two blend sources, the opaque colour and
    // the unchanged result, and drops the requested normal. A normal is stored as n * 0.5 + 0.5,
    // so (0, 0, 1) becomes (0.5, 0.5, 1). Its alpha is 1.0, against 0.0 where the vertex has no
    // normal, so readers can tell the two apart.
    struct Case {
        const command_processor::ShaderConfig* config;
        uint8_t variant;
        int32_t normal;
        std::vector<std::string> present, absent;
    } cases[] = {
        {&nrm,
         0,
         2,
         {"\nstruct FragmentOutput {\n    @location(0) color: vec4f,\n    @location(2) normal: vec4f,\n};",
          "-> FragmentOutput", "@location(0) mv_nrm: vec3f,", "out.mv_nrm = mv_nrm;", "nrm_len_sq > 1e-10",
          "out.normal = vec4f(normalize(in.mv_nrm) * 0.5 + 0.5, 1.0);", "\n    out.color = prev;"},
         {"frag_depth"}},
        {&plain, 1, 1, {"out.normal = vec4f(0.5, 0.5, 0.5, 0.0);", "\n    prev.a = 1.0;"}, {"out.mv_nrm", "in.mv_nrm"}},
        {&nrm,
         2,
         1,
         {"enable dual_source_blending;\n", "@location(0) @blend_src(0) color: vec4f,",
          "@location(0) @blend_src(1) blend: vec4f,", "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev);"},
         {"normal: vec4f", "out.normal"}},
        {&ztex,
         2,
         -1,
         {"@builtin(frag_depth) depth: f32,", "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev, ztex_depth);"},
         {}},
        {&ztex,
         0,
         -1,
         {"@builtin(frag_depth) depth: f32,", "\n    return FragmentOutput(prev, ztex_depth);"},
         {"blend_src"}},
        {&ztex, 0, 3, {"@location(3) normal: vec4f,", "\n    out.depth = ztex_depth;\n    return out;"}, {}},
    };
    // The absent parts matter as much as the present ones: an output left over from another
    // variant would no longer match the pipeline's targets.
    for (const Case& c : cases) {
        const std::string t = gen(*c.config, c.variant, c.normal);
        for (const std::string& p : c.present)
            EXPECT_TRUE(has(t, p)) << "variant " << int(c.variant) << " normal " << c.normal << ": " << p;
        for (const std::string& p : c.absent) EXPECT_FALSE(has(t, p)) << "variant " << int(c.variant) << ": " << p;
    }
}

// The light view draws into tiles, and each triangle has to stay inside its own. Clip distances
// can do this before rasterisation, otherwise the fragment stage has to discard.
TEST(ModuleLayout, LightViewVariantWithAndWithoutClipDistances) {
    command_processor::ShaderConfig c = test::base_shader_config();
    c.flags2 = 0x80;
    const std::string plain = gen(c, 0, -1, false);
    // The tile rectangle travels as a flat varying in location 0, which pushes cc0 to location 1.
    // With clip distances cc0 moves back to 0.
    EXPECT_TRUE(has(plain, "@location(0) @interpolate(flat, either) enh_tile: vec4f,"));
    EXPECT_TRUE(has(plain, "@location(1) cc0: vec4f,"));
    EXPECT_TRUE(has(plain, "fn fs_main(in: VertexOutput)"));
    EXPECT_TRUE(has(plain, "out.enh_tile = enh_ldv(enh_lt + 20u);"));
    // The tile test has to come before prev is declared, so that a fragment outside the tile is
    // dropped before any TEV work.
    EXPECT_LT(at(plain,
                 "-> @location(0) vec4f {\n    if (any((in.pos.xy < in.enh_tile.xy)) || any((in.pos.xy >= "
                 "in.enh_tile.zw))) { discard; }"),
              at(plain, "var prev"));
    EXPECT_FALSE(has(plain, "snap_win"));  // no pixel snap for the light view
    const std::string clip = gen(c, 2, -1, true);
    // WGSL wants enable directives ahead of every declaration, so they have to open the module.
    EXPECT_EQ(clip.rfind("enable clip_distances;\nenable dual_source_blending;\n", 0), 0u);
    EXPECT_TRUE(has(clip, "@builtin(clip_distances) enh_clip: array<f32, 4>,\n    @location(0) cc0: vec4f,"));
    // The fragment stage gets a struct of its own here, because the clip distances are an output
    // of the vertex stage and are left out of its input.
    EXPECT_TRUE(
        has(clip, "};\nstruct FragmentInput {\n    @builtin(position) pos: vec4f,\n    @location(0) cc0: vec4f,\n};"));
    EXPECT_TRUE(has(clip, "fn fs_main(in: FragmentInput)"));
    EXPECT_TRUE(has(clip, "out.enh_clip[3] = tb.w * out.pos.w - out.pos.y;"));
    EXPECT_FALSE(has(clip, "enh_tile"));
}

// Generating twice has to give identical text. Modules are looked up by a key over the inputs, so
// text that depended on earlier calls would make one key stand for two modules.
TEST(ModuleLayout, GenerationIsAPureFunctionOfItsInputs) {
    for (const command_processor::PipelineConfig& p : test::valid_corpus(40, 11)) {
        EXPECT_EQ(gen(p.shader, 0, 1), gen(p.shader, 0, 1));
        // The second pair takes other paths through the generator: two blend sources, no normal
        // output, and clip distances where the configuration uses them.
        EXPECT_EQ(gen(p.shader, 2, -1, true), gen(p.shader, 2, -1, true));
    }
}

TEST(FragmentText, RegistersAndTheFinalCopy) {
    command_processor::ShaderConfig c = test::base_shader_config();
    // Destination 2 is tevreg1. The last stage therefore does not write prev, and the module has
    // to copy the register over before it returns.
    c.stages[0].color_reg = 2;
    c.stages[0].alpha_reg = 2;
    const std::string t = gen(c);
    EXPECT_TRUE(has(t, "\n    var tevreg1: vec4f;"));
    EXPECT_TRUE(has(t,
                    "\n    tevreg1 = vec4f(tevc0, tevreg1.a);\n    tevreg1.a = teva0;\n    prev = vec4f(tevreg1.rgb, "
                    "prev.a);\n    prev.a = tevreg1.a;"));
    EXPECT_FALSE(has(t, "tevreg1: vec4f,"));  // written before read: no uniform
    // With the alpha clamp off, the stage result can leave 0..1, so the final value is wrapped.
    // The colour is still clamped and needs no wrap.
    c.stages[0].alpha_clamp = 0;
    const std::string wrap = gen(c);
    EXPECT_TRUE(has(wrap, "\n    prev.a = tev_overflow_f32(prev.a);"));
    EXPECT_FALSE(has(wrap, "tev_overflow_vec3f(prev.rgb)"));
    c.stages[0].color_clamp = 0;
    // With both clamps off, the two wraps merge into a single call on the whole vector.
    EXPECT_TRUE(has(gen(c), "\n    prev = tev_overflow_vec4f(prev);"));
    // Switches the same configuration to the integer path.
    c.flags2 |= 0x08;
    const std::string integer = gen(c);
    EXPECT_TRUE(has(integer, "\n    var iprev = vec4i(0);\n    var ireg1 = vec4i(0);"));
    // The mask with 255 already performs the wrap, so dividing by 255 gives 0..1 and the
    // floating-point wrap has to be gone.
    EXPECT_TRUE(has(integer,
                    "\n    iprev = vec4i(ireg1.rgb, iprev.a);\n    iprev.a = ireg1.a;\n    prev = vec4f(iprev & "
                    "vec4i(255)) / 255.0;"));
    EXPECT_TRUE(has(integer, "fn itev_op3("));
    EXPECT_FALSE(has(integer, "tev_overflow_vec4f(prev)"));
}

TEST(FragmentText, AlphaCompareFogZTextureAndFade) {
    command_processor::ShaderConfig c = test::base_shader_config();
    EXPECT_FALSE(has(gen(c), "Alpha compare"));
    // The values are first function, first reference, operator, second function, second reference.
    // NEVER combined by AND folds to false, so the discard loses its condition.
    c.alpha_compare = {0, 0, 0, 4, 10};  // NEVER and anything
    EXPECT_TRUE(has(gen(c), "\n    // Alpha compare\n    discard;"));
    // ALWAYS under OR folds to true, and then no test is emitted at all.
    c.alpha_compare = {4, 10, 1, 7, 0};  // GREATER 10 or ALWAYS: always passes
    EXPECT_FALSE(has(gen(c), "Alpha compare"));
    c.alpha_compare = {4, 10, 0, 1, 200};
    // The emitted condition is the one for passing, so it is negated in front of the discard.
    // Alpha 11 to 199 survives here.
    EXPECT_TRUE(has(gen(c), "\n    if (!((alphaCompare > 10u) && (alphaCompare < 200u))) { discard; }"));

    c.flags0 = 7;
    const std::string fog = gen(c);
    EXPECT_TRUE(has(fog, "\n    // Perspective fog\n    var fogBase = ubuf.fog.a / (ubuf.fog.b - (1.0 - in.pos.z));"));
    // Type 7 turns the factor around before the exponential. A factor of 0.5 stays 0.5 and gives
    // exp2(-8 * 0.25) = 0.25.
    EXPECT_TRUE(has(fog, "\n    fogF = 1.0 - fogF;\n    var fogZ = exp2(-8.0 * fogF * fogF);"));
    // Adding 8 to the linear type 2 selects the orthographic form, where the distance needs no
    // division.
    c.flags0 = 10;
    c.flags2 = 0x04;
    const std::string ortho = gen(c);
    EXPECT_TRUE(has(ortho, "\n    // Orthographic fog\n    var fogBase = ubuf.fog.a * (1.0 - in.pos.z);"));
    // The range adjustment reads one word per pixel column from the array buffer, so its base is
    // counted in words and the column is simply added.
    EXPECT_TRUE(has(ortho, "fogBase *= bitcast<f32>(load_word(&abuf, imm.fog_range_base + u32(in.pos.x)));"));
    c.flags0 = 3;
    EXPECT_DEATH(gen(c), "invalid fog type 3");
    // The fog types the generator writes are the ones the rule lets through.
    for (uint8_t type = 0; type < 16; ++type) {
        c.flags0 = type;
        if (shader::rule::fog_type(type)) {
            gen(c);
        } else {
            EXPECT_DEATH(gen(c), "invalid fog type") << int(type);
        }
    }

    command_processor::ShaderConfig z = textured(1);
    // Bit 0 adds the texture's depth to the fragment's own, and the bits from 2 upwards select the
    // texture's format.
    z.flags3 = 0x01 | (1 << 2);
    const std::string zt = gen(z);
    // This format puts the high byte in alpha and the low byte in red: 0x12 and 0x34 give 0x1234.
    EXPECT_TRUE(has(zt, "var ztex_z = (ztex_t.a << 8u) | ztex_t.r;"));
    // The depth is turned around with 1 - z and scaled by 16777215, which is 2^24 - 1, so both
    // addends are 24-bit integers.
    EXPECT_TRUE(has(zt, "ztex_z = ztex_z + u32(round(clamp(1.0 - in.pos.z, 0.0, 1.0) * 16777215.0));"));
    // The fade shares a word with the current matrix index. The index is in the low byte and the
    // fade in the next one, so every reader of either has to mask.
    EXPECT_TRUE(has(zt, "let fade_q = (imm.current_pnmtx >> 8u) & 0xFFu;"));
}

// An indirect stage without a matrix still wraps its coordinate. The wrapped value then goes to
// the sampler directly, without the scale and size division of a plain stage.
TEST(FragmentText, WrapWithoutMatrixUsesTheNormalisedCoordinate) {
    command_processor::ShaderConfig c = textured(0);
    c.ind_stage_count = 1;
    c.stages[0].ind_stage = 0;
    // Wrap 1 is a period of 256 and is set for s alone, so the t coordinate passes through
    // unchanged.
    c.stages[0].ind_wrap_s = 1;
    const std::string t = gen(c);
    EXPECT_TRUE(has(t,
                    "\n    // TEV stage 0 indirect\n    t_TexCoord = vec2f((tex0_uv.x - 256.0 * floor(tex0_uv.x / "
                    "256.0)), tex0_uv.y);"
                    "\n    var ind0_uv = t_TexCoord;"));
    EXPECT_TRUE(has(t, "textureSampleBias(tex0, tex0_samp, ind0_uv, ubuf.tex0_size_bias.z)"));
    // The indirect texture is read as bytes, hence the factor 255, and swizzled so that x holds
    // its alpha. The bump alpha selectors depend on this order.
    EXPECT_TRUE(has(t,
                    "var t_IndTexCoord0 = 255.0 * textureSampleBias(tex0, tex0_samp, tex0_uv * "
                    "ubuf.texcoord_scale[0].xy * vec2f(1.0, 1.0) / "
                    "ubuf.tex0_size_bias.xy, ubuf.tex0_size_bias.z).abg;"));
}

TEST(VertexText, TexgensLinesAndPoints) {
    command_processor::ShaderConfig c = textured(0);
    c.texgens[0].type = 1;
    // A type 1 coordinate has its third component set to 1, and without a post matrix the
    // projection step simply keeps xy.
    EXPECT_TRUE(has(gen(c),
                    "\n    var tc0_tmp = tc0.xyz;\n    tc0_tmp.z = 1.0f;\n    var tc0_proj = tc0_tmp;\n    out.tex0_uv "
                    "= tc0_proj.xy;"));
    c.vertex_size = 13;
    // The index byte follows the 12 bytes before it, which makes the vertex 13 bytes long.
    c.attrs[1] = {1, 1, 0, 12, 0, 0, 0, 0};  // texture matrix index 0 in the vertex
    c.texgens[0].mtx = 33;
    // An index in the vertex overrides the configured matrix 33. It counts rows, so it is divided
    // by three at run time.
    EXPECT_TRUE(has(gen(c), "var tc0_tmp = tc0 * ubuf.postex_mtx[in_texmtxidx0 / 3u];"));
    c.attrs[1] = {};
    // Puts the attribute back to the absent state, whose type is 0xFF. The configured matrix then
    // counts again, and 33 / 3 = 11 is worked out while generating.
    c.attrs[1].count = 0xFF, c.attrs[1].type = 0xFF, c.attrs[1].little_endian = 1;
    EXPECT_TRUE(has(gen(c), "var tc0_tmp = tc0 * ubuf.postex_mtx[11];"));
    const std::string tri = gen(c);
    // Without a normal in the vertex, the x axis stands in, so the lighting code can use the same
    // names either way.
    EXPECT_TRUE(has(tri, "let nrm_tmp = vec4f(vec3f(1.0, 0.0, 0.0), 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"));
    EXPECT_TRUE(has(tri, "let in_pnmtxidx = imm.current_pnmtx & 0xFFu;"));
    EXPECT_TRUE(has(tri, "snap_win"));
    c.flags2 = 2;  // line strip
    const std::string strip = gen(c);
    // In a strip each instance starts one vertex after the previous one, so neighbouring segments
    // share a vertex. Separate lines advance by two, and instance 3 starts at vertex 6.
    EXPECT_TRUE(has(strip, "let vidx_a = iidx * 1u;"));
    // The offset goes to the odd corners and to y alone, which spreads the texture across the
    // width of the line.
    EXPECT_TRUE(has(strip, "(vidx & 1u) == 1u) {\n        tc0_proj.y = tc0_proj.y + ubuf.line_tex_offset;"));
    EXPECT_FALSE(has(strip, "tc0_proj.x = "));
    c.flags2 = 1;
    EXPECT_TRUE(has(gen(c), "let vidx_a = iidx * 2u;"));
    c.flags2 = 3;
    const std::string points = gen(c);
    // A point is a square, so it needs the offset in x as well as in y, and each instance reads
    // exactly one vertex.
    EXPECT_TRUE(has(points, "tc0_proj.x = tc0_proj.x + ubuf.line_tex_offset;"));
    EXPECT_TRUE(has(points, "let in_vidx = iidx;"));
    EXPECT_FALSE(has(points, "snap_win"));
}

TEST(VertexText, ColourChannels) {
    command_processor::ShaderConfig c = test::base_shader_config();
    // Without lighting the colour is the material itself, and its alpha is then overwritten from
    // the separate alpha channel.
    EXPECT_TRUE(has(gen(c), "\n    out.cc0 = ubuf.cc0_mat;\n    out.cc0.a = ubuf.cc0a_mat.a;"));
    c.channels[0] = {1, 1, 2, 1, 1, {}};
    const std::string lit = gen(c);
    // No vertex colour: the vertex sources are opaque white.
    EXPECT_TRUE(has(lit, "var lighting = vec4f(1.0, 1.0, 1.0, 1.0);"));
    // The clamped diffuse function cuts negative products, so a light behind the surface adds
    // nothing.
    EXPECT_TRUE(has(lit, "var diff = max(0.0, dot(ldir, mv_nrm));"));
    EXPECT_TRUE(has(lit, "var dist_attn = gx_attn_poly(light.dist_att, dist);"));
    EXPECT_TRUE(has(lit, "out.cc0 = (vec4f(1.0, 1.0, 1.0, 1.0) * clamp(lighting, vec4f(0.0), vec4f(1.0)));"));
    c.channels[0].attn_fn = 0;
    // Attenuation function 0 normalises the distance coefficients when a diffuse function is
    // active. With diffuse function 0 they are used as they are, as the next check shows.
    EXPECT_TRUE(has(gen(c), "max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn)))"));
    c.channels[0].diff_fn = 0;
    EXPECT_TRUE(has(gen(c), "var dist_attn = max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)));"));
    // An unknown diffuse function never leaves "var diff = ;" behind.
    c.channels[0].diff_fn = 3;
    EXPECT_DEATH(gen(c), "invalid diffuse function 3");
}

TEST(VertexText, MissingTexgenWarnsOncePerProcess) {
    // In a fresh process: other tests may have warned already in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four threads and one later call all hit the same missing texgen, and each has to fall back
    // to (0, 0). The child exits with 0 when the texts are right and exactly one warning was
    // logged, otherwise with 10 plus the count, so 12 means two warnings.
    EXPECT_EXIT(
        {
            command_processor::ShaderConfig c = textured(0);
            c.texgens[0].src = 21;
            test::clear_log();
            std::vector<std::thread> workers;
            std::atomic<int> wrong{0};
            for (int i = 0; i < 4; ++i)
                workers.emplace_back([&] { wrong += has(gen(c), "var tc0 = vec4f(0.0, 0.0, 1.0, 1.0);") ? 0 : 1; });
            for (std::thread& w : workers) w.join();
            gen(c);
            const size_t n = test::log_count("TEV samples texcoord 0 without a texgen; using (0, 0)");
            std::exit(wrong == 0 && n == 1 ? 0 : 10 + static_cast<int>(n));
        },
        ::testing::ExitedWithCode(0), "");
}

// The key has to separate everything that changes the module: configuration bytes, normal location
// and variant.
TEST(ShaderKeys, KeysLabelsAndNormalLocation) {
    const command_processor::ShaderConfig c = test::base_shader_config();
    command_processor::ShaderConfig padded = c;
    // The key covers the raw bytes, padding included. Code that builds a configuration has to zero
    // its padding, or equal settings would be generated twice under different keys.
    padded.stages[0].color_pad[1] = 1;  // a padding byte
    const uint64_t k = shader::shader_key(c, -1, 0);
    EXPECT_NE(k, shader::shader_key(padded, -1, 0));
    EXPECT_NE(k, shader::shader_key(c, 1, 0));
    EXPECT_NE(k, shader::shader_key(c, -1, 1));
    EXPECT_EQ(k, shader::shader_key(c, -1, 0));
    const shader::OutputTarget two[] = {{0}, {1}, {0}, {1}};
    // The search returns the last target marked as a normal, so four targets give 3. A list
    // without one, or an empty list, gives -1.
    EXPECT_EQ(shader::normal_output_location({two, 4}), 3);
    EXPECT_EQ(shader::normal_output_location({two, 1}), -1);
    EXPECT_EQ(shader::normal_output_location({}), -1);
    // This overload works out the normal location from the targets first. The second entry is
    // marked, so it has to agree with passing 1.
    EXPECT_EQ(shader::shader_key(c, {two, 2}, 0), shader::shader_key(c, 1, 0));
    EXPECT_EQ(shader::shader_label(0x1234), "GX Shader 1234");
}

TEST(ShaderKeys, DumpFilesAreNamedByKeyAndMissingFoldersAreSkipped) {
    const test_support::TempDir tmp("gx_dump");
    const std::filesystem::path dir = tmp / "dump";
    command_processor::ShaderConfig c = test::base_shader_config();
    c.flags2 = 0x80;
    c.flags3 = 0x80;
    GenerateOptions o;
    // The options hold a bare pointer, so the string has to stay alive until the generation that
    // uses it is done.
    const std::string missing = (dir / "none").string();
    o.dump_dir = missing.c_str();
    const std::string text = generate_wgsl(c, 0, -1, o);
    // A missing folder is skipped without being created, and generation still returns its text.
    EXPECT_FALSE(std::filesystem::exists(dir));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    o.dump_dir = d.c_str();
    // Dumping is a side effect and must not alter the returned module.
    EXPECT_EQ(generate_wgsl(c, 0, -1, o), text);
    char name[64];
    // The name is the key as 16 hexadecimal digits plus a suffix. With flags3 at 0x80 the enhanced
    // kind is 2, and flags2 at 0x80 marks the light view, which gives e2L.
    std::snprintf(name, sizeof name, "%016llx_e2L.wgsl", static_cast<unsigned long long>(shader::shader_key(c, -1, 0)));
    // Opened in binary so that line ends are compared exactly as they were written.
    std::ifstream f(dir / name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), text);
}

namespace {
// Enhanced kind 1 with a lit channel 0 whose material comes from the
// vertex colour, and a normal.
command_processor::ShaderConfig enhanced() {
    command_processor::ShaderConfig c = test::base_shader_config();
    // Position takes bytes 0 to 11, the normal 12 to 23 and the packed colour 24 to 27, which adds
    // up to 28.
    c.vertex_size = 28;
    c.attrs[10] = {1, 3, 4, 12, 0, 0, 0, 0};
    c.attrs[11] = {1, 4, 5, 24, 0, 0, 0, 0};
    c.flags3 = 0x40;
    c.channels[0] = {1, 0, 2, 1, 1, {}};
    return c;
}
}  // namespace

TEST(EnhancedText, VaryingsBindingsAndPerPixelLighting) {
    const std::string t = gen(enhanced());
    EXPECT_TRUE(
        has(t, "var<storage, read> abuf: array<u32>;\n@group(0) @binding(2)\nvar<storage, read> mbuf: array<u32>;"));
    // The per-pixel inputs come ahead of the ordinary colour, so cc0 moves to location 3. Vertex
    // and fragment stage share the struct and stay in step.
    EXPECT_TRUE(has(t,
                    "@location(0) enh_pos: vec3f,\n    @location(1) enh_nrm: vec3f,\n    @location(2) enh_clr0: "
                    "vec4f,\n    @location(3) cc0: vec4f,"));
    EXPECT_TRUE(has(t, "\n    out.enh_pos = mv_pos;\n    out.enh_nrm = mv_nrm;\n    out.enh_clr0 = in_clr0;"));
    // A spot-lit colour half relights under mask 9, with the beam and the highlight.
    EXPECT_TRUE(has(t, "if ((ubuf.enh_flags & 9u) != 0u) {"));
    EXPECT_TRUE(has(t, "let cut = enh_beam_cut(light.cos_att);"));
    // The highlight compares the normal with the direction halfway between light and viewer. The
    // exponent 28 keeps it tight.
    EXPECT_TRUE(has(t, "pow(max(dot(enh_n, normalize(ldir + enh_v)), 0.0), 28.0)"));
    EXPECT_TRUE(
        has(t, "rast0 = vec4f(min(rast0.rgb + in.enh_clr0.rgb * spec * ubuf.enh_flash_spec, vec3f(1.0)), rast0.a);"));
    // The weights add up to 1.0, so a white pixel keeps a brightness of 1.0.
    EXPECT_TRUE(has(t, "enh_s_lit = dot(rast0.rgb, vec3f(0.299, 0.587, 0.114));"));
    EXPECT_TRUE(has(t, "enh_xl = enh_extra_lights(in.enh_pos, enh_n, false, in.pos.xy);"));
    EXPECT_TRUE(has(
        t, "if ((ubuf.enh_flags & 16u) != 0u) { prev = vec4f(prev.rgb * (1.0 - enh_mask(in.pos.xy, 16u)), prev.a); }"));
    // The pre-pass and light-view variants have none of it.
    command_processor::ShaderConfig pre = enhanced();
    // Bit 0x40 of flags0 selects the pre-pass, which has no use for lighting and so must not
    // require the additional buffer or varyings.
    pre.flags0 = 0x40;
    EXPECT_FALSE(has(gen(pre), "mbuf"));
    EXPECT_FALSE(has(gen(pre), "enh_pos"));
    // Kind 2 without a normal: ghost lights and the face normal.
    command_processor::ShaderConfig ghost = test::base_shader_config();
    ghost.flags3 = 0x80;
    const std::string g = gen(ghost);
    EXPECT_TRUE(has(g, "enh_extra_lights(in.enh_pos, enh_n, true, in.pos.xy)"));
    // The screen derivatives of the position span the triangle's plane, so their cross product
    // serves as its normal when the vertex brings none.
    EXPECT_TRUE(has(g, "let enh_face = cross(dpdx(in.enh_pos), dpdy(in.enh_pos));"));
}

namespace {
// Builds the two stages of a shadow lookup. Stage 0 loads the receiver's depth key from texture 0
// into PREV, and stage 1 compares it with the shadow map in texture 1.
command_processor::ShaderConfig shadow_compare(bool integer) {
    command_processor::ShaderConfig c = enhanced();
    c.flags2 = integer ? 0x08 : 0;
    c.stage_count = 2;
    c.stages[0] = {};
    c.stages[0].color_d = 8, c.stages[0].tex_map = 0, c.stages[0].tex_coord = 0;
    c.stages[1] = {};
    // Alpha operation 10 compares the red and green of A and B as one 16-bit number. C is the
    // konst alpha, so the result is full where PREV is greater.
    c.stages[1].color_a = 0, c.stages[1].color_b = 8, c.stages[1].alpha_op = 10, c.stages[1].alpha_c = 6;
    c.stages[1].tex_map = 1, c.stages[1].tex_coord = 1;
    // The table swaps red and blue, which is why the shadow sample appears as sampled1.bgr in the
    // expected text.
    c.swap_tables[0] = {2, 1, 0, 3};
    c.texgens[0] = {0, 0, 60, 125, 0, 0, {}};
    c.texgens[1] = {1, 0, 60, 125, 0, 0, {}};
    return c;
}
}  // namespace

TEST(EnhancedText, SoftShadowOfAShadowMapCompare) {
    const std::string f = gen(shadow_compare(false));
    // The receiver gets two candidates: the key packed in PREV, and one computed from the
    // coordinate at full precision. The computed one is capped, since 1.0 * 65536 would not fit
    // into 16 bits.
    EXPECT_TRUE(has(f,
                    "\n    // Enhanced soft shadow (stage 1)\n    let enh_recv1 = "
                    "enh_pick_key(f32(round(dot(prev.rgb.rg * 255.0, vec2(1.0, "
                    "256.0)))), min(floor(clamp(tex0_uv.x, 0.0, 1.0) * 65536.0), 65535.0));"));
    // The hard comparison is evaluated first and serves as the starting value that enh_shadow then
    // replaces.
    EXPECT_TRUE(has(f,
                    "var enh_sf1 = select(0.0, 1.0, round(dot(prev.rgb.rg * 255.0, vec2(1.0, 256.0))) > "
                    "round(dot(sampled1.bgr.rg * 255.0, "
                    "vec2(1.0, 256.0))));"));
    EXPECT_TRUE(has(f, "enh_sf1 = enh_shadow(tex1, tex1_uv, enh_recv1, 2u, 1u, in.pos.xy, enh_slope1);"));
    EXPECT_TRUE(has(f, "let teva1 = clamp(1.0 * enh_sf1 + 0.0, 0.0, 1.0);"));
    // The shadow text has to follow the colour result and precede the alpha result, because it
    // supplies the factor that the alpha line multiplies with.
    EXPECT_LT(at(f, "let tevc1"), at(f, "// Enhanced soft shadow (stage 1)"));
    const std::string i = gen(shadow_compare(true));
    EXPECT_TRUE(has(
        i, "let enh_recv1 = enh_pick_key(f32((((iprev.rgb & vec3i(255))).g * 256 + ((iprev.rgb & vec3i(255))).r))"));
    // In the integer path the factor scales C before it is rounded back to a byte, so a factor of
    // 0.2 turns 255 into 51.
    EXPECT_TRUE(has(i, "let teva1 = itev_clamp1(0 + i32(round(f32(255) * enh_sf1)), true);"));
}

TEST(EnhancedText, TevKeySwitchKeepsThePlainReceiver) {
    // A fresh process, whose first generation reads the switch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set inside the child, so the other tests in this process do not see it. It
    // has to be set before the first generation there, as a later change would come too late.
    EXPECT_EXIT(
        {
            setenv("PRISM_ENH_TEVKEY", "1", 1);
            const std::string t = gen(shadow_compare(false));
            std::exit(!has(t, "enh_pick_key(f32") && has(t, "let enh_recv1 = f32(round(") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Looks for state shared between generations, which would show up as text that differs from a run
// on a single thread.
TEST(ModuleLayout, ConcurrentGenerationsGiveTheSequentialText) {
    const std::vector<command_processor::PipelineConfig> corpus = test::valid_corpus(64, 19);
    std::vector<std::string> expected;
    // The expected texts are complete before any thread starts, so the workers merely read them
    // and need no lock.
    for (const command_processor::PipelineConfig& p : corpus) expected.push_back(gen(p.shader, 0, 1));
    std::vector<std::thread> workers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = 0; i < corpus.size(); ++i) {
                // Each thread starts 16 configurations further on, so different ones are generated
                // at the same time. Thread 3 begins at 48 and wraps to 0 after 16 steps.
                const size_t k = (i + 16 * t) % corpus.size();
                // Mismatches are counted in an atomic and checked once after the joins, which
                // keeps the test's own checks out of the workers.
                if (gen(corpus[k].shader, 0, 1) != expected[k]) ++mismatches;
            }
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(mismatches.load(), 0);
}
