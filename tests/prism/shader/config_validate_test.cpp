// The check of stored configurations: each rule with its reason, the order
// of the rules, and a property run: whatever passes the check generates
// without reaching a fatal, and the configurations that would reach one
// are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "prism/shader/config_validate.h"
#include "prism/shader/generator.h"
#include "tests/prism/shader/config_corpus.h"

using namespace prism;

namespace {

using Edit = std::function<void(command_processor::PipelineConfig&)>;

// One way to break a valid configuration, with the exact text the validator must answer.
struct Rule {
    const char* reason;
    Edit edit;
};

// Turns the null of an accepted configuration into an empty string, so that tests compare text
// instead of pointers and a failure prints the reason.
std::string reason_of(const command_processor::PipelineConfig& p) {
    const char* r = shader::validate_pipeline_config(p);
    return r ? r : "";
}

// Drops the generated text: the only question is whether generation returns at all, since a fatal
// ends the process.
void generate(const command_processor::PipelineConfig& p) {
    shader::GenerateOptions o;
    o.use_env_dump_dir = false;
    shader::generate_wgsl(p.shader, 0, -1, o);
}

// A stage sampling map 0 through coordinate 0, generated from the position.
void textured(command_processor::PipelineConfig& p) {
    p.shader.stages[0].tex_map = 0;
    p.shader.stages[0].tex_coord = 0;
    p.shader.stages[0].color_a = 8;
    p.shader.texgens[0].src = 0;
}

// Each edit is applied to a fresh base configuration and should break its own rule only, because
// an earlier check that also failed would answer instead. Many values lie just past the limit,
// such as 17 stages or swap entry 4. Where a rule applies only in some state, the edit sets up
// that state first.
const Rule kRules[] = {
    {"config version", [](auto& p) { p.version = 14; }},
    {"depth/cull/blend state", [](auto& p) { p.blend_dst = 8; }},
    {"depth/cull/blend state", [](auto& p) { p.logic_op = 16; }},
    {"update flags", [](auto& p) { p.color_update = 2; }},
    {"logic op source", [](auto& p) { p.shader.flags0 = 0x30; }},
    {"logic op source", [](auto& p) { p.shader.flags0 = 0x80; }},
    {"fog type", [](auto& p) { p.shader.flags0 = 3; }},
    {"fog type", [](auto& p) { p.shader.flags0 = 8; }},
    {"z texture / EFB format", [](auto& p) { p.shader.flags3 = 0x30; }},
    {"z texture / EFB format", [](auto& p) { p.shader.flags3 = 0x0C; }},
    {"enhanced kind", [](auto& p) { p.shader.flags3 = 0xC0; }},
    {"TEV stage count", [](auto& p) { p.shader.stage_count = 17; }},
    {"indirect stage count", [](auto& p) { p.shader.ind_stage_count = 5; }},
    {"TEV swap table", [](auto& p) { p.shader.swap_tables[2].blue = 4; }},
    {"vertex attribute", [](auto& p) { p.shader.attrs[20].kind = 4; }},
    {"vertex attribute", [](auto& p) { p.shader.attrs[3].nbt3 = 2; }},
    // Matrix indices have no indexed array.
    {"vertex attribute", [](auto& p) { p.shader.attrs[0] = {2, 1, 0, 0, 1, 0, 1, 0}; }},
    {"vertex component type", [](auto& p) { p.shader.attrs[11] = {1, 4, 6, 0, 0, 0, 1, 0}; }},
    {"vertex component type", [](auto& p) { p.shader.attrs[9].type = 5; }},
    {"vertex component count", [](auto& p) { p.shader.attrs[9].count = 1; }},
    {"vertex component count", [](auto& p) { p.shader.attrs[10] = {1, 2, 4, 0, 0, 0, 1, 0}; }},
    {"vertex component count", [](auto& p) { p.shader.attrs[13] = {1, 3, 4, 0, 0, 0, 1, 0}; }},
    {"no position attribute", [](auto& p) { p.shader.attrs[9] = {}; }},
    {"color channel", [](auto& p) { p.shader.channels[1].diff_fn = 3; }},
    {"color channel", [](auto& p) { p.shader.channels[3].pad[2] = 1; }},
    {"TEV argument", [](auto& p) { p.shader.stages[0].color_c = 16; }},
    {"TEV argument", [](auto& p) { p.shader.stages[0].alpha_b = 8; }},
    {"TEV operation", [](auto& p) { p.shader.stages[0].color_op = 2; }},
    {"TEV operation", [](auto& p) { p.shader.stages[0].alpha_bias = 3; }},
    {"TEV operation", [](auto& p) { p.shader.stages[0].alpha_pad[0] = 1; }},
    {"TEV konst selection", [](auto& p) { p.shader.stages[0].kcolor_sel = 8; }},
    {"TEV konst selection", [](auto& p) { p.shader.stages[0].kalpha_sel = 12; }},
    {"TEV order", [](auto& p) { p.shader.stages[0].channel = 9; }},
    {"TEV swap selection", [](auto& p) { p.shader.stages[0].tex_swap = 4; }},
    {"TEV indirect state", [](auto& p) { p.shader.stages[0].ind_matrix = 4; }},
    {"TEV indirect state", [](auto& p) { p.shader.stages[0].ind_wrap_t = 7; }},
    {"texture without texcoord",
     [](auto& p) {
         // The map stays at 0 while the coordinate becomes 255, none, which leaves a sample
         // without a place to read.
         textured(p);
         p.shader.stages[0].tex_coord = 255;
     }},
    // A wrap alone makes the generator read the indirect stage's record.
    {"indirect stage",
     [](auto& p) {
         p.shader.ind_stage_count = 1;
         p.shader.stages[0].ind_wrap_s = 2;
         // Scales run from 0 to 8, so 9 is the first refused value.
         p.shader.ind_stages[0].scale_s = 9;
     }},
    {"indirect stage",
     [](auto& p) {
         p.shader.ind_stage_count = 1;
         // Here the channel value 7, not a wrap, makes the stage depend on the indirect stage,
         // whose map 8 is one past the last.
         p.shader.stages[0].channel = 7;
         p.shader.ind_stages[0].tex_map = 8;
     }},
    {"z texture without texture", [](auto& p) { p.shader.flags3 = 0x01; }},
    {"texgen",
     [](auto& p) {
         textured(p);
         // Matrix numbers go in steps of three from 30, so 31 points into the middle of one.
         p.shader.texgens[0].mtx = 31;
     }},
    {"texgen",
     [](auto& p) {
         textured(p);
         // Falls between 121, the last regular post matrix, and 125.
         p.shader.texgens[0].post_mtx = 122;
     }},
    {"emboss texgen",
     [](auto& p) {
         textured(p);
         // Type 2 is a bump type, used here on coordinate 0 of a vertex that carries only a
         // position.
         p.shader.texgens[0].type = 2;
     }},
    {"emboss texgen",
     [](auto& p) {
         textured(p);
         // Supplies all nine normal components, so that missing binormals cannot be the reason.
         // What remains is the chain: coordinate 2 builds on 1, which is itself a bump coordinate
         // built on 0.
         p.shader.attrs[10] = {1, 9, 4, 12, 0, 0, 0, 0};
         p.shader.stages[0].tex_coord = 2;
         p.shader.texgens[2].type = 3;
         p.shader.texgens[2].emboss_src = 1;
         p.shader.texgens[1].type = 3;  // a bump source of a bump coordinate
         p.shader.texgens[1].emboss_src = 0;
     }},
    {"texgen source",
     [](auto& p) {
         textured(p);
         p.shader.texgens[0].src = 12;
     }},
    {"texgen source attribute",
     [](auto& p) {
         textured(p);
         // Source 5 is a known source, unlike 12 above, but the base vertex lacks the attribute it
         // reads. The same holds for source 3 below.
         p.shader.texgens[0].src = 5;
     }},
    {"texgen source attribute",
     [](auto& p) {
         textured(p);
         p.shader.texgens[0].src = 3;
     }},
    {"alpha compare", [](auto& p) { p.shader.alpha_compare.ref1 = 256; }},
    {"alpha compare", [](auto& p) { p.shader.alpha_compare.op = 4; }},
};

}  // namespace

