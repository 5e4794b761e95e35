// Values in the GX byte formats of a tape: component writers and readers, the
// checked position readers and writers of 2-D draw records, the vertex
// colour blend and the colour-register blend.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace {

using namespace recomp;
using namespace recomp::interp;

std::vector<u8> written(u32 type, u32 shift, float value) {
    std::vector<u8> b(4, 0xEE);
    writeComponent(b.data(), type, shift, value);
    b.resize(componentSize(type));
    return b;
}

TEST(ValueWriters, EncodeComponentsRoundedAndClampedToTheirType) {
    struct Case {
        u32 type, shift;
        float value;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {kCompU8, 0, 1.5f, {2}},
        {kCompU8, 0, -1.0f, {0}},
        {kCompU8, 0, 300.0f, {255}},
        {kCompU8, 0, 2.5f, {3}},
        {kCompU8, 2, 1.25f, {5}},
        {kCompS8, 0, -200.0f, {0x80}},
        {kCompS8, 0, 127.6f, {127}},
        {kCompS8, 0, -2.5f, {0xFD}},
        {kCompS16, 8, 0.5f, {0x00, 0x80}},
        {kCompS16, 0, -1.0f, {0xFF, 0xFF}},
        {kCompS16, 0, 40000.0f, {0x7F, 0xFF}},
        {kCompU16, 0, 70000.0f, {0xFF, 0xFF}},
        {kCompU16, 4, 1.0f, {0x00, 0x10}},
        {kCompF32, 0, 1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {kCompU8, 0, std::nanf(""), {0}},
        {kCompS16, 0, -INFINITY, {0x80, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.type, c.shift, c.value), c.bytes) << c.type << " " << c.value;
    // Any type above 4 is written as a 16-bit signed value.
    EXPECT_EQ(written(7, 0, -3.0f).size(), 2u);
    u8 f[4];
    EXPECT_EQ(storeFloatBE(f, -2.0f), bswap32(0xC0000000u));
    EXPECT_EQ(f[0], 0xC0);
}

TEST(ValueWriters, ReadBackWhatTheyWrite) {
    for (u32 type = 0; type <= 4; ++type) {
        for (u32 shift : {0u, 3u, 8u, 31u}) {
            for (float v : {0.0f, 1.0f, 3.5f, 100.25f}) {
                u8 b[4] = {};
                writeComponent(b, type, shift, v);
                const float scale = std::ldexp(1.0f, static_cast<int>(shift));
                float want = std::round(v * scale) / scale;
                const float max = type == kCompU8 ? 255 : type == kCompS8 ? 127 : type == kCompU16 ? 65535 : 32767;
                if (type != kCompF32) want = std::min(want, max / scale);
                if (type == kCompF32) want = v;
                EXPECT_FLOAT_EQ(readComponent(b, type, shift), want) << type << " " << shift << " " << v;
            }
        }
    }
}

// A reserved component type (a hostile vertex format) is read and written
// within the bytes its size says, the same way both ways.
TEST(ValueWriters, ReservedComponentTypesStayWithinTheirSize) {
    for (u32 type = 5; type <= 7; ++type) {
        std::vector<u8> exact(componentSize(type), 0);
        writeComponent(exact.data(), type, 4, -3.25f);
        EXPECT_FLOAT_EQ(readComponent(exact.data(), type, 4), -3.25f) << type;
        u8 guard[4] = {0x11, 0x11, 0x11, 0x11};
        writeComponent(guard, type, 0, 7.0f);
        for (u32 i = componentSize(type); i < 4; ++i) EXPECT_EQ(guard[i], 0x11) << type;
    }
}

// A 2-D draw of two vertices: s16 positions with 4 fraction bits at offset
// 0, an RGBA8 colour at offset 4; stride 8.
MatrixRecord picture(u32 dataOffset) {
    MatrixRecord r;
    r.kind = kKindDraw;
    r.dataOffset = dataOffset;
    r.count = 2;
    r.stride = 8;
    r.posOffset = 0;
    r.source = 4;  // two s16 components
    r.posFormat = static_cast<u16>(kCompS16 | (4u << 3) | 0x100);
    r.colorOffset = 4;
    r.colorSize = 4;
    return r;
}

TEST(ValueWriters, PositionsOfTwoDRecordsAreCheckedAgainstTheirBytes) {
    std::vector<u8> bytes(20, 0);
    const MatrixRecord r = picture(4);
    EXPECT_EQ(positionLayout(r), (std::pair<u32, u32>{2, 2}));
    ASSERT_TRUE(writePatchedXY(bytes, r, 1, 10.5f, -3.25f));
    float x, y;
    ASSERT_TRUE(readXY(bytes, r, 1, x, y));
    EXPECT_FLOAT_EQ(x, 10.5f);
    EXPECT_FLOAT_EQ(y, -3.25f);
    EXPECT_EQ(bytes[12], 0x00);
    EXPECT_EQ(bytes[13], 0xA8);  // 10.5 * 16 = 168
    // A vertex past the record, or a record past the bytes, is refused.
    EXPECT_FALSE(readXY(bytes, r, 2, x, y));
    const std::vector<u8> shortCopy(14, 0);
    EXPECT_FALSE(readPatchedXY(shortCopy, r, 1, x, y));
    std::vector<u8> tiny(15, 0x11);
    EXPECT_FALSE(writePatchedXY(tiny, r, 1, 1, 1));
    for (u8 v : tiny) EXPECT_EQ(v, 0x11);
    MatrixRecord oneComponent = r;
    oneComponent.source = 2;
    EXPECT_FALSE(readXY(bytes, oneComponent, 0, x, y));
}

TEST(ValueWriters, VertexColoursBlendUnlessAnyByteJumps) {
    // Tape A's colours 0x10.. and tape B's 96 higher everywhere: blended.
    std::vector<u8> a(20, 0), b(24, 0);
    MatrixRecord ra = picture(0), rb = picture(4);
    for (u32 v = 0; v < 2; ++v)
        for (u32 k = 0; k < 4; ++k) {
            a[8 * v + 4 + k] = static_cast<u8>(0x10 + k);
            b[4 + 8 * v + 4 + k] = static_cast<u8>(0x10 + k + 96);
        }
    std::vector<u8> patched = b;
    ASSERT_TRUE(blendVertexBytes(a, ra, b, rb, 0.25f, patched));
    EXPECT_EQ(patched[4 + 4], 0x10 + 24);
    EXPECT_EQ(patched[4 + 8 + 7], 0x13 + 24);
    // One byte 97 apart: the whole draw keeps B's colours.
    b[4 + 8 + 6] = static_cast<u8>(a[8 + 6] + 97);
    patched = b;
    EXPECT_FALSE(blendVertexBytes(a, ra, b, rb, 0.25f, patched));
    EXPECT_EQ(patched, b);
    // Different layouts or counts never blend.
    MatrixRecord other = rb;
    other.count = 3;
    EXPECT_FALSE(blendVertexBytes(a, ra, b, other, 0.5f, patched));
    other = rb;
    other.colorOffset = 0;
    EXPECT_FALSE(blendVertexBytes(a, ra, b, other, 0.5f, patched));
    // A patched copy too short for B's last vertex is not written.
    std::vector<u8> shortPatch(10, 0x77);
    b[4 + 8 + 6] = a[8 + 6];
    EXPECT_FALSE(blendVertexBytes(a, ra, b, rb, 0.5f, shortPatch));
    for (u8 v : shortPatch) EXPECT_EQ(v, 0x77);
}

u32 word(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

void put(u8* p, u32 w) {
    p[0] = static_cast<u8>(w >> 24);
    p[1] = static_cast<u8>(w >> 16);
    p[2] = static_cast<u8>(w >> 8);
    p[3] = static_cast<u8>(w);
}

TEST(ColorBlend, FollowsEachRegisterKind) {
    u8 a[4], b[4], out[4];
    // Equal words: true, the output untouched.
    put(a, 0xE1123456);
    put(b, 0xE1123456);
    put(out, 0xDEADBEEF);
    EXPECT_TRUE(blendColor(kColorTev, a, b, 0.5f, out));
    EXPECT_EQ(word(out), 0xDEADBEEFu);
    // TEV colour: red fields 10 and 200 are too far apart.
    put(a, 0xE0000000u | 10);
    put(b, 0xE0000000u | 200);
    EXPECT_FALSE(blendColor(kColorTev, a, b, 0.5f, out));
    // Signed 11-bit fields: -20 to 60 at a quarter is 0; the other field 5 to 9 gives 6.
    put(a, 0xE0000000u | (5u << 12) | (0x7FFu & static_cast<u32>(-20)));
    put(b, 0xE0000000u | (9u << 12) | 60u);
    ASSERT_TRUE(blendColor(kColorTev, a, b, 0.25f, out));
    EXPECT_EQ(word(out), 0xE0000000u | (6u << 12) | 0u);
    // The constant-register flag must match; with it the fields are unsigned.
    put(a, 0xE0800000u | 1000u);
    put(b, 0xE0000000u | 1000u);
    EXPECT_FALSE(blendColor(kColorTev, a, b, 0.5f, out));
    put(a, 0xE0800000u | 1000u);
    put(b, 0xE0800000u | 1090u);
    ASSERT_TRUE(blendColor(kColorTev, a, b, 0.5f, out));
    EXPECT_EQ(word(out) & 0x7FF, 1045u);
    // Another register byte never blends.
    put(a, 0xE2000010u);
    put(b, 0xE0000020u);
    EXPECT_FALSE(blendColor(kColorTev, a, b, 0.5f, out));
    // Fog: three channels under the register byte.
    put(a, 0xF2102030u);
    put(b, 0xF2304050u);
    ASSERT_TRUE(blendColor(kColorFog, a, b, 0.5f, out));
    EXPECT_EQ(word(out), 0xF2203040u);
    put(b, 0xF2104090u);
    EXPECT_TRUE(blendColor(kColorFog, a, b, 0.5f, out)) << "0x30 to 0x90 is 96 apart";
    put(b, 0xF2104091u);
    EXPECT_FALSE(blendColor(kColorFog, a, b, 0.5f, out));
    put(b, 0xF3102030u);
    EXPECT_FALSE(blendColor(kColorFog, a, b, 0.5f, out)) << "another register";
    // Transform-unit colours: all four bytes; 96 apart blends, 97 does not.
    put(a, 0x00000000u);
    put(b, 0x60606060u);
    ASSERT_TRUE(blendColor(kColorTransform, a, b, 0.5f, out));
    EXPECT_EQ(word(out), 0x30303030u);
    put(b, 0x61000000u);
    EXPECT_FALSE(blendColor(kColorTransform, a, b, 0.5f, out));
    EXPECT_FALSE(blendColor(kColorTransform, a, b, std::nanf(""), out));
}

}  // namespace
