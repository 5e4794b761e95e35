/*
 * Draws in software the picture each title should show, from the numbers in that title's own scene
 * header. expected() wraps the requested fault in a Draw and picks a scene function by title. Each
 * scene function clears a 640 x 480 canvas, builds vertices with the title's numbers, and draws
 * them in order with a shader and a per-draw tolerance. The fault never changes the rasteriser; it
 * acts through the Draw helpers on positions, value lists, shader output or the draw count, and
 * through a few flags in the scenes themselves. Scenes share no mutable state, so they can be
 * drawn in any order.
 */
#include "tests/titles/reference/scenes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tests/titles/reference/gx_math.h"

// The titles' own numbers.
#include "tests/titles/gx_blend/scene.h"
#include "tests/titles/gx_depth/scene.h"
#include "tests/titles/gx_dlist/scene.h"
#include "tests/titles/gx_fog/scene.h"
#include "tests/titles/gx_fog_range/scene.h"
#include "tests/titles/gx_indexed/scene.h"
#include "tests/titles/gx_tev/scene.h"
#include "tests/titles/gx_textures/scene.h"
#include "tests/titles/gx_triangle/scene.h"

namespace picture {

namespace {

// Tolerances, the largest channel difference of an interior pixel: flat
// colours 1 (rounding), interpolated vertex colours 3, decoded texels and the
// texture environment 3, the compressed format's blended entries 10 (the
// hardware's thirds are not exact), fog 4.
constexpr int kFlat = 1, kSmooth = 3, kTexel = 3, kCmpr = 10, kFog = 4;

Color rgba(const unsigned char c[4]) { return Color{float(c[0]), float(c[1]), float(c[2]), float(c[3])}; }

// The view of every 2D title: x and y are pixels, z runs from -1 (depth 0)
// to -100 (depth 1).
float depthOf(float z) { return (-z - 1) / 99; }

// Carries the chosen fault through a scene. With Fault::None the helpers change nothing, so one
// drawing path gives both the right picture and the wrong ones.
struct Draw {
    Fault fault;
    // Kept below half a pixel: a vertical edge at x = 2 moves to 2.4, still left of the centre at
    // 2.5, so rectangles on whole coordinates cover the same pixels. Slanted edges may gain or
    // lose pixels, but only next to the outline.
    float shift() const { return fault == Fault::HalfPixelShift ? 0.4f : 0; }
    Vertex v(float x, float y, float z, Color c = {}, float s = 0, float t = 0) const {
        Vertex out;
        out.x = x + shift();
        out.y = y + shift();
        out.z = depthOf(z);
        out.c = c;
        out.s = s;
        out.t = t;
        return out;
    }
    // Applied last in a shader and also to the clear colour. Blending works channel by channel, so
    // swapping both sides gives exactly the right picture with red and blue exchanged.
    Color out(Color c) const {
        if (fault == Fault::SwapRedBlue) std::swap(c.r, c.b);
        return c;
    }
    // The fault's view of a list of per-vertex colours: rotated one place.
    template <class T>
    void order(std::vector<T>& xs) const {
        // {a, b, c} becomes {b, c, a}. The empty check is needed because begin() + 1 is not valid
        // on an empty vector. A list of equal values comes out unchanged, so a scene needs
        // differing values to show this fault.
        if (fault == Fault::VertexOrder && !xs.empty()) std::rotate(xs.begin(), xs.begin() + 1, xs.end());
    }
    bool lost() const { return fault == Fault::LostDraw; }
};

// The Draw is captured by copy, so the returned shader does not depend on the caller's reference.
Shader pass(const Draw& d) {
    return [d](const Fragment& f) { return d.out(f.c); };
}

// Opaque, with no depth test; callers that need blending or depth set those fields afterwards.
// Only the tolerance differs between uses.
DrawState flat(int tol = kFlat) {
    DrawState st;
    st.tolerance = tol;
    return st;
}

// Corners run top left, top right, bottom right, bottom left, with s and t going 0 to 1 across and
// down. The ramp in blend() relies on this order when it sets alpha by vertex number.
std::vector<Vertex> rect(const Draw& d, float x0, float y0, float x1, float y1, float z, Color c) {
    return {d.v(x0, y0, z, c, 0, 0), d.v(x1, y0, z, c, 1, 0), d.v(x1, y1, z, c, 1, 1), d.v(x0, y1, z, c, 0, 1)};
}

// ---- titles ----------------------------------------------------------------

Canvas triangle(unsigned frame, const Draw& d) {
    Color clear = rgba(kTriangleClear);
    // Frames count from 1, so frame 1 adds nothing and frame 3 adds two steps. The subtraction is
    // unsigned and would wrap for frame 0.
    clear.b += float((frame - 1) * TRIANGLE_CLEAR_STEP);
    Canvas c(640, 480, d.out(clear));
    std::vector<Color> colors;
    for (auto& k : kTriangleColor) colors.push_back(rgba(k));
    d.order(colors);
    std::vector<Vertex> v;
    for (int i = 0; i < 3; ++i) v.push_back(d.v(kTrianglePos[i][0], kTrianglePos[i][1], kTrianglePos[i][2], colors[i]));
    // This title has a single draw, so losing it leaves only the clear colour.
    if (!d.lost()) c.triangles(v, pass(d), flat(kSmooth));
    return c;
}

Canvas indexed(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kIndexedClear)));
    // Positions are fixed point; with 4 fraction bits, for instance, a raw 40 would mean 2.5
    // pixels.
    const float unit = 1.0f / (1 << INDEXED_POS_FRAC);
    // A copy, so the fault can change which colour a position gets without touching the title's
    // table. Colour follows the position index, so a corner shared by two triangles has the same
    // colour in both, even with the fault.
    std::vector<unsigned short> colorOf(std::begin(kIndexedColorOf), std::end(kIndexedColorOf));
    d.order(colorOf);
    const int tris = d.lost() ? INDEXED_TRIS - 1 : INDEXED_TRIS;
    for (int t = 0; t < tris; ++t) {
        std::vector<Vertex> v;
        for (int i = 0; i < 3; ++i) {
            const int p = kIndexedPosIndex[t * 3 + i];
            v.push_back(d.v(kIndexedPos[p][0] * unit, kIndexedPos[p][1] * unit, kIndexedPos[p][2] * unit,
                            rgba(kIndexedColor[colorOf[p]])));
        }
        c.triangles(v, pass(d), flat(kSmooth));
    }
    return c;
}