TEST(ConfigValidate, EachRuleRefusesWithItsReason) {
    // The base has to pass first; otherwise a reason seen in the loop could come from the base and
    // not from the edit.
    EXPECT_EQ(reason_of(test::base_pipeline_config()), "");
    for (const Rule& rule : kRules) {
        // A new copy for each rule keeps the edits from adding up.
        command_processor::PipelineConfig p = test::base_pipeline_config();
        rule.edit(p);
        EXPECT_EQ(reason_of(p), rule.reason);
    }
}

// Three settings are wrong at once, and the stage count is reported. The version is damaged last
// yet reported first, so the order of the checks decides and not the order of the edits.
TEST(ConfigValidate, TheFirstFailingCheckWins) {
    command_processor::PipelineConfig p = test::base_pipeline_config();
    p.shader.stage_count = 0;
    p.shader.alpha_compare.op = 9;
    p.shader.stages[0].color_op = 3;
    EXPECT_EQ(reason_of(p), "TEV stage count");
    p.version = 1;
    EXPECT_EQ(reason_of(p), "config version");
}

TEST(ConfigValidate, ValidSamplesPass) {
    command_processor::PipelineConfig p = test::base_pipeline_config();
    textured(p);
    // Nine components of 4 bytes follow the 12-byte position, and 12 + 36 gives the vertex size of
    // 48 set below.
    p.shader.attrs[10] = {1, 9, 4, 12, 0, 0, 0, 0};
    p.shader.vertex_size = 48;
    // The stage now samples coordinate 1, a bump coordinate that builds on the plain coordinate 0
    // set up by textured().
    p.shader.stages[0].tex_coord = 1;
    // Bump types start at 2 for light 0, so light 3 is type 5.
    p.shader.texgens[1].type = 5;  // bump with light 3 over coordinate 0
    p.shader.texgens[1].emboss_src = 0;
    // The low bit turns on the z texture, which is allowed only because a stage samples a texture;
    // on the base alone the same bit is refused.
    p.shader.flags3 = 0x01 | 0x20;
    EXPECT_EQ(reason_of(p), "");
    // Acceptance alone proves little, so the generator also has to get through the same
    // configuration.
    generate(p);
    // A bump coordinate over a colour-channel coordinate.
    p.shader.texgens[0].type = 10;
    p.shader.texgens[0].src = 19;
    EXPECT_EQ(reason_of(p), "");
    generate(p);
}

