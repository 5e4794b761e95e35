// Rendered pixels of the features after the TEV stages and of the vertex
// stage: alpha test, fog, EFB quantisation with dither, fade dither, vertex
// colour fetch in every format and index type, normals of every component
// type, and the lighting formulas; each against a reference written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "prism/shader/alpha_quant.h"
#include "tests/prism/shader/alpha_reference.h"
#include "tests/prism/shader/render_rig.h"
#include "tests/prism/shader/wgsl_device.h"

using namespace prism;

namespace {

// Position and one packed RGBA8 colour; one stage passing COLOR0A0 through.
command_processor::ShaderConfig pass_through() {
    command_processor::ShaderConfig c;
    // The vertex is 12 bytes of position (three four-byte floats) followed by the four colour
    // bytes, so this size, the offset 12 in attrs[11] and the bytes that colour_job appends must
    // change together.
    c.vertex_size = 16;
    // The fields are, in order: kind (1 direct, 2 eight-bit index, 3 sixteen-bit index), component
    // count, component type, byte offset in the vertex, array stride, fraction bits and the
    // little-endian flag. Attribute 9 is the position and 11 is colour 0; stride and fraction bits
    // stay 0 for direct floats.
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.attrs[11] = {1, 4, 5, 12, 0, 0, 0, 0};
    // The channels must take their material from the vertex colour, or the quads would not show
    // the colours that the tests put in the vertices.
    for (command_processor::ChannelConfig& ch : c.channels) ch.mat_src = 1;
    c.stage_count = 1;
    c.stages[0].color_d = 10;
    c.stages[0].alpha_d = 5;
    c.stages[0].channel = 4;
    return c;
}

using Rgba = std::array<uint8_t, 4>;

// One quad per pixel of a width x height target, coloured by `colour`, at
// depth `depth`.
test::RenderJob colour_job(const command_processor::ShaderConfig& c, uint32_t w, uint32_t h,
                           const std::function<Rgba(uint32_t, uint32_t)>& colour,
                           const std::function<float(uint32_t, uint32_t)>& depth = nullptr) {
    // Each pixel gets its own quad, so a single render checks w x h independent inputs. The pixel
    // at (x, y) can be compared with colour(x, y) alone, with no interpolation between different
    // inputs.
    test::RenderJob job;
    job.config = c;
    job.width = w, job.height = h;
    job.uniforms.identity_transforms(static_cast<float>(w), static_cast<float>(h));
    test::GuestBytes g;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgba px = colour(x, y);
            // The callback appends what follows the position in each vertex. It must write exactly
            // vertex_size - 12 bytes, or every later vertex would be read from a shifted place.
            test::pixel_quad(g, x, y, w, h, depth ? depth(x, y) : 0.5f, [&](test::GuestBytes& v) {
                for (uint8_t b : px) v.u8(b);
            });
        }
    job.vbuf = g.bytes;
    // A quad is two triangles of three vertices with no index buffer: an 8 x 8 target needs 384
    // vertices, or 6144 bytes at 16 bytes each.
    job.vertex_count = w * h * 6;
    return job;
}

// A failed render is recorded here with its error text, but the function still returns, because
// the fatal ASSERT macros need a function returning void. The callers therefore test for an empty
// result before they index it. A 64 x 1 job must give 256 bytes, four per pixel.
std::vector<uint8_t> render_ok(const test::RenderJob& job) {
    std::string err;
    std::vector<uint8_t> out = test::render(job, &err);
    EXPECT_EQ(out.size(), job.width * job.height * 4u) << err;
    return out;
}

using prism::test::gx_compare;

}  // namespace

// Runs all 64 pairs of compare functions, each on one row of 64 alphas, and tells a passed pixel
// from a discarded one by its red value. The generator has a fixed seed, so a run draws the same
// references again.
TEST(RenderPixels, AlphaTestOfEveryFunctionPair) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    std::mt19937 rng(5);
    for (uint32_t f0 = 0; f0 < 8; ++f0)
        for (uint32_t f1 = 0; f1 < 8; ++f1) {
            command_processor::ShaderConfig c = pass_through();
            // Each pair is tried with one of the four operators, not all of them. For a fixed f1
            // the eight values of f0 meet every operator twice; f0 = 3 and f1 = 5 give 13 % 4 = 1,
            // which is OR.
            const uint32_t op = (f0 + 2 * f1) % 4;
            const uint32_t r0 = rng() % 256, r1 = rng() % 256;
            c.alpha_compare = {f0, r0, op, f1, r1};
            // Alphas on and around both references, then random ones.
            std::vector<int> alphas = {0, 255};
            // The comma joins both push_back calls into the one loop body. Clamping keeps the
            // neighbours within a byte: a reference of 0 gives 0, 0, 1 and one of 255 gives 254,
            // 255, 255. With the two extremes this makes eight alphas, leaving 56 random ones.
            for (int d = -1; d <= 1; ++d)
                alphas.push_back(std::clamp(static_cast<int>(r0) + d, 0, 255)),
                    alphas.push_back(std::clamp(static_cast<int>(r1) + d, 0, 255));
            while (alphas.size() < 64) alphas.push_back(static_cast<int>(rng() % 256));
            test::RenderJob job = colour_job(c, 64, 1, [&](uint32_t x, uint32_t) {
                return Rgba{200, 100, 50, static_cast<uint8_t>(alphas[x])};
            });
            // The clear red differs from the quad's 200, so a pixel left at 7 was discarded and
            // not drawn with some wrong colour.
            job.clear[0] = 7;
            const std::vector<uint8_t> out = render_ok(job);
            // Leaves the whole test, since render_ok has already recorded the failure and the
            // remaining pairs would most likely repeat it.
            if (out.empty()) return;
            for (uint32_t x = 0; x < 64; ++x) {
                const bool c0 = gx_compare(f0, alphas[x], r0), c1 = gx_compare(f1, alphas[x], r1);
                // The operators are 0 AND, 1 OR, 2 XOR and 3 XNOR. With c0 true and c1 false,
                // operators 1 and 2 pass and 0 and 3 discard.
                const bool pass = op == 0 ? c0 && c1 : op == 1 ? c0 || c1 : op == 2 ? c0 != c1 : c0 == c1;
                EXPECT_EQ(out[x * 4], pass ? 200 : 7) << "functions " << f0 << "," << f1 << " op " << op << " refs "
                                                      << r0 << "," << r1 << " alpha " << alphas[x];
            }
        }
}