// One texel of format `fmt` at (x, y), expanded; `bad` decodes it the way a
// broken decoder would.
Color texel(int fmt, int x, int y, bool bad) {
    unsigned f[4];
    switch (fmt) {
        case TEX_I8: {
            // Bad: the block's rows and columns mixed up.
            const float i = float(bad ? tex_i8(y, x) : tex_i8(x, y));
            // Intensity fills alpha too, which matters because textures() draws with source-alpha
            // blending.
            return Color{i, i, i, i};
        }
        case TEX_RGB565:
            // Under the fault a full red of 31 gives 248 where bit repetition gives 255, beyond
            // the texel tolerance. A full green of 63 gives 252, only 3 off, so red and blue are
            // what reveal it.
            tex_rgb565(x, y, f);
            // Bad: fields shifted up without their low bits filled.
            if (bad) return Color{float(f[0] << 3), float(f[1] << 2), float(f[2] << 3), 255};
            return gx::rgb565(f[0], f[1], f[2]);
        case TEX_RGB5A3: {
            tex_rgb5a3(x, y, f);
            const bool opaque = tex_rgb5a3_opaque(x, y);
            // Bad: every texel read as opaque 5-5-5.
            if (opaque || bad) {
                // Packs the fields back into the 16-bit word: either the top bit and three 5-bit
                // colours, or 3 bits of alpha and three 4-bit colours.
                const unsigned v = opaque ? 0x8000 | (f[0] << 10) | (f[1] << 5) | f[2]
                                          : (f[3] << 12) | (f[0] << 8) | (f[1] << 4) | f[2];
                // An opaque word already has the top bit, so it is unchanged. A translucent 0x3FF0
                // (alpha 3, red 15, green 15, blue 0) becomes 0xBFF0 and is cut instead into 5-bit
                // fields of 15, 31 and 16, with its alpha lost.
                return gx::rgb5a3(v | 0x8000);
            }
            return gx::rgb5a3((f[3] << 12) | (f[0] << 8) | (f[1] << 4) | f[2]);
        }
        case TEX_RGBA8:
            tex_rgba8(x, y, f);
            // Bad: the alpha-red and green-blue halves of a block swapped.
            if (bad) return Color{float(f[2]), float(f[3]), float(f[0]), float(f[1])};
            return Color{float(f[0]), float(f[1]), float(f[2]), float(f[3])};
        case TEX_C8: {
            // For an index in 0..255 the swapped one stays in range: 0x1A becomes 0xA1, while 0x33
            // stays as it is.
            unsigned k = tex_c8_index(x, y);
            // Bad: the palette indexed with the index's nibbles swapped.
            if (bad) k = ((k & 15) << 4) | (k >> 4);
            tex_c8_palette(k, f);
            return gx::rgb565(f[0], f[1], f[2]);
        }
        case TEX_CMPR: {
            const int bx = x / 4, by = y / 4;
            unsigned c0[3], c1[3];
            tex_cmpr_ends(bx, by, c0, c1);
            const unsigned a = tex_cmpr_pack565(c0), b = tex_cmpr_pack565(c1);
            const bool three = tex_cmpr_transparent_block(bx, by);
            Color table[4];
            // The order of the two end colours selects the block's mode: the greater value first
            // gives four colours, otherwise the third entry is a half blend and the fourth is
            // clear. Exchanging a and b for a transparent block therefore relies on a being the
            // greater as generated.
            gx::cmprTable(three ? b : a, three ? a : b, table);
            // Bad: the choices of a row read in the other bit order.
            const int col = bad ? bx * 4 + (3 - x % 4) : x;
            // With the fault, x = 5 reads column 4 + (3 - 1) = 6, still inside block 1, so the
            // table built above remains the matching one.
            return table[tex_cmpr_choice(col, y)];
        }
    }
    throw std::logic_error("texture format");
}

