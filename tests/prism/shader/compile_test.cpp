// Every generated module compiles on the real device: a fixed corpus of
// about two thousand configurations across variants, normal outputs and
// clip distances, checked through the error scope and the compilation
// messages, with every branch of the generator reached by some module.
#include <gtest/gtest.h>

#include <map>

#include "prism/shader/config_validate.h"
#include "prism/shader/generator.h"
#include "prism/shader/shader_module.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/prism/shader/wgsl_device.h"

// LeakSanitizer finds this function by its name, hence the C linkage. Each line of the text is one
// pattern, and a leak whose call stack passes through a matching library is not reported. The two
// literals join into one string, so the last "leak:" belongs to "libEGL_mesa.so"; keep the newline
// between entries when adding one.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:"
           "libEGL_mesa.so\n";
}

using namespace prism;

TEST(ShaderCompile, TheCompilerReportsErrorsWithTheirLine) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    const test::CompileResult bad = test::compile_wgsl("fn f() -> u32 {\n  return 1.5;\n}\n");
    EXPECT_FALSE(bad.created);
    EXPECT_EQ(bad.error_messages, 1u);
    EXPECT_NE(bad.log.find("line 2:"), std::string::npos) << bad.log;
}

TEST(ShaderCompile, EveryModuleOfTheCorpusCompiles) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // 1600 random and 400 damaged configurations, plus the two built by hand below, make 2002. The
    // seeds are fixed so that an index in a failure message leads back to the same configuration
    // on the next run.
    std::vector<command_processor::PipelineConfig> corpus = test::valid_corpus(1600, 4242);
    for (const command_processor::PipelineConfig& p : test::damaged_valid_corpus(400, 77)) corpus.push_back(p);
    // Branches too rare for the random corpus: the enhanced soft shadow of a
    // shadow-map compare after a projected depth stage, in both TEV paths.
    for (uint8_t integer : {0, 8}) {
        command_processor::PipelineConfig p = test::base_pipeline_config();
        command_processor::ShaderConfig& c = p.shader;
        c.flags2 = integer;
        // The top two bits of flags3 hold the enhanced kind, so 0x40 is kind 1.
        c.flags3 = 0x40;
        c.stage_count = 2;
        c.stages[0] = {};
        c.stages[0].color_d = 8, c.stages[0].tex_map = 0, c.stages[0].tex_coord = 0;
        c.stages[1] = {};
        c.stages[1].color_a = 0, c.stages[1].color_b = 8, c.stages[1].alpha_op = 10, c.stages[1].alpha_c = 6;
        c.stages[1].tex_map = 1, c.stages[1].tex_coord = 1;
        // Both coordinates start from source 0, the position. The matrices 60 and 33 fit the rule
        // 30 + 3n, with n = 10 and n = 1, which the validator insists on.
        c.texgens[0] = {0, 0, 60, 125, 0, 0, {}};
        c.texgens[1] = {1, 0, 33, 125, 0, 0, {}};
        c.channels[0].lighting = 1;
        corpus.push_back(p);
    }
    // The check comes before any generation because the generator ends the whole program on
    // settings it cannot handle. It also covers the entries built by hand, where a mistake is
    // easiest to make.
    for (const command_processor::PipelineConfig& p : corpus) ASSERT_EQ(shader::validate_pipeline_config(p), nullptr);
    // Text that only one branch of the generator writes.
    std::map<std::string, size_t> branches = {{"itev_op3(", 0},
                                              {"itev_clamp1(", 0},
                                              {"tev_overflow_vec4f(prev)", 0},
                                              {"// Orthographic fog", 0},
                                              {"// Perspective fog", 0},
                                              {"load_word(&abuf, imm.fog_range_base", 0},
                                              {"var ztex_z = ztex_t.r;", 0},
                                              {"var ztex_z = (ztex_t.a << 8u)", 0},
                                              {"var ztex_z = (ztex_t.r << 16u)", 0},
                                              {"vec3u(5u, 6u, 5u)", 0},
                                              {"let dq = 4 *", 0},
                                              {"qa6", 0},
                                              {"@blend_src(1)", 0},
                                              {"@location(1) normal: vec4f", 0},
                                              {"struct FragmentInput", 0},
                                              {"out.enh_tile", 0},
                                              {"bump_ldir", 0},
                                              {"vec3f(out.cc", 0},
                                              {"ubuf.ind_mtx[", 0},
                                              {"floor(floor(floor(", 0},
                                              {"_coord = t_IndTexCoord", 0},
                                              {"& vec3u(0x1Fu)", 0},
                                              {"t_TexCoord +=", 0},
                                              {"fetch_rgba6", 0},
                                              {"fetch_rgb565", 0},
                                              {"fetch_s16_1", 0},
                                              {"fetch_u8_", 0},
                                              {"fetch_f32_", 0},
                                              {"raw_fetch_u16_1(&vbuf", 0},
                                              {"raw_fetch_u8_1(&vbuf", 0},
                                              {"line_base", 0},
                                              {"point_size", 0},
                                              {"snap_win", 0},
                                              {"gx_attn_poly(light.dist_att, dist)", 0},
                                              {"normalize(light.dist_att)", 0},
                                              {"// Alpha compare", 0},
                                              {"// Logic op source\n    prev = vec4f(1.0);", 0},
                                              {"enh_flags: u32", 0},
                                              {"in_tangent", 0},
                                              {"tex0_uvw", 0},
                                              {"sampled", 0},
                                              {"var<storage, read> mbuf", 0},
                                              {"// Enhanced soft shadow", 0},
                                              {"enh_pick_key(f32", 0},
                                              {"i32(round(f32(", 0},
                                              {"enh_extra_lights(in.enh_pos, enh_n, true", 0},
                                              {"enh_beam_cut(light.cos_att)", 0},
                                              {"spec = spec +", 0},
                                              {"(ubuf.enh_flags & 9u)", 0},
                                              {"(ubuf.enh_flags & 1u)", 0},
                                              {"enh_face", 0},
                                              {"out.enh_clr", 0},
                                              {"enh_s_amb = dot(", 0}};
    size_t failures = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        shader::GenerateOptions o;
        o.use_env_dump_dir = false;
        // The three settings cycle with periods 2, 3 and 4, so their pattern repeats every 12
        // modules. Module 0 has no clip distances, variant 0 and normal output 1; module 5 has
        // clip distances, variant 2 and normal output -1. Multiples of 4 are even, so normal
        // output 1 is paired here with clip distances off.
        o.clip_distances = i % 2 == 1;
        const uint8_t variant = static_cast<uint8_t>(i % 3);
        const int32_t normal = i % 4 == 0 ? 1 : -1;
        const std::string text = shader::generate_wgsl(corpus[i].shader, variant, normal, o);
        // A module adds at most one per marker however often the text occurs in it; what matters
        // at the end is only whether a count is still zero.
        for (auto& [marker, count] : branches)
            if (text.find(marker) != std::string::npos) ++count;
        // Both results are checked, so a module that was created but still drew an error message
        // counts as a failure. All failures are counted, but only the first three print their log,
        // which keeps the output readable when one change breaks hundreds.
        const test::CompileResult r = test::compile_wgsl(text);
        if (!r.created || r.error_messages != 0) {
            if (++failures <= 3)
                ADD_FAILURE() << "configuration " << i << " variant " << int(variant) << ":\n" << r.log;
        }
    }
    EXPECT_EQ(failures, 0u);
    // A marker with no hits means either that the corpus no longer reaches the branch or that the
    // generator's wording has changed. In the second case the text in the map has to follow the
    // generator.
    for (const auto& [marker, count] : branches) EXPECT_GT(count, 0u) << "no module of the corpus has: " << marker;
}