// Draws a colour ramp whose depth also rises from pixel to pixel, so each fog curve is sampled at
// 64 depths and compared with the same formula in double precision.
TEST(RenderPixels, FogOfEachType) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    const float fog_color[3] = {0.9f, 0.1f, 0.5f};
    // The low three bits choose the curve and bit 3 the orthographic form, so the list is the five
    // curves 2, 4, 5, 6 and 7 once in perspective and once with 8 added.
    for (uint32_t type : {2u, 4u, 5u, 6u, 7u, 10u, 12u, 13u, 14u, 15u}) {
        command_processor::ShaderConfig c = pass_through();
        c.flags0 = static_cast<uint8_t>(type);
        const bool ortho = type & 8;
        // The constants drive the curve into its clamps. Perspective 1 / (1.5 - z) - 0.5 reaches 1
        // at z = 0.83 and stays there; orthographic 1.2 z - 0.1 falls below 0 near z = 0 and
        // passes 1 near z = 1. As b exceeds 1, the divisor b - z cannot reach zero.
        const float a = ortho ? 1.2f : 1.0f, b = 1.5f, cc = ortho ? 0.1f : 0.5f;
        auto depth = [](uint32_t x, uint32_t) { return (x + 0.5f) / 64.0f; };
        test::RenderJob job = colour_job(
            c, 64, 1,
            [](uint32_t x, uint32_t) {
                return Rgba{static_cast<uint8_t>(4 * x), 60, 250, 255};
            },
            depth);
        // The fog block is the first conditional member: colour, a, b, c.
        job.uniforms.vec4(test::kUniformConditional, fog_color[0], fog_color[1], fog_color[2], 1.0f);
        // The vec4 colour fills the first 16 bytes of the block, so a, b and c follow at offsets
        // 16, 20 and 24.
        job.uniforms.f32(test::kUniformConditional + 16, a);
        job.uniforms.f32(test::kUniformConditional + 20, b);
        job.uniforms.f32(test::kUniformConditional + 24, cc);
        const std::vector<uint8_t> out = render_ok(job);
        if (out.empty()) return;
        for (uint32_t x = 0; x < 64; ++x) {
            const double z = 1.0 - depth(x, 0);  // GX depth of the reversed window depth
            const double base = ortho ? a * z : a / (b - z);
            // Type 2 at pixel 32: depth is 0.508, z is 0.492, base is 1 / 1.008 = 0.992 and f is
            // 0.492. Red is then 128 x 0.508 + 0.9 x 255 x 0.492, about 178.
            double f = std::clamp(base - cc, 0.0, 1.0), fz = 0;
            switch (type & 7) {
                case 2:
                    fz = f;
                    break;
                case 4:
                    // The exponential curves do not quite reach their ends: here f = 1 gives 1 -
                    // 1/256, and in the backward curves of types 6 and 7 a distance of 0 still
                    // leaves 1/256 of fog.
                    fz = 1 - std::exp2(-8 * f);
                    break;
                case 5:
                    fz = 1 - std::exp2(-8 * f * f);
                    break;
                case 6:
                    fz = std::exp2(-8 * (1 - f));
                    break;
                case 7:
                    f = 1 - f, fz = std::exp2(-8 * f * f);
                    break;
            }
            fz = std::clamp(fz, 0.0, 1.0);
            const double src[3] = {4.0 * x / 255, 60 / 255.0, 250 / 255.0};
            for (int k = 0; k < 3; ++k) {
                const double want = (src[k] * (1 - fz) + fog_color[k] * fz) * 255;
                // The result is stored in eight bits and the shader computes in single precision,
                // so an exact match with the double reference cannot be asked for.
                EXPECT_NEAR(out[x * 4 + k], want, 1.5) << "fog type " << type << " pixel " << x << " component " << k;
            }
        }
    }
}

namespace {

// Integer reference for the colour that the EFB would hold, widened back to eight bits. The pixel
// position matters only through the dither matrix; `four` selects the 4 x 4 matrix in place of the
// 2 x 2 one.
Rgba quantize(Rgba in, uint32_t x, uint32_t y, bool rgb565, bool dither, bool keep_alpha, bool four) {
    const int bits[3] = {rgb565 ? 5 : 6, 6, rgb565 ? 5 : 6};
    Rgba out{};
    int dq;
    if (four) {
        const int d0x = x & 1, d0y = y & 1, d1x = (x >> 1) & 1, d1y = (y >> 1) & 1;
        // Builds the 4 x 4 threshold 0..15 from the low two bits of each coordinate, the lowest
        // bits weighing most. Pixel (1, 0) gives 4 x 2 = 8, (0, 1) gives 12 and (2, 0) gives 2,
        // the same cells as the kBayer table of the fade test.
        dq = 4 * (((d0x ^ d0y) << 1) + d0y) + ((d1x ^ d1y) << 1) + d1y;
    } else {
        static const int m[2][2] = {{0, 2}, {3, 1}};  // [y][x]
        dq = m[y & 1][x & 1];
    }
    for (int k = 0; k < 3; ++k) {
        int v = in[k];
        // Subtracting v >> bits makes room for the threshold, so the sum cannot pass 255: with
        // five bits 255 becomes 248, plus at most 7. For 200 the base is 194; threshold 0 keeps
        // level 24 and threshold 15 adds 7, giving 201 and level 25.
        if (dither) v = v - (v >> bits[k]) + ((1 << (8 - bits[k])) * dq) / (four ? 16 : 4);
        const int q = v >> (8 - bits[k]);
        // The low bits are filled with the level's own top bits, so that the highest level becomes
        // 255 and not 248 or 252. Five-bit level 25 gives 200 | 6 = 206; six-bit level 63 gives
        // 252 | 3 = 255.
        out[k] = static_cast<uint8_t>((q << (8 - bits[k])) | (q >> (2 * bits[k] - 8)));
    }
    const int a6 = in[3] >> 2;
    // Alpha is never dithered. It loses its low two bits only in the RGBA6 case without
    // keep_alpha; otherwise the input passes unchanged.
    out[3] = rgb565 || keep_alpha ? in[3] : static_cast<uint8_t>((a6 << 2) | (a6 >> 4));
    return out;
}

}  // namespace

