// Rendered pixels of generated modules against a small reference of the GX
// arithmetic written here: the integer TEV bit for bit, the float TEV
// within one step of 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "prism/shader/alpha_quant.h"
#include "tests/prism/shader/render_rig.h"
#include "tests/prism/shader/wgsl_device.h"

// LeakSanitizer looks this function up by its exact name, hence the C linkage. Leaks whose stacks
// pass through the listed driver and system libraries are not reported, while leaks in the test's
// own code still are.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:"
           "libEGL_mesa.so\n";
}

using namespace prism;

namespace {

// The target is one row of this many pixels, and each pixel is a separate input case for the same
// stages. The test vectors must hold this many entries.
constexpr uint32_t kWidth = 64;

using V4 = std::array<int, 4>;

// The two vertex colours of one case, indexed by colour and then by RGBA component.
struct Pixel {
    uint8_t clr[2][4];
};

// Position, then the two vertex colours as packed RGBA8; both channels take
// their material from the vertex with lighting off, so rast0/rast1 are the
// vertex colours.
command_processor::ShaderConfig tev_config() {
    command_processor::ShaderConfig c;
    // Three position floats take 12 bytes and each packed colour takes 4, so the colours start at
    // 12 and 16 and a vertex ends at 20. tev_job must write its vertices in exactly this order.
    c.vertex_size = 20;
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.attrs[11] = {1, 4, 5, 12, 0, 0, 0, 0};
    c.attrs[12] = {1, 4, 5, 16, 0, 0, 0, 0};
    for (command_processor::ChannelConfig& ch : c.channels) ch.mat_src = 1;
    return c;
}

// Builds the draw for one config: a quad per pixel with the same colours at all its vertices, so
// interpolation cannot alter them. px needs kWidth entries, and kcolor holds the constants as
// fractions of 1.
test::RenderJob tev_job(const command_processor::ShaderConfig& c, const std::vector<Pixel>& px,
                        const float kcolor[4][4]) {
    test::RenderJob job;
    job.config = c;
    job.width = kWidth;
    job.uniforms.identity_transforms(kWidth, 1);
    // Konst colours are the only conditional members here, in index order.
    uint32_t used = 0;
    // Marks a konst colour only when a stage really selects it through input 14 for colour or 6
    // for alpha. Selector 14 marks colour 2, and selector 21 marks colour 1 because (21 - 12) % 4
    // is 1. A selector left in a stage that does not use the input must not count, or the later
    // members would shift.
    for (uint32_t i = 0; i < c.stage_count; ++i) {
        const command_processor::TevStage& s = c.stages[i];
        for (uint32_t a : {s.color_a, s.color_b, s.color_c, s.color_d})
            if (a == 14 && s.kcolor_sel >= 12) used |= 1u << ((s.kcolor_sel - 12) % 4);
        for (uint32_t a : {s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d})
            if (a == 6 && s.kalpha_sel >= 16) used |= 1u << ((s.kalpha_sel - 16) % 4);
    }
    uint32_t off = test::kUniformConditional;
    // Used colours are packed without gaps. If only 1 and 3 are used, 1 goes to offset 1536 and 3
    // to 1552.
    for (uint32_t k = 0; k < 4; ++k)
        if (used & (1u << k)) job.uniforms.vec4(off, kcolor[k][0], kcolor[k][1], kcolor[k][2], kcolor[k][3]), off += 16;
    test::GuestBytes g;
    for (uint32_t x = 0; x < kWidth; ++x)
        test::pixel_quad(g, x, 0, kWidth, 1, 0.5f, [&](test::GuestBytes& v) {
            // Appends the two colours behind the position that pixel_quad has just written,
            // completing the 20 bytes.
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 4; ++i) v.u8(px[x].clr[k][i]);
        });
    job.vbuf = g.bytes;
    job.vertex_count = kWidth * 6;
    return job;
}

// ---- the integer reference ----

int slot_of(uint32_t channel) { return channel & 1; }

// Replays the stages for one pixel in whole numbers. It keeps references to the config, pixel and
// constants, so these must outlive it, and the registers carry results from one stage to the next.
// Use a fresh object per pixel, since run() does not reset the registers.
struct IntTev {
    const command_processor::ShaderConfig& c;
    const Pixel& p;
    const int (&konst)[4][4];
    // Four RGBA registers holding signed values. Unclamped stages can leave anything from -1024 to
    // 1023 here.
    V4 reg[4] = {};

