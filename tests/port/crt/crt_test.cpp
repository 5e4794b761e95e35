// The CRT filter without a device: the tube presets and signal defaults as
// the settings tables give them, the display-copy weights, the pass lists
// handed to the post-process chain by the frame update (and when they are
// handed over), the parameter block, the kernels, and the QV_CRT,
// QV_CRT_CYCLE and QV_CRT_FIELD switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "port/base/settings.h"
#include "port/crt/crt.h"
#include "prism/gfx/postfx.h"

namespace {

using namespace port::crt;
using port::CrtMask;
using port::CrtPreset;
using port::CrtScanlines;
using port::CrtSeparation;
using port::CrtSignal;
namespace postfx = prism::gfx::postfx;

// ---- presets and signal defaults, as the settings' tables give them ----------------------

struct TubeRow {
    // The rows below are filled by position, so the order of these fields must match the order of
    // the numbers in kTubes.
    float minSigma, maxSigma, spot, minShape, maxShape, shapePower, soft;
    CrtMask mask;
    float size, strength, halation, diffusion, bloom, rx, ry, gx, gy, bx, by, gin, gout, curv, corner, bright;
};
// Indexed by preset number. Row 3, the consumer TV, is the one with non-zero convergence offsets.
constexpr TubeRow kTubes[4] = {
    {0.2f, 0.36f, 0.6f, 2,    3, 0.5f,  0.45f, CrtMask::ApertureGrille, 3, 0.75f, 0.04f, 0.06f, 0.15f, 0, 0, 0, 0,
     0,    0,     2.4f, 2.2f, 0, 0.02f, 1.2f},
    {0.22f, 0.4f, 0.6f, 2,    3.5f,  0.5f,  0.45f, CrtMask::SlotMask, 4, 0.7f, 0.05f, 0.07f, 0.15f, 0, 0, 0, 0,
     0,     0,    2.4f, 2.2f, 0.03f, 0.03f, 1.3f},
    {0.26f, 0.44f, 0.6f, 2,    2.6f,  0.5f,  0.6f, CrtMask::ShadowMask, 4, 0.6f, 0.06f, 0.08f, 0.2f, 0, 0, 0, 0,
     0,     0,     2.4f, 2.2f, 0.04f, 0.04f, 1.3f},
    {0.3f, 0.48f,  0.6f,   2,     2.4f,  0.5f,  0.9f,  CrtMask::ShadowMask,
     5,    0.45f,  0.1f,   0.12f, 0.25f, 0.35f, 0.1f,  0,
     0,    -0.35f, -0.05f, 2.4f,  2.2f,  0.08f, 0.06f, 1.25f},
};

// Both arrays list the values in the same order, and a failure names the position: "value 7" is
// the mask size. A field added to one array must go in at the same place in the other. The mask
// type is an enum and is compared separately.
void expectTube(const Section& c, const TubeRow& t, const char* what) {
    SCOPED_TRACE(what);
    const float got[] = {c.beam_min_sigma,
                         c.beam_max_sigma,
                         c.beam_spot_power,
                         c.beam_min_shape,
                         c.beam_max_shape,
                         c.beam_shape_power,
                         c.horizontal_softness,
                         c.mask_size,
                         c.mask_strength,
                         c.halation,
                         c.diffusion,
                         c.bloom,
                         c.convergence_red_x,
                         c.convergence_red_y,
                         c.convergence_green_x,
                         c.convergence_green_y,
                         c.convergence_blue_x,
                         c.convergence_blue_y,
                         c.gamma_in,
                         c.gamma_out,
                         c.curvature,
                         c.corner_radius,
                         c.brightness};
    const float want[] = {t.minSigma, t.maxSigma, t.spot,      t.minShape, t.maxShape, t.shapePower, t.soft,  t.size,
                          t.strength, t.halation, t.diffusion, t.bloom,    t.rx,       t.ry,         t.gx,    t.gy,
                          t.bx,       t.by,       t.gin,       t.gout,     t.curv,     t.corner,     t.bright};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "value " << i;
    EXPECT_EQ(c.mask, t.mask);
}

TEST(CrtPresets, EachPresetWritesItsColumnAndKeepsTheRest) {
    // The defaults are the aperture grille's.
    expectTube(port::Settings{}.crt, kTubes[0], "defaults");
    for (int p = 0; p < 4; ++p) {
        Section c;
        c.enabled = true;
        c.scanlines = CrtScanlines::Interlaced480;
        // RF defaults give the signal fields non-zero values such as noise 0.2, so a preset that
        // wrote over them would be noticed.
        applySignalDefaults(c, 3);
        const Section before = c;
        // Starting from a neighbouring column (preset 3 starts from 0) exposes a field that
        // applyPreset forgets to write, since it would keep the neighbour's value wherever the two
        // differ.
        applyPreset(c, (p + 1) % 4);  // from another column first
        applyPreset(c, p);
        expectTube(c, kTubes[p], ("preset " + std::to_string(p)).c_str());
        EXPECT_EQ(c.preset, static_cast<CrtPreset>(p));
        EXPECT_TRUE(c.enabled);
        EXPECT_EQ(c.scanlines, CrtScanlines::Interlaced480);
        EXPECT_EQ(c.signal, CrtSignal::Rf);
        EXPECT_FLOAT_EQ(c.noise, before.noise);
        EXPECT_FLOAT_EQ(c.luma_bandwidth, before.luma_bandwidth);
    }
    Section c;
    applyPreset(c, 3);
    // An unknown number falls back to column 0 for the tube values but is itself stored, so the
    // preset field still reads 7.
    applyPreset(c, 7);
    expectTube(c, kTubes[0], "another value");
    EXPECT_EQ(static_cast<int>(c.preset), 7);
}

struct SignalRow {
    float luma, chroma, sharp, artifacts, sat, noise, ghost, delay, jitter, hum, interference;
};
// Indexed by signal number: 0 RGB, 1 S-Video, 2 composite, 3 RF. The first two rows are equal, and
// interference is 0 in all four because no signal turns it on by default.
constexpr SignalRow kSignals[4] = {
    {5.0f, 1.3f, 0.1f, 1, 1.0f, 0, 0, 1.0f, 0, 0, 0},
    {5.0f, 1.3f, 0.1f, 1, 1.0f, 0, 0, 1.0f, 0, 0, 0},
    {4.2f, 1.0f, 0.25f, 1, 0.92f, 0, 0, 1.0f, 0, 0, 0},
    {3.4f, 0.8f, 0.3f, 1, 0.85f, 0.2f, 0.08f, 1.2f, 0.2f, 0.25f, 0},
};

TEST(CrtPresets, EachSignalWritesItsDefaultsAndKeepsTheTube) {
    for (int s = 0; s < 4; ++s) {
        Section c;
        // Preset 2 differs from the default tube, so a signal change that reset the tube would
        // fail the last check of the loop.
        applyPreset(c, 2);
        // Separation and interference start away from their defaults, to show that
        // applySignalDefaults puts them back to Notch and 0.
        c.separation = CrtSeparation::Comb3Line;
        c.interference = 0.7f;
        applySignalDefaults(c, s);
        const SignalRow& r = kSignals[s];
        SCOPED_TRACE(s);
        EXPECT_EQ(c.signal, static_cast<CrtSignal>(s));
        EXPECT_EQ(c.separation, CrtSeparation::Notch);
        const float got[] = {c.luma_bandwidth, c.chroma_bandwidth, c.sharpening, c.artifacts, c.saturation,  c.noise,
                             c.ghost,          c.ghost_delay,      c.jitter,     c.hum,       c.interference};
        const float want[] = {r.luma,  r.chroma, r.sharp,  r.artifacts, r.sat,         r.noise,
                              r.ghost, r.delay,  r.jitter, r.hum,       r.interference};
        for (size_t i = 0; i < std::size(want); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "value " << i;
        expectTube(c, kTubes[2], "the tube stays");
    }
    // Another value: the clean values, the bandwidths, sharpening and colour kept.
    Section c;
    // RF first makes both halves of the rule visible: bandwidth 3.4 and saturation 0.85 stay,
    // while noise falls from 0.2, ghost delay from 1.2 and hum from 0.25 to their clean values.
    applySignalDefaults(c, 3);
    applySignalDefaults(c, 6);
    EXPECT_EQ(static_cast<int>(c.signal), 6);
    EXPECT_FLOAT_EQ(c.luma_bandwidth, 3.4f);
    EXPECT_FLOAT_EQ(c.saturation, 0.85f);
    EXPECT_FLOAT_EQ(c.noise, 0);
    EXPECT_FLOAT_EQ(c.ghost_delay, 1.0f);
    EXPECT_FLOAT_EQ(c.hum, 0);
}

// ---- the display copy ------------------------------------------------------------------

TEST(CrtDisplayCopy, WeightsAndWhenTheFilterIsNeeded) {
    struct Case {
        DisplayCopy copy;
        DisplayCopyWeights want;
    };
    // The seven taps are in 64ths and fold into three weights: the first two above, the middle
    // three here, the last two below. {8, 8, 10, 12, 10, 8, 8} gives 16/64, 32/64 and 16/64. Gamma
    // codes 1 and 2 mean 1.7 and 2.2, and code 5 acts as 1. The filter is needed as soon as a
    // weight or the gamma leaves the identity, even for 63/64, while the weights need not add up
    // to 1.
    const Case cases[] = {
        {{{0, 0, 21, 22, 21, 0, 0}, 0, 480}, {0, 1, 0, 1, 480, false}},
        {{{8, 8, 10, 12, 10, 8, 8}, 0, 480}, {0.25f, 0.5f, 0.25f, 1, 480, true}},
        {{{0, 0, 21, 22, 21, 0, 0}, 1, 448}, {0, 1, 0, 1.7f, 448, true}},
        {{{0, 0, 21, 22, 21, 0, 0}, 2, 480}, {0, 1, 0, 2.2f, 480, true}},
        {{{0, 0, 21, 22, 21, 0, 0}, 5, 480}, {0, 1, 0, 1.0f, 480, false}},
        {{{0, 0, 21, 21, 21, 0, 0}, 0, 480}, {0, 63.0f / 64, 0, 1, 480, true}},
        {{{0, 4, 21, 22, 21, 0, 0}, 0, 480}, {1.0f / 16, 1, 0, 1, 480, true}},
    };
    for (const Case& c : cases) {
        const DisplayCopyWeights w = displayCopyWeights(c.copy);
        EXPECT_FLOAT_EQ(w.above, c.want.above);
        EXPECT_FLOAT_EQ(w.here, c.want.here);
        EXPECT_FLOAT_EQ(w.below, c.want.below);
        EXPECT_FLOAT_EQ(w.gamma, c.want.gamma);
        EXPECT_FLOAT_EQ(w.sourceHeight, c.want.sourceHeight);
        EXPECT_EQ(w.filters, c.want.filters) << int(c.copy.filter[1]) << " gamma " << c.copy.gammaCode;
    }
}

// ---- the pass lists ------------------------------------------------------------------------

struct PassRow {
    // After the entry name come the width mode and scale, the height mode and scale, the
    // high-precision flag, and the numbers of the pictures the pass reads.
    const char* entry;
    uint32_t wm;
    float ws;
    uint32_t hm;
    float hs;
    uint8_t hp;
    std::vector<uint32_t> inputs;
};

void expectPasses(const std::vector<postfx::PostFxPassDesc>& got, const std::vector<PassRow>& want) {
    // A size mismatch must stop here, because the loop indexes both lists. The ASSERT leaves this
    // helper alone; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(got[i].entry, want[i].entry);
        EXPECT_EQ(got[i].width_mode, want[i].wm);
        EXPECT_FLOAT_EQ(got[i].width_scale, want[i].ws);
        EXPECT_EQ(got[i].height_mode, want[i].hm);
        EXPECT_FLOAT_EQ(got[i].height_scale, want[i].hs);
        EXPECT_EQ(got[i].high_precision, want[i].hp);
        // Just the first input_count entries of the inputs array are meaningful, so the comparison
        // is cut to that length.
        EXPECT_EQ(std::vector<uint32_t>(got[i].inputs, got[i].inputs + got[i].input_count), want[i].inputs);
    }
}

using namespace postfx;
constexpr uint32_t V = kSizeViewport, S = kSizeSource, I = kSizeInput, P = kSizePixels, A = kSizeAspect;

// The tube's passes reading from picture b.
std::vector<PassRow> tube(uint32_t b, float lines) {
    // Picture 0 is the source and pass i writes picture i + 1, so with input b the first pass
    // writes b + 1. Each horizontal blur halves both sizes and the vertical one after it keeps
    // them. The final pass reads the softened picture (b + 2), the first blurred one (b + 4) and
    // the smallest (b + 8). Inserting a pass shifts every later number.
    return {{"crt_linearize", A, 1, P, lines, 1, {b}},          {"crt_hsoft", I, 1, I, 1, 1, {b + 1}},
            {"crt_blur_h", I, 0.5f, I, 0.5f, 1, {b + 2}},       {"crt_blur_v", I, 1, I, 1, 1, {b + 3}},
            {"crt_blur_h", I, 0.5f, I, 0.5f, 1, {b + 4}},       {"crt_blur_v", I, 1, I, 1, 1, {b + 5}},
            {"crt_blur_h", I, 0.5f, I, 0.5f, 1, {b + 6}},       {"crt_blur_v", I, 1, I, 1, 1, {b + 7}},
            {"crt_final", V, 0, V, 0, 0, {b + 2, b + 4, b + 8}}};
}

TEST(CrtChain, ThePassListsOfEachCase) {
    const PassRow dcopy{"dcopy_filter", S, 1, S, 1, 0, {0}};
    // A line count of -1 means the tube is off, leaving the display copy alone or, without it, an
    // empty list even when a signal is asked for.
    expectPasses(chainPasses(-1, true, false), {dcopy});
    EXPECT_TRUE(chainPasses(-1, false, true).empty());
    // RGB at 480 lines: nine passes, the final one reading 2, 4 and 8.
    expectPasses(chainPasses(480, false, false), tube(0, 480));
    // Composite with the display copy: fourteen, the final one reading 7, 9 and 13.
    std::vector<PassRow> full = {dcopy,
                                 {"ntsc_encode", A, float(509.09090909090907 / 480), P, 480, 1, {1}},
                                 {"ntsc_filter", I, 1, I, 1, 1, {2}},
                                 {"ntsc_separate", I, 1, I, 1, 1, {3}},
                                 {"ntsc_decode", I, 1, I, 1, 1, {4}}};
    // The display copy writes picture 1 and the four signal passes write 2 to 5, so the tube
    // starts from picture 5 and its final inputs 2, 4, 8 become 7, 9, 13.
    for (const PassRow& r : tube(5, 480)) full.push_back(r);
    expectPasses(chainPasses(480, true, true), full);
    EXPECT_EQ(full.back().inputs, (std::vector<uint32_t>{7, 9, 13}));
    // The encoder at 240 lines: still about 679 samples for a 4:3 picture.
    const auto at240 = chainPasses(240, false, true);
    // Four signal passes and nine tube passes; with no display copy in front, the encoder reads
    // the source itself.
    ASSERT_EQ(at240.size(), 13u);
    EXPECT_FLOAT_EQ(at240[0].width_scale, float(509.09090909090907 / 240));
    EXPECT_EQ(at240[0].inputs[0], 0u);
    EXPECT_EQ(at240[4].inputs[0], 4u);
    const auto sizes = pass_sizes(at240, {640, 480}, 1280, 960);
    EXPECT_EQ(sizes[0], (Size{679, 240}));
    EXPECT_EQ(sizes[4], (Size{320, 240})) << "crt_linearize: one texel per game pixel";
}

// ---- the frame update ------------------------------------------------------------------------

const DisplayCopy kIdentity{};
// Gamma code 0 leaves the gamma at 1, so the tap weights alone make this copy differ from the
// identity.
const DisplayCopy kDeflicker{{8, 8, 10, 12, 10, 8, 8}, 0, 480};

Block heldBlock() {
    const postfx::HeldChain c = postfx::held_chain();
    Block b;
    EXPECT_EQ(c.user_bytes.size(), sizeof b);
    // The bytes are copied only when the size matches, so a wrong upload is reported without
    // reading past its end. The function returns a value, which rules out ASSERT; on a mismatch
    // the caller gets a default block and a recorded failure.
    if (c.user_bytes.size() == sizeof b) std::memcpy(&b, c.user_bytes.data(), sizeof b);
    return b;
}
std::vector<std::string> heldEntries() {
    std::vector<std::string> out;
    for (const auto& p : postfx::held_chain().passes) out.push_back(p.entry);
    return out;
}

// The settings, the environment, the test clock and the held chain are shared by the whole
// process, so they are put back before and after each test. Otherwise one test's choice would leak
// into the next.
class CrtUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // A switch set in the shell that starts the tests would otherwise steer the updates.
        for (const char* v : {"QV_CRT", "QV_CRT_CYCLE", "QV_CRT_FIELD"}) unsetenv(v);
        port::settings() = port::Settings{};
        // The clock reads the fixture's own member, so a test moves time by assigning to it. The
        // lambda holds a pointer to the fixture, which is why TearDown removes it before the
        // fixture is destroyed.
        setClockForTest([this] { return clock; });
        // Makes the next update count as the first one again, so that it reads the switches and
        // restarts its time.
        resetForTest();
        postfx::set_chain(nullptr, nullptr, 0);
        postfx::set_user_uniforms(nullptr, 0);
    }
    void TearDown() override {
        for (const char* v : {"QV_CRT", "QV_CRT_CYCLE", "QV_CRT_FIELD"}) unsetenv(v);
        setClockForTest(nullptr);
        resetForTest();
        port::settings() = port::Settings{};
        postfx::set_chain(nullptr, nullptr, 0);
    }
    // A start other than zero shows that times are counted from the first update and not taken
    // straight from the clock.
    double clock = 100.0;
};