// Renders 64 random colours in each mode and compares them exactly with quantize(). The 8 x 8
// target covers the 4 x 4 dither matrix four times, so each cell meets several colours.
TEST(RenderPixels, QuantisationAndDitherToEachEfbFormat) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    struct Mode {
        bool rgb565, dither, keep_alpha;
    } modes[] = {
        {true, false, false}, {true, true, false}, {false, false, false}, {false, true, false}, {false, false, true}};
    std::mt19937 rng(3);
    for (const Mode& m : modes) {
        command_processor::ShaderConfig c = pass_through();
        // Exactly one format bit is set in flags3: 0x20 for RGB565 or 0x10 for RGBA6. Dithering
        // and kept alpha are separate bits in flags2.
        c.flags3 = m.rgb565 ? 0x20 : 0x10;
        c.flags2 = static_cast<uint8_t>((m.dither ? 0x10 : 0) | (m.keep_alpha ? 0x20 : 0));
        std::vector<Rgba> px(64);
        for (Rgba& p : px)
            p = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                 static_cast<uint8_t>(rng())};
        px[0] = {200, 0, 255, 128};  // 200 -> 206 in RGB565; alpha 128 -> 130 in RGBA6
        const std::vector<uint8_t> out =
            render_ok(colour_job(c, 8, 8, [&](uint32_t x, uint32_t y) { return px[y * 8 + x]; }));
        if (out.empty()) return;
        for (uint32_t i = 0; i < 64; ++i) {
            // i % 8 and i / 8 turn the index back into the pixel's x and y, which the dither cell
            // depends on. The matrix size is asked of the shader module, so the reference follows
            // its current setting.
            const Rgba want =
                quantize(px[i], i % 8, i / 8, m.rgb565, m.dither, m.keep_alpha, shader::dither_4x4_enabled());
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(out[i * 4 + k], want[k])
                    << "mode " << m.rgb565 << m.dither << m.keep_alpha << " pixel " << i << " component " << k;
        }
        // Checks against fixed numbers that do not come from quantize(), so the same mistake in
        // the shader and the reference would still show at pixel 0.
        if (!m.dither && m.rgb565) {
            EXPECT_EQ(out[0], 206);
        }
        if (!m.dither && !m.rgb565 && !m.keep_alpha) {
            EXPECT_EQ(out[3], 130);
        }
    }
}

// Fills the target with white at several fade levels; a discarded pixel keeps the clear colour,
// whose red is expected to be 0.
TEST(RenderPixels, FadeDitherDiscardsTheBayerCellsBelowTheLevel) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    static const int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    for (uint32_t level : {0u, 1u, 128u, 200u, 255u}) {
        test::RenderJob job = colour_job(pass_through(), 8, 8, [](uint32_t, uint32_t) {
            return Rgba{255, 255, 255, 255};
        });
        // The fade level sits in bits 8 to 15 of this word; the bits around it stay zero.
        job.imm[1] = level << 8;
        const std::vector<uint8_t> out = render_ok(job);
        if (out.empty()) return;
        int drawn = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // Cell c goes when (c + 0.5) x 16 is strictly below the level. Level 1 discards
                // nothing, as cell 0 stands at 8. Level 200 drops cells 0 to 11 but keeps cell 12,
                // which stands at exactly 200. Level 255 drops all, since cell 15 stands at 248.
                const bool discard = level != 0 && (kBayer[(y & 3) * 4 + (x & 3)] + 0.5) * 16 < level;
                EXPECT_EQ(out[(y * 8 + x) * 4], discard ? 0 : 255) << "level " << level << " at " << x << "," << y;
                drawn += out[(y * 8 + x) * 4] == 255;
            }
        if (level == 128) {
            EXPECT_EQ(drawn, 32);  // cells 0-7 discard
        }
        if (level == 255) {
            EXPECT_EQ(drawn, 0);
        }
    }
}

namespace {

// The colour a format's bytes stand for, as 8-bit values of its expansion
// to 0..1 (computed from the format's bit layout).
Rgba decode_colour(uint32_t format, uint32_t raw) {
    // Scales a field of any width to 0..255 with rounding to nearest; five-bit 25 gives 205.6,
    // hence 206.
    auto s = [](uint32_t v, uint32_t max) { return static_cast<uint8_t>(std::lround(v * 255.0 / max)); };
    switch (format) {
        case 0:
            return {s(raw >> 11 & 31, 31), s(raw >> 5 & 63, 63), s(raw & 31, 31), 255};
        // Formats 1 and 2 share a case because both have red, green and blue in the top three
        // bytes here. The caller shifts the three-byte format 1 up by eight bits to match, and the
        // fourth byte of format 2 is ignored, so alpha is 255.
        case 1:
        case 2:
            return {static_cast<uint8_t>(raw >> 24), static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 8),
                    255};
        case 3:
            return {s(raw >> 12 & 15, 15), s(raw >> 8 & 15, 15), s(raw >> 4 & 15, 15), s(raw & 15, 15)};
        case 4:
            return {s(raw >> 18 & 63, 63), s(raw >> 12 & 63, 63), s(raw >> 6 & 63, 63), s(raw & 63, 63)};
        default:
            return {static_cast<uint8_t>(raw >> 24), static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 8),
                    static_cast<uint8_t>(raw)};
    }
}

}  // namespace

