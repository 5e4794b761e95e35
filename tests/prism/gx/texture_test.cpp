// Texture and palette objects, buffer sizes, and the getters' round trips.
#include <cmath>
#include <utility>

#include "prism/gx/tex_format.h"
#include "tests/prism/gx/gx_test_fixture.h"

namespace prism::test {
namespace {

// Exercises texture, palette, vertex format, light and projection helpers by reading their results
// back, through object fields, API state, getters or the command stream. The tests that load
// objects compare whole byte sequences; the rest set something and check the encoded bits or the
// getter's answer. Two independent size calculations, the GX one and the one used for reading
// textures, are also held against each other. Tests that touch GX state use the fixture, while the
// two pure size tests need none.
class TextureTest : public GxTest {};

TEST_F(TextureTest, LoadWritesTheMapRegistersAndTheObjectCommand) {
    static uint8_t image[64 * 32 * 4];
    const uint64_t ptr = reinterpret_cast<uintptr_t>(image);
    GXTexObj_ obj;
    // Mipmapping picks filter code 6 and a top level of log2(64) = 6, stored in sixteenths as
    // 0x60. Sizes are stored minus one: 63 and 31 << 10, with format 6 above them, make 0x607C3F.
    GXInitTexObj(&obj, image, 64, 32, 6, 1, 2, 1);
    EXPECT_EQ(obj.revision, 1u);
    // Map 1 selects register 0x81 and every fourth one after it. The last image register stays 0
    // because the host pointer needs 64 bits and travels in the object command.
    GXLoadTexObj(&obj, 1);
    EXPECT_STREAM(Bytes()
                      .bp(0x810000D9)
                      .bp(0x85006000)
                      .bp(0x89607C3F)
                      .bp(0x8D000000)
                      .bp(0x91000000)
                      .bp(0x95000000)
                      .ext(0x30)
                      .u8(1)
                      .u64(ptr)
                      .u32(64)
                      .u32(32)
                      .u32(6)
                      .u32(0)
                      .u8(1)
                      .u32(obj.id)
                      .u32(1)
                      .u64(0));

    // Colour-indexed, on a map of the upper set: the palette register too.
    GXTexObj_ ci;
    // Without mipmaps the filter code is 4 and the maximum level 0. Palette 3 appears twice in the
    // expected bytes: in register 0xB9 and in the object command.
    GXInitTexObjCI(&ci, image, 16, 16, 9, 0, 0, 0, 3);
    // Changing the data keeps the id but raises the revision, so the load below must report
    // revision 2 and the moved pointer.
    GXInitTexObjData(&ci, image + 64);
    GXLoadTexObj(&ci, 5);
    EXPECT_STREAM(Bytes()
                      .bp(0xA1000090)
                      .bp(0xA5000000)
                      .bp(0xA9903C0F)
                      .bp(0xAD000000)
                      .bp(0xB1000000)
                      .bp(0xB5000000)
                      .bp(0xB9000003)
                      .ext(0x30)
                      .u8(5)
                      .u64(ptr + 64)
                      .u32(16)
                      .u32(16)
                      .u32(9)
                      .u32(3)
                      .u8(0)
                      .u32(ci.id)
                      .u32(2)
                      .u64(0));
    // Each initialised object gets a fresh id, so two textures never share one even when their
    // images overlap.
    EXPECT_EQ(ci.id, obj.id + 1);
}

TEST_F(TextureTest, FilterAndLodEncodings) {
    GXTexObj_ obj;
    GXInitTexObj(&obj, nullptr, 8, 8, 0, 0, 0, 0);
    // The API's filter numbers are not the register's codes, so the mapping has to be a table:
    // filter 3, for instance, is stored as 5.
    const uint32_t kCodes[6] = {0, 4, 1, 5, 2, 6};
    for (uint32_t f = 0; f < 6; ++f) {
        GXInitTexObjFilter(&obj, f, 0);
        EXPECT_EQ((obj.mode0 >> 5) & 7, kCodes[f]) << f;
        EXPECT_EQ(obj.mode0 & 0x10, 0u);
    }
    struct Lod {
        float min, max, bias;
        uint32_t min_field, max_field, bias_field;
    };
    // Levels are stored in sixteenths and the bias in thirty-seconds as a signed byte: 2.5 * 16 =
    // 40 and 1.5 * 32 = 48. 3.99 * 32 = 127.68 truncates to 127, and -0.5 * 32 = -16 is 0xF0.
    const Lod cases[] = {
        {2.5f, 7.0f, 1.5f, 40, 112, 48},
        {-1.0f, 12.0f, 5.0f, 0, 160, 127},   // clamped to [0, 10] and 3.99
        {0.0f, 10.0f, -5.0f, 0, 160, 0x80},  // -4 in s2.5
        {0.0f, 0.0f, -0.5f, 0, 0, 0xF0},
    };
    for (const Lod& c : cases) {
        // Filter 5 must come back as code 6. The edge argument is inverted in the register:
        // passing 0 sets bit 8.
        GXInitTexObjLOD(&obj, 5, 1, c.min, c.max, c.bias, 1, 0, 2);
        EXPECT_EQ(obj.mode1 & 0xFF, c.min_field) << c.min;
        EXPECT_EQ((obj.mode1 >> 8) & 0xFF, c.max_field) << c.max;
        EXPECT_EQ((obj.mode0 >> 9) & 0xFF, c.bias_field) << c.bias;
        EXPECT_EQ(obj.mode0 & 0x10, 0x10u);
        EXPECT_EQ((obj.mode0 >> 5) & 7, 6u);
        EXPECT_EQ((obj.mode0 >> 8) & 1, 1u);   // edge LOD off
        EXPECT_EQ((obj.mode0 >> 21) & 1, 1u);  // bias clamp
        EXPECT_EQ((obj.mode0 >> 19) & 3, 2u);  // anisotropy
    }
    // A mipmapped 0x0 object: no log2 of 0.
    GXInitTexObj(&obj, nullptr, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ((obj.mode1 >> 8) & 0xFF, 0u);
    GXInitTexObj(&obj, nullptr, 1024, 3, 0, 0, 0, 1);
    // The larger side decides: log2(1024) = 10, times 16 is 160, although the height of 3 would
    // allow far fewer levels.
    EXPECT_EQ((obj.mode1 >> 8) & 0xFF, 160u);
}

TEST_F(TextureTest, PaletteLoad) {
    static uint16_t palette[256];
    GXTlutObj_ tlut;
    GXInitTlutObj(&tlut, palette, 1, 256);
    GXLoadTlut(&tlut, 2);
    // The address register stays 0 and the real pointer follows in the object command. The load is
    // enclosed by two identical writes to register 0x0F, so their order matters.
    EXPECT_STREAM(Bytes()
                      .bp(0x0F000000)
                      .bp(0x64000000)
                      .bp(0x6503FC02)
                      .bp(0x0F000000)
                      .ext(0x31)
                      .u8(2)
                      .u64(reinterpret_cast<uintptr_t>(palette))
                      .u32(1)
                      .u16(256)
                      .u32(tlut.id)
                      .u32(1));
    // The palette format sits at bit 10, so format 1 alone gives 1 << 10.
    EXPECT_EQ(tlut.tlut, 1u << 10);
}

TEST_F(TextureTest, BufferSizes) {
    struct Case {
        uint16_t w, h;
        uint32_t fmt;
        uint8_t mip, lods;
        uint32_t bytes;
    };
    // Sizes round up to whole blocks: 10x10 in 4x4 blocks is 3 * 3 * 32 = 288. Without mipmapping
    // the level count is ignored, so 0 is fine there. With it, 8x8 RGBA8 gives 256 + 64 + 64 + 64
    // = 448, because small levels still take a full block, and the count ends after the 1x1 level.
    // Sizes beyond 32 bits return the largest value.
    const Case cases[] = {
        {64, 64, 0x0, 0, 0, 2048},               // I4: 8x8 blocks of 32 bytes
        {64, 64, 0x1, 0, 0, 4096},               // I8: 8x4
        {10, 10, 0x2, 0, 0, 192},                // IA4: 8x4
        {10, 10, 0x3, 0, 0, 288},                // IA8: 4x4
        {10, 10, 0x4, 0, 0, 288},                // RGB565
        {10, 10, 0x5, 0, 0, 288},                // RGB5A3
        {64, 64, 0x6, 0, 0, 16384},              // RGBA8: 4x4 blocks of 64 bytes
        {9, 9, 0x8, 0, 0, 128},                  // C4: 8x8
        {9, 9, 0x9, 0, 0, 192},                  // C8: 8x4
        {8, 8, 0xA, 0, 0, 128},                  // C14X2: 4x4
        {10, 10, 0xE, 0, 0, 128},                // CMPR: 8x8
        {16, 4, 0x11, 0, 0, 64},                 // Z8: 8x4
        {4, 4, 0x13, 0, 0, 32},                  // Z16
        {4, 4, 0x16, 0, 0, 64},                  // Z24X8: 64-byte blocks
        {8, 8, 0x20, 0, 0, 32},                  // R4: 8x8
        {8, 8, 0x23, 0, 0, 128},                 // RA8: 4x4
        {8, 4, 0x28, 0, 0, 32},                  // R8: 8x4
        {8, 8, 0x30, 0, 0, 32},                  // Z4: 8x8
        {8, 4, 0x39, 0, 0, 32},                  // Z8M
        {4, 4, 0x3C, 0, 0, 32},                  // Z16L
        {3, 3, 0x7, 0, 0, 288},                  // not a block format: one 32-byte block a texel
        {7, 3, 0x41, 0, 0, 21},                  // R8, linear
        {7, 3, 0x43, 0, 0, 42},                  // RG8, linear
        {7, 3, 0x46, 0, 0, 84},                  // RGBA8, linear
        {7, 3, 0x4E, 0, 0, 16},                  // BC1: 8 bytes per 4x4
        {8, 8, 0x6, 1, 4, 448},                  // 8x8, 4x4, 2x2, 1x1
        {8, 8, 0x6, 1, 0, 0},                    // no levels
        {2, 1, 0x0, 1, 5, 64},                   // stops at 1x1
        {16, 16, 0x46, 1, 3, 1344},              // 1024 + 256 + 64
        {65535, 65535, 0x6, 0, 0, 0xFFFFFFFFu},  // 16 GiB saturates instead of wrapping
        {65535, 65535, 0x6, 1, 11, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.fmt, c.mip, c.lods), c.bytes)
            << c.w << "x" << c.h << " format 0x" << std::hex << c.fmt;
    }
}

TEST(TexBufferSize, Table) {
    const struct {
        uint32_t format, w, h, levels;
        uint64_t bytes;
    } cases[] = {
        {0x0, 8, 8, 1, 32},  // I4: one 8x8 block
        {0x6, 4, 4, 1, 64},  // RGBA8
        {0x4, 16, 16, 2, 16 * 32 + 4 * 32},
        {0x9, 9, 4, 1, 2 * 32},  // C8: 8x4 blocks, partial block counts
        {0xE, 16, 8, 3, 2 * 32 + 32 + 32},
        {0x46, 3, 3, 1, 36},
        {0x4E, 8, 8, 1, 4 * 8},
        {0x6, 0, 4, 1, 0},
        {0x6, 4, 4, 0, 0},
        {0x7, 4, 4, 1, 0},   // no such format
        {0x11, 8, 4, 1, 0},  // a copy format: prism reads no texture of it
    };
    for (const auto& c : cases) EXPECT_EQ(gx::tex_buffer_size(c.format, c.w, c.h, c.levels), c.bytes) << c.format;
}

// What the game allocates for a texture (GXGetTexBufferSize) is what the
// texture cache reads of it, for every format prism reads.
TEST(TexBufferSize, SameAsTheGameAllocates) {
    // Counts the formats that get past the filter below. If the format table lost its entries, the
    // loop would skip everything and pass without this total.
    int sampled = 0;
    for (uint32_t format = 0; format < 0x80; ++format) {
        if (!gx::tex_block(format).sampled) continue;
        ++sampled;
        // A single texel, an odd size, a square and two larger rectangles, so both partial and
        // full blocks are compared.
        for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {64, 64}, {100, 36}, {640, 480}}) {
            EXPECT_EQ(GXGetTexBufferSize(w, h, format, 0, 0), gx::tex_buffer_size(format, w, h, 1)) << format;
            // Four levels that stay above 1x1 (the SDK stops counting there).
            if (w >= 16 && h >= 16) {
                EXPECT_EQ(GXGetTexBufferSize(w, h, format, 1, 4), gx::tex_buffer_size(format, w, h, 4)) << format;
            }
        }
    }
    EXPECT_EQ(sampled, 15);
}