    // Tells which source component feeds the given output: if the table's red entry is 3, asking
    // for component 0 returns 3 and red is taken from alpha.
    int swap(uint32_t table, int comp) const {
        const command_processor::SwapTable& t = c.swap_tables[table];
        const uint32_t sel[4] = {t.red, t.green, t.blue, t.alpha};
        return static_cast<int>(sel[comp]);
    }
    // Channels 255 and 6 read as zero. The others choose a vertex colour by their lowest bit, so
    // 0, 2 and 4 read the first and 1, 3 and 5 the second.
    int rast(const command_processor::TevStage& s, int comp) const {
        if (s.channel == 255 || s.channel == 6) return 0;
        return p.clr[slot_of(s.channel)][swap(s.ras_swap, comp)];
    }
    // Steps down in eighths: 1 gives 224, 4 gives 128 and 7 gives 32. Selector 0 would give 256,
    // which does not fit 8 bits, so it becomes 255.
    static int konst_frac(uint32_t sel) { return sel == 0 ? 255 : 256 - 32 * static_cast<int>(sel); }
    // Inputs 0 to 7 name registers in pairs, even for the colour and odd for the alpha spread over
    // all components: 5 is the alpha of register 2. The a, b and c inputs see only the low 8 bits,
    // so a stored -3 reads as 253, while d keeps the signed value.
    int color_in(const command_processor::TevStage& s, uint32_t in, int comp, bool d) const {
        int v;
        if (in <= 7) {
            v = (in & 1) ? reg[in / 2][3] : reg[in / 2][comp];
            return d ? v : (v & 255);
        }
        switch (in) {
            case 8:
            case 9:
                return 255;  // no texture map: white
            case 10:
                return rast(s, comp);
            // The swap table applies here too, so this is whatever component the table routes to
            // alpha.
            case 11:
                return rast(s, 3);
            case 12:
                return 255;
            case 13:
                return 128;
            case 14:
                // Selectors 12 to 15 take a whole constant, and from 16 on one component is
                // repeated: 21 gives component 1 of constant 1. Values 8 to 11 have no entry and
                // would index before the array, so the generator of random stages must not produce
                // them.
                if (s.kcolor_sel <= 7) return konst_frac(s.kcolor_sel);
                if (s.kcolor_sel <= 15) return konst[s.kcolor_sel - 12][comp];
                return konst[(s.kcolor_sel - 16) % 4][(s.kcolor_sel - 16) / 4];
            default:
                return 0;
        }
    }
    // Same masking rule as color_in, but inputs 0 to 3 name the registers directly. Selectors 8 to
    // 15 are not handled and must not be passed.
    int alpha_in(const command_processor::TevStage& s, uint32_t in, bool d) const {
        if (in <= 3) return d ? reg[in][3] : (reg[in][3] & 255);
        switch (in) {
            case 4:
                return 255;
            case 5:
                return rast(s, 3);
            case 6:
                if (s.kalpha_sel <= 7) return konst_frac(s.kalpha_sel);
                return konst[(s.kalpha_sel - 16) % 4][(s.kalpha_sel - 16) / 4];
            default:
                return 0;
        }
    }
    static int clamp_to(int v, bool clamp8) { return clamp8 ? std::clamp(v, 0, 255) : std::clamp(v, -1024, 1023); }
    // Blends a to b by c, then adds d and the bias, scales and clamps, carrying 8 fraction bits.
    // For a = 100, b = 200, c = 128 and d = 0, cc is 129, l is 38500 and the unscaled result is
    // (38500 + 128) >> 8 = 150.
    static int combine(int a, int b, int cc_in, int d, uint32_t op, uint32_t bias, uint32_t scale, bool clamp8) {
        // Stretches 0..255 to 0..256 so that c = 255 selects b completely instead of leaving a
        // trace of a.
        const int cc = cc_in + (cc_in >> 7);
        const int l = a * (256 - cc) + b * cc;
        const int bv = bias == 1 ? 128 : bias == 2 ? -128 : 0;
        const bool sub = op == 1;
        // Halving has two forms, and the shader library's switch chooses between them. This one
        // drops the blend's fraction first and then shifts: a blend of exactly 151 with d = 0
        // gives 75, where the rounding form below gives (38656 + 256) >> 9 = 76.
        if (scale == 3 && shader::div2_trunc_enabled()) {
            const int lf = l >> 8;
            return clamp_to((d + bv + (sub ? -lf : lf)) >> 1, clamp8);
        }
        const int v = d * 256 + bv * 256 + (sub ? -l : l);
        if (scale == 3) return clamp_to((v + 256) >> 9, clamp8);
        return clamp_to((v * (1 << scale) + 128) >> 8, clamp8);
    }
    // Joins components into one number for the wide compares, red lowest. For {1, 2, 3}, ops 8 and
    // 9 use 1, ops 10 and 11 use 513, and ops 12 and 13 use 197121. The inputs are already masked
    // to 8 bits, so the fields cannot overlap.
    static int packed(uint32_t op, const int v[3]) {
        if (op <= 9) return v[0];
        if (op <= 11) return v[1] * 256 + v[0];
        return v[2] * 65536 + v[1] * 256 + v[0];
    }
    // Even ops test greater than and odd ops test equality.
    static bool compare(uint32_t op, int a, int b) { return op % 2 == 0 ? a > b : a == b; }