// Draws 64 random raw colours for each format, taken directly from the vertex or through eight- or
// sixteen-bit indices into an array of either byte order, and compares the pixels exactly with
// decode_colour().
TEST(RenderPixels, VertexColourOfEveryFormatAndIndexType) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    static const uint32_t kBytes[] = {2, 3, 4, 2, 3, 4};
    std::mt19937 rng(9);
    for (uint32_t format = 0; format < 6; ++format)
        for (uint8_t kind : {1, 2, 3}) {
            for (uint8_t le : {0, 1}) {
                if (kind == 1 && le) continue;  // direct data is always big-endian
                const uint32_t n = kBytes[format];
                command_processor::ShaderConfig c = pass_through();
                const uint8_t index_bytes = kind == 2 ? 1 : kind == 3 ? 2 : static_cast<uint8_t>(n);
                c.vertex_size = static_cast<uint8_t>(12 + index_bytes);
                // Each element is one byte longer than its colour. The spare byte keeps the fill
                // value 0xCC, so a shader that used the colour size as the stride would read wrong
                // bytes from element 1 on.
                const uint8_t stride = static_cast<uint8_t>(n + 1);
                c.attrs[11] = {kind, 4, static_cast<uint8_t>(format), 12, kind == 1 ? uint8_t{0} : stride, 0, le, 0};
                std::vector<uint32_t> raw(64);
                for (uint32_t& r : raw)
                    r = static_cast<uint32_t>(rng()) & (n == 2 ? 0xFFFFu : n == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
                test::RenderJob job;
                job.config = c;
                job.width = 64;
                job.uniforms.identity_transforms(64, 1);
                test::GuestBytes vb, ab;
                for (uint32_t i = 0; i < 5; ++i) ab.u8(0xEE);  // the array starts after five bytes
                // Element i of the array holds pixel 63 - i, so a wrong index shows.
                std::vector<uint8_t> elems(64 * stride, 0xCC);
                for (uint32_t x = 0; x < 64; ++x) {
                    const uint32_t e = 63 - x;
                    for (uint32_t b = 0; b < n; ++b) {
                        // Byte b counts from the most significant end: for a three-byte 0x123456,
                        // byte 0 is 0x12. The loop thus lays values out big-endian unless they are
                        // reversed below.
                        const uint8_t byte = static_cast<uint8_t>(raw[x] >> (8 * (n - 1 - b)));
                        // Little-endian arrays hold 16- and 24-bit values byte-reversed.
                        const bool reverse = le && (format == 0 || format == 3 || format == 4);
                        elems[e * stride + (reverse ? n - 1 - b : b)] = byte;
                    }
                }
                ab.bytes.insert(ab.bytes.end(), elems.begin(), elems.end());
                for (uint32_t x = 0; x < 64; ++x)
                    test::pixel_quad(vb, x, 0, 64, 1, 0.5f, [&](test::GuestBytes& v) {
                        // The index counts down to undo the reversed array: pixel 0 asks for
                        // element 63. Only the array follows `le`; the index itself is written the
                        // same way in both cases.
                        if (kind == 2) v.u8(63 - x);
                        else if (kind == 3) v.u16(63 - x);
                        else
                            for (uint32_t b = 0; b < n; ++b) v.u8(raw[x] >> (8 * (n - 1 - b)));
                    });
                job.vbuf = vb.bytes;
                job.abuf = ab.bytes;
                // The array-start words begin at imm[4] and are numbered from attribute 9, so
                // colour 0, attribute 11, is at 4 + 2. A start of five bytes also puts elements
                // off any four-byte boundary.
                job.imm[4 + 2] = 5;  // array_start0.z: the colour 0 array
                job.vertex_count = 64 * 6;
                const std::vector<uint8_t> out = render_ok(job);
                if (out.empty()) return;
                int bad = 0;
                for (uint32_t x = 0; x < 64; ++x) {
                    // Only three-byte format 1 is moved up, to leave its components in the top 24
                    // bits; format 4 is decoded from the low 24 bits and stays as it is.
                    const Rgba want = decode_colour(format, n == 3   ? raw[x] << (format == 4 ? 0 : 8)
                                                            : n == 2 ? raw[x]
                                                                     : raw[x]);
                    // Reports at most two wrong components per combination, so one broken format
                    // does not flood the log.
                    for (int k = 0; k < 4; ++k)
                        if (out[x * 4 + k] != want[k] && ++bad <= 2)
                            ADD_FAILURE()
                                << "format " << format << " kind " << int(kind) << " le " << int(le) << " pixel " << x
                                << " component " << k << ": got " << int(out[x * 4 + k]) << " want " << int(want[k]);
                }
            }
        }
}

TEST(RenderPixels, EnhancedOcclusionMaskDarkensWhereTheMaskIsSet) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // Enhanced kind 1 with nothing lit: the conditional members are the
    // texcoord scales and then the enhanced block.
    command_processor::ShaderConfig c = pass_through();
    c.flags3 = 0x40;
    // The texcoord scales are eight vec4 of 16 bytes, which puts the enhanced block 128 bytes
    // after the conditional start.
    constexpr uint32_t kEnh = test::kUniformConditional + 128;
    constexpr uint32_t w = 8, h = 4;
    struct Case {
        // `dims` packs the mask width in the low half and the height in the high half; 8 x 4 is
        // 0x40008, and 0 means that there is no mask. The flags of the last two cases add 0x30000
        // to bit 16 to show the mask itself.
        uint32_t flags, dims;
        uint8_t mask;
        uint8_t want;  // red of a pixel drawn with red 200
    } cases[] = {
        {16, 0, 255, 200},            // no mask dimensions: nothing is occluded
        {16, w | (h << 16), 0, 200},  // a clear mask
        {16, w | (h << 16), 255, 0},  // fully occluded
        {0x30010, 0, 255, 255},       // the mask view of an empty mask: white
        {0x30010, w | (h << 16), 255, 0},
    };
    for (const Case& k : cases) {
        test::RenderJob job = colour_job(c, w, h, [](uint32_t, uint32_t) { return Rgba{200, 100, 50, 255}; });
        job.uniforms.u32(kEnh, k.flags);
        job.uniforms.u32(kEnh + 32, 0);       // enh_mask_base
        job.uniforms.u32(kEnh + 36, w);       // enh_mask_pitch
        job.uniforms.u32(kEnh + 40, k.dims);  // enh_mask_dims
        job.uniforms.f32(kEnh + 44, 1.0f);    // enh_mask_scale
        // Planes of pitch x height words: slot 16 is byte 0 of plane 4, plane 5
        // the depth each texel had (here the depth drawn at, 0.5).
        const uint32_t plane = w * h;
        // Planes 0 to 3 stay zero. Six planes of 32 words make 768 bytes, and word i of a plane
        // belongs to pixel i because the pitch equals the target's width.
        std::vector<uint32_t> words(6 * plane, 0);
        for (uint32_t i = 0; i < plane; ++i) {
            // The mask value fills the lowest byte of the word and leaves the other three slots of
            // plane 4 at zero, so reading a neighbouring slot would show as unoccluded.
            words[4 * plane + i] = k.mask;
            float d = 0.5f;
            // Copies the float's bit pattern into the word; a plain assignment would convert 0.5
            // to the integer 0.
            std::memcpy(&words[5 * plane + i], &d, 4);
        }
        job.mbuf.resize(words.size() * 4);
        std::memcpy(job.mbuf.data(), words.data(), job.mbuf.size());
        const std::vector<uint8_t> out = render_ok(job);
        if (out.empty()) return;
        for (uint32_t i = 0; i < w * h; ++i)
            EXPECT_NEAR(out[i * 4], k.want, 1)
                << "flags " << k.flags << " dims " << k.dims << " mask " << int(k.mask) << " pixel " << i;
    }
}