TEST_F(TextureTest, ObjectGetters) {
    static uint8_t image[16];
    GXTexObj_ obj;
    GXInitTexObjCI(&obj, image, 100, 50, 9, 2, 1, 1, 7);
    EXPECT_EQ(GXGetTexObjData(&obj), image);
    EXPECT_EQ(GXGetTexObjWidth(&obj), 100);
    EXPECT_EQ(GXGetTexObjHeight(&obj), 50);
    EXPECT_EQ(GXGetTexObjFmt(&obj), 9u);
    EXPECT_EQ(GXGetTexObjWrapS(&obj), 2u);
    EXPECT_EQ(GXGetTexObjWrapT(&obj), 1u);
    EXPECT_EQ(GXGetTexObjMipMap(&obj), 1);
    EXPECT_EQ(GXGetTexObjTlut(&obj), 7u);
    // Only the address is stored and compared, so the value behind it does not matter.
    int user = 0;
    GXInitTexObjUserData(&obj, &user);
    EXPECT_EQ(GXGetTexObjUserData(&obj), &user);
    // Sizes and format from the image register when the fields are empty.
    obj.width = obj.height = 0;
    obj.format = 0xFFFFFFFF;
    EXPECT_EQ(GXGetTexObjWidth(&obj), 100);
    EXPECT_EQ(GXGetTexObjHeight(&obj), 50);
    EXPECT_EQ(GXGetTexObjFmt(&obj), 9u);
    // Both size fields are now 0x3FF. Adding one would give 1024, but the getters are expected to
    // return 0.
    obj.image0 = 0xFFFFFFFF;
    EXPECT_EQ(GXGetTexObjWidth(&obj), 0);
    EXPECT_EQ(GXGetTexObjHeight(&obj), 0);
}

