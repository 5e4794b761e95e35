// The CRT filter's passes on the real device (Dawn on Mesa's CPU Vulkan
// driver), read back: the display-copy filter on a line pattern against the
// filter computed here, the tube's black outside its rounded corners, the
// phosphor mask, the phase-keeping fold through an entry point of the
// test's own, and every chain the settings can ask for compiling and
// drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "port/crt/crt.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/postfx.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/gfx/postfx_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

using namespace port::crt;
namespace postfx = prism::gfx::postfx;

namespace {

constexpr uint32_t kW = 64, kH = 48;

// Rows of one colour each: single white lines on black, two-line red and
// blue stripes, a grey ramp.
prism::test::Picture lines() {
    prism::test::Picture p{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
    for (uint32_t y = 0; y < kH; ++y) {
        uint8_t c[3];
        if (y < 16) {
            const uint8_t v = (y % 2) ? 255 : 0;
            c[0] = c[1] = c[2] = v;
        } else if (y < 32) {
            const bool red = ((y - 16) / 2) % 2 == 0;
            c[0] = red ? 220 : 20;
            c[1] = red ? 30 : 40;
            c[2] = red ? 20 : 200;
        } else {
            c[0] = c[1] = c[2] = uint8_t((y - 32) * 16);
        }
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = c[0];
            px[1] = c[1];
            px[2] = c[2];
            px[3] = 255;
        }
    }
    return p;
}

prism::test::Picture flat(uint8_t r, uint8_t g, uint8_t b) {
    prism::test::Picture p{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = r;
        p.rgba[i + 1] = g;
        p.rgba[i + 2] = b;
        p.rgba[i + 3] = 255;
    }
    return p;
}

class CrtPasses : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        prism::test::clear_log();
        ASSERT_TRUE(prism::test::bring_up(GetParam(), kW, kH))
            << "no device on " << prism::test::backend_label(GetParam());
    }
    void TearDown() override {
        postfx::set_chain(nullptr, nullptr, 0);
        postfx::shutdown();
        prism::test::tear_down();
    }
    void chain(const std::vector<postfx::PostFxPassDesc>& passes, const std::string& extra = "") {
        text = shaderText() + extra;
        postfx::set_chain(text.c_str(), passes.data(), passes.size());
    }
    // One pass of the shader text: an entry reading the source for each input.
    void single(const char* entry, uint32_t inputs = 1, const std::string& extra = "") {
        postfx::PostFxPassDesc d;
        d.entry = entry;
        d.input_count = inputs;
        chain({d}, extra);
    }
    void block(const Block& b) { postfx::set_user_uniforms(&b, sizeof b); }
    prism::test::ChainRun run(uint32_t w = kW, uint32_t h = kH) {
        const float vp[4] = {0, 0, float(w), float(h)};
        return prism::test::run_chain(w, h, vp);
    }
    std::string text;
};

// The display copy as its pixel engine does it, computed here in double: the
// rows above and below averaged over one EFB line each.
double reference(const prism::test::Picture& p, int x, int y, int ch, double above, double here, double below,
                 double gamma, int efbLines) {
    const int rows = std::max(1, std::min(8, int(std::nearbyint(double(kH) / efbLines))));
    const double dy = double(kH) / efbLines;  // one EFB line, in rows
    // A bilinear read with clamped edges at `t` rows from the top.
    auto row = [&](double t) {
        const double u = t - 0.5;
        const int i = int(std::floor(u));
        const double f = u - i;
        auto at = [&](int r) { return p.at(x, uint32_t(std::clamp(r, 0, int(kH) - 1)))[ch] / 255.0; };
        return (1 - f) * at(i) + f * at(i + 1);
    };
    double a = 0, b = 0;
    for (int j = 0; j < rows; ++j) {
        const double o = j - 0.5 * (rows - 1);
        a += row(y + 0.5 - dy + o);
        b += row(y + 0.5 + dy + o);
    }
    a /= rows;
    b /= rows;
    const double v = std::clamp(a * above + row(y + 0.5) * here + b * below, 0.0, 1.0);
    return 255.0 * std::pow(v, 1.0 / gamma);
}