TEST_F(CrtUpdate, WithTheFilterOffOnlyANonIdentityDisplayCopyMakesAChain) {
    updateWith(kIdentity);
    EXPECT_TRUE(heldEntries().empty()) << "the identity: the plain present blit";
    updateWith(kDeflicker);
    EXPECT_EQ(heldEntries(), std::vector<std::string>{"dcopy_filter"});
    // The one-pass chain is handed the same full shader text as the tube; the pass list picks the
    // entry.
    EXPECT_EQ(postfx::held_chain().text, shaderText());
    const Block b = heldBlock();
    EXPECT_FLOAT_EQ(b.dcopy.x, 0.25f);
    EXPECT_FLOAT_EQ(b.dcopy.y, 0.5f);
    EXPECT_FLOAT_EQ(b.dcopy.z, 0.25f);
    EXPECT_FLOAT_EQ(b.dcopy2.x, 1.0f);
    EXPECT_FLOAT_EQ(b.dcopy2.y, 480.0f);
    EXPECT_FLOAT_EQ(b.beam.x, 0.0f) << "nothing else in the block";
    EXPECT_FLOAT_EQ(b.sigr.x, 0.0f);
    // The gamma alone is enough; the setting switched off takes it away.
    updateWith({{0, 0, 21, 22, 21, 0, 0}, 2, 480});
    EXPECT_EQ(heldEntries(), std::vector<std::string>{"dcopy_filter"});
    EXPECT_FLOAT_EQ(heldBlock().dcopy2.x, 2.2f);
    // The setting wins over the copy: with it off, even a deflickering copy makes no chain.
    port::settings().rendering.display_copy_filter = false;
    updateWith(kDeflicker);
    EXPECT_TRUE(heldEntries().empty());
}