    // Gathers all inputs before any register is written, so a stage that reads its own destination
    // sees the value from before the stage.
    void stage(const command_processor::TevStage& s) {
        int A[3], B[3], C[3], D[3];
        for (int k = 0; k < 3; ++k) {
            A[k] = color_in(s, s.color_a, k, false), B[k] = color_in(s, s.color_b, k, false);
            C[k] = color_in(s, s.color_c, k, false), D[k] = color_in(s, s.color_d, k, true);
        }
        int col[3];
        for (int k = 0; k < 3; ++k) {
            if (s.color_op <= 1) {
                col[k] = combine(A[k], B[k], C[k], D[k], s.color_op, s.color_bias, s.color_scale, s.color_clamp);
            } else {
                // Ops up to 13 make one decision for all three components, while 14 and 15 decide
                // per component. A compare adds c or nothing to d and ignores bias and scale.
                const bool cond = s.color_op <= 13 ? compare(s.color_op, packed(s.color_op, A), packed(s.color_op, B))
                                                   : compare(s.color_op, A[k], B[k]);
                col[k] = clamp_to(D[k] + (cond ? C[k] : 0), s.color_clamp);
            }
        }
        const int aa = alpha_in(s, s.alpha_a, false), ab = alpha_in(s, s.alpha_b, false),
                  ac = alpha_in(s, s.alpha_c, false), ad = alpha_in(s, s.alpha_d, true);
        int alpha;
        if (s.alpha_op <= 1) {
            alpha = combine(aa, ab, ac, ad, s.alpha_op, s.alpha_bias, s.alpha_scale, s.alpha_clamp);
        } else {
            // Up to op 13 the alpha result depends on the colour inputs A and B; only 14 and 15
            // compare the alpha inputs.
            const bool cond = s.alpha_op <= 13 ? compare(s.alpha_op, packed(s.alpha_op, A), packed(s.alpha_op, B))
                                               : compare(s.alpha_op, aa, ab);
            alpha = clamp_to(ad + (cond ? ac : 0), s.alpha_clamp);
        }
        for (int k = 0; k < 3; ++k) reg[s.color_reg][k] = col[k];
        reg[s.alpha_reg][3] = alpha;
    }
    // The output comes from the registers the last stage wrote, which need not be register 0.
    // Masking wraps unclamped values, so 300 becomes 44 and -1 becomes 255. At least one stage is
    // required.
    V4 run() {
        for (uint32_t i = 0; i < c.stage_count; ++i) stage(c.stages[i]);
        const command_processor::TevStage& last = c.stages[c.stage_count - 1];
        return {reg[last.color_reg][0] & 255, reg[last.color_reg][1] & 255, reg[last.color_reg][2] & 255,
                reg[last.alpha_reg][3] & 255};
    }
};