// Writes the positions itself instead of using pixel_quad, because their encoding is what is under
// test. Each pixel gets a quad with its own depth, which fog turns into a grey level.
TEST(RenderPixels, PositionsOfEveryComponentTypeAndIndexType) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // Positions in grid units (x 0..31, y 0..1, z 0..31.75) scaled by the
    // position matrix into clip space; linear orthographic fog from white to
    // black then shows each quad's depth, and coverage its place.
    constexpr uint32_t w = 31;  // x << 2 stays within a signed byte
    // Two fraction bits mean that stored values are four times the grid units: the right edge x =
    // 31 is stored as 124, which still fits a signed byte.
    constexpr uint8_t kFrac = 2;
    static const uint8_t kSize[] = {1, 1, 2, 2, 4};
    for (uint8_t type = 0; type < 5; ++type)
        for (uint8_t kind : {1, 2, 3})
            for (uint8_t count : {3, 2}) {
                // The two-component form, where z is absent and must read as zero, is tried with
                // direct data only.
                if (count == 2 && kind != 1) continue;
                const uint8_t n = static_cast<uint8_t>(kSize[type] * count);
                // Little-endian arrays are tried only with sixteen-bit indices; the other kinds
                // use big-endian data.
                const uint8_t le = kind == 3 ? 1 : 0;
                command_processor::ShaderConfig c;
                c.attrs[9] = {kind, count, type, 0, kind == 1 ? uint8_t{0} : static_cast<uint8_t>(n + 1), kFrac, le, 0};
                c.vertex_size = kind == 1 ? n : kind == 2 ? 1 : 2;
                c.flags0 = 10;  // orthographic linear fog
                c.stage_count = 1;
                c.stages[0].color_d = 12;  // white
                c.stages[0].alpha_d = 6;   // konst 1.0
                test::RenderJob job;
                job.config = c;
                job.width = w;
                job.uniforms.identity_transforms(w, 1);
                // Position matrix 0: x' = 2x / w - 1, y' = 1 - 2y, z' = z / 32.
                job.uniforms.vec4(test::kUniformPostex, 2.0f / w, 0, 0, -1);
                job.uniforms.vec4(test::kUniformPostex + 16, 0, -2, 0, 1);
                // Signed types store depths around zero (their sign extension shows).
                const bool is_signed = type == 1 || type == 3 || type == 4;
                const int bias = is_signed ? 64 : 0;
                // Stored signed depths run from -64 to 63, which is -16 to 15.75 units and -0.5 to
                // 0.49 after the scale. The added 0.5 brings them to the same 0 to 0.99 that the
                // unsigned types cover.
                job.uniforms.vec4(test::kUniformPostex + 32, 0, 0, 1.0f / 32, is_signed ? 0.5f : 0.0f);
                job.uniforms.vec4(test::kUniformConditional, 0, 0, 0, 1);  // fog colour
                job.uniforms.f32(test::kUniformConditional + 16, 1.0f);    // a
                // Drawn pixels have alpha 255, so 77 marks a pixel that no quad covered, whatever
                // its red shows.
                job.clear[3] = 77;
                auto put = [&](test::GuestBytes& g, int32_t stored, bool little) {
                    uint32_t bits = static_cast<uint32_t>(stored);
                    // Fraction bits do not apply to floats, so the value is divided here and its
                    // bit pattern stored; the integer types keep the scaled number and leave the
                    // division to the shader.
                    if (type == 4) {
                        const float f = static_cast<float>(stored) / static_cast<float>(1 << kFrac);
                        std::memcpy(&bits, &f, 4);
                    }
                    // Writes only as many low bytes as the type has, so a negative number is cut
                    // to its two's complement: -64 in one byte is 0xC0, and reading it without
                    // sign extension would give 192.
                    for (int b = 0; b < kSize[type]; ++b) g.u8(bits >> (8 * (little ? b : kSize[type] - 1 - b)));
                };
                std::vector<int32_t> depth(w);
                test::GuestBytes vb, ab;
                std::vector<std::array<int32_t, 3>> corners;  // stored x, y, z of every vertex
                for (uint32_t x = 0; x < w; ++x) {
                    // As 37 is odd, the 31 depths are all different, so a depth taken from another
                    // quad's vertex shows. Pixels 0 and 1 store 5 and 42, or -59 and -22 for
                    // signed types.
                    depth[x] = count == 2 ? 0 : static_cast<int32_t>((x * 37 + 5) % 128) - bias;
                    const int32_t q[6][2] = {{int32_t(x), 0},     {int32_t(x) + 1, 0}, {int32_t(x), 1},
                                             {int32_t(x) + 1, 0}, {int32_t(x) + 1, 1}, {int32_t(x), 1}};
                    for (const auto& k : q) corners.push_back({k[0] * (1 << kFrac), k[1] * (1 << kFrac), depth[x]});
                }
                for (uint32_t v = 0; v < corners.size(); ++v) {
                    if (kind == 1) {
                        for (uint8_t i = 0; i < count; ++i) put(vb, corners[v][i], false);
                    } else {
                        if (kind == 2) vb.u8(v);
                        else vb.u16(v);
                    }
                }
                // There are 31 x 6 = 186 vertices, each with its own array element. A wider target
                // could pass 256, and the eight-bit indices written above would then wrap.
                ASSERT_LE(corners.size(), 256u);  // within reach of eight-bit indices
                if (kind != 1) {
                    for (const auto& corner : corners) {
                        for (uint8_t i = 0; i < count; ++i) put(ab, corner[i], le);
                        // One spare byte per element matches the stride of n + 1 set in the
                        // attribute.
                        ab.u8(0x5A);
                    }
                }
                job.vbuf = vb.bytes;
                job.abuf = ab.bytes;
                job.vertex_count = static_cast<uint32_t>(corners.size());
                const std::vector<uint8_t> out = render_ok(job);
                if (out.empty()) return;
                int bad = 0;
                for (uint32_t x = 0; x < w; ++x) {
                    // The fog amount is 1 - z', so white fading to black leaves z' x 255. Pixel 0
                    // gives 5 / 128 x 255 = 9.96, and -59 / 128 + 0.5 gives the same for signed
                    // types.
                    const double want = (depth[x] / 4.0 / 32.0 + (is_signed ? 0.5 : 0.0)) * 255.0;
                    if ((out[x * 4 + 3] != 255 || std::abs(out[x * 4] - want) > 1.5) && ++bad <= 2)
                        ADD_FAILURE() << "type " << int(type) << " kind " << int(kind) << " count " << int(count)
                                      << " pixel " << x << ": got " << int(out[x * 4]) << " alpha "
                                      << int(out[x * 4 + 3]) << " want " << want;
                }
            }
}