TEST(ConfigValidate, ClearConfiguration) {
    // The bytes are a stored clear configuration: the version first, then three flags of 0 or 1,
    // then a byte that must be 0. A 1 in the fourth byte is reported as a wrong version, so the
    // version is wider than one byte.
    struct Case {
        uint8_t bytes[8];
        const char* reason;
    } cases[] = {
        {{5, 0, 0, 0, 1, 1, 1, 0}, nullptr},          {{5, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {{4, 0, 0, 0, 1, 1, 1, 0}, "config version"}, {{5, 0, 0, 1, 1, 1, 1, 0}, "config version"},
        {{5, 0, 0, 0, 2, 1, 1, 0}, "clear flags"},    {{5, 0, 0, 0, 1, 1, 1, 1}, "clear flags"},
    };
    for (const Case& c : cases) {
        const char* r = shader::validate_clear_config(c.bytes);
        // Both sides may be null, and a string must not be built from a null pointer, so null
        // becomes empty text first.
        EXPECT_EQ(std::string(r ? r : ""), std::string(c.reason ? c.reason : ""));
    }
}

TEST(ConfigValidate, WhatPassesNeverReachesAFatalOfTheGenerator) {
    std::mt19937 rng(20261231);
    // Counts the accepted configurations, because the loop would prove nothing if nearly all were
    // refused.
    size_t passed = 0;
    for (int i = 0; i < 4000; ++i) {
        const command_processor::PipelineConfig p = test::random_pipeline_config(rng);
        if (shader::validate_pipeline_config(p)) continue;
        ++passed;
        for (uint8_t variant : {0, 1, 2}) {
            shader::GenerateOptions o;
            o.use_env_dump_dir = false;
            // Clip distances follow i % 2 and the normal output i % 3, so all pairings come up
            // within six configurations, each with all three variants.
            o.clip_distances = i % 2 == 0;
            // A fatal ends the test program here.
            shader::generate_wgsl(p.shader, variant, i % 3 == 0 ? 1 : -1, o);
        }
    }
    // The run means something only when both kinds are common.
    EXPECT_GT(passed, 1000u);
    // Fewer than 3900 of 4000 may pass, so at least 101 must have been refused.
    EXPECT_LT(passed, 3900u);
}

// Has no expectation of its own: it passes when all 3000 damaged configurations generate for both
// variants without a fatal.
TEST(ConfigValidate, DamagedConfigurationsThatPassGenerate) {
    for (const command_processor::PipelineConfig& p : test::damaged_valid_corpus(3000, 5))
        for (uint8_t variant : {0, 2}) {
            shader::GenerateOptions o;
            o.use_env_dump_dir = false;
            shader::generate_wgsl(p.shader, variant, 1, o);
        }
}

TEST(ConfigValidate, ConfigurationsThatWouldBeFatalAreRefused) {
    // Each of these ends generation; the check refuses every one first.
    const Edit fatal[] = {
        [](auto& p) { p.shader.flags0 = 3; },  // fog type
        [](auto& p) { p.shader.channels[0].diff_fn = 3, p.shader.channels[0].lighting = 1; },
        [](auto& p) { p.shader.stages[0].color_bias = 3; },
        [](auto& p) { p.shader.stages[0].alpha_op = 4; },
        [](auto& p) { p.shader.stages[0].kcolor_sel = 10, p.shader.stages[0].color_a = 14; },
        [](auto& p) {
            // Compare functions run from 0 to 7, so 8 is the first that does not exist.
            p.shader.alpha_compare = {8, 0, 0, 7, 0};
        },
        [](auto& p) {
            // Both compares are "less", so neither is constant and the generator has to use the
            // operation between them; 4 is one past the last.
            p.shader.alpha_compare = {1, 5, 4, 1, 5};
        },
        [](auto& p) { p.shader.attrs[9].type = 7; },
        [](auto& p) { p.shader.attrs[12] = {1, 4, 6, 0, 0, 0, 1, 0}; },
        [](auto& p) { p.shader.attrs[9] = {}; },
        [](auto& p) {
            textured(p);
            // Source 14 lies in the gap between 11 and 19.
            p.shader.texgens[0].src = 14;
        },
        [](auto& p) {
            textured(p);
            p.shader.texgens[0].type = 4;  // bump without binormals
        },
        [](auto& p) {
            p.shader.ind_stage_count = 1;
            // The matrix makes the stage use its indirect stage, and only then does the scale of 9
            // matter.
            p.shader.stages[0].ind_matrix = 1;
            p.shader.ind_stages[0].scale_t = 9;
        },
        [](auto& p) {
            p.shader.ind_stage_count = 1;
            p.shader.stages[0].ind_matrix = 2;
            // Indirect formats run from 0 to 3.
            p.shader.stages[0].ind_format = 4;
        },
        [](auto& p) { p.shader.stage_count = 0; },
    };
    // Each case has to hold on both sides. The validator must refuse it, and the generator must
    // really die on it, so a case that stops being fatal shows up as well.
    for (size_t i = 0; i < std::size(fatal); ++i) {
        command_processor::PipelineConfig p = test::base_pipeline_config();
        fatal[i](p);
        EXPECT_NE(shader::validate_pipeline_config(p), nullptr) << "case " << i;
        // The death check runs the generator in a child process, so this program survives. The
        // empty pattern accepts any output.
        EXPECT_DEATH(generate(p), "") << "case " << i;
    }
}