// Each attribute's type at its place in the vertex descriptor's low and
// high words, and read back from there.
TEST_F(TextureTest, VertexDescriptorTypesLandInTheirBits) {
    struct Case {
        uint32_t attr, lo, hi;
    } cases[] = {
        {0, 1u << 0, 0},   {5, 1u << 5, 0},   {8, 1u << 8, 0},   {9, 3u << 9, 0},  {10, 3u << 11, 0},
        {25, 3u << 11, 0}, {11, 3u << 13, 0}, {12, 3u << 15, 0}, {13, 0, 3u << 0}, {16, 0, 3u << 6},
        {20, 0, 3u << 14}, {21, 0, 0},        {24, 0, 0},
    };
    // Attributes 0 to 8 own one bit each, so type 3 is reduced to 1 there. From 9 on each takes
    // two bits: attribute 12 starts at 9 + 2 * 3 = 15, and 13 starts the high word. Attributes 21
    // and 24 have no place and must change nothing.
    for (const Case& c : cases) {
        // Clearing comes first because normal and binormal share bits, and which of them is active
        // is remembered apart from these words. Both words are then zeroed, so only the call under
        // test can set a bit.
        GXClearVtxDesc();
        gx::g_api->vcd_lo = gx::g_api->vcd_hi = 0;
        GXSetVtxDesc(c.attr, 3);
        EXPECT_EQ(gx::g_api->vcd_lo, c.lo) << c.attr;
        EXPECT_EQ(gx::g_api->vcd_hi, c.hi) << c.attr;
        // A value no getter returns, so a call that leaves the output untouched fails the check.
        uint32_t t = 9;
        GXGetVtxDesc(c.attr, &t);
        EXPECT_EQ(t, c.lo | c.hi ? (c.attr <= 8 ? 1u : 3u) : 0u) << c.attr;
    }
    // Leaves the descriptor cleared instead of in the state of the last case.
    GXClearVtxDesc();
}

