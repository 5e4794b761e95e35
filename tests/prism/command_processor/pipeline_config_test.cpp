// The pipeline configuration is hashed and stored as raw bytes: its default
// image is rebuilt here from the record's published offsets and compared byte
// for byte, and canonicalize is checked on configs that must (or must not)
// share a pipeline.
#include "prism/command_processor/pipeline_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace prism::command_processor {
namespace {

struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2772, 0);
    void u8(size_t at, uint8_t v) { bytes[at] = v; }
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

std::vector<uint8_t> bytes_of(const PipelineConfig& c) {
    std::vector<uint8_t> out(sizeof c);
    std::memcpy(out.data(), &c, sizeof c);
    return out;
}

// The default image, written from the record's offset table.
Image default_image() {
    Image im;
    im.u32(0, 15);
    im.u32(4, 1);
    const size_t s = 8;
    for (int a = 0; a < 26; ++a) {
        const uint8_t absent[8] = {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00};
        for (int i = 0; i < 8; ++i) im.u8(s + 4 + 8 * a + i, absent[i]);
    }
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c) im.u32(s + 212 + 16 * t + 4 * c, c);
    for (int st = 0; st < 16; ++st) {
        const size_t b = s + 276 + 132 * st;
        for (int i = 0; i < 4; ++i) im.u32(b + 4 * i, 15);
        for (int i = 0; i < 4; ++i) im.u32(b + 16 + 4 * i, 7);
        im.u8(b + 48, 1);  // colour clamp
        im.u8(b + 68, 1);  // alpha clamp
        im.u32(b + 80, 255);
        im.u32(b + 84, 255);
        im.u32(b + 88, 255);
    }
    for (int ch = 0; ch < 4; ++ch) im.u32(s + 2392 + 20 * ch + 12, 2);
    for (int g = 0; g < 8; ++g) {
        const size_t b = s + 2472 + 20 * g;
        im.u32(b, 1);
        im.u32(b + 4, 21);
        im.u32(b + 8, 60);
        im.u32(b + 12, 125);
    }
    im.u32(s + 2632, 7);
    im.u32(s + 2644, 7);
    // Render state: the console's power-on values.
    im.u32(2728, 3);
    im.u32(2732, 2);
    im.u32(2740, 4);
    im.u32(2744, 5);
    im.u32(2752, 0xFFFFFFFF);
    for (int i = 2768; i < 2772; ++i) im.u8(i, 1);
    return im;
}

TEST(PipelineConfig, DefaultImageMatchesTheStoredFormat) {
    PipelineConfig c;
    EXPECT_EQ(bytes_of(c), default_image().bytes);
    // Copies made through a byte buffer stay equal, as the cache files need.
    PipelineConfig d;
    std::memcpy(&d, bytes_of(c).data(), sizeof d);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
}

