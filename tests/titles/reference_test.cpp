// The picture tests' own reference: the rasteriser's coverage and blending on
// hand-worked cases, the texel arithmetic against hand tables, and the
// comparator shown to pass a picture whose edges land half a pixel off while
// failing every scene drawn with a swapped channel, a wrong vertex order, a
// lost draw or a mis-decoded texture.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/titles/reference/gx_math.h"
#include "tests/titles/reference/raster.h"
#include "tests/titles/reference/scenes.h"

namespace picture {
namespace {

TEST(ReferenceRaster, CoversPixelCentresInsideAndMarksTheOutline) {
    Canvas c(8, 8, Color{0, 0, 0, 255});
    const Color white{255, 255, 255, 255};
    // A square from 2 to 6: centres 2.5 .. 5.5 inside, so pixels 2..5.
    std::vector<Vertex> v(4);
    const float xy[4][2] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    for (int i = 0; i < 4; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].c = white;
    c.quads(v, passColor, DrawState{});
    const Image img = c.image();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_EQ(img.at(x, y)[0], in ? 255 : 0) << x << "," << y;
        }
    // Centres within one pixel of the outline are edge pixels; the middle
    // ones (3..4, whose centres are 1.5 from it) are not.
    EXPECT_TRUE(c.edge(2, 2));
    EXPECT_TRUE(c.edge(1, 3));
    EXPECT_TRUE(c.edge(6, 4));
    EXPECT_FALSE(c.edge(3, 3));
    EXPECT_FALSE(c.edge(4, 4));
    EXPECT_FALSE(c.edge(0, 0));
}

TEST(ReferenceRaster, InterpolatesAndBlendsByTheEquations) {
    // A 4 x 1 quad, red 0 on its left side and 255 on its right, alpha 128,
    // blended by source alpha over blue 200: at centres 0.5 .. 3.5 red is
    // 255 x / 4 before blending.
    Canvas c(4, 1, Color{0, 0, 200, 255});
    std::vector<Vertex> v(4);
    const float xy[4][2] = {{0, 0}, {4, 0}, {4, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].c = Color{i == 1 || i == 2 ? 255.0f : 0, 0, 0, 128};
    DrawState st;
    st.blend = kBlendBlend;
    st.src = kSrcAlpha;
    st.dst = kInvSrcAlpha;
    c.quads(v, passColor, st);
    const float a = 128.0f / 255;
    const float red[4] = {31.875f, 95.625f, 159.375f, 223.125f};
    for (int x = 0; x < 4; ++x) {
        EXPECT_NEAR(c.color(x, 0).r, red[x] * a, 1e-3) << x;
        EXPECT_NEAR(c.color(x, 0).b, 200 * (1 - a), 1e-3) << x;
    }
    // Subtraction clamps at zero; addition at 255.
    Canvas s(1, 1, Color{100, 50, 250, 255});
    std::vector<Vertex> t(3);
    t[0].x = -1, t[0].y = -1, t[1].x = 4, t[1].y = -1, t[2].x = -1, t[2].y = 4;
    for (auto& p : t) p.c = Color{60, 80, 10, 255};
    DrawState sub;
    sub.blend = kBlendSubtract;
    s.triangles(t, passColor, sub);
    EXPECT_FLOAT_EQ(s.color(0, 0).r, 40);
    EXPECT_FLOAT_EQ(s.color(0, 0).g, 0);
    EXPECT_FLOAT_EQ(s.color(0, 0).b, 240);
    DrawState add;
    add.blend = kBlendBlend;
    add.src = kOne;
    add.dst = kOne;
    s.triangles(t, passColor, add);
    EXPECT_FLOAT_EQ(s.color(0, 0).r, 100);
    EXPECT_FLOAT_EQ(s.color(0, 0).b, 250);
}

TEST(ReferenceRaster, DepthTestKeepsTheNearerSurface) {
    Canvas c(2, 1, Color{0, 0, 0, 255});
    DrawState st;
    st.depthTest = st.depthUpdate = true;
    st.depthFunc = kLequal;
    auto cover = [&](float z, Color col) {
        std::vector<Vertex> t(3);
        t[0].x = -1, t[0].y = -1, t[1].x = 9, t[1].y = -1, t[2].x = -1, t[2].y = 9;
        for (auto& p : t) p.z = z, p.c = col;
        c.triangles(t, passColor, st);
    };
    cover(0.3f, Color{255, 0, 0, 255});
    cover(0.7f, Color{0, 255, 0, 255});  // behind: rejected
    EXPECT_FLOAT_EQ(c.color(0, 0).r, 255);
    cover(0.3f, Color{0, 0, 255, 255});  // equal passes less-or-equal
    EXPECT_FLOAT_EQ(c.color(1, 0).b, 255);
}

TEST(ReferenceGx, ExpandsNarrowFieldsByBitRepetition) {
    struct Case {
        unsigned value;
        int bits;
        float expect;
    };
    const Case cases[] = {{0, 5, 0},    {1, 5, 8},  {16, 5, 132}, {31, 5, 255}, {1, 6, 4},   {32, 6, 130},
                          {63, 6, 255}, {1, 4, 17}, {15, 4, 255}, {5, 3, 182},  {7, 3, 255}, {1, 3, 36}};
    for (const Case& k : cases) EXPECT_EQ(gx::expand(k.value, k.bits), k.expect) << k.value << "/" << k.bits;

    // 0x8000 | 31 << 10: opaque red; 0x3F00 | 0xF0: alpha 3, red 15, green 15.
    Color c = gx::rgb5a3(0x8000 | (31 << 10));
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.a, 255);
    c = gx::rgb5a3(0x3FF0);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 109);