TEST(ShaderCompile, ModulesAreCreatedOnTheDeviceAndTimed) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // The two times are running totals, and earlier tests may already have added to them. The test
    // therefore compares against these starting values and not against zero.
    const uint64_t gen0 = shader::shader_time_ns(0), create0 = shader::shader_time_ns(1);
    command_processor::ShaderConfig c = test::base_shader_config();
    c.flags2 = 0x80;  // the light view: with clip distances it takes the post-edit
    // Variant 2 is given only the first of these targets and the other variants both, through the
    // count passed with the pointer.
    const shader::OutputTarget outputs[] = {{0}, {1}};
    for (uint8_t variant : {0, 1, 2})
        for (bool clip : {false, true}) {
            WGPUShaderModule m = nullptr;
            // Creation runs inside the callback so that the device's validation errors are
            // gathered around exactly this call. The module comes out through m, which is why it
            // is captured by reference.
            const std::string errors = test::validation_errors([&] {
                m = shader::create_shader_module(test::shader_device(), c, {outputs, variant == 2 ? 1u : 2u}, variant,
                                                 clip);
            });
            EXPECT_EQ(errors, "") << "variant " << int(variant) << " clip " << clip;
            // Stops before the release when there is no module. The reference belongs to the test,
            // so each of the six modules is given back before the next is made.
            ASSERT_NE(m, nullptr);
            wgpuShaderModuleRelease(m);
        }
    // Index 0 is the time spent generating text and index 1 the time spent creating modules; both
    // must have grown over the six calls.
    EXPECT_GT(shader::shader_time_ns(0), gen0);
    EXPECT_GT(shader::shader_time_ns(1), create0);
}