// Random stages that read only registers written before them, so the block
// holds nothing but the konst colours.
command_processor::ShaderConfig random_stages(std::mt19937& rng, uint32_t round, bool integer) {
    // Draws from 0 to n - 1, so n must not be 0. The distribution's algorithm is left to the
    // standard library, so a seed repeats the same stages only with the same library.
    auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    command_processor::ShaderConfig c = tev_config();
    if (integer) c.flags2 |= 0x08;
    for (command_processor::SwapTable& t : c.swap_tables) t = {below(4), below(4), below(4), below(4)};
    c.stage_count = 1 + below(4);
    static const uint32_t kOps[] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15};
    // Leaves out 8 to 11, which the references cannot look up. The alpha list below leaves out 8
    // to 15 for the same reason.
    static const uint32_t kKc[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 18, 21, 23, 24, 27, 28, 31};
    static const uint32_t kKa[] = {0, 1, 3, 5, 7, 16, 17, 19, 22, 26, 29, 31};
    static const uint32_t kChan[] = {0, 1, 2, 3, 4, 5, 6, 255};
    // One bit per register. Colour and alpha share a destination in these stages, so a single bit
    // vouches for both.
    uint32_t written = 0;
    for (uint32_t i = 0; i < c.stage_count; ++i) {
        command_processor::TevStage& s = c.stages[i];
        // The repeated entries make raster and konst inputs come up more often than the fixed
        // values.
        std::vector<uint32_t> cin = {8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 14}, ain = {4, 5, 6, 7, 5, 6};
        // A written register r becomes readable as colour inputs 2r and 2r + 1 and as alpha input
        // r, matching how the references decode them.
        for (uint32_t r = 0; r < 4; ++r)
            if (written & (1u << r)) cin.push_back(2 * r), cin.push_back(2 * r + 1), ain.push_back(r);
        auto pick = [&](const std::vector<uint32_t>& v) { return v[below(static_cast<uint32_t>(v.size()))]; };
        s.color_a = pick(cin), s.color_b = pick(cin), s.color_c = pick(cin), s.color_d = pick(cin);
        s.alpha_a = pick(ain), s.alpha_b = pick(ain), s.alpha_c = pick(ain), s.alpha_d = pick(ain);
        // Cycle the operation fields with the round so every value is met.
        s.color_op = kOps[(round + i) % 10], s.alpha_op = kOps[(round * 3 + i) % 10];
        // Different divisors and factors keep the colour and alpha fields from moving in step.
        // Round 4, stage 1 gets bias 2 for both, but scale 3 for colour and 2 for alpha.
        s.color_bias = (round + i) % 3, s.alpha_bias = (round / 3 + i) % 3;
        s.color_scale = (round / 2 + i) % 4, s.alpha_scale = (round + 2 * i) % 4;
        // Integer stages alternate between clamped and wide results to exercise the signed range.
        // Float stages are always clamped, as FloatTev assumes.
        s.color_clamp = integer ? static_cast<uint8_t>((round + i) % 2) : 1;
        s.alpha_clamp = integer ? static_cast<uint8_t>((round / 2 + i) % 2) : 1;
        s.kcolor_sel = kKc[below(std::size(kKc))], s.kalpha_sel = kKa[below(std::size(kKa))];
        s.channel = kChan[below(std::size(kChan))];
        s.ras_swap = below(4);
        // The last stage is steered to register 0 about half the time, and otherwise any register
        // may be the output.
        s.color_reg = s.alpha_reg = i + 1 == c.stage_count && below(2) ? 0 : below(4);
        written |= 1u << s.color_reg;
    }
    return c;
}

}  // namespace

// Draws new stages, colours and constants each round from a fixed seed, and accepts no difference
// in any byte.
TEST(RenderTev, IntegerStagesMatchTheReferenceBitForBit) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    std::mt19937 rng(77);
    for (uint32_t round = 0; round < 30; ++round) {
        const command_processor::ShaderConfig c = random_stages(rng, round, true);
        std::vector<Pixel> px(kWidth);
        for (Pixel& p : px)
            for (auto& clr : p.clr)
                for (uint8_t& b : clr) b = static_cast<uint8_t>(rng() & 0xFF);
        // The same constants in two forms: bytes for the reference and fractions for the uniform
        // block.
        int konst[4][4];
        float kf[4][4];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i) konst[k][i] = static_cast<int>(rng() & 0xFF), kf[k][i] = konst[k][i] / 255.0f;
        std::string err;
        const std::vector<uint8_t> out = test::render(tev_job(c, px, kf), &err);
        // A failed render returns no bytes, so this reports the reason and also guards the
        // indexing below.
        ASSERT_EQ(out.size(), kWidth * 4u) << err;
        int mismatches = 0;
        // Stops after three wrong pixels per round, with one report per pixel, to keep a broken
        // config from flooding the log.
        for (uint32_t x = 0; x < kWidth && mismatches < 3; ++x) {
            const V4 want = IntTev{c, px[x], konst}.run();
            for (int k = 0; k < 4; ++k)
                if (out[x * 4 + k] != want[k]) {
                    ++mismatches;
                    ADD_FAILURE() << "round " << round << " pixel " << x << " component " << k << ": got "
                                  << int(out[x * 4 + k]) << " want " << want[k];
                    break;
                }
        }
    }
}