TEST_F(CrtUpdate, TheFilterOnGivesNineOrFourteenPassesAndRebuildsOnlyForANewKey) {
    port::settings().crt.enabled = true;
    port::settings().rendering.display_copy_filter = false;
    updateWith(kDeflicker);
    const auto nine = heldEntries();
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine.front(), "crt_linearize");
    const postfx::HeldChain c = postfx::held_chain();
    // With the display-copy setting off, the first tube pass reads the source directly although
    // the game asks for the deflicker.
    EXPECT_EQ(c.passes[0].desc.inputs[0], 0u);
    EXPECT_EQ(std::vector<uint32_t>(c.passes[8].desc.inputs, c.passes[8].desc.inputs + 3),
              (std::vector<uint32_t>{2, 4, 8}));

    // A slider only uploads the block again.
    port::settings().crt.bloom = 0.5f;
    updateWith(kDeflicker);
    // The generation changes when a chain is handed over, so an equal number proves that the
    // slider caused no rebuild.
    EXPECT_EQ(postfx::held_chain().generation, c.generation);
    EXPECT_FLOAT_EQ(heldBlock().glow.z, 0.5f);
    // 480 to 240 lines: one rebuild.
    port::settings().crt.scanlines = CrtScanlines::DoubleStrike240;
    // Updating twice after the change checks both sides: the first call rebuilds, and the second
    // finds the same key and leaves the generation at one more than before.
    updateWith(kDeflicker);
    updateWith(kDeflicker);
    EXPECT_EQ(postfx::held_chain().generation, c.generation + 1);
    EXPECT_FLOAT_EQ(postfx::held_chain().passes[0].desc.height_scale, 240.0f);

    port::settings().rendering.display_copy_filter = true;
    applySignalDefaults(port::settings().crt, 2);
    updateWith(kDeflicker);
    const postfx::HeldChain f = postfx::held_chain();
    // One display copy, four signal passes and nine tube passes.
    ASSERT_EQ(f.passes.size(), 14u);
    EXPECT_EQ(std::vector<uint32_t>(f.passes[13].desc.inputs, f.passes[13].desc.inputs + 3),
              (std::vector<uint32_t>{7, 9, 13}));
    const Block b = heldBlock();
    EXPECT_FLOAT_EQ(b.dcopy.y, 0.5f) << "the display copy's weights ride along";
    EXPECT_FLOAT_EQ(b.sig0.x, 2.0f);

    // Both off: the chain goes.
    port::settings().crt.enabled = false;
    port::settings().rendering.display_copy_filter = false;
    updateWith(kDeflicker);
    EXPECT_TRUE(heldEntries().empty());
}