    Color t[4];
    gx::cmprTable(0xF800, 0x001F, t);  // red over blue: four colours
    EXPECT_EQ(t[0].r, 255);
    EXPECT_EQ(t[1].b, 255);
    EXPECT_NEAR(t[2].r, 170, 0.01);
    EXPECT_NEAR(t[2].b, 85, 0.01);
    EXPECT_NEAR(t[3].r, 85, 0.01);
    gx::cmprTable(0x001F, 0xF800, t);  // first not greater: half blend and clear
    EXPECT_NEAR(t[2].r, 127.5, 0.01);
    EXPECT_EQ(t[3].a, 0);
    EXPECT_EQ(t[3].r, 0);
}

TEST(ReferenceGx, TevPresetsAndFog) {
    const Color tex{200, 100, 50, 64}, ras{128, 255, 0, 255};
    const Color m = gx::tevModulate(tex, ras);
    EXPECT_NEAR(m.r, 200 * 128 / 255.0, 1e-3);
    EXPECT_NEAR(m.g, 100, 1e-3);
    EXPECT_NEAR(m.b, 0, 1e-3);
    const Color d = gx::tevDecal(tex, ras);
    EXPECT_NEAR(d.r, 128 * (191 / 255.0) + 200 * (64 / 255.0), 1e-3);
    EXPECT_EQ(d.a, 255);
    // d + (1 - c) a + c b with c = one half: the mean of a and b, plus d.
    const Color k = gx::tevCombine(Color{0, 0, 0, 0}, Color{100, 200, 50, 0}, Color{127.5f, 127.5f, 127.5f, 0},
                                   Color{10, 10, 10, 0});
    EXPECT_NEAR(k.r, 60, 1e-3);
    EXPECT_NEAR(k.g, 110, 1e-3);
    EXPECT_FLOAT_EQ(gx::fogLinear(10, 20, 80), 0);
    EXPECT_FLOAT_EQ(gx::fogLinear(50, 20, 80), 0.5f);
    EXPECT_FLOAT_EQ(gx::fogLinear(95, 20, 80), 1);
}

// Every scene: the same picture half a pixel off passes; each fault the
// scene can show fails, and so does a picture of another size.
TEST(PictureComparator, PassesEdgeShiftsAndCatchesEachFault) {
    for (const Scene& s : scenes()) {
        const Canvas want = expected(s.title, s.frame);
        const Comparison same = compare(want.image(), want);
        EXPECT_EQ(same.bad, 0) << s.title << ": " << same.firstBad;
        EXPECT_GT(same.interiorChecked, 640 * 480 / 2) << s.title;

        const Comparison shifted = compare(expected(s.title, s.frame, Fault::HalfPixelShift).image(), want);
        EXPECT_EQ(shifted.bad, 0) << s.title << " shifted: " << shifted.firstBad;

        for (Fault f : s.catches) {
            if (f == Fault::MisDecode && std::string(s.title) == "gx_textures") continue;  // per format below
            const Comparison broken = compare(expected(s.title, s.frame, f).image(), want);
            EXPECT_GT(broken.bad, 0) << s.title << ": " << faultName(f) << " passed";
        }
    }
}

TEST(PictureComparator, CatchesAMisDecodeOfEachTextureFormat) {
    const Canvas want = expected("gx_textures", 2);
    for (int format = 0; format < 6; ++format) {
        const Comparison broken = compare(expected("gx_textures", 2, Fault::MisDecode, format).image(), want);
        // A wrong decoder shows across its quad, not in a few pixels.
        EXPECT_GT(broken.bad, 128 * 128 / 8) << "format " << format;
    }
}

TEST(PictureComparator, CatchesTheWrongFrameAndTheWrongSize) {
    const Canvas want = expected("gx_triangle", 3);
    EXPECT_GT(compare(expected("gx_triangle", 2).image(), want).bad, 0);
    Image small;
    small.width = 320;
    small.height = 240;
    small.rgb.assign(320 * 240 * 3, 0);
    const Comparison c = compare(small, want);
    EXPECT_TRUE(c.sizeMismatch);
    EXPECT_GT(c.bad, 0);
}

}  // namespace
}  // namespace picture
