// Uniform block sizes for feature combinations of a shader config, each
// checked against the sum of the block's member table worked out here.
#include "prism/command_processor/uniform_layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace prism::command_processor {
namespace {

// The members a config asks for, and the block size they add up to.
struct Members {
    // Any value but zero costs the same 16 bytes; the value itself matters for the layout flags,
    // not for the size.
    uint32_t primitive = 0;
    bool wireframe = false;
    // Registers whose starting value the shader needs, not registers used: one that is written
    // before it is read does not count.
    int tev_regs = 0;
    bool lighting = false;
    int channel_colors = 0;
    int konsts = 0;
    bool post_matrices = false;
    bool fog = false;
    bool ind_matrices = false;
    int maps = 0;
    bool ztex = false;
    bool enhanced = false;

    uint32_t size(uint32_t alignment) const {
        uint32_t s = 32 + 64 + 480 * 3 + 128;  // viewport, projection, matrices, coordinate scales
        if (primitive != 0) s += 16;
        if (wireframe) s += 16;
        s += 16 * tev_regs;
        // Eight lights of 80 bytes and one 16-byte vector of masks, present as a whole however few
        // channels are lit.
        if (lighting) s += 8 * 80 + 16;
        s += 16 * channel_colors + 16 * konsts;
        if (post_matrices) s += 20 * 48;
        if (fog) s += 80;
        if (ind_matrices) s += 3 * 32;
        s += 16 * maps;
        if (ztex) s += 16;
        if (enhanced) s += 80;
        // Rounds up to the next multiple: the bare 1664 bytes become 1792 at 256 but stay 1664 at
        // 64 and 16.
        return (s + alignment - 1) / alignment * alignment;
    }
};

// One stage that outputs to PREV and reads nothing.
ShaderConfig base() {
    ShaderConfig c;
    c.stage_count = 1;
    return c;
}

// The build function edits a fresh base() config, and members lists what that edit must add. An
// empty members value expects the bare block.
struct Case {
    const char* name;
    std::function<void(ShaderConfig&)> build;
    Members members;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"plain", [](ShaderConfig&) {}, {}},
        {"lines", [](ShaderConfig& c) { c.flags2 = 1; }, {.primitive = 1}},
        {"points with wireframe",
         [](ShaderConfig& c) { c.flags2 = 3 | kFlags2Wireframe; },
         {.primitive = 3, .wireframe = true}},
        {"reads PREV before writing it", [](ShaderConfig& c) { c.stages[0].color_a = 0; }, {.tev_regs = 1}},
        {"reads REG0 and REG2",
         [](ShaderConfig& c) {
             // Three reads but two registers: colour input 3 and alpha input 1 both name REG0, and
             // alpha input 3 names REG2.
             c.stages[0].color_b = 3;
             c.stages[0].alpha_c = 3;
             c.stages[0].alpha_d = 1;
         },
         {.tev_regs = 2}},
        {"REG1 written before it is read",
         [](ShaderConfig& c) {
             // Stage 0 writes both colour and alpha of REG1, so the read in stage 1 finds a
             // computed value and nothing needs loading.
             c.stage_count = 2;
             c.stages[0].color_reg = 2;
             c.stages[0].alpha_reg = 2;
             c.stages[1].color_a = 4;
         },
         {}},
        {"alpha only output", [](ShaderConfig& c) { c.stages[0].alpha_reg = 3; }, {.tev_regs = 1}},
        {"lit raster colour",
         [](ShaderConfig& c) {
             // The raster input on channel 4 pulls in colour channel 0 and its alpha partner,
             // channel 2. The first needs ambient and material, the second material alone, which
             // makes three colours.
             c.stages[0].color_a = 10;
             c.stages[0].channel = 4;
             c.channels[0] = {0, 0, 1, 1, 1, {}};  // material and ambient from registers, lit
             c.channels[2] = {0, 1, 0, 2, 0, {}};  // alpha: material register, unlit
         },
         {.lighting = true, .channel_colors = 3}},
        {"unlit vertex colour of channel 1",
         [](ShaderConfig& c) {
             // Both halves of channel 1 take their material from the vertex and are unlit, so no
             // register colour is needed even though the raster input is read.
             c.stages[0].alpha_a = 5;
             c.stages[0].channel = 5;
             c.channels[1].mat_src = 1;
             c.channels[3].mat_src = 1;
         },
         {}},
        {"zero channel reads no colour",
         [](ShaderConfig& c) {
             c.stages[0].color_a = 10;
             c.stages[0].channel = 6;
         },
         {}},
        {"konsts",
         [](ShaderConfig& c) {
             // Colour takes K1 and alpha takes K3, each through its own selector, so two vectors
             // are counted.
             c.stages[0].color_a = 14;
             c.stages[0].kcolor_sel = 13;  // K1
             c.stages[0].alpha_a = 6;
             c.stages[0].kalpha_sel = 31;  // K3 alpha
         },
         {.konsts = 2}},
        {"konst constant selection uses no register",
         [](ShaderConfig& c) {
             // The konst input is selected here too, but selector 3 is a fixed constant and not
             // one of the K registers.
             c.stages[0].color_a = 14;
             c.stages[0].kcolor_sel = 3;
         },
         {}},
        {"texture with a post matrix",
         [](ShaderConfig& c) {
             c.stages[0].color_a = 8;
             c.stages[0].tex_coord = 0;
             c.stages[0].tex_map = 2;
             c.texgens[0].post_mtx = 64;
         },
         {.post_matrices = true, .maps = 1}},
        {"texture map none reads nothing",
         [](ShaderConfig& c) {
             // tex_map is left at its default, so the texture input has nothing to sample and the
             // coordinate is not needed either.
             c.stages[0].color_a = 8;
             c.stages[0].tex_coord = 0;
         },
         {}},
        {"bump texgen lights",
         [](ShaderConfig& c) {
             // No channel is lit here: the lights come in through the bump texgen. Its source,
             // texgen 4, is named by no stage, yet its post matrix still has to be counted.
             c.stages[0].color_a = 9;
             c.stages[0].tex_coord = 1;
             c.stages[0].tex_map = 0;
             c.texgens[1].type = 3;
             c.texgens[1].emboss_src = 4;
             c.texgens[4].post_mtx = 67;  // read through the emboss source
         },
         {.lighting = true, .post_matrices = true, .maps = 1}},
        {"fog", [](ShaderConfig& c) { c.flags0 = 5; }, {.fog = true}},
        {"indirect matrix",
         [](ShaderConfig& c) {
             // Two maps count: the one the indirect stage looks up, and the stage's own map 1,
             // although no colour or alpha input selects the texture.
             c.ind_stage_count = 1;
             c.ind_stages[0] = {3, 5, 0, 0};
             c.stages[0].ind_stage = 0;
             c.stages[0].ind_matrix = 6;
             c.stages[0].tex_coord = 2;
             c.stages[0].tex_map = 1;
         },
         {.ind_matrices = true, .maps = 2}},
        {"indirect wrap without a matrix",
         [](ShaderConfig& c) {
             c.ind_stage_count = 1;
             c.ind_stages[0] = {3, 5, 0, 0};
             c.stages[0].ind_wrap_s = 2;
             c.stages[0].tex_map = 1;
         },
         {.maps = 1}},  // the stage's own map only with a matrix or add-previous
        {"indirect stage beyond the count", [](ShaderConfig& c) { c.stages[0].ind_matrix = 1; }, {}},
        {"z texture",
         [](ShaderConfig& c) {
             // The z texture reads the last stage's map 7 without any colour input asking for it,
             // so both the map and the bias vector are added.
             c.flags3 = 1;
             c.stages[0].tex_coord = 0;
             c.stages[0].tex_map = 7;
         },
         {.maps = 1, .ztex = true}},
        {"enhanced variant", [](ShaderConfig& c) { c.flags3 = 0x80; }, {.enhanced = true}},
    };
    return list;
}