// The quad number doubles as the texture format, which is why `which` can name a format and why a
// lost draw drops the last format's quad.
Canvas textures(const Draw& d, int which) {
    const Color clear = rgba(kTexturesClear);
    Canvas c(640, 480, d.out(clear));
    DrawState st;
    st.blend = kBlendBlend;
    st.src = kSrcAlpha;
    st.dst = kInvSrcAlpha;
    const int count = d.lost() ? TEX_COUNT - 1 : TEX_COUNT;
    for (int q = 0; q < count; ++q) {
        st.tolerance = q == TEX_CMPR ? kCmpr : kTexel;
        const bool bad = d.fault == Fault::MisDecode && q == which;
        const float x0 = kTexturesQuad[q][0], y0 = kTexturesQuad[q][1];
        auto shade = [q, bad, d](const Fragment& f) {
            // Takes the one texel under the pixel centre, with no filtering. The clamp keeps an s
            // that reaches 1, or rounds just below 0, inside the texture.
            const int tx = std::clamp(int(std::floor(f.s * TEX_SIZE)), 0, TEX_SIZE - 1);
            const int ty = std::clamp(int(std::floor(f.t * TEX_SIZE)), 0, TEX_SIZE - 1);
            return d.out(gx::tevReplace(texel(q, tx, ty, bad)));
        };
        c.quads(rect(d, x0, y0, x0 + TEX_QUAD, y0 + TEX_QUAD, -50, {}), shade, st);
    }
    return c;
}

Canvas dlist(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kDlistClear)));
    std::vector<Color> quadColors;
    for (auto& k : kDlistQuadColor) quadColors.push_back(rgba(k));
    // Rotated once before the loop, so each call repeats the same wrong colours, as one faulty
    // shared list would.
    d.order(quadColors);
    const int calls = d.lost() ? DLIST_CALLS - 1 : DLIST_CALLS;
    for (int call = 0; call < calls; ++call) {
        const float ox = kDlistOffset[call][0], oy = kDlistOffset[call][1];
        std::vector<Vertex> q, t;
        for (int i = 0; i < 4; ++i)
            q.push_back(d.v(kDlistQuad[i][0] + ox, kDlistQuad[i][1] + oy, kDlistQuad[i][2], quadColors[i]));
        for (int i = 0; i < 3; ++i)
            t.push_back(d.v(kDlistTri[i][0] + ox, kDlistTri[i][1] + oy, kDlistTri[i][2], rgba(kDlistTriColor)));
        c.quads(q, pass(d), flat(kSmooth));
        // One colour throughout, so the tighter tolerance holds. It comes after the quad because
        // there is no depth test and the later draw wins where they overlap.
        c.triangles(t, pass(d), flat());
    }
    return c;
}