TEST(PipelineConfig, DestinationAlphaCanonicalForm) {
    const struct {
        uint32_t in, out;
    } cases[] = {{0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {128, 255}, {255, 255}, {1, 255}, {0x80000000, 255}};
    for (const auto& c : cases) {
        PipelineConfig p;
        p.dst_alpha = c.in;
        p.canonicalize();
        EXPECT_EQ(p.dst_alpha, c.out) << c.in;
    }
}

TEST(PipelineConfig, EnhancedVariantDroppedOnlyWithSpareBits) {
    const struct {
        uint8_t flags0, flags2, flags3_in, flags3_out;
    } cases[] = {
        {0x00, 0x00, 0xC5, 0xC5},
        {0x40, 0x00, 0xC5, 0x05},
        {0x00, 0x80, 0x45, 0x05},
        {0x40, 0x80, 0x80, 0x00},
    };
    for (const auto& c : cases) {
        PipelineConfig p;
        p.shader.flags0 = c.flags0;
        p.shader.flags2 = c.flags2;
        p.shader.flags3 = c.flags3_in;
        p.canonicalize();
        EXPECT_EQ(p.shader.flags3, c.flags3_out);
    }
}

// A lines config without textures or lighting: texgen and channel state the
// shader never reads is reset, so two such draws share a pipeline.
TEST(PipelineConfig, UnusedTexgensAndChannelsShareOnePipeline) {
    auto make = [](uint32_t texgen_src, uint32_t diff_fn) {
        PipelineConfig p;
        p.shader.flags2 = 1;  // lines
        p.shader.stage_count = 1;
        p.shader.stages[0].color_d = 12;  // ONE, no raster or texture input
        p.shader.stages[0].alpha_d = 6;   // konst
        for (TexGen& g : p.shader.texgens) {
            g.type = 0;
            g.src = texgen_src;
            g.post_mtx = 64;
        }
        for (ChannelConfig& ch : p.shader.channels) {
            ch.lighting = 1;
            ch.diff_fn = diff_fn;
            ch.mat_src = 1;
        }
        return p;
    };
    PipelineConfig a = make(4, 1), b = make(5, 2);
    a.canonicalize();
    b.canonicalize();
    EXPECT_EQ(bytes_of(a), bytes_of(b));
    const TexGen reset{};
    for (const TexGen& g : a.shader.texgens) EXPECT_EQ(std::memcmp(&g, &reset, sizeof g), 0);
    for (const ChannelConfig& ch : a.shader.channels) {
        EXPECT_EQ(ch.mat_src, 0u);
        EXPECT_EQ(ch.attn_fn, 2u);
        EXPECT_EQ(ch.lighting, 0);
    }
}

TEST(PipelineConfig, UsedTexgensAndChannelsAreKept) {
    PipelineConfig p;
    p.shader.stage_count = 1;
    TevStage& s = p.shader.stages[0];
    s.color_a = 8;   // TEXC
    s.color_b = 10;  // RASC
    s.tex_coord = 2;
    s.tex_map = 0;
    s.channel = 5;  // COLOR1A1
    p.shader.texgens[2] = {0, 4, 30, 125, 1, 0, {}};
    p.shader.texgens[3] = {0, 5, 33, 125, 0, 0, {}};
    p.shader.channels[1] = {1, 1, 2, 1, 1, {}};
    p.shader.channels[0] = {1, 1, 2, 1, 1, {}};
    p.canonicalize();
    EXPECT_EQ(p.shader.texgens[2].src, 4u);
    EXPECT_EQ(p.shader.texgens[2].normalize, 1);
    EXPECT_EQ(p.shader.texgens[3].src, 21u);  // not read
    EXPECT_EQ(p.shader.channels[1].lighting, 1);
    EXPECT_EQ(p.shader.channels[0].lighting, 0);  // channel 0 not read
}

TEST(PipelineConfig, OutOfRangeCountsLeaveTexgensAndChannels) {
    for (auto set : {+[](ShaderConfig& s) { s.stage_count = 17; }, +[](ShaderConfig& s) { s.ind_stage_count = 5; }}) {
        PipelineConfig p;
        set(p.shader);
        p.shader.texgens[5].src = 7;
        p.shader.channels[2].lighting = 1;
        p.dst_alpha = 9;
        p.canonicalize();
        EXPECT_EQ(p.shader.texgens[5].src, 7u);
        EXPECT_EQ(p.shader.channels[2].lighting, 1);
        EXPECT_EQ(p.dst_alpha, 255u);  // the steps before the count check still run
    }
}

// Records read back from a file may hold garbage in their padding and out
// of range fields; canonicalize must neither crash nor let padding change the
// hash.
TEST(PipelineConfig, PaddingZeroedAndDamagedRecordsSurvive) {
    PipelineConfig clean;
    clean.shader.stage_count = 1;
    PipelineConfig dirty = clean;
    dirty.shader.stages[3].color_pad[1] = 0xAA;
    dirty.shader.stages[0].ind_pad[0] = 0x55;
    dirty.shader.channels[2].pad[2] = 0x11;
    dirty.shader.texgens[7].pad[0] = 0x22;
    clean.canonicalize();
    dirty.canonicalize();
    EXPECT_EQ(bytes_of(clean), bytes_of(dirty));

    PipelineConfig damaged;
    damaged.shader.stage_count = 2;
    damaged.shader.stages[1].color_a = 8;
    damaged.shader.stages[1].tex_map = 0;
    damaged.shader.stages[1].tex_coord = 77;
    damaged.shader.texgens[1].src = 3;
    damaged.canonicalize();  // out of range coordinate: left alone, no abort
    EXPECT_EQ(damaged.shader.texgens[1].src, 3u);
}

TEST(PipelineConfig, LogicOpClass) {
    const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1, 0, 2, 2, 1, 1};
    for (uint32_t op = 0; op < 16; ++op) EXPECT_EQ(logic_op_class(op), expected[op]) << op;
}

}  // namespace
}  // namespace prism::command_processor