TEST(UniformLayout, SizeOfEachFeature) {
    for (const Case& c : cases()) {
        // Several alignments keep rounding from hiding a wrong sum: the fog block is 1744 bytes,
        // which shows exactly at 16 but becomes 1792 at both 64 and 256.
        for (uint32_t alignment : {256u, 64u, 16u}) {
            // Rebuilt for each alignment, so that edits never pile up on an already edited config.
            ShaderConfig s = base();
            c.build(s);
            UniformLayout layout;
            std::string error;
            ASSERT_TRUE(compute_uniform_layout(s, alignment, layout, &error)) << c.name << ": " << error;
            EXPECT_EQ(layout.total_size, c.members.size(alignment)) << c.name << " aligned to " << alignment;
        }
    }
}

// Every feature at once: more than 3840 bytes, still a valid block.
TEST(UniformLayout, LargestConfigFitsTheDerivedMaximum) {
    ShaderConfig s;
    s.flags0 = 2;
    s.flags2 = 1 | kFlags2Wireframe;
    // The bit 0x40 brings in the same enhanced member as 0x80 does in the case list.
    s.flags3 = 1 | 0x40;
    s.stage_count = 8;
    for (int i = 0; i < 8; ++i) {
        TevStage& t = s.stages[i];
        // Stages 0 to 3 give inputs 0, 2, 4 and 6, the colours of the four registers. All stages
        // write PREV, and stage 0 reads it before its own write, so all four starting values are
        // needed.
        t.color_a = i < 4 ? 2 * i : 15;  // PREV, REG0, REG1, REG2 read before written
        t.color_d = 8;
        t.color_b = 14;
        // Selectors 12 to 15 are K0 to K3, each picked by two of the eight stages.
        t.kcolor_sel = 12 + i % 4;
        t.color_c = 10;
        t.channel = i % 2 ? 5 : 4;
        t.tex_coord = i;
        t.tex_map = i;
        t.color_reg = 0;
        t.alpha_reg = 0;
    }
    s.ind_stage_count = 1;
    s.stages[0].ind_matrix = 1;
    // Four channel configs with both ambient and material from registers make the eight channel
    // colours.
    for (ChannelConfig& ch : s.channels) ch = {0, 0, 1, 1, 1, {}};
    for (TexGen& g : s.texgens) g.post_mtx = 64;
    const Members all{.primitive = 1,
                      .wireframe = true,
                      .tev_regs = 4,
                      .lighting = true,
                      .channel_colors = 8,
                      .konsts = 4,
                      .post_matrices = true,
                      .fog = true,
                      .ind_matrices = true,
                      .maps = 8,
                      .ztex = true,
                      .enhanced = true};
    // The members add up to 3968 bytes, above 3840 before any rounding, and to 4096 once aligned
    // to 256.
    const UniformLayout layout = build_uniform_layout(s, 256);
    EXPECT_EQ(layout.total_size, all.size(256));
    EXPECT_GT(all.size(16), 3840u);
    EXPECT_LE(layout.total_size, kMaxUniformBlockSize);
    EXPECT_EQ(layout.tex_coords, 0xFFu);
    EXPECT_EQ(layout.tex_maps, 0xFFu);
    // One bit per colour channel pair, not per channel config: stages alternate between channels 4
    // and 5, which sets bits 0 and 1.
    EXPECT_EQ(layout.channels, 3u);
    EXPECT_EQ(layout.kcolors, 0xFu);
    EXPECT_EQ(layout.tev_regs_loaded, 0xFu);
    EXPECT_EQ(layout.flags, kUniformFog | kUniformLighting | kUniformZTex | 1 << kUniformPrimitiveShift |
                                kUniformWireframe | kUniformEnhanced);
}

