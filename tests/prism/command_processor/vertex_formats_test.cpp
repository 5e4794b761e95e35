// Sizes and counts of GX vertex attributes, channel ids, and their names.
#include "prism/command_processor/vertex_formats.h"

#include <gtest/gtest.h>

namespace prism::command_processor {
namespace {

// comp_type_size ends the process on an unsupported pair, while try_comp_type_size returns -1, so
// the bad pairs here go through the try_ form.
TEST(VertexFormats, ComponentSizesAndCounts) {
    // Matrix indices are one byte whatever the type field says.
    for (uint32_t attr = 0; attr <= 8; ++attr) EXPECT_EQ(comp_type_size(attr, 7), 1u);
    const uint32_t colour[6] = {2, 3, 4, 2, 3, 4};  // RGB565 RGB8 RGBX8 RGBA4 RGBA6 RGBA8
    const uint32_t scalar[5] = {1, 1, 2, 2, 4};     // U8 S8 U16 S16 F32
    // The same type number has a different size by attribute: type 2 is 4 bytes for 11 and 12, but
    // 2 bytes for 9, 10, 13 and 20.
    for (uint32_t t = 0; t < 6; ++t) {
        EXPECT_EQ(comp_type_size(11, t), colour[t]);
        EXPECT_EQ(comp_type_size(12, t), colour[t]);
    }
    for (uint32_t attr : {9u, 10u, 13u, 20u})
        for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(comp_type_size(attr, t), scalar[t]);
    // Type 5 is already past the end for a scalar attribute, while 11 and 12 still take it and
    // first fail at 6.
    EXPECT_EQ(try_comp_type_size(9, 5), -1);
    EXPECT_EQ(try_comp_type_size(11, 6), -1);

    // A count of -1 marks a pair with no meaning. Attribute 10 gives 9 components for cnt 1 and
    // for cnt 2, and attribute 0 gives 1 even with cnt 5.
    const struct {
        uint32_t attr, cnt;
        int count;
    } counts[] = {{9, 0, 2},  {9, 1, 3},   {9, 2, -1}, {10, 0, 3}, {10, 1, 9}, {10, 2, 9},  {10, 3, -1}, {13, 0, 1},
                  {20, 1, 2}, {20, 2, -1}, {0, 5, 1},  {11, 0, 1}, {12, 1, 1}, {21, 0, -1}, {25, 0, -1}};
    for (const auto& c : counts) EXPECT_EQ(try_comp_cnt_count(c.attr, c.cnt), c.count) << c.attr << "/" << c.cnt;

    const int channels[10] = {0, 1, 0, 1, 0, 1, -1, -1, -1, -1};
    for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(try_color_channel_index(id), channels[id]) << id;
}

// A value without a name prints as its enum type and number, so messages stay readable for bad
// input.
TEST(VertexFormats, NamesAndFatalMessages) {
    EXPECT_EQ(attr_name(0), "GX_VA_PNMTXIDX");
    EXPECT_EQ(attr_name(8), "GX_VA_TEX7MTXIDX");
    EXPECT_EQ(attr_name(10), "GX_VA_NRM");
    EXPECT_EQ(attr_name(22), "GX_NRM_MTX_ARRAY");
    EXPECT_EQ(attr_name(40), "GXAttr(40)");
    EXPECT_EQ(attr_type_name(9), "GXAttrType(9)");
    EXPECT_EQ(comp_type_name(9), "GXCompType(9)");
    // comp_cnt_name is not given the attribute, so value 0 has to list each meaning it can have.
    EXPECT_EQ(comp_cnt_name(0), "GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S");
    EXPECT_EQ(comp_cnt_name(7), "GXCompCnt(7)");
    EXPECT_EQ(channel_id_name(4), "GX_COLOR0A0");
    EXPECT_EQ(channel_id_name(12), "GXChannelID(12)");
    EXPECT_EQ(tex_mtx_name(33), "GX_TEXMTX1");
    EXPECT_EQ(tex_mtx_name(125), "GX_PTIDENTITY");
    EXPECT_EQ(tex_mtx_name(31), "GXTexMtx(31)");
    // EXPECT_DEATH matches a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(comp_type_size(13, 6), "comp_type_size: Unsupported component type GXCompType\\(6\\)");
    EXPECT_DEATH(comp_cnt_count(9, 3), "comp_cnt_count: Unsupported attr/cnt GX_VA_POS GXCompCnt\\(3\\)");
    EXPECT_DEATH(color_channel_index(7), "unimplemented color channel GX_ALPHA_BUMP");
}

}  // namespace
}  // namespace prism::command_processor
