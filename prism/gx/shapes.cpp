// Simple solids drawn through the immediate-mode API: a cylinder, a cube
// and a subdivided sphere, each with outward normals, in vertex format 3.
// The caller's descriptor and format 3 come back afterwards.
#include <cmath>

#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"

using namespace prism::gx;

namespace {

constexpr uint8_t kFmt = 3;

// Stack copies of the caller's vertex state. The getters are given no length, so both arrays must
// be large enough for everything they write.
struct SavedLists {
    GXVtxDescList desc[24];
    GXVtxAttrFmtList fmt[13];
};

// Saves before it clears, since the clear would lose the caller's descriptor. Clearing matters
// because an attribute left enabled would expect data that the shapes never write. From here each
// vertex must supply position, normal and, with texcoord set, a texture coordinate, in that order.
// Without texcoord, tex_type is ignored.
void begin_shape(SavedLists& saved, bool texcoord, uint32_t tex_type) {
    GXGetVtxDescv(saved.desc);
    GXGetVtxAttrFmtv(kFmt, saved.fmt);
    GXClearVtxDesc();
    GXSetVtxDesc(9, 1);
    GXSetVtxDesc(10, 1);
    GXSetVtxAttrFmt(kFmt, 9, 1, 4, 0);   // xyz f32
    GXSetVtxAttrFmt(kFmt, 10, 0, 4, 0);  // normal xyz f32
    if (texcoord) {
        GXSetVtxDesc(13, 1);
        GXSetVtxAttrFmt(kFmt, 13, 1, tex_type, 0);
    }
}

// Each begin_shape needs this call after the last GXEnd, with the same saved lists, or the caller
// keeps the shape's vertex layout.
void end_shape(const SavedLists& saved) {
    GXSetVtxDescv(saved.desc);
    GXSetVtxAttrFmtv(kFmt, saved.fmt);
}

struct V3 {
    float x, y, z;
};

// A zero vector comes back as it is, which avoids a division by zero.
V3 normalized(V3 v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 0 ? V3{v.x / n, v.y / n, v.z / n} : v;
}

// Splits the triangle at its edge midpoints into four, each with the parent's winding, until depth
// runs out. Every level multiplies the triangles by four, and the caller's vertex count relies on
// that.
void sphere_triangle(V3 a, V3 b, V3 c, uint32_t depth) {
    if (depth == 0) {
        for (const V3& v : {a, b, c}) {
            // The corners lie on the unit sphere around the origin, so the position also serves as
            // the outward normal.
            GXWritePosition3F32(v.x, v.y, v.z);
            GXWriteNormal3F32(v.x, v.y, v.z);
        }
        return;
    }
    // The sum is not halved, because normalizing gives the same point on the sphere either way.
    const V3 ab = normalized({a.x + b.x, a.y + b.y, a.z + b.z});
    const V3 bc = normalized({b.x + c.x, b.y + c.y, b.z + c.z});
    const V3 ca = normalized({c.x + a.x, c.y + a.y, c.z + a.z});
    sphere_triangle(a, ab, ca, depth - 1);
    sphere_triangle(ab, b, bc, depth - 1);
    sphere_triangle(ca, bc, c, depth - 1);
    sphere_triangle(ab, bc, ca, depth - 1);
}

}  // namespace