TEST(UniformLayout, SetsAndColourChannelTexgens) {
    ShaderConfig s = base();
    s.stages[0].color_a = 8;
    s.stages[0].tex_coord = 3;
    s.stages[0].tex_map = 6;
    // Type 10 with source 20 generates the coordinate from colour channel 1. That sets bit 1 of
    // the channel set although no stage reads a raster colour.
    s.texgens[3].type = 10;
    s.texgens[3].src = 20;
    s.texgens[5].type = 10;  // not read: marks nothing
    s.attrs[0].kind = 1;     // direct matrix index
    s.attrs[9].kind = 1;     // direct position: not in the set
    s.attrs[11].kind = 3;
    const UniformLayout l = build_uniform_layout(s);
    EXPECT_EQ(l.tex_coords, 1u << 3);
    EXPECT_EQ(l.tex_maps, 1u << 6);
    EXPECT_EQ(l.channels, 2u);
    // Attributes 0 and 11 give 0x801; attribute 9 has the same kind as attribute 0 but is left
    // out.
    EXPECT_EQ(l.attrs, 1u | 1u << 11);
}

// A bump texgen's source comes before it in the list: the walk still visits
// the source's own texgen (here one that reads colour channel 1).
TEST(UniformLayout, ABumpTexgensEarlierSourceBringsItsOwnNeeds) {
    ShaderConfig s = base();
    s.stages[0].color_a = 8;
    // The stage names coordinate 4 alone. Coordinate 1 is learned from texgen 4, so a single
    // upward pass would already have gone by it and would miss its need for colour channel 1.
    s.stages[0].tex_coord = 4;
    s.stages[0].tex_map = 0;
    s.texgens[4].type = 3;
    s.texgens[4].emboss_src = 1;
    s.texgens[1].type = 10;
    s.texgens[1].src = 20;
    const UniformLayout l = build_uniform_layout(s);
    EXPECT_EQ(l.tex_coords, 1u << 4 | 1u << 1);
    EXPECT_EQ(l.channels, 2u);
    EXPECT_NE(l.flags & kUniformLighting, 0u);
}

