// Rendered vertex lighting against a reference of the GX channel formulas:
// normals fetched in every component type (read back through diffuse
// lighting), spot and distance attenuation, specular attenuation, the light
// masks, and a garbage direction under zero cosine coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "tests/prism/shader/render_rig.h"
#include "tests/prism/shader/wgsl_device.h"

using namespace prism;

namespace {

using Vec3 = std::array<double, 3>;

// Byte offsets into the uniform block. Eight lights of 80 bytes put kLightState 640 bytes past
// kLights, and its four 32-bit masks take the 16 bytes before kChannelColours. A change to one
// size moves everything after it.
constexpr uint32_t kLights = test::kUniformConditional;  // 8 lights of 80 bytes
constexpr uint32_t kLightState = kLights + 640;          // 0, 1, 0a, 1a
constexpr uint32_t kChannelColours = kLightState + 16;

// Held in doubles so the reference is computed more finely than the shader's floats. cos_att and
// dist_att hold constant, linear and quadratic coefficients in that order. lit uses dir as given,
// without normalising it.
struct Light {
    Vec3 pos, dir;
    std::array<double, 4> color;
    Vec3 cos_att, dist_att;
};

void put_light(test::UniformBlock& u, uint32_t i, const Light& l) {
    // Five vec4 slots of 16 bytes make the 80-byte stride, so light 2 starts 160 bytes after
    // kLights. The unused fourth component is written as 0.
    const uint32_t o = kLights + 80 * i;
    u.vec4(o, float(l.pos[0]), float(l.pos[1]), float(l.pos[2]), 0);
    u.vec4(o + 16, float(l.dir[0]), float(l.dir[1]), float(l.dir[2]), 0);
    u.vec4(o + 32, float(l.color[0]), float(l.color[1]), float(l.color[2]), float(l.color[3]));
    u.vec4(o + 48, float(l.cos_att[0]), float(l.cos_att[1]), float(l.cos_att[2]), 0);
    u.vec4(o + 64, float(l.dist_att[0]), float(l.dist_att[1]), float(l.dist_att[2]), 0);
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Needs a nonzero vector, because a zero length divides by zero. The first test keeps x and y at 1
// or more for this reason.
Vec3 normalize(const Vec3& v) {
    const double l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
// A zero coefficient contributes nothing, whatever x is.
double poly(const Vec3& c, double x) { return c[0] + (c[1] == 0 ? 0 : c[1] * x) + (c[2] == 0 ? 0 : c[2] * x * x); }

// One colour half of a lit channel at one vertex.
std::array<double, 3> lit(const command_processor::ChannelConfig& ch, const std::vector<Light>& lights, uint32_t mask,
                          const Vec3& p, const Vec3& n_in, const std::array<double, 3>& amb,
                          const std::array<double, 3>& mat) {
    const Vec3 n = normalize(n_in);
    // Ambient is the starting value, and the material multiplies only after the sum is clamped.
    // Signed diffuse terms can therefore take light away from the sum before the clamp.
    std::array<double, 3> sum = amb;
    for (uint32_t i = 0; i < lights.size(); ++i) {
        if (!(mask & (1u << i))) continue;
        const Light& l = lights[i];
        // d points from the vertex to the light. Its length is taken first because the spot case
        // needs the distance after d has been made unit length.
        Vec3 d = {l.pos[0] - p[0], l.pos[1] - p[1], l.pos[2] - p[2]};
        const double dist = std::sqrt(dot(d, d));
        d = {d[0] / dist, d[1] / dist, d[2] / dist};
        double attn = 1;
        if (ch.attn_fn == 1) {
            // Spot: the cosine term is divided by a polynomial in distance. The outer max removes
            // negative quotients: with a cosine of 0, coefficients {-0.5, 2, 0} give -0.5 over a
            // positive divisor, so the light adds nothing.
            const double cosine = std::max(0.0, dot(d, l.dir));
            attn = std::max(0.0, poly(l.cos_att, cosine) / poly(l.dist_att, dist));
        } else if (ch.attn_fn == 0) {
            // Specular: the same a feeds numerator and divisor, and distance plays no part. A
            // light behind the surface has a forced to 0, which still leaves the constant
            // coefficients in effect.
            const double a = dot(n, d) >= 0 ? std::max(0.0, dot(n, l.dir)) : 0.0;
            // The divisor coefficients are normalised unless diffuse is off. With {1, 0, 0.5},
            // cosine coefficients {0, 0, 1} and a = 0.898, the attenuation is about 0.574 with
            // diffuse off and 0.642 with it on.
            const Vec3 k = ch.diff_fn == 0 ? l.dist_att : normalize(l.dist_att);
            const double dist_attn = std::max(0.0, k[0] + k[1] * a + k[2] * a * a);
            attn = std::max(0.0, poly(l.cos_att, a) / dist_attn);
        }
        // 0 ignores the angle, 1 keeps the sign and 2 clamps at zero. Any attn_fn other than 0 or
        // 1 leaves attn at 1.
        const double diff = ch.diff_fn == 0 ? 1.0 : ch.diff_fn == 1 ? dot(d, n) : std::max(0.0, dot(d, n));
        for (int k = 0; k < 3; ++k) sum[k] += attn * diff * l.color[k];
    }
    std::array<double, 3> out;
    for (int k = 0; k < 3; ++k) out[k] = mat[k] * std::clamp(sum[k], 0.0, 1.0);
    return out;
}

// Position, then the normal in the given shape.
command_processor::ShaderConfig lit_config(command_processor::AttributeDesc normal, uint8_t vertex_size) {
    command_processor::ShaderConfig c;
    c.vertex_size = vertex_size;
    // The position is three directly stored 32-bit floats at offset 0, which is why both tests
    // place the normal at byte 12.
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.attrs[10] = normal;
    c.stage_count = 1;
    // Both tests compare pixels directly with the lit colour, so this single stage has to pass the
    // channel through unchanged.
    c.stages[0].color_d = 10;
    c.stages[0].alpha_d = 5;
    c.stages[0].channel = 4;
    return c;
}

}  // namespace

TEST(RenderLighting, NormalsOfEveryComponentTypeReadBackThroughDiffuseLight) {
    // A machine without a device reports a skip, not a failure.
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    // The fixed seed repeats the same draws on each run. One generator serves all the cases, so
    // reordering the loops changes the normals each case gets.
    std::mt19937 rng(12);
    // Bytes per component, indexed by type.
    static const uint8_t kSize[] = {1, 1, 2, 2, 4};
    for (uint8_t type = 0; type < 5; ++type)
        for (uint8_t kind : {1, 2, 3}) {
            const uint8_t n = kSize[type] * 3;
            const uint8_t le = kind == 3 ? 1 : 0;
            const uint8_t frac = static_cast<uint8_t>(type == 4 ? 0 : 3);
            // Kind 1 stores the normal in the vertex, while 2 and 3 store an 8-bit or 16-bit index
            // into the array. For type 3 and kind 3 the normal is 6 bytes, the array stride 8 and
            // the vertex 14. Only kind 3 reads its array as little-endian.
            command_processor::ShaderConfig c =
                lit_config({kind, 3, type, 12, kind == 1 ? uint8_t{0} : static_cast<uint8_t>(n + 2), frac, le, 0},
                           static_cast<uint8_t>(12 + (kind == 1   ? n
                                                      : kind == 2 ? 1
                                                                  : 2)));
            c.channels[0] = {0, 0, 1, 2, 1, {}};  // register sources, signed diffuse, no attenuation
            c.channels[2] = {0, 0, 1, 2, 1, {}};
            test::RenderJob job;
            job.config = c;
            job.width = 64;
            job.uniforms.identity_transforms(64, 1);
            // At 1e4 along an axis, the direction to the light barely changes across vertices
            // within ±1, so the diffuse term is the unit normal's x here and y for the next light.
            // The error stays far below one step of 255.
            put_light(job.uniforms, 0, {{1e4, 0, 0}, {0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0}, {1, 0, 0}});
            put_light(job.uniforms, 1, {{0, 1e4, 0}, {0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0}, {1, 0, 0}});
            job.uniforms.u32(kLightState, 1);                     // colour: light 0 (along x)
            job.uniforms.u32(kLightState + 8, 2);                 // alpha: light 1 (along y)
            job.uniforms.vec4(kChannelColours, 0, 0, 0, 0);       // cc0_amb
            job.uniforms.vec4(kChannelColours + 16, 1, 1, 1, 1);  // cc0_mat
            job.uniforms.vec4(kChannelColours + 32, 0, 0, 0, 0);  // cc0a_amb
            job.uniforms.vec4(kChannelColours + 48, 1, 1, 1, 1);  // cc0a_mat
            // Components as the type stores them: x and y positive, z of any sign.
            std::vector<std::array<double, 3>> normals(64);
            test::GuestBytes vb, ab;
            auto put = [&](test::GuestBytes& g, double v, bool little) {
                const double scaled = v * (1 << frac);
                uint32_t bits = 0;
                if (type == 4) {
                    float f = static_cast<float>(v);
                    std::memcpy(&bits, &f, 4);
                } else {
                    // Going through int32_t gives two's complement, whose low bytes are then
                    // stored. As type 1, -3 scales by 8 to -24 and is stored as 0xE8.
                    bits = static_cast<uint32_t>(static_cast<int32_t>(std::lround(scaled)));
                }
                const int bytes = kSize[type];
                // As a 16-bit value, 5 scales to 40 and is written 00 28 in big-endian order or 28
                // 00 in little-endian.
                for (int b = 0; b < bytes; ++b) g.u8(bits >> (8 * (little ? b : bytes - 1 - b)));
            };
            const bool is_signed = type == 1 || type == 3 || type == 4;
            // Scaled by 8, the limits are 120 for the byte types and 8000 for the 16-bit ones, so
            // the values fit signed and unsigned alike. Whole numbers also survive the scaling
            // exactly.
            const double range = type <= 1 ? 15.0 : 1000.0;
            for (auto& nv : normals) {
                nv[0] = 1 + std::floor(std::uniform_real_distribution<double>(0, range)(rng));
                nv[1] = 1 + std::floor(std::uniform_real_distribution<double>(0, range)(rng));
                // z is seen only through the length it gives the normal: a negative value misread
                // as unsigned would shrink the expected red and alpha.
                nv[2] = std::floor(std::uniform_real_distribution<double>(is_signed ? -range : 0, range)(rng));
            }
            if (kind != 1) {
                for (uint32_t e = 0; e < 64; ++e) {
                    // The array is stored backwards and pixel x uses index 63 - x, so pixel 5
                    // reads slot 58, which holds normals[5]. A fetch that ignored the index would
                    // give wrong colours.
                    for (double v : normals[63 - e]) put(ab, v, le);
                    ab.u8(0xAB), ab.u8(0xCD);  // two bytes of stride padding
                }
            }
            for (uint32_t x = 0; x < 64; ++x)
                test::pixel_quad(vb, x, 0, 64, 1, 0.5f, [&](test::GuestBytes& v) {
                    if (kind == 2) v.u8(63 - x);
                    else if (kind == 3) v.u16(63 - x);
                    else
                        for (double comp : normals[x]) put(v, comp, false);
                });
            job.vbuf = vb.bytes;
            job.abuf = ab.bytes;
            job.imm[4 + 1] = 0;  // array_start0.y: the normal array starts at 0
            job.vertex_count = 64 * 6;
            std::string err;
            const std::vector<uint8_t> out = test::render(job, &err);
            // Stops the test before the loop below could index a short or empty result.
            ASSERT_EQ(out.size(), 64u * 4) << err;
            int bad = 0;
            for (uint32_t x = 0; x < 64; ++x) {
                const Vec3 u = normalize({normals[x][0], normals[x][1], normals[x][2]});
                const double want_r = u[0] * 255, want_a = u[1] * 255;
                // bad increases only on a mismatch, because && evaluates it last. Two messages per
                // type and kind are enough to fail the test without flooding the log.
                if ((std::abs(out[x * 4] - want_r) > 1.5 || std::abs(out[x * 4 + 3] - want_a) > 1.5) && ++bad <= 2)
                    ADD_FAILURE() << "type " << int(type) << " kind " << int(kind) << " pixel " << x << ": got "
                                  << int(out[x * 4]) << "," << int(out[x * 4 + 3]) << " want " << want_r << ","
                                  << want_a;
            }
        }
}

TEST(RenderLighting, SpotDistanceAndSpecularAttenuation) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    const std::vector<Light> lights = {
        {{0.3, 0.2, 1.5}, {-0.2, -0.1, -0.97}, {0.9, 0.5, 0.2, 1}, {-0.5, 2.0, 0.0}, {0.2, 0.4, 0.3}},
        // Off the vertex grid: its specular test changes sign between vertices, not on one.
        {{-0.81, 0.13, 0.6}, {0.6, 0.0, 0.8}, {0.1, 0.9, 0.3, 1}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.5}},
        // A garbage direction: only zero cosine coefficients meet it.
        {{0.0, -0.5, 0.8}, {3e38, 3e38, 3e38}, {0.2, 0.3, 0.9, 1}, {0.7, 0.0, 0.0}, {0.5, 0.8, 0.0}},
    };
    // Light 2 is left out of the masks with attn_fn 0: there its direction would reach the divisor
    // through the nonzero 0.8 coefficient. In the spot cases it meets only zero cosine
    // coefficients.
    struct Case {
        uint32_t diff_fn, attn_fn, mask;
    } cases[] = {{2, 1, 0b111}, {1, 1, 0b011}, {0, 1, 0b101}, {0, 0, 0b011}, {2, 0, 0b011}, {2, 2, 0b110}};
    const std::array<double, 3> amb = {0.1, 0.05, 0.2}, mat = {0.9, 0.8, 1.0};
    // Deliberately not unit length (about 1.025), so the result depends on the normal being
    // normalised before use.
    const Vec3 normal = {0.2, 0.1, 1.0};
    for (const Case& k : cases) {
        command_processor::ShaderConfig c = lit_config({1, 3, 4, 12, 0, 0, 0, 0}, 24);
        c.channels[0] = {0, 0, k.diff_fn, k.attn_fn, 1, {}};
        test::RenderJob job;
        job.config = c;
        job.width = 64;
        job.uniforms.identity_transforms(64, 1);
        for (uint32_t i = 0; i < lights.size(); ++i) put_light(job.uniforms, i, lights[i]);
        job.uniforms.u32(kLightState, k.mask);
        job.uniforms.vec4(kChannelColours, float(amb[0]), float(amb[1]), float(amb[2]), 1);
        job.uniforms.vec4(kChannelColours + 16, float(mat[0]), float(mat[1]), float(mat[2]), 1);
        job.uniforms.vec4(kChannelColours + 32, 1, 1, 1, 1);  // cc0a_mat
        test::GuestBytes vb;
        for (uint32_t x = 0; x < 64; ++x)
            test::pixel_quad(vb, x, 0, 64, 1, 0.5f, [&](test::GuestBytes& v) {
                for (double comp : normal) v.f32(static_cast<float>(comp));
            });
        job.vbuf = vb.bytes;
        job.vertex_count = 64 * 6;
        std::string err;
        const std::vector<uint8_t> out = test::render(job, &err);
        ASSERT_EQ(out.size(), 64u * 4) << err;
        int bad = 0;
        for (uint32_t x = 0; x < 64; ++x) {
            // The pixel centre lies on the quad's diagonal: the mean of its two ends.
            const double x0 = -1.0 + 2.0 * x / 64, x1 = -1.0 + 2.0 * (x + 1) / 64;
            // Each end is lit and clamped before averaging, as interpolated vertex colours are.
            // Sums of 1.4 and 0.4 average to 0.7 this way, but to 0.9 if clamped afterwards. For
            // pixel 0 the ends are (-0.96875, 1) and (-1, -1).
            const auto a = lit(c.channels[0], lights, k.mask, {x1, 1.0, 0.5}, normal, amb, mat);
            const auto b = lit(c.channels[0], lights, k.mask, {x0, -1.0, 0.5}, normal, amb, mat);
            // Alpha is not compared, since only the colour half of the channel is configured here.
            for (int comp = 0; comp < 3; ++comp) {
                const double want = (a[comp] + b[comp]) * 0.5 * 255;
                if (std::abs(out[x * 4 + comp] - want) > 1.5 && ++bad <= 3)
                    ADD_FAILURE() << "diffuse " << k.diff_fn << " attenuation " << k.attn_fn << " pixel " << x
                                  << " component " << comp << ": got " << int(out[x * 4 + comp]) << " want " << want;
            }
        }
    }
}