TEST_P(CrtPasses, TheDisplayCopyFilterMatchesTheFilterComputedHere) {
    const prism::test::Picture src = lines();
    ASSERT_TRUE(prism::test::put_frame_buffer(src));
    struct Case {
        DisplayCopy copy;
        int efbLines;
    };
    const Case cases[] = {
        {{{8, 8, 10, 12, 10, 8, 8}, 1, int(kH)}, int(kH)},           // deflicker, gamma 1.7, one row an EFB line
        {{{4, 0, 20, 24, 16, 0, 12}, 2, int(kH / 2)}, int(kH / 2)},  // uneven weights, 2.2, two rows an EFB line
        {{{0, 0, 21, 22, 21, 0, 0}, 0, int(kH)}, int(kH)},           // the identity passes the picture through
    };
    for (const Case& c : cases) {
        const DisplayCopyWeights w = displayCopyWeights(c.copy);
        Block b;
        b.dcopy = {w.above, w.here, w.below, 0};
        b.dcopy2 = {w.gamma, w.sourceHeight, 0, 0};
        block(b);
        chain(chainPasses(-1, true, false));
        const prism::test::ChainRun r = run();
        ASSERT_TRUE(r.drawn);
        int worst = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; x += 9)
                for (int ch = 0; ch < 3; ++ch) {
                    const double want =
                        reference(src, int(x), int(y), ch, w.above, w.here, w.below, w.gamma, c.efbLines);
                    const int d = std::abs(int(r.picture.at(x, y)[ch]) - int(std::lround(want)));
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 1) << "row " << y << " channel " << ch << " want " << want << " lines " << c.efbLines;
                }
        SCOPED_TRACE(worst);
    }
}

TEST_P(CrtPasses, TheTubeIsBlackOutsideItsRoundedCurvedScreen) {
    ASSERT_TRUE(prism::test::put_frame_buffer(flat(255, 255, 255)));
    Section c;
    c.curvature = 0.2f;
    c.corner_radius = 0.15f;
    c.mask = port::CrtMask::None;
    block(frameBlock(c, 480, {}, 0, 0));
    single("crt_final", 3);
    prism::test::ChainRun r = run();
    ASSERT_TRUE(r.drawn);
    // Where the screen's edge lies, transcribed: the curved, rounded rectangle.
    const double aspect = double(kW) / kH, k = c.curvature, a2 = aspect * aspect;
    int outside = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            double px = 2.0 * (x + 0.5) / kW - 1.0, py = 2.0 * (y + 0.5) / kH - 1.0;
            const double r2 = (px * aspect * px * aspect + py * py) / (a2 + 1);
            const double f = (1 + k * r2) / (1 + k * std::min(a2, 1.0) / (a2 + 1));
            px *= f;
            py *= f;
            const double hx = kW / 2.0, hy = kH / 2.0, rad = c.corner_radius * kH;
            const double qx = std::abs(px) * hx - (hx - rad), qy = std::abs(py) * hy - (hy - rad);
            const double dist =
                std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rad;
            const uint8_t* p = r.picture.at(x, y);
            if (dist >= 0.55) {
                ++outside;
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                EXPECT_EQ(p[3], 255) << "opaque black";
            } else if (dist < -2.0) {
                EXPECT_GT(p[1], 80) << x << "," << y;
            }
        }
    EXPECT_GT(outside, 40) << "the corners and the bulge";
    EXPECT_EQ(r.picture.at(0, 0)[1], 0);
    EXPECT_EQ(r.picture.at(kW - 1, kH - 1)[1], 0);

    // A flat, square screen: every pixel is inside.
    c.curvature = 0;
    c.corner_radius = 0;
    block(frameBlock(c, 480, {}, 0, 0));
    r = run();
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) ASSERT_GT(r.picture.at(x, y)[1], 0) << x << "," << y;
}

// Entry points of the test's own over the shared functions of the text.
const char* const kProbes = R"(
@fragment fn probe_mask(in : PrismPostFxVertex) -> @location(0) vec4f {
  let p = pixel(in);
  return vec4f(apply_mask(texel(p.x, p.y).rgb, in.position.xy), 1.0);
}
@fragment fn probe_fold(in : PrismPostFxVertex) -> @location(0) vec4f {
  let p = pixel(in);
  return vec4f(f32(fold(p.x - 8, 48) + 16) / 255.0, 0.0, 0.0, 1.0);
}
)";