TEST(UniformLayout, RangeErrorsAreReportedNotGuessed) {
    // Each name doubles as the text the error message must contain, so it has to match the
    // reported wording and number exactly.
    const std::pair<const char*, std::function<void(ShaderConfig&)>> bad[] = {
        {"texture coordinate 9",
         [](ShaderConfig& c) {
             c.stages[0].color_a = 8;
             // The map is valid and the texture input is selected, so the coordinate is really
             // used and is the one value out of range.
             c.stages[0].tex_map = 0;
             c.stages[0].tex_coord = 9;
         }},
        {"texture map 8",
         [](ShaderConfig& c) {
             c.stages[0].color_a = 8;
             c.stages[0].tex_map = 8;
             c.stages[0].tex_coord = 0;
         }},
        {"TEV register 4", [](ShaderConfig& c) { c.stages[0].color_reg = 4; }},
        {"colour channel 12",
         [](ShaderConfig& c) {
             c.stages[0].color_a = 10;
             c.stages[0].channel = 12;
         }},
        {"TEV stage count 17", [](ShaderConfig& c) { c.stage_count = 17; }},
    };
    for (const auto& [name, build] : bad) {
        // Starting from a valid config each time ties the failure to the single edit.
        ShaderConfig s = base();
        build(s);
        UniformLayout l;
        std::string error;
        EXPECT_FALSE(compute_uniform_layout(s, 256, l, &error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    ShaderConfig s = base();
    s.stages[0].color_reg = 4;
    // The building variant ends the process instead of returning false, so it is run as a death
    // test, which also checks that the reason is printed.
    EXPECT_DEATH(build_uniform_layout(s), "build_uniform_layout: TEV register 4 out of range");
}

}  // namespace
}  // namespace prism::command_processor