// Each attribute's fields at their places in the format's words A, B and C:
// every bit set, on an empty format, lands in these masks and nowhere else.
TEST_F(TextureTest, VertexFormatFieldsLandInTheirWords) {
    struct Case {
        uint32_t attr, a, b, c;
    } cases[] = {
        {9, 0x000001FF, 0, 0},           {10, 0x80001E00, 0, 0}, {25, 0x80001E00, 0, 0},
        {11, 0x0001E000, 0, 0},          {12, 0x001E0000, 0, 0}, {13, 0x3FE00000, 0, 0},
        {14, 0, 0x000001FF, 0},          {15, 0, 0x0003FE00, 0}, {16, 0, 0x07FC0000, 0},
        {17, 0, 0x78000000, 0x0000001F}, {18, 0, 0, 0x00003FE0}, {19, 0, 0, 0x007FC000},
        {20, 0, 0, 0xFF800000},          {21, 0, 0, 0},          {8, 0, 0, 0},
    };
    // A full field is nine bits: one for the count, three for the type, five for the fraction.
    // Attribute 17 does not fit in word B, so its count and type end there and the fraction starts
    // word C.
    for (const Case& c : cases) {
        gx::g_api->vat_a[3] = gx::g_api->vat_b[3] = gx::g_api->vat_c[3] = 0;
        // Normals and binormals need count 2 to fill their mask, since that value sets bit 31 as
        // well as the ordinary count bit. The others have one count bit, which 1 fills.
        GXSetVtxAttrFmt(3, c.attr, c.attr == 10 || c.attr == 25 ? 2 : 1, 7, 31);
        EXPECT_EQ(gx::g_api->vat_a[3], c.a) << c.attr;
        EXPECT_EQ(gx::g_api->vat_b[3], c.b) << c.attr;
        EXPECT_EQ(gx::g_api->vat_c[3], c.c) << c.attr;
        // And from all-ones words each attribute reads back its own fields.
        gx::g_api->vat_a[3] = c.a, gx::g_api->vat_b[3] = c.b, gx::g_api->vat_c[3] = c.c;
        // Starting values that match neither the expected fields nor the defaults, so an output
        // that is never written is noticed.
        uint32_t cnt = 9, type = 9;
        uint8_t frac = 99;
        GXGetVtxAttrFmt(3, c.attr, &cnt, &type, &frac);
        if (c.a | c.b | c.c) {
            EXPECT_EQ(cnt, c.attr == 10 || c.attr == 25 ? 2u : 1u) << c.attr;
            EXPECT_EQ(type, 7u) << c.attr;
            // Normals and colours have no fraction field of their own. The getter reports 0 for
            // them here although 31 was passed in.
            EXPECT_EQ(frac, c.attr == 10 || c.attr == 25 || c.attr == 11 || c.attr == 12 ? 0 : 31) << c.attr;
        } else {
            EXPECT_EQ(cnt, 1u) << c.attr;  // no format: the defaults
            EXPECT_EQ(type, 0u) << c.attr;
            EXPECT_EQ(frac, 0) << c.attr;
        }
    }
}