TEST_F(CrtUpdate, TheTubePartOfTheBlock) {
    Section c;
    applyPreset(c, 3);
    // Both maxima are set below the preset's minima, 0.3 for sigma and 2 for shape. frameBlock
    // raises them to the minimum, so the beam's range never runs backwards.
    c.beam_max_sigma = 0.1f;  // below the minimum
    c.beam_max_shape = 1.0f;
    c.mask = CrtMask::None;
    c.scanlines = CrtScanlines::Interlaced480;
    const DisplayCopyWeights w = displayCopyWeights(kDeflicker);
    // The field number 5 is odd, which sets sig4.z to 1; the even field 4 further down gives 0.
    Block b = frameBlock(c, 480, w, 5, 0);
    EXPECT_FLOAT_EQ(b.beam.x, 0.3f);
    EXPECT_FLOAT_EQ(b.beam.y, 0.3f) << "never below the minimum";
    EXPECT_FLOAT_EQ(b.beam.w, 0.9f);
    EXPECT_FLOAT_EQ(b.shape.y, 2.0f);
    EXPECT_FLOAT_EQ(b.mask.x, 3.0f);
    // Preset 3 carries a mask strength of 0.45, but mask None forces it to 0 in the block.
    EXPECT_FLOAT_EQ(b.mask.z, 0.0f) << "no mask, no strength";
    EXPECT_FLOAT_EQ(b.mask.w, 1.0f) << "480i";
    EXPECT_FLOAT_EQ(b.conv_rg.x, 0.35f);
    EXPECT_FLOAT_EQ(b.conv_b.y, -0.05f);
    // A flag that some gun has a convergence offset; it drops to 0 below, when preset 0 clears
    // them all.
    EXPECT_FLOAT_EQ(b.conv_b.z, 1.0f);
    EXPECT_FLOAT_EQ(b.gamma.z, 0.08f);
    EXPECT_FLOAT_EQ(b.glow.w, 1.25f);
    EXPECT_FLOAT_EQ(b.dcopy.x, 0.25f);
    EXPECT_FLOAT_EQ(b.sig4.z, 1.0f) << "odd field";
    // The preset also writes the mask type back, so the strength of 0.75 reaches the block again.
    applyPreset(c, 0);
    b = frameBlock(c, 480, w, 4, 0);
    EXPECT_FLOAT_EQ(b.conv_b.z, 0.0f) << "all guns converged";
    EXPECT_FLOAT_EQ(b.mask.z, 0.75f);
    EXPECT_FLOAT_EQ(b.sig4.z, 0.0f);
    EXPECT_FLOAT_EQ(b.sig0.x, 0.0f) << "RGB: no signal part";
    EXPECT_FLOAT_EQ(b.sigr.x, 0.0f);
}