// Checks every pixel of a 16 x 16 target, inside and outside the expected rectangle, so a quad
// that is too wide, too long or misplaced fails.
TEST(RenderPixels, LinesAndPointsBecomeScreenAlignedQuads) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    constexpr uint32_t n = 16;
    struct Case {
        uint8_t primitive;  // 1 lines, 2 line strip, 3 points
        std::vector<std::array<float, 2>> vertices;
        uint32_t instances;
        float width;
        uint32_t x0, x1, y0, y1;  // the pixels drawn: [x0, x1) x [y0, y1)
    } cases[] = {
        // Horizontal: widened vertically, 2 pixels about the centre row line.
        {1, {{-0.5f, 0.0f}, {0.5f, 0.0f}}, 1, 2.0f, 4, 12, 7, 9},
        // Nearly vertical: widened horizontally.
        {2, {{0.0f, -0.5f}, {0.01f, 0.5f}}, 1, 2.0f, 7, 9, 4, 12},
        // A strip of two segments: instance i joins vertices i and i + 1.
        {2, {{-0.75f, 0.0f}, {0.0f, 0.0f}, {0.75f, 0.0f}}, 2, 4.0f, 2, 14, 6, 10},
        {3, {{0.0f, 0.0f}}, 1, 4.0f, 6, 10, 6, 10},
    };
    for (const Case& k : cases) {
        command_processor::ShaderConfig c;
        c.flags2 = k.primitive;
        c.vertex_size = 12;
        c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
        c.stage_count = 1;
        c.stages[0].color_d = 12;
        c.stages[0].alpha_d = 6;
        test::RenderJob job;
        job.config = c;
        job.width = job.height = n;
        job.strip = true;
        job.uniforms.identity_transforms(n, n, 16);
        job.uniforms.f32(8, n), job.uniforms.f32(12, n);  // logical size: no scaling
        job.uniforms.f32(32, k.width);                    // line_width
        test::GuestBytes g;
        for (const auto& v : k.vertices) g.f32(v[0]), g.f32(v[1]), g.f32(0.5f);
        job.vbuf = g.bytes;
        // Every instance draws four vertices as a triangle strip, although the buffer holds only
        // the line ends or the point. The vertex count here is that of the expanded quad, not of
        // the data.
        job.vertex_count = 4;
        job.instance_count = k.instances;
        const std::vector<uint8_t> out = render_ok(job);
        if (out.empty()) return;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
                EXPECT_EQ(out[(y * n + x) * 4], inside ? 255 : 0)
                    << "primitive " << int(k.primitive) << " width " << k.width << " at " << x << "," << y;
            }
    }
}

TEST(RenderPixels, TextureCoordinatesOfEveryComponentTypeAndIndexType) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // Texel i of a 64 x 1 ramp is (4i, 255 - 4i, i, 255); pixel i samples
    // at u = (2i + 1) / 128, so the red it shows names the texel read.
    constexpr uint32_t w = 64;
    // Seven fraction bits make the stored u simply 2i + 1, at most 127, so the same numbers fit
    // every type including signed bytes.
    constexpr uint8_t kFrac = 7;
    static const uint8_t kSize[] = {1, 1, 2, 2, 4};
    std::vector<uint8_t> ramp;
    for (uint32_t i = 0; i < w; ++i) ramp.insert(ramp.end(), {uint8_t(4 * i), uint8_t(255 - 4 * i), uint8_t(i), 255});
    uint32_t round = 0;
    for (uint8_t type = 0; type < 5; ++type)
        for (uint8_t kind : {1, 2, 3})
            for (uint8_t count : {2, 1}) {
                // With one component the second coordinate is missing; the ramp is a single texel
                // high, so the expected colour does not depend on it.
                if (count == 1 && kind != 1) continue;
                // Texture coordinate 0 or 7 in turn (different array-start slots).
                const uint32_t tc = (round++ % 2) ? 7 : 0;
                const uint32_t attr = 13 + tc;
                const uint8_t n = static_cast<uint8_t>(kSize[type] * count);
                const uint8_t le = kind == 3 ? 1 : 0;
                command_processor::ShaderConfig c;
                c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
                c.attrs[attr] = {kind,  count, type, 12, kind == 1 ? uint8_t{0} : static_cast<uint8_t>(n + 3),
                                 kFrac, le,    0};
                c.vertex_size = static_cast<uint8_t>(12 + (kind == 1 ? n : kind == 2 ? 1 : 2));
                c.stage_count = 1;
                c.stages[0].color_d = 8;  // TEXC
                c.stages[0].alpha_d = 6;
                c.stages[0].tex_map = 0;
                c.stages[0].tex_coord = 0;
                // The source number follows the coordinate (4 for coordinate 0, 11 for 7), while
                // the generator itself stays number 0, which the TEV stage reads.
                c.texgens[0] = {1, 4 + tc, 60, 125, 0, 0, {}};
                test::RenderJob job;
                job.config = c;
                job.width = w;
                job.uniforms.identity_transforms(w, 1);
                job.uniforms.vec4(test::kUniformConditional, 1, 1, 0, 0);        // texcoord_scale[0]
                job.uniforms.vec4(test::kUniformConditional + 128, 1, 1, 0, 0);  // tex0_size_bias: sample at uv itself
                job.textures = {{0, ramp, w, 1}};
                auto put = [&](test::GuestBytes& g, int32_t stored, bool little) {
                    uint32_t bits = static_cast<uint32_t>(stored);
                    if (type == 4) {
                        const float f = static_cast<float>(stored) / (1 << kFrac);
                        std::memcpy(&bits, &f, 4);
                    }
                    for (int b = 0; b < kSize[type]; ++b) g.u8(bits >> (8 * (little ? b : kSize[type] - 1 - b)));
                };
                test::GuestBytes vb, ab;
                for (uint32_t x = 0; x < w; ++x) {
                    // u is (2x + 1) / 128, the centre of texel x; v is 64 / 128 = 0.5, the middle
                    // of the only row.
                    const int32_t uv[2] = {static_cast<int32_t>(2 * x + 1), 64};
                    test::pixel_quad(vb, x, 0, w, 1, 0.5f, [&](test::GuestBytes& v) {
                        if (kind == 1)
                            for (uint8_t i = 0; i < count; ++i) put(v, uv[i], false);
                        else if (kind == 2) v.u8(w - 1 - x);
                        else v.u16(w - 1 - x);
                    });
                }
                if (kind != 1) {
                    ab.u8(0x11), ab.u8(0x22);  // the array starts two bytes in
                    for (uint32_t e = 0; e < w; ++e) {
                        // The array runs backwards, matching the indices w - 1 - x in the
                        // vertices, so a shader that used the vertex's own order would show a
                        // mirrored ramp.
                        const uint32_t x = w - 1 - e;
                        const int32_t uv[2] = {static_cast<int32_t>(2 * x + 1), 64};
                        for (uint8_t i = 0; i < count; ++i) put(ab, uv[i], le);
                        // Three spare bytes per element fill the stride of n + 3.
                        for (int p = 0; p < 3; ++p) ab.u8(0x77);
                    }
                }
                job.vbuf = vb.bytes;
                job.abuf = ab.bytes;
                // Coordinate 0 is attribute 13 and lands at imm[8]; coordinate 7 is attribute 20
                // and lands at imm[15].
                job.imm[4 + (attr - 9)] =
                    2;  // array_start of the attribute: vector (attr - 9) / 4, component (attr - 9) % 4
                job.vertex_count = w * 6;
                const std::vector<uint8_t> out = render_ok(job);
                if (out.empty()) return;
                int bad = 0;
                for (uint32_t x = 0; x < w; ++x)
                    if ((out[x * 4] != 4 * x || out[x * 4 + 1] != 255 - 4 * x) && ++bad <= 2)
                        ADD_FAILURE() << "type " << int(type) << " kind " << int(kind) << " count " << int(count)
                                      << " texcoord " << tc << " pixel " << x << ": got " << int(out[x * 4]) << ","
                                      << int(out[x * 4 + 1]);
            }
}