Canvas blend(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kBlendClear)));
    // The band must go down first, since the quads blend with what is already on the canvas. A
    // lost draw removes the last quad, never the band.
    c.quads(rect(d, kBlendBand[0], kBlendBand[1], kBlendBand[2], kBlendBand[3], -30, rgba(kBlendBandColor)), pass(d),
            flat());
    const int count = d.lost() ? BLEND_QUADS - 1 : BLEND_QUADS;
    for (int q = 0; q < count; ++q) {
        const float* r = kBlendQuad[q];
        DrawState st = flat(kSmooth);
        st.blend = kBlendBlend;
        std::vector<Vertex> v = rect(d, r[0], r[1], r[2], r[3], -30, rgba(kBlendQuadColor[q]));
        switch (q) {
            case BLEND_ALPHA:
            case BLEND_RAMP:
                st.src = kSrcAlpha;
                st.dst = kInvSrcAlpha;
                break;
            case BLEND_ADD:
                st.src = kOne;
                st.dst = kOne;
                break;
            case BLEND_SUB:
                // Destination minus source, held at zero: 100 less 60 leaves 40, and 50 less 80
                // leaves 0. The blend factors stay at their defaults.
                st.blend = kBlendSubtract;
                break;
        }
        if (q == BLEND_RAMP) {
            // Left edge (vertices 0 and 3) and right edge (1 and 2).
            std::vector<float> alpha = {float(kBlendRampAlpha[0]), float(kBlendRampAlpha[1]), float(kBlendRampAlpha[1]),
                                        float(kBlendRampAlpha[0])};
            // The rotation turns {a0, a1, a1, a0} into {a1, a1, a0, a0}, so the ramp runs top to
            // bottom instead of left to right. No other quad in this scene shows the vertex-order
            // fault.
            d.order(alpha);
            for (int i = 0; i < 4; ++i) v[i].c.a = alpha[i];
        }
        // The swap shows in what is blended, not in the blend itself.
        auto shade = [d](const Fragment& f) { return d.out(f.c); };
        c.quads(v, shade, st);
    }
    return c;
}

Canvas depth(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kDepthClear)));
    DrawState st = flat();
    // Depth must be written as well as tested, or a later triangle behind an earlier one would
    // cover it. At equal depth the later triangle wins.
    st.depthTest = true;
    st.depthUpdate = true;
    st.depthFunc = kLequal;
    std::vector<int> order = {0, 1, 2};
    // The fault here: the triangles' depths handed to the wrong triangles.
    std::vector<float> zs = {kDepthTri[0][0][2], kDepthTri[1][0][2], kDepthTri[2][0][2]};
    // Each triangle lies at one depth, taken from its first vertex. Rotating the three depths
    // leaves the outlines in place and changes only which triangle wins an overlap.
    d.order(zs);
    const int count = d.lost() ? DEPTH_TRIS - 1 : DEPTH_TRIS;
    for (int t = 0; t < count; ++t) {
        std::vector<Vertex> v;
        for (int i = 0; i < 3; ++i)
            v.push_back(d.v(kDepthTri[t][i][0], kDepthTri[t][i][1], zs[t], rgba(kDepthColor[t])));
        c.triangles(v, pass(d), st);
    }
    return c;
}

Color tevTexel(int x, int y) {
    unsigned f[4];
    tev_texel(x, y, f);
    return Color{float(f[0]), float(f[1]), float(f[2]), float(f[3])};
}