TEST_F(CrtUpdate, TheSignalPartOfTheBlock) {
    Section c;
    applySignalDefaults(c, 1);
    Block b;
    // A field number above 16 bits shows the wrapping: 70001 & 65535 is 4465, and 70001 & 3 is 1.
    fillSignal(b, c, 480, 70001, 3.0);
    EXPECT_FLOAT_EQ(b.sig0.x, 1);
    EXPECT_FLOAT_EQ(b.sig0.y, 0) << "S-Video: no crosstalk";
    EXPECT_FLOAT_EQ(b.sig0.z, 1.0f);
    // The comb's step is 2 at 480 lines and 1 at 240, as the composite case below checks.
    EXPECT_FLOAT_EQ(b.sig0.w, 2) << "comb line step at 480 lines";
    EXPECT_FLOAT_EQ(b.sig1.x, float(70001 & 3));
    EXPECT_FLOAT_EQ(b.sig1.z, 1);
    EXPECT_FLOAT_EQ(b.sig1.w, float(70001 & 65535));
    EXPECT_FLOAT_EQ(b.sigr.y, 0) << "no Y/C separation";
    EXPECT_FLOAT_EQ(b.sig4.y, 1);

    applySignalDefaults(c, 2);
    c.separation = CrtSeparation::Comb2Line;
    c.artifacts = 0.6f;
    // Starting from an empty block keeps a value left by the previous signal from satisfying a
    // check.
    b = Block{};
    fillSignal(b, c, 240, 2, 3.0);
    EXPECT_FLOAT_EQ(b.sig0.x, 2);
    EXPECT_FLOAT_EQ(b.sig0.y, 0.6f);
    EXPECT_FLOAT_EQ(b.sig0.w, 1);
    EXPECT_FLOAT_EQ(b.sig1.y, 1);
    EXPECT_FLOAT_EQ(b.sig1.z, 0);
    EXPECT_GT(b.sigr.y, 0);
    EXPECT_FLOAT_EQ(b.sig2.x, 0) << "no RF impairments";
    for (int i = 0; i < 36; ++i) EXPECT_FLOAT_EQ(b.k_trap[i], b.k_sep[i]) << "the combs trap what they separate";

    applySignalDefaults(c, 3);
    c.interference = 0.5f;
    b = Block{};
    fillSignal(b, c, 480, 10, 10.0);
    EXPECT_FLOAT_EQ(b.sig0.x, 3);
    // The noise setting is scaled before it reaches the shader: 0.2 * 0.08 = 0.016. Hum is scaled
    // by the same factor below, giving 0.02.
    EXPECT_FLOAT_EQ(b.sig2.x, 0.2f * 0.08f);
    EXPECT_FLOAT_EQ(b.sig2.y, 0.08f);
    // The delay is stored in whole samples: 1.2 * 14.318 is 17.18, rounded to 17.
    EXPECT_FLOAT_EQ(b.sig2.z, 17) << "1.2 us at 14.318 MHz";
    EXPECT_FLOAT_EQ(b.sig2.w, 0.2f);
    EXPECT_FLOAT_EQ(b.sig3.x, 0.25f * 0.08f);
    // Just the fraction of a turn is kept, here 0.5994 after ten seconds, so the value stays
    // between 0 and 1 however long the program runs.
    EXPECT_NEAR(b.sig3.y, std::fmod(10.0 * 0.05994005994006102, 1.0), 1e-6);
    EXPECT_FLOAT_EQ(b.sig3.z, 0.02f);
    EXPECT_NEAR(b.sig3.w, std::fmod(1.37, 1.0), 1e-6);
    EXPECT_FLOAT_EQ(b.sig4.x, 0.035f);
    EXPECT_FLOAT_EQ(b.sig4.y, 0.93f);
    // A radius counts taps on one side of the centre. The kernels have 33 taps with the centre at
    // 16, so 16 is the widest possible, and a radius below 1 would mean no filtering at all.
    for (float r : {b.sigr.x, b.sigr.y, b.sigr.z, b.sigr.w}) {
        EXPECT_GE(r, 1);
        EXPECT_LE(r, 16);
    }
    // The arrays hold 36 floats for 33 taps; the three at the end are padding and must be zero.
    EXPECT_FLOAT_EQ(b.k_y[33], 0);
    EXPECT_FLOAT_EQ(b.k_y[35], 0);
    // A value above 3 is RF.
    c.signal = static_cast<CrtSignal>(9);
    Block nine;
    fillSignal(nine, c, 480, 10, 10.0);
    // The whole block is compared byte for byte, so signal 9 must be written as 3 in sig0.x too
    // and not just filtered like RF.
    EXPECT_EQ(std::memcmp(&nine, &b, sizeof b), 0);
}