// Reads two results from each pixel: red names the ramp texel reached after the indirect offset,
// and alpha shows the bump value. Both the float and the integer form of the shader must give the
// same numbers.
TEST(RenderPixels, IndirectOffsetAndBumpAlpha) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // Map 1 is the indirect texture: texel i holds A_i in alpha, so S = A_i.
    // The static matrix 0 adds S / 8 texels to the s coordinate of the
    // lookup into map 0, a 256-texel ramp; the bump alpha keeps S's top five
    // bits.
    constexpr uint32_t w = 64;
    std::mt19937 rng(23);
    std::vector<uint8_t> ind, ramp;
    std::vector<uint32_t> a(w);
    for (uint32_t i = 0; i < w; ++i) {
        // S is at most 8 x 23 + 3 = 187. The offset is then a whole number of texels from 0 to 23
        // plus at most 3/8, which from a texel centre ends no further than 0.875 into the target
        // texel.
        a[i] = 8 * (rng() % 24) + rng() % 4;  // fractions of 1/8 that stay clear of a texel edge
        ind.insert(ind.end(), {0, 0, 0, static_cast<uint8_t>(a[i])});
    }
    // The ramp is longer than the 64 pixels because offsets carry the lookup up to texel 63 + 23 =
    // 86; red equals the texel number.
    for (uint32_t j = 0; j < 256; ++j) ramp.insert(ramp.end(), {uint8_t(j), uint8_t(255 - j), 0, 255});
    for (bool integer : {false, true}) {
        command_processor::ShaderConfig c;
        // Bit 0x08 of flags2 selects the integer form.
        c.flags2 = integer ? 0x08 : 0;
        c.vertex_size = 20;
        c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
        c.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
        c.texgens[0] = {1, 4, 60, 125, 0, 0, {}};
        c.ind_stage_count = 1;
        c.ind_stages[0] = {0, 1, 0, 0};
        c.stage_count = 1;
        command_processor::TevStage& s = c.stages[0];
        s.color_d = 8;  // TEXC
        s.alpha_d = 5;  // RASA: the bump alpha of channel 7
        s.channel = 7;
        s.tex_map = 0, s.tex_coord = 0;
        // ind_matrix is counted from 1, so 1 means the static matrix 0 filled in below; ind_alpha
        // = 1 picks S as the bump alpha.
        s.ind_stage = 0, s.ind_format = 0, s.ind_alpha = 1, s.ind_matrix = 1;
        test::RenderJob job;
        job.config = c;
        job.width = w;
        job.uniforms.identity_transforms(w, 1);
        const uint32_t o = test::kUniformConditional;
        job.uniforms.vec4(o, w, 1, 0, 0);               // texcoord_scale[0]: texel units of the 64 pixels
        job.uniforms.vec4(o + 128, 1, 0, 0, 0);         // ind_mtx[0] column 0: m00, m10, m01, m11
        // With m00 = 1 the s offset is S x scale, hence S / 8; the zero m10 keeps the t coordinate
        // unmoved.
        job.uniforms.vec4(o + 144, 0, 0, 1.0f / 8, 0);  // column 1: m02, m12, scale
        job.uniforms.vec4(o + 224, 256, 1, 0, 0);       // tex0_size_bias
        job.uniforms.vec4(o + 240, w, 1, 0, 0);         // tex1_size_bias
        job.textures = {{0, ramp, 256, 1}, {1, ind, w, 1}};
        test::GuestBytes g;
        for (uint32_t x = 0; x < w; ++x)
            test::pixel_quad(g, x, 0, w, 1, 0.5f, [&](test::GuestBytes& v) { v.f32((x + 0.5f) / w), v.f32(0.5f); });
        job.vbuf = g.bytes;
        job.vertex_count = w * 6;
        const std::vector<uint8_t> out = render_ok(job);
        if (out.empty()) return;
        for (uint32_t x = 0; x < w; ++x) {
            // For pixel 10 with S = 27, 10.5 + 3.375 = 13.875, so texel 13 is read, and the bump
            // alpha is 27 & 0xF8 = 24.
            const uint32_t texel = static_cast<uint32_t>(std::floor(x + 0.5 + a[x] / 8.0));
            EXPECT_EQ(out[x * 4], texel) << (integer ? "integer" : "float") << " pixel " << x << " S " << a[x];
            EXPECT_EQ(out[x * 4 + 3], a[x] & 0xF8) << (integer ? "integer" : "float") << " pixel " << x;
        }
    }
}