TEST_P(CrtPasses, TheMaskNoneAtStrengthZeroLeavesThePictureAsItIs) {
    const prism::test::Picture src = lines();
    ASSERT_TRUE(prism::test::put_frame_buffer(src));
    Section c;
    c.mask = port::CrtMask::None;
    c.mask_strength = 0;
    block(frameBlock(c, 480, {}, 0, 0));
    single("probe_mask", 1, kProbes);
    prism::test::ChainRun r = run();
    ASSERT_TRUE(r.drawn);
    EXPECT_TRUE(r.picture.rgba == src.rgba);

    // An aperture grille does modulate: stripes of red, green and blue.
    ASSERT_TRUE(prism::test::put_frame_buffer(flat(128, 128, 128)));
    c.mask = port::CrtMask::ApertureGrille;
    c.mask_strength = 1;
    c.mask_size = 3;
    block(frameBlock(c, 480, {}, 0, 0));
    r = run();
    const uint8_t* a = r.picture.at(9, 20);
    const uint8_t* b = r.picture.at(10, 20);
    const uint8_t* d = r.picture.at(11, 20);
    EXPECT_GT(a[0], a[1]) << "a red phosphor column";
    EXPECT_GT(b[1], b[0]) << "a green one";
    EXPECT_GT(d[2], d[1]) << "a blue one";
}

TEST_P(CrtPasses, TheFoldKeepsTheCarrierPhasePastBothEnds) {
    ASSERT_TRUE(prism::test::put_frame_buffer(flat(0, 0, 0)));
    single("probe_fold", 1, kProbes);
    const prism::test::ChainRun r = run();
    ASSERT_TRUE(r.drawn);
    for (int x = 0; x < int(kW); ++x) {
        const int i = x - 8;
        int want = i;  // a line of 48 samples, as written in the table of the signal passes
        if (i < 0) want = i + 4 * ((3 - i) / 4);
        if (i >= 48) want = i - 4 * ((i - 48 + 4) / 4);
        EXPECT_EQ(int(r.picture.at(uint32_t(x), 5)[0]) - 16, want) << "sample " << i;
        if (i < 0 || i >= 48) {
            EXPECT_EQ(((want - i) % 4 + 4) % 4, 0) << "same phase: " << i;
        }
    }
    EXPECT_EQ(int(r.picture.at(7, 0)[0]) - 16, 3) << "sample -1 reads 3";
    EXPECT_EQ(int(r.picture.at(56, 0)[0]) - 16, 44) << "one past the end reads w - 4";
}

// Every chain the settings can ask for, with every signal: compiled (the
// whole text is validated) and drawn, a bright picture staying bright.
TEST_P(CrtPasses, EveryChainCompilesAndDraws) {
    ASSERT_TRUE(prism::test::put_frame_buffer(lines()));
    for (int signal = 0; signal < 4; ++signal)
        for (int scan : {0, 1, 2}) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " scan lines " + std::to_string(scan));
            Section c;
            applySignalDefaults(c, signal);
            c.scanlines = static_cast<port::CrtScanlines>(scan);
            c.mask = static_cast<port::CrtMask>((signal + scan) % 4);
            if (signal == 3) c.convergence_red_x = 0.5f;
            const int n = scan == 1 ? 240 : 480;
            block(frameBlock(c, n, displayCopyWeights({{8, 8, 10, 12, 10, 8, 8}, 1, 480}), 7, 1.0));
            chain(chainPasses(n, true, signal != 0));
            const prism::test::ChainRun r = run(320, 240);
            ASSERT_TRUE(r.drawn);
            ASSERT_TRUE(postfx::is_active());
            int lit = 0;
            for (uint32_t y = 0; y < 240; ++y)
                for (uint32_t x = 0; x < 320; ++x) lit += r.picture.at(x, y)[1] > 20;
            EXPECT_GT(lit, 320 * 240 / 8);
        }
    EXPECT_FALSE(prism::test::log_contains("failed"));
}

// Vulkan, and OpenGL ES, where the text goes through another shader
// translation.
INSTANTIATE_TEST_SUITE_P(Backends, CrtPasses,
                         ::testing::Values(prism::gfx::gpu::kBackendVulkan, prism::gfx::gpu::kBackendOpenGLES),
                         [](const auto& info) { return std::string(prism::test::backend_label(info.param)); });

}  // namespace