TEST_F(TextureTest, StateGettersReturnWhatWasSet) {
    // Three attributes from different parts of the descriptor: two bits in the low word, a single
    // bit, and two bits in the high word.
    GXSetVtxDesc(10, 2);
    GXSetVtxDesc(3, 1);
    GXSetVtxDesc(19, 3);
    uint32_t t;
    GXGetVtxDesc(10, &t);
    EXPECT_EQ(t, 2u);
    GXGetVtxDesc(25, &t);
    EXPECT_EQ(t, 0u);  // no binormals, whatever the shared bits hold
    GXGetVtxDesc(3, &t);
    EXPECT_EQ(t, 1u);
    GXGetVtxDesc(19, &t);
    EXPECT_EQ(t, 3u);
    // The list needs 23 entries: attributes 0 to 20, then 25, then the end marker 0xFF at index
    // 22. A shorter array would be overrun.
    GXVtxDescList list[24];
    GXGetVtxDescv(list);
    EXPECT_EQ(list[21].attr, 25u);
    EXPECT_EQ(list[22].attr, 0xFFu);
    GXSetVtxDesc(10, 0);
    GXGetVtxDesc(10, &t);
    EXPECT_EQ(t, 0u);

    struct Fmt {
        uint32_t attr, cnt, type;
        uint8_t frac, frac_back;
    };
    // The last column is what the getter should report, which differs for attribute 10: 0 is
    // passed, but a normal of type 3 has a fixed fraction of 14.
    const Fmt fmts[] = {
        {9, 1, 3, 9, 9},    {10, 2, 3, 0, 14}, {11, 1, 5, 0, 0},   {12, 0, 2, 0, 0},
        {13, 1, 4, 31, 31}, {14, 0, 1, 3, 3},  {15, 1, 2, 5, 5},   {16, 1, 3, 7, 7},
        {17, 1, 4, 17, 17}, {18, 0, 0, 1, 1},  {19, 1, 1, 30, 30}, {20, 1, 3, 12, 12},
    };
    // All formats are set before any is read, so a field that overwrites its neighbour in the same
    // word is caught.
    for (const Fmt& f : fmts) GXSetVtxAttrFmt(6, f.attr, f.cnt, f.type, f.frac);
    for (const Fmt& f : fmts) {
        uint32_t cnt, type;
        uint8_t frac;
        GXGetVtxAttrFmt(6, f.attr, &cnt, &type, &frac);
        EXPECT_EQ(cnt, f.cnt) << f.attr;
        EXPECT_EQ(type, f.type) << f.attr;
        EXPECT_EQ(frac, f.frac_back) << f.attr;
    }
    // Twelve calls on format 6 leave exactly one bit set; no other format may be marked.
    EXPECT_EQ(gx::g_api->vat_dirty_mask, 1u << 6);

    // Line width and point size share a register, so both are set before either is read.
    GXSetLineWidth(20, 4);
    GXSetPointSize(30, 2);
    uint8_t w;
    uint32_t off;
    GXGetLineWidth(&w, &off);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(off, 4u);
    GXGetPointSize(&w, &off);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(off, 2u);

    // Field 0 moves the top up by half a line, and the getter returns the moved 19.5, not the 20
    // passed in.
    GXSetViewportJitter(10, 20, 300, 200, 0.25f, 0.75f, 0);
    float vp[6];
    GXGetViewportv(vp);
    EXPECT_FLOAT_EQ(vp[1], 19.5f);
    EXPECT_FLOAT_EQ(vp[2], 300);
    EXPECT_FLOAT_EQ(vp[5], 0.75f);

    const float ortho[4][4] = {{2, 0, 0, -1}, {0, 3, 0, 1}, {0, 0, -1, -5}, {0, 0, 0, 1}};
    GXSetProjection(ortho, 1);
    float pv[7];
    GXGetProjectionv(pv);
    // Type first, then scale and offset for x, y and z in turn. The offsets come from the last
    // column because the type is 1.
    const float expect_pv[7] = {1, 2, -1, 3, 1, -1, -5};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(pv[i], expect_pv[i]) << i;

    GXSetScissor(12, 34, 56, 78);
    uint32_t l, tp, sw, sh;
    // The getter has to undo the offset and the inclusive far edge of the registers to return the
    // original numbers.
    GXGetScissor(&l, &tp, &sw, &sh);
    EXPECT_EQ(l, 12u);
    EXPECT_EQ(tp, 34u);
    EXPECT_EQ(sw, 56u);
    EXPECT_EQ(sh, 78u);

    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        GXSetCullMode(mode);
        uint32_t back;
        GXGetCullMode(&back);
        EXPECT_EQ(back, mode);
    }
}