// The smooth branch mixes the two nearest quantised levels instead of choosing one; the reference
// repeats this in floating point for both formats, with and without dither.
TEST(RenderPixels, SmoothQuantisationBlendsTheNeighbouringLevels) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    std::mt19937 rng(31);
    for (bool rgb565 : {true, false})
        for (bool dither : {false, true}) {
            command_processor::ShaderConfig c = pass_through();
            c.flags3 = rgb565 ? 0x20 : 0x10;
            c.flags2 = dither ? 0x10 : 0;
            std::vector<Rgba> px(64);
            for (Rgba& p : px)
                p = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng())};
            test::RenderJob job = colour_job(c, 8, 8, [&](uint32_t x, uint32_t y) { return px[y * 8 + x]; });
            job.imm[1] = 0x10000;  // the smooth branch, without noise
            const std::vector<uint8_t> out = render_ok(job);
            if (out.empty()) return;
            const double levels[3] = {rgb565 ? 32.0 : 64.0, 64.0, rgb565 ? 32.0 : 64.0};
            for (uint32_t i = 0; i < 64; ++i) {
                for (int k = 0; k < 3; ++k) {
                    const double sv = px[i][k], lev = levels[k], step = 256.0 / lev;
                    // Gives the colour's position in units of levels. For 100 in RGB565 without
                    // dither it is (100 - 3.5) / 8 = 12.06; with dither it is (100 - 3) / 8 =
                    // 12.125.
                    const double st = dither ? (sv - std::floor(sv / lev)) / step : (sv - (step - 1) * 0.5) / step;
                    // Clamping holds both neighbours within the table. At 255 the position is
                    // 31.4, both levels are 31 and the result is 255; at 0 the position is
                    // negative and the weight is clamped to 0.
                    const double sk = std::clamp(std::floor(st), 0.0, lev - 1), sk1 = std::min(sk + 1, lev - 1),
                                 div = lev * lev / 256;
                    // The second term repeats a level's top bits as quantize() does with shifts.
                    // Levels 12 and 13 expand to 96 + 3 = 99 and 104 + 3 = 107, so the position
                    // 12.06 gives 99.5.
                    const double lo = sk * step + std::floor(sk / div), hi = sk1 * step + std::floor(sk1 / div);
                    const double want = lo + (hi - lo) * std::clamp(st - sk, 0.0, 1.0);
                    EXPECT_NEAR(out[i * 4 + k], want, 1.0)
                        << "rgb565 " << rgb565 << " dither " << dither << " pixel " << i << " component " << k;
                }
                // Alpha is not blended: it is cut to six bits for RGBA6 and passes unchanged for
                // RGB565, so an exact match is expected.
                const int a6 = px[i][3] >> 2;
                EXPECT_EQ(out[i * 4 + 3], rgb565 ? px[i][3] : (a6 << 2) | (a6 >> 4)) << "pixel " << i;
            }
        }
}

// Reads back the depth buffer rather than the colours: each pixel samples its own random texel,
// from which the shader must build a 24-bit depth.
TEST(RenderPixels, ZTextureWritesTheDepthOfEachFormatAndOperation) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    constexpr uint32_t w = 64;
    std::mt19937 rng(41);
    std::vector<uint8_t> texels(w * 4);
    for (uint8_t& b : texels) b = static_cast<uint8_t>(rng());
    for (uint32_t format : {0u, 1u, 2u})
        for (uint32_t op : {1u, 2u}) {
            command_processor::ShaderConfig c;
            c.vertex_size = 20;
            c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
            c.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
            c.texgens[0] = {1, 4, 60, 125, 0, 0, {}};
            // The operation is in the low two bits of flags3 and the format above them. Operation
            // 1 adds the texel to the drawn depth; operation 2 replaces that depth.
            c.flags3 = static_cast<uint8_t>(op | (format << 2));
            c.stage_count = 1;
            c.stages[0].color_d = 8;
            c.stages[0].alpha_d = 6;
            c.stages[0].tex_map = 0, c.stages[0].tex_coord = 0;
            test::RenderJob job;
            job.config = c;
            job.width = w;
            job.depth = true;
            job.uniforms.identity_transforms(w, 1);
            const uint32_t o = test::kUniformConditional;
            job.uniforms.vec4(o, 1, 1, 0, 0);        // texcoord_scale[0]
            job.uniforms.vec4(o + 128, 1, 1, 0, 0);  // tex0_size_bias
            const uint32_t bias = 0x123456;
            job.uniforms.u32(o + 144, bias);  // ztex_bias.x
            job.textures = {{0, texels, w, 1}};
            test::GuestBytes g;
            for (uint32_t x = 0; x < w; ++x)
                test::pixel_quad(g, x, 0, w, 1, 0.25f,
                                 [&](test::GuestBytes& v) { v.f32((x + 0.5f) / w), v.f32(0.5f); });
            job.vbuf = g.bytes;
            job.vertex_count = w * 6;
            std::string err;
            std::vector<float> depth;
            const std::vector<uint8_t> out = test::render(job, &err, &depth);
            // Stops before the loop when no depth came back, as the loop indexes depth directly.
            ASSERT_EQ(depth.size(), w) << err;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* t = &texels[x * 4];
                // Format 0 takes eight bits from red, format 1 takes sixteen with alpha as the
                // high byte and red as the low, and format 2 takes red, green and blue as 24 bits.
                uint32_t z = format == 0   ? t[0]
                             : format == 1 ? (uint32_t(t[3]) << 8) | t[0]
                                           : (uint32_t(t[0]) << 16) | (uint32_t(t[1]) << 8) | t[2];
                z += bias;
                if (op == 1) z += 12582911;  // round(0.75 * 16777215): the GX depth of window depth 0.25
                // The sum wraps at 24 bits instead of saturating, and is cut only after every
                // addition: texel 0xF00000 plus the bias is 0x1023456, which leaves 0x023456. The
                // full sum stays far below 32 bits.
                z &= 0xFFFFFF;
                // Depth is stored reversed, so a GX depth of 0 reads back as 1.0. The tolerance
                // below is about 17 of the 24-bit steps.
                const double want = 1.0 - z / 16777215.0;
                EXPECT_NEAR(depth[x], want, 1e-6) << "format " << format << " op " << op << " pixel " << x;
            }
        }
}