namespace {

// The float path, with every stage clamped (no 8-bit wrap involved).
struct FloatTev {
    // References only, with the same lifetime rule as in IntTev.
    const command_processor::ShaderConfig& c;
    const Pixel& p;
    const float (&konst)[4][4];
    // Registers hold fractions from 0 to 1, since every stage result is clamped before it is
    // stored. That is why inputs need no masking and d is no special case.
    std::array<double, 4> reg[4] = {};

    double rast(const command_processor::TevStage& s, int comp) const {
        if (s.channel == 255 || s.channel == 6) return 0;
        const command_processor::SwapTable& t = c.swap_tables[s.ras_swap];
        const uint32_t sel[4] = {t.red, t.green, t.blue, t.alpha};
        return p.clr[slot_of(s.channel)][sel[comp]] / 255.0;
    }
    double color_in(const command_processor::TevStage& s, uint32_t in, int comp) const {
        if (in <= 7) return (in & 1) ? reg[in / 2][3] : reg[in / 2][comp];
        switch (in) {
            case 8:
            case 9:
            case 12:
                return 1.0;
            case 10:
                return rast(s, comp);
            case 11:
                return rast(s, 3);
            case 13:
                return 0.5;
            case 14:
                // Eighths without the integer form's cap: 0 gives exactly 1.0 and 3 gives 0.625.
                if (s.kcolor_sel <= 7) return (8 - s.kcolor_sel) / 8.0;
                if (s.kcolor_sel <= 15) return konst[s.kcolor_sel - 12][comp];
                return konst[(s.kcolor_sel - 16) % 4][(s.kcolor_sel - 16) / 4];
            default:
                return 0;
        }
    }
    double alpha_in(const command_processor::TevStage& s, uint32_t in) const {
        if (in <= 3) return reg[in][3];
        switch (in) {
            case 4:
                return 1.0;
            case 5:
                return rast(s, 3);
            case 6:
                if (s.kalpha_sel <= 7) return (8 - s.kalpha_sel) / 8.0;
                return konst[(s.kalpha_sel - 16) % 4][(s.kalpha_sel - 16) / 4];
            default:
                return 0;
        }
    }
    // Applies the scale after d and the bias: a = 0.25, b = 0.75, c = 0.5, d = 0.25 with bias 2
    // and scale 1 gives (0.5 + 0.25 - 0.5) * 2 = 0.5. Nothing is rounded to 8 bits here.
    static double combine(double a, double b, double cc, double d, uint32_t op, uint32_t bias, uint32_t scale) {
        double v = (op == 1 ? -1 : 1) * (a * (1 - cc) + b * cc) + d;
        v += bias == 1 ? 0.5 : bias == 2 ? -0.5 : 0;
        v *= scale == 1 ? 2 : scale == 2 ? 4 : scale == 3 ? 0.5 : 1;
        return std::clamp(v, 0.0, 1.0);
    }
    // Brings a fraction to a whole 8-bit step, so equality compares are meaningful. Halves round
    // away from zero: 0.5 is 127.5 and becomes 128.
    static double q(double v) { return std::round(v * 255.0); }
    // Quantises each component before joining them; the 24-bit sum is exact in a double.
    static double packed(uint32_t op, const double v[3]) {
        if (op <= 9) return q(v[0]);
        if (op <= 11) return q(v[0]) + 256 * q(v[1]);
        return q(v[0]) + 256 * q(v[1]) + 65536 * q(v[2]);
    }
    static bool compare(uint32_t op, double a, double b) { return op % 2 == 0 ? a > b : a == b; }
    void stage(const command_processor::TevStage& s) {
        double A[3], B[3], C[3], D[3], col[3];
        for (int k = 0; k < 3; ++k)
            A[k] = color_in(s, s.color_a, k), B[k] = color_in(s, s.color_b, k), C[k] = color_in(s, s.color_c, k),
            D[k] = color_in(s, s.color_d, k);
        for (int k = 0; k < 3; ++k) {
            if (s.color_op <= 1) {
                col[k] = combine(A[k], B[k], C[k], D[k], s.color_op, s.color_bias, s.color_scale);
            } else {
                // Rounded values serve only for the decision. The sum below uses the unrounded
                // inputs.
                const bool cond = s.color_op <= 13 ? compare(s.color_op, packed(s.color_op, A), packed(s.color_op, B))
                                                   : compare(s.color_op, q(A[k]), q(B[k]));
                col[k] = std::clamp(D[k] + (cond ? C[k] : 0), 0.0, 1.0);
            }
        }
        const double aa = alpha_in(s, s.alpha_a), ab = alpha_in(s, s.alpha_b), ac = alpha_in(s, s.alpha_c),
                     ad = alpha_in(s, s.alpha_d);
        double alpha;
        if (s.alpha_op <= 1) {
            alpha = combine(aa, ab, ac, ad, s.alpha_op, s.alpha_bias, s.alpha_scale);
        } else {
            const bool cond = s.alpha_op <= 13 ? compare(s.alpha_op, packed(s.alpha_op, A), packed(s.alpha_op, B))
                                               : compare(s.alpha_op, q(aa), q(ab));
            alpha = std::clamp(ad + (cond ? ac : 0), 0.0, 1.0);
        }
        // Written last, after the colour and alpha inputs have all been read.
        for (int k = 0; k < 3; ++k) reg[s.color_reg][k] = col[k];
        reg[s.alpha_reg][3] = alpha;
    }
    // Returns unrounded fractions, so the test measures its tolerance from the exact value and not
    // from a rounded byte.
    std::array<double, 4> run() {
        for (uint32_t i = 0; i < c.stage_count; ++i) stage(c.stages[i]);
        const command_processor::TevStage& last = c.stages[c.stage_count - 1];
        return {reg[last.color_reg][0], reg[last.color_reg][1], reg[last.color_reg][2], reg[last.alpha_reg][3]};
    }
};

}  // namespace