Canvas tev(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kTevClear)));
    const Color reg0 = rgba(kTevRegister0);
    const int count = d.lost() ? TEV_QUADS - 1 : TEV_QUADS;
    for (int q = 0; q < count; ++q) {
        const float x0 = kTevQuad[q][0], y0 = kTevQuad[q][1];
        const bool bad = d.fault == Fault::MisDecode;
        auto shade = [q, d, reg0, bad](const Fragment& f) {
            const int tx = std::clamp(int(std::floor(f.s * TEV_TEX)), 0, TEV_TEX - 1);
            const int ty = std::clamp(int(std::floor(f.t * TEV_TEX)), 0, TEV_TEX - 1);
            // Bad: the texture read transposed.
            const Color t = bad ? tevTexel(ty, tx) : tevTexel(tx, ty);
            switch (q) {
                case TEV_MODULATE:
                    return d.out(gx::tevModulate(t, f.c));
                case TEV_DECAL:
                    return d.out(gx::tevDecal(t, f.c));
                case TEV_PASS:
                    return d.out(gx::tevPass(f.c));
                default: {
                    const Color prev = gx::tevModulate(t, f.c);
                    const Color half{127.5f, 127.5f, 127.5f, 127.5f};
                    // Computes d + (1 - c) a + c b with a zero and c one half, so half the
                    // register is added to the first stage's result. A register channel of 100
                    // adds 50; on top of 230 that makes 280, hence the clamp.
                    return d.out(gx::clamp(gx::tevCombine(Color{}, reg0, half, prev)));
                }
            }
        };
        c.quads(rect(d, x0, y0, x0 + TEV_QUAD, y0 + TEV_QUAD, -50, rgba(kTevVertexColor[q])), shade, flat(kTexel));
    }
    return c;
}

Canvas fog(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kFogClear)));
    std::vector<float> dist(std::begin(kFogDistance), std::end(kFogDistance));
    // Only the fog factor reads this list. The corners below still use kFogDistance, so the fault
    // changes the fog and leaves the quads where they are.
    d.order(dist);
    const int count = d.lost() ? FOG_QUADS - 1 : FOG_QUADS;
    for (int q = 0; q < count; ++q) {
        // Where the title's eye-space corners land through the projection,
        // worked out here in double precision.
        std::vector<Vertex> v;
        const double sx[4] = {double(kFogQuad[q][0]), kFogQuad[q][0] + double(FOG_SIZE),
                              kFogQuad[q][0] + double(FOG_SIZE), double(kFogQuad[q][0])};
        const double sy[4] = {double(kFogQuad[q][1]), double(kFogQuad[q][1]), kFogQuad[q][1] + double(FOG_SIZE),
                              kFogQuad[q][1] + double(FOG_SIZE)};
        for (int i = 0; i < 4; ++i) {
            float e[3];
            fog_eye(float(sx[i]), float(sy[i]), kFogDistance[q], e);
            // The eye looks down negative z, so the distance to divide by is -z.
            const double w = -double(e[2]);
            const double nx = double(e[0]) * (FOG_NEAR / FOG_HALF_W) / w,
                         ny = double(e[1]) * (FOG_NEAR / FOG_HALF_H) / w;
            Vertex p;
            // Maps -1..1 to 0..640 across, and 1..-1 to 0..480 down, because eye y points up and
            // pixel y points down. These vertices bypass Draw::v, so the shift is added by hand.
            p.x = float((nx + 1) * 320) + d.shift();
            p.y = float((1 - ny) * 240) + d.shift();
            p.z = 0;
            p.c = rgba(kFogObject);
            v.push_back(p);
        }
        // The quad faces the camera at one distance, so a single factor serves all its pixels. It
        // is 0 up to the start and 1 from the end on; a distance of 50 between 20 and 80 gives
        // 0.5.
        const float f = gx::fogLinear(dist[q], FOG_START, FOG_END);
        const Color fogColor = rgba(kFogColor);
        auto shade = [d, f, fogColor](const Fragment& fr) { return d.out(gx::fogBlend(fr.c, fogColor, f)); };
        c.polygon(v, shade, flat(kFog));
    }
    return c;
}