TEST_F(TextureTest, LightFormulas) {
    GXLightObj l{};
    // Spot functions at a 30 degree cutoff (values from the formulas,
    // evaluated separately in double precision).
    const float spot[7][3] = {{1, 0, 0},
                              {-866.0254f, 1000, 0},
                              {-6.4641014f, 7.4641014f, 0},
                              {0, -6.4641014f, 7.4641014f},
                              {-54.712810f, 111.42562f, -55.712810f},
                              {-192.99483f, 415.84607f, -222.85124f},
                              {-82.569214f, 192.99483f, -111.42562f}};
    for (uint32_t f = 0; f <= 6; ++f) {
        GXInitLightSpot(&l, 30, f);
        float a[3];
        GXGetLightAttnA(&l, &a[0], &a[1], &a[2]);
        // The tolerance is relative, since the values run from 0 to 1000 and 1 - cos loses digits
        // in single precision. The small absolute part covers the entries that are 0.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], spot[f][i], std::fabs(spot[f][i]) * 2e-4 + 1e-5) << f << " " << i;
    }
    // Cutoffs of 0 and above 90 degrees turn the spot off, so the coefficients are 1, 0, 0
    // whatever function is asked for.
    for (float cutoff : {0.0f, 91.0f}) {
        GXInitLightSpot(&l, cutoff, 3);
        EXPECT_EQ(l.a0, 1);
        EXPECT_EQ(l.a1, 0);
        EXPECT_EQ(l.a2, 0);
    }
    struct Dist {
        float d, b;
        uint32_t f;
        float k1, k2;
    };
    // With distance 100 and brightness 0.5, function 1 gives (1 - 0.5) / (0.5 * 100) = 0.01.
    // Function 3 divides by the distance squared instead, giving 0.0001. Brightness 1, a negative
    // distance and the unknown function 7 all mean no attenuation.
    const Dist dist[] = {{100, 0.5f, 1, 0.01f, 0},   {100, 0.5f, 2, 0.005f, 0.00005f},
                         {100, 0.5f, 3, 0, 0.0001f}, {100, 1.0f, 2, 0, 0},
                         {-1, 0.5f, 1, 0, 0},        {100, 0.5f, 7, 0, 0}};
    for (const Dist& c : dist) {
        GXInitLightDistAttn(&l, c.d, c.b, c.f);
        float k[3];
        GXGetLightAttnK(&l, &k[0], &k[1], &k[2]);
        EXPECT_EQ(k[0], 1);
        EXPECT_NEAR(k[1], c.k1, 1e-7) << c.f;
        EXPECT_NEAR(k[2], c.k2, 1e-9) << c.f;
    }
    GXInitLightDir(&l, 1, 2, 3);
    float x, y, z;
    GXGetLightDir(&l, &x, &y, &z);
    // The getter negates again, so the caller sees its own 1 while the object holds -1.
    EXPECT_EQ(x, 1);
    EXPECT_EQ(l.dir[0], -1);
    // Specular direction: (0, 0, -1) gives the half-angle (0, 0, 1).
    GXInitSpecularDir(&l, 0, 0, -1);
    EXPECT_FLOAT_EQ(l.dir[2], 1);
    // The position is the reversed direction pushed out to 1048576, so -1 in z becomes a large
    // positive value.
    EXPECT_FLOAT_EQ(l.pos[2], 1048576.0f);
    // The half-angle sum here is (0, 0, -1 + 1), which has no length, so the direction must stay
    // zero.
    GXInitSpecularDir(&l, 0, 0, 1);  // s = 0: no division
    EXPECT_EQ(l.dir[2], 0);
}