TEST_F(CrtUpdate, QvCrtSetsPresetScanlinesAndSignalOnce) {
    // The three numbers are preset, scan lines and signal, in that order.
    setenv("QV_CRT", "3,1,3", 1);
    updateWith(kIdentity);
    const Section& c = port::settings().crt;
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.preset, CrtPreset::ConsumerTv);
    expectTube(c, kTubes[3], "consumer TV");
    EXPECT_EQ(c.scanlines, CrtScanlines::DoubleStrike240);
    EXPECT_EQ(c.signal, CrtSignal::Rf);
    EXPECT_FLOAT_EQ(c.hum, 0.25f);
    // Four signal passes and nine tube passes; the identity display copy adds none.
    EXPECT_EQ(heldEntries().size(), 13u) << "RF at 240 lines";
    // Read at the first update only: a choice made later stands.
    port::settings().crt.enabled = false;
    // The variable is still set here, so a second reading would switch the filter back on.
    updateWith(kIdentity);
    EXPECT_FALSE(port::settings().crt.enabled);

    struct Case {
        const char* text;
        int preset, scanlines, signal;
    };
    const Case cases[] = {{"9", 3, 0, 0}, {"x", 0, 0, 0}, {"1,7", 1, 2, 0}, {"2,-1,-5", 2, 0, 0}, {"0,a,2", 0, 0, 2}};
    for (const Case& k : cases) {
        port::settings() = port::Settings{};
        // Without the reset the switch would count as already read, and the new text would be
        // ignored.
        resetForTest();
        setenv("QV_CRT", k.text, 1);
        updateWith(kIdentity);
        EXPECT_TRUE(port::settings().crt.enabled) << k.text;
        EXPECT_EQ(static_cast<int>(port::settings().crt.preset), k.preset) << k.text;
        EXPECT_EQ(static_cast<int>(port::settings().crt.scanlines), k.scanlines) << k.text;
        EXPECT_EQ(static_cast<int>(port::settings().crt.signal), k.signal) << k.text;
    }
    // A part left out comes back empty and not as 0, which keeps "not given" apart from a chosen
    // 0.
    EXPECT_FALSE(parseCrtSwitch("4").scanlines.has_value());
    EXPECT_FALSE(parseCrtSwitch("4,1").signal.has_value());
}