TEST(RenderTev, FloatStagesMatchTheReferenceWithinOneStep) {
    if (!test::shader_device_available()) GTEST_SKIP() << "no WebGPU device";
    std::mt19937 rng(91);
    for (uint32_t round = 0; round < 20; ++round) {
        const command_processor::ShaderConfig c = random_stages(rng, round, false);
        std::vector<Pixel> px(kWidth);
        for (Pixel& p : px)
            for (auto& clr : p.clr)
                for (uint8_t& b : clr) b = static_cast<uint8_t>(rng() & 0xFF);
        // Shader and reference receive these same floats, so the constants add no difference of
        // their own.
        float kf[4][4];
        for (auto& k : kf)
            for (float& v : k) v = static_cast<float>(rng() & 0xFF) / 255.0f;
        std::string err;
        const std::vector<uint8_t> out = test::render(tev_job(c, px, kf), &err);
        ASSERT_EQ(out.size(), kWidth * 4u) << err;
        // Compares of values whose 8-bit rounding sits on a half step may go
        // either way in floats; a pixel off by more than one step elsewhere is
        // a fault.
        int bad = 0;
        // Visits all pixels but reports only the first three bad components of a round. A
        // difference of exactly one step still passes.
        for (uint32_t x = 0; x < kWidth; ++x) {
            const std::array<double, 4> want = FloatTev{c, px[x], kf}.run();
            for (int k = 0; k < 4; ++k)
                if (std::abs(out[x * 4 + k] - want[k] * 255.0) > 1.0 && ++bad <= 3)
                    ADD_FAILURE() << "round " << round << " pixel " << x << " component " << k << ": got "
                                  << int(out[x * 4 + k]) << " want " << want[k] * 255.0;
        }
    }
}