// Range fog from what it stands for: a fragment's fog distance is the length
// of the eye ray to it in the horizontal plane, not its depth. For a strip
// facing the camera at depth d, the ray to the column at x (from the
// adjustment's centre column) leans by x / 320 of the half-width over the
// near plane, so its length is d * sqrt(1 + lean^2). The adjustment covers
// 320 columns each side of its centre and holds its last value beyond.
Canvas fogRange(const Draw& d) {
    Canvas c(640, 480, d.out(rgba(kRangeClear)));
    std::vector<float> dist(std::begin(kRangeDistance), std::end(kRangeDistance));
    d.order(dist);
    const int count = d.lost() ? RANGE_STRIPS - 1 : RANGE_STRIPS;
    for (int s = 0; s < count; ++s) {
        std::vector<Vertex> v;
        const double sx[4] = {0, 640, 640, 0};
        const double sy[4] = {double(kRangeTop[s]), double(kRangeTop[s]), double(kRangeBottom[s]),
                              double(kRangeBottom[s])};
        for (int i = 0; i < 4; ++i) {
            float e[3];
            range_eye(float(sx[i]), float(sy[i]), kRangeDistance[s], e);
            const double w = -double(e[2]);
            Vertex p;
            p.x = float((double(e[0]) * (RANGE_NEAR / RANGE_HALF_W) / w + 1) * 320) + d.shift();
            p.y = float((1 - double(e[1]) * (RANGE_NEAR / RANGE_HALF_H) / w) * 240) + d.shift();
            p.c = rgba(kRangeObject);
            v.push_back(p);
        }
        // Strips whose adjustment is off look the same with or without this fault; only the others
        // can reveal it.
        const bool on = kRangeOn[s] && d.fault != Fault::FlatFog;
        const double depth = dist[size_t(s)], centre = kRangeCenter[s];
        const Color fogColor = rgba(kRangeFogColor);
        auto shade = [d, on, depth, centre, fogColor](const Fragment& fr) {
            double range = depth;
            if (on) {
                // With the centre at 200, a pixel at 360 is halfway and leans by half the full
                // ratio, while one at 600.5 is 400.5 away and is held at 320. If that ratio were
                // 1, the halfway pixel's range would be about 1.118 times the depth.
                const double lean = std::min(std::fabs(fr.x - centre), 320.0) / 320.0 * (RANGE_HALF_W / RANGE_NEAR);
                range = depth * std::sqrt(1 + lean * lean);
            }
            // Worked out per pixel, since the range changes from column to column across the
            // strip.
            const float f = gx::fogLinear(float(range), RANGE_FOG_START, RANGE_FOG_END);
            return d.out(gx::fogBlend(fr.c, fogColor, f));
        };
        c.polygon(v, shade, flat(kFog));
    }
    return c;
}

}  // namespace

const char* faultName(Fault f) {
    switch (f) {
        case Fault::None:
            return "none";
        case Fault::HalfPixelShift:
            return "half-pixel shift";
        case Fault::SwapRedBlue:
            return "red and blue swapped";
        case Fault::VertexOrder:
            return "vertex order";
        case Fault::LostDraw:
            return "lost draw";
        case Fault::MisDecode:
            return "mis-decoded texture";
        case Fault::FlatFog:
            return "range adjustment ignored";
    }
    return "?";
}

const std::vector<Scene>& scenes() {
    using F = Fault;
    // Titles must match the names tested in expected(). A fault belongs in a list only if it
    // pushes some pixel past its tolerance, because the comparator test demands a failure for
    // each. The half-pixel shift is absent because it has to pass.
    static const std::vector<Scene> all = {
        {"gx_triangle", 3, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_indexed", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_textures", 2, {F::SwapRedBlue, F::LostDraw, F::MisDecode}},
        {"gx_dlist", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_blend", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_depth", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_tev", 2, {F::SwapRedBlue, F::LostDraw, F::MisDecode}},
        {"gx_fog", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw}},
        {"gx_fog_range", 2, {F::SwapRedBlue, F::VertexOrder, F::LostDraw, F::FlatFog}},
    };
    return all;
}

// Only gx_triangle reads `frame` and only gx_textures reads `which`. A fault that a scene has no
// use for, such as FlatFog outside gx_fog_range, yields the correct picture.
Canvas expected(const std::string& title, unsigned frame, Fault fault, int which) {
    const Draw d{fault};
    if (title == "gx_triangle") return triangle(frame, d);
    if (title == "gx_indexed") return indexed(d);
    if (title == "gx_textures") return textures(d, which);
    if (title == "gx_dlist") return dlist(d);
    if (title == "gx_blend") return blend(d);
    if (title == "gx_depth") return depth(d);
    if (title == "gx_tev") return tev(d);
    if (title == "gx_fog") return fog(d);
    if (title == "gx_fog_range") return fogRange(d);
    // An unknown title throws rather than returning a blank canvas that could be mistaken for a
    // real reference.
    throw std::invalid_argument("no scene for " + title);
}

}  // namespace picture