TEST_F(CrtUpdate, QvCrtCycleStepsTheSignalEveryPeriodWithOneLineEach) {
    setenv("QV_CRT_CYCLE", "2", 1);
    port::settings().crt.enabled = true;
    testing::internal::CaptureStdout();
    std::vector<int> seen;
    // With a period of 2 s the signal is the number of whole periods since the first update,
    // modulo 4: 4.01 s gives 2, 7.9 s gives 3, and 8.0 s wraps to 0.
    for (double t : {0.0, 0.5, 1.99, 2.0, 3.0, 4.01, 6.0, 7.9, 8.0}) {
        clock = 100.0 + t;
        updateWith(kIdentity);
        seen.push_back(static_cast<int>(port::settings().crt.signal));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 2, 3, 3, 0}));
    // A line carries the time of the update that made the step, hence 4.01 and not 4.00. The
    // updates in between print nothing.
    EXPECT_NE(out.find("[crt] signal 0 at 0.00 s\n[crt] signal 1 at 2.00 s\n[crt] signal 2 at 4.01 s\n"
                       "[crt] signal 3 at 6.00 s\n[crt] signal 0 at 8.00 s\n"),
              std::string::npos)
        << out;
    EXPECT_FLOAT_EQ(port::settings().crt.luma_bandwidth, 5.0f) << "the signal's defaults come with it";

    // An offset holds RGB until it has passed; a period below 0.1 s is 0.1 s.
    resetForTest();
    setenv("QV_CRT_CYCLE", "0.01,1.5", 1);
    testing::internal::CaptureStdout();
    seen.clear();
    // Time counts from the offset of 1.5 s in periods of 0.1 s: at 1.55 s half a period has
    // passed, at 1.65 s one and a half, so the signal is 1. A period of 0.01 s would already have
    // stepped at 1.55 s.
    for (double t : {0.0, 1.4, 1.55, 1.65}) {
        clock = 200.0 + t;
        updateWith(kIdentity);
        seen.push_back(static_cast<int>(port::settings().crt.signal));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(CrtUpdate, QvCrtFieldHoldsTheFieldWhileTheHumBarRolls) {
    applySignalDefaults(port::settings().crt, 3);
    port::settings().crt.enabled = true;
    port::settings().crt.interference = 0.5f;
    setenv("QV_CRT_FIELD", "12345", 1);
    updateWith(kIdentity);
    const Block a = heldBlock();
    // One second would move a running field count on by about 60, so equal field values afterwards
    // show that it is held.
    clock += 1.0;
    updateWith(kIdentity);
    const Block b = heldBlock();
    EXPECT_FLOAT_EQ(a.sig1.w, float(12345 & 65535));
    // Each pair takes one component from both blocks: the field's parity, its low two bits, its
    // low 16 bits, and the interference phase, which follows the field and not the clock.
    for (auto [x, y] :
         {std::pair{a.sig4.z, b.sig4.z}, {a.sig1.x, b.sig1.x}, {a.sig1.w, b.sig1.w}, {a.sig3.w, b.sig3.w}})
        EXPECT_FLOAT_EQ(x, y);
    EXPECT_NEAR(b.sig3.y - a.sig3.y, 0.05994005994006102, 1e-6) << "the hum phase follows the clock";

    // Without it the field follows the clock at 59.94 fields a second.
    unsetenv("QV_CRT_FIELD");
    // The field count restarts with the next update, so it reads 0 although the clock has moved
    // on.
    resetForTest();
    updateWith(kIdentity);
    EXPECT_FLOAT_EQ(heldBlock().sig1.w, 0);
    clock += 1.0;
    updateWith(kIdentity);
    // One second is 59.94 fields, cut down to 59 whole ones; 59 is odd, so the parity flag is 1.
    EXPECT_FLOAT_EQ(heldBlock().sig1.w, 59);
    EXPECT_FLOAT_EQ(heldBlock().sig4.z, 1);
}

// ---- kernels ----------------------------------------------------------------------------------

double sum(const Kernel& k) { return std::accumulate(k.begin(), k.end(), 0.0); }

TEST(CrtKernels, UnitGainSymmetryRadiiAndTheCausalTail) {
    for (double fc : {0.8, 1.3, 1.5, 3.4, 6.0}) {
        const Kernel k = lowpassKernel(fc);
        EXPECT_NEAR(sum(k), 1.0, 1e-12) << fc;
        // Tap 16 is offset 0, so taps 16 + n and 16 - n are mirror images. A symmetric kernel
        // delays nothing, which keeps edges in place.
        for (int n = 1; n <= 16; ++n) EXPECT_DOUBLE_EQ(k[16 + n], k[16 - n]) << fc;
        EXPECT_GT(k[16], k[17]) << fc;
    }
    // The window's zeros stay inside 33 taps; a narrower band is wider.
    EXPECT_EQ(kernelRadius(identityKernel()), 0);
    // This compares the two ends of a wide range of bandwidths; equal radii are allowed, since the
    // radius can't exceed 16.
    EXPECT_GE(kernelRadius(lowpassKernel(1.0)), kernelRadius(lowpassKernel(6.0)));
    const Kernel k = lowpassKernel(4.2);
    const Kernel same = convolveKernels(k, identityKernel());
    for (int i = 0; i < kTaps; ++i) EXPECT_DOUBLE_EQ(same[i], k[i]);
    // Only offsets -16 .. 16 of the product are kept: a little of the gain goes.
    EXPECT_NEAR(sum(convolveKernels(lowpassKernel(6.0), lowpassKernel(4.2))), 1.0, 1e-4);

    for (double bw : {0.3, 1.0, 2.0}) {
        const Kernel c = causalLowpassKernel(bw);
        EXPECT_NEAR(sum(c), 1.0, 1e-12) << bw;
        const auto peak = std::max_element(c.begin(), c.end()) - c.begin();
        // A causal filter delays its output, so the kernel is shifted to bring the peak back to
        // the centre, with one tap of leeway for rounding to whole samples.
        EXPECT_LE(std::abs(int(peak) - 16), 1) << "the peak sits at offset 0: " << bw;
        double left = 0, right = 0;
        for (int n = 1; n <= 16; ++n) {
            // The centre tap is left out of both sums, so they compare just the two sides.
            left += c[16 - n];
            right += c[16 + n];
        }
        EXPECT_GT(right, left) << "colour trails to the right: " << bw;
    }
    float stored[36];
    storeKernel(stored, k);
    EXPECT_FLOAT_EQ(stored[16], float(k[16]));
    EXPECT_FLOAT_EQ(stored[33], 0);
}

TEST(CrtKernels, LumaPeakingAtSharpeningZeroIsThePlainLowPass) {
    Section c;
    applySignalDefaults(c, 2);
    c.luma_bandwidth = 6.0f;
    c.sharpening = 0;
    Block flat;
    fillSignal(flat, c, 480, 0, 0);
    float want[36];
    storeKernel(want, lowpassKernel(6.0));
    // Comparing all 36 floats covers the padding as well as the taps.
    for (int i = 0; i < 36; ++i) EXPECT_FLOAT_EQ(flat.k_dy[i], want[i]) << i;
    c.sharpening = 1;
    Block sharp;
    fillSignal(sharp, c, 480, 0, 0);
    EXPECT_GT(sharp.k_dy[16], flat.k_dy[16]) << "the centre grows";
    double around = 0, aroundFlat = 0;
    // Four taps on either side of the centre are summed, where the peaking takes away what it adds
    // in the middle.
    for (int n = 1; n <= 4; ++n) {
        around += sharp.k_dy[16 + n] + sharp.k_dy[16 - n];
        aroundFlat += flat.k_dy[16 + n] + flat.k_dy[16 - n];
    }
    EXPECT_LT(around, aroundFlat) << "the taps around it turn more negative";
    double total = 0;
    // The three padding floats are left out. The tolerance is wider than for the double kernels
    // because these taps were stored as floats.
    for (int i = 0; i < 33; ++i) total += sharp.k_dy[i];
    EXPECT_NEAR(total, 1.0, 1e-5) << "peaking keeps flat areas as they are";
}

}  // namespace