extern "C" {

void GXDrawCylinder(uint8_t sides) {
    // Fewer than three sides would enclose no volume, and 0 would also divide by zero in step.
    if (sides < 3) sides = 3;
    SavedLists saved;
    begin_shape(saved, true, 4);
    const float step = 2.0f * 3.14159265f / sides;
    // Side band: a strip around the axis, z from -1 to 1.
    GXBegin(cmd::kDrawTriangleStrip, kFmt, static_cast<uint16_t>(2 * (sides + 1)));
    for (uint32_t i = 0; i <= sides; ++i) {
        // The last column wraps back to angle 0, so it repeats the first position exactly and
        // leaves no crack, while s still reaches 1 for the texture seam.
        const float a = step * (i % sides);
        const float x = std::cos(a), y = std::sin(a);
        const float s = static_cast<float>(i) / sides;
        GXWritePosition3F32(x, y, 1);
        GXWriteNormal3F32(x, y, 0);
        GXWriteTexCoord2F32(s, 0);
        GXWritePosition3F32(x, y, -1);
        GXWriteNormal3F32(x, y, 0);
        GXWriteTexCoord2F32(s, 1);
    }
    GXEnd();
    // Caps: fans around each end, wound to face outward.
    for (int cap = 0; cap < 2; ++cap) {
        const float z = cap == 0 ? 1.0f : -1.0f;
        // One center vertex plus sides + 1 rim vertices, the last repeating the first to close the
        // fan.
        GXBegin(cmd::kDrawTriangleFan, kFmt, static_cast<uint16_t>(sides + 2));
        GXWritePosition3F32(0, 0, z);
        GXWriteNormal3F32(0, 0, z);
        GXWriteTexCoord2F32(0.5f, 0.5f);
        for (uint32_t i = 0; i <= sides; ++i) {
            // The second cap walks the rim backwards because it is seen from the other end. With 4
            // sides the first cap visits 0, 1, 2, 3, 0 and the second 0, 3, 2, 1, 0.
            const uint32_t k = cap == 0 ? i % sides : (sides - i) % sides;
            const float a = step * k;
            const float x = std::cos(a), y = std::sin(a);
            GXWritePosition3F32(x, y, z);
            GXWriteNormal3F32(0, 0, z);
            GXWriteTexCoord2F32(0.5f + 0.5f * x, 0.5f + 0.5f * y);
        }
        GXEnd();
    }
    end_shape(saved);
}

void GXDrawCube(void) {
    SavedLists saved;
    begin_shape(saved, true, 1);  // texture coordinates as s8
    // Each face: its normal and two in-plane axes u, v with u x v = normal.
    struct Face {
        V3 n, u, v;
    };
    static const Face kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    // Signs applied to u and v. In this order the corners run counter-clockwise seen from the side
    // the normal points to, provided u x v = normal holds for the face.
    static const int kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Face& f : kFaces) {
        GXBegin(cmd::kDrawQuads, kFmt, 4);
        for (const auto& c : kCorner) {
            // The face center plus or minus both axes, so each coordinate is -1 or 1 and the cube
            // has an edge length of 2.
            const float x = f.n.x + c[0] * f.u.x + c[1] * f.v.x;
            const float y = f.n.y + c[0] * f.u.y + c[1] * f.v.y;
            const float z = f.n.z + c[0] * f.u.z + c[1] * f.v.z;
            GXWritePosition3F32(x, y, z);
            GXWriteNormal3F32(f.n.x, f.n.y, f.n.z);
            // Format 3 was set up with no fraction bits, so the integers 0 and 1 are the texture's
            // full range.
            GXWriteTexCoord2S8(static_cast<int8_t>(c[0] > 0), static_cast<int8_t>(c[1] > 0));
        }
        GXEnd();
    }
    end_shape(saved);
}

void GXDrawSphere1(uint8_t depth) {
    SavedLists saved;
    begin_shape(saved, false, 0);
    // Octahedron faces, counter-clockwise seen from outside.
    static const V3 kV[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int kTri[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                   {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    const uint32_t d = depth > 5 ? 5 : depth;  // 8 * 4^5 * 3 vertices fit one draw
    // Must equal what sphere_triangle emits: 24 vertices at depth 0, 384 at depth 2, 24576 at
    // depth 5. Depth 6 would need 98304, too many for the 16-bit count, hence the limit above.
    const uint32_t count = 8u * 3u * (1u << (2 * d));
    GXBegin(cmd::kDrawTriangles, kFmt, static_cast<uint16_t>(count));
    for (const auto& t : kTri) sphere_triangle(kV[t[0]], kV[t[1]], kV[t[2]], d);
    GXEnd();
    end_shape(saved);
}

}  // extern "C"