TEST_F(TextureTest, ProjectPoint) {
    // An identity model view keeps the input as eye coordinates, so the expected numbers depend on
    // the projection and viewport alone.
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float ortho[7] = {1, 1, 0, 1, 0, -0.5f, 0.5f};
    const float vp[6] = {0, 0, 640, 480, 0, 1};
    float sx, sy, sz;
    GXProject(0.5f, -0.5f, -1, identity, ortho, vp, &sx, &sy, &sz);
    EXPECT_FLOAT_EQ(sx, 480);  // 0.5 * 320 + 320
    EXPECT_FLOAT_EQ(sy, 360);  // 0 - (-0.5) * 240 + 240
    EXPECT_FLOAT_EQ(sz, 2);    // (-1 * -0.5 + 0.5) * 1 + 1
    const float persp[7] = {0, 1, 0, 1, 0, -1, -1};
    // The perspective divide uses -1 / z, so z must be negative, in front of the eye. Screen y
    // grows downwards: 240 - 1 * 0.5 * 240 = 120.
    GXProject(1, 1, -2, identity, persp, vp, &sx, &sy, &sz);
    EXPECT_FLOAT_EQ(sx, 480);  // h = 0.5: 1 * 0.5 * 320 + 320
    EXPECT_FLOAT_EQ(sy, 120);
}

}  // namespace
}  // namespace prism::test
