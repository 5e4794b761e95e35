// Index lists per primitive, against lists written out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "prism/draw/index_gen.h"
#include "prism/draw/populate.h"

namespace prism::draw {
namespace {

// One draw call, `count` vertices starting at `base`, with only the indices it should append, in
// order.
struct IndexCase {
    uint8_t primitive;
    uint32_t base, count;
    std::vector<uint16_t> want;
};

TEST(IndexGeneration, PerPrimitive) {
    // Odd strip triangles swap their first two vertices to keep the winding, so vertices 1, 2, 3
    // become 2, 1, 3. Line and point cases expect the same six indices whatever the base and
    // count.
    const IndexCase cases[] = {
        {kPrimQuads, 0, 8, {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}},
        {kPrimQuads, 10, 6, {10, 11, 12, 12, 13, 10}},  // the partial group draws nothing
        {kPrimTriangles, 3, 3, {3, 4, 5}},
        {kPrimTriangleStrip, 0, 6, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {kPrimTriangleStrip, 4, 2, {4, 5}},
        {kPrimTriangleFan, 0, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {kPrimTriangleFan, 7, 4, {7, 8, 9, 7, 9, 10}},
        {kPrimLines, 0, 10, {0, 1, 3, 3, 2, 0}},
        {kPrimLineStrip, 5, 3, {0, 1, 3, 3, 2, 0}},
        {kPrimPoints, 0, 1, {0, 1, 3, 3, 2, 0}},
    };
    for (const IndexCase& c : cases) {
        IndexBuilder b = {99};  // appends after what is there
        // The return value counts only the indices added: eight quad vertices give 12, though the
        // builder then holds 13.
        EXPECT_EQ(generate_indices(b, c.primitive, c.base, c.count), c.want.size()) << int(c.primitive);
        std::vector<uint16_t> want = {99};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(b, want) << int(c.primitive) << " base " << c.base << " count " << c.count;
    }
}

TEST(IndexGeneration, WireframeLinesPerTriangle) {
    const uint16_t tris[] = {0, 1, 2, 2, 1, 3, 9};  // the trailing index is no triangle
    IndexBuilder b;
    EXPECT_EQ(to_wireframe_indices(b, tris, 7), 12u);
    // Triangle a, b, c becomes edges ab, bc, ca. Shared edges are not merged, so 1-2 appears again
    // as 2-1.
    EXPECT_EQ(b, (IndexBuilder{0, 1, 1, 2, 2, 0, 2, 1, 1, 3, 3, 2}));
}

TEST(IndexGenerationDeath, UnknownPrimitiveIsFatal) {
    IndexBuilder b;
    // The message prints the type in decimal, and 0x88 is 136.
    EXPECT_DEATH(generate_indices(b, 0x88, 0, 4), "unsupported primitive type 136");
}

}  // namespace
}  // namespace prism::draw
