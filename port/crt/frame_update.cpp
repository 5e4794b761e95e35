// The per-frame update: the [crt] settings, rendering.display_copy_filter and
// the game's display copy turned into the post-process chain's passes and
// parameter block; the QV_CRT, QV_CRT_CYCLE and QV_CRT_FIELD switches.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "port/crt/crt.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "support/clock.h"
#include "support/environment.h"

namespace port::crt {

namespace {

namespace postfx = prism::gfx::postfx;
using postfx::PostFxPassDesc;

// What lasts from one update to the next. The read flags make each switch be read once, at its
// first use, and the start times are taken at that same moment.
struct State {
    int lastKey = -1;  // -1: no chain
    bool started = false;
    bool cycleRead = false;
    bool cycleOn = false;
    double cyclePeriod = 0, cycleOffset = 0, cycleStart = 0;
    int lastCycled = -1;
    bool fieldRead = false;
    std::optional<std::int64_t> fixedField;
    double fieldStart = 0;
    std::function<double()> clock;
};
State& state() {
    static State s;
    return s;
}

// Start times come from whichever clock is set when they are taken, so a test clock belongs in
// place before the first update; otherwise differences would mix two clocks.
double now() {
    if (state().clock) return state().clock();
    return static_cast<double>(support::steadyNanos()) / 1e9;
}

int clampInt(int v, int lo, int hi) { return std::min(hi, std::max(lo, v)); }

// "period[,offset]" in seconds; what cannot be read is 0.
void readCycle(State& s) {
    s.cycleRead = true;
    const char* text = support::envText("QV_CRT_CYCLE");
    if (!text) return;
    s.cycleOn = true;
    char* end = nullptr;
    // strtod stops at the comma, so "5,2" gives a period of 5 and an offset of 2.
    s.cyclePeriod = std::strtod(text, &end);
    if (const char* comma = std::strchr(text, ',')) s.cycleOffset = std::strtod(comma + 1, nullptr);
    s.cycleStart = now();
}

// Steps through signals 0 to 3 and round again, staying on 0 until the offset has passed. With
// "5,2", 13 seconds in, t is 11 and floor(11 / 5) gives signal 2. The 0.1 minimum keeps a zero or
// negative period from being the divisor.
void cycleSignal(State& s, Section& crt) {
    if (!s.cycleRead) readCycle(s);
    if (!s.cycleOn) return;
    const double since = now() - s.cycleStart;
    const double t = since - s.cycleOffset;
    const int signal = t < 0 ? 0 : int(std::fmod(std::floor(t / std::max(0.1, s.cyclePeriod)), 4.0));
    // Defaults are written only when the signal changes, so signal settings edited in between last
    // until the next step.
    if (signal == s.lastCycled) return;
    s.lastCycled = signal;
    applySignalDefaults(crt, signal);
    recomp::logf("[crt] signal %d at %.2f s", signal, since);
}

// Writes into the live settings, and updateWith() calls it once, so later menu changes are not
// overwritten. Scan lines and signal left out of the switch keep their configured values.
void applyCrtSwitch(Section& crt) {
    const char* text = support::envText("QV_CRT");
    if (!text) return;
    const CrtSwitch sw = parseCrtSwitch(text);
    crt.enabled = true;
    applyPreset(crt, clampInt(sw.preset, 0, 3));
    if (sw.scanlines) crt.scanlines = static_cast<CrtScanlines>(clampInt(*sw.scanlines, 0, 2));
    if (sw.signal) applySignalDefaults(crt, clampInt(*sw.signal, 0, 3));
}

PostFxPassDesc pass(const char* entry, uint32_t wm, float ws, uint32_t hm, float hs, bool hp,
                    std::initializer_list<uint32_t> inputs) {
    PostFxPassDesc d;
    d.entry = entry;
    d.width_mode = wm;
    d.width_scale = ws;
    d.height_mode = hm;
    d.height_scale = hs;
    d.high_precision = hp ? 1 : 0;
    d.input_count = uint32_t(inputs.size());
    std::copy(inputs.begin(), inputs.end(), d.inputs);
    return d;
}

// k(n) times cos(n pi / 2), or sin for the quadrature.
Kernel modulated(const Kernel& k, bool quadrature, double gain = 1.0) {
    // At four samples per carrier cycle the cosine runs 1, 0, -1, 0 and the sine 0, 1, 0, -1 from
    // offset 0 upwards. The product moves a low-pass kernel's band up to the carrier. This splits
    // its response into two halves, which a gain of 2 makes up for.
    Kernel out{};
    for (int n = -16; n <= 16; ++n) {
        const double a = n * std::numbers::pi / 2.0;
        out[n + 16] = gain * k[n + 16] * (quadrature ? std::sin(a) : std::cos(a));
    }
    return out;
}

int scanLines(const Section& crt) { return crt.scanlines == CrtScanlines::DoubleStrike240 ? 240 : 480; }

}  // namespace

CrtSwitch parseCrtSwitch(const char* text) {
    CrtSwitch s;
    if (!text) return s;
    s.preset = int(std::strtol(text, nullptr, 10));
    const char* comma = std::strchr(text, ',');
    if (!comma) return s;
    s.scanlines = int(std::strtol(comma + 1, nullptr, 10));
    comma = std::strchr(comma + 1, ',');
    if (comma) s.signal = int(std::strtol(comma + 1, nullptr, 10));
    return s;
}

DisplayCopyWeights displayCopyWeights(const DisplayCopy& copy) {
    const auto& c = copy.filter;
    DisplayCopyWeights w;
    // The seven taps fold into three line weights. The default 0, 0, 21, 22, 21, 0, 0 gives 0,
    // 64/64 and 0, which with gamma 1 is the identity. Sums over 64 are exact in float, so the
    // comparisons with 0 and 1 below are reliable.
    w.above = float(c[0] + c[1]) / 64.0f;
    w.here = float(c[2] + c[3] + c[4]) / 64.0f;
    w.below = float(c[5] + c[6]) / 64.0f;
    w.gamma = copy.gammaCode == 1 ? 1.7f : copy.gammaCode == 2 ? 2.2f : 1.0f;
    w.sourceHeight = float(copy.sourceHeight);
    w.filters = w.above != 0 || w.below != 0 || w.here != 1 || w.gamma != 1;
    return w;
}

std::vector<PostFxPassDesc> chainPasses(int lines, bool d, bool s) {
    using namespace postfx;
    // Passes name their inputs by number: 0 is the source picture and n is the output of the nth
    // pass in this list. Adding or moving a pass therefore shifts the numbers used by those after
    // it.
    std::vector<PostFxPassDesc> out;
    if (d) out.push_back(pass("dcopy_filter", kSizeSource, 1, kSizeSource, 1, false, {0}));
    if (lines < 0) return out;
    const float l = float(lines);
    if (s) {
        // About 509.09 x the aspect ratio samples a line (679 for 4:3), whatever the line count.
        const float encodeScale = float(509.09090909090907 / double(lines));
        // The width is the aspect ratio times the line count times this scale, so the line count
        // cancels out: at 4:3, 240 lines use a scale of about 2.12 and 480 about 1.06.
        out.push_back(pass("ntsc_encode", kSizeAspect, encodeScale, kSizePixels, l, true, {d ? 1u : 0u}));
        for (const char* e : {"ntsc_filter", "ntsc_separate", "ntsc_decode"})
            out.push_back(pass(e, kSizeInput, 1, kSizeInput, 1, true, {uint32_t(out.size())}));
    }
    // The number of the picture the tube starts from: the source, the display copy's output or the
    // decoder's. With both options on it is 5, after one display-copy pass and four signal passes.
    const uint32_t b = (d ? 1 : 0) + (s ? 4 : 0);
    out.push_back(pass("crt_linearize", kSizeAspect, 1, kSizePixels, l, true, {b}));
    out.push_back(pass("crt_hsoft", kSizeInput, 1, kSizeInput, 1, true, {b + 1}));
    // Each round halves the size in its horizontal pass and keeps it in the vertical one, reading
    // the round before. The rounds end in outputs b + 4, b + 6 and b + 8, at 1/2, 1/4 and 1/8
    // size.
    for (uint32_t i = 0; i < 3; ++i) {
        out.push_back(pass("crt_blur_h", kSizeInput, 0.5f, kSizeInput, 0.5f, true, {b + 2 + 2 * i}));
        out.push_back(pass("crt_blur_v", kSizeInput, 1, kSizeInput, 1, true, {b + 3 + 2 * i}));
    }
    // Combines the softened picture (b + 2) with the first and the last blur; the middle blur only
    // feeds the last.
    out.push_back(pass("crt_final", kSizeViewport, 0, kSizeViewport, 0, false, {b + 2, b + 4, b + 8}));
    return out;
}

void buildChain(int lines, bool d, bool s) {
    State& st = state();
    // With nothing to run, the chain is cleared once and later calls return without touching it.
    if (lines < 0 && !d) {
        if (st.lastKey != -1) {
            st.lastKey = -1;
            postfx::set_chain(nullptr, nullptr, 0);
        }
        return;
    }
    // The line count is multiplied by 4 to leave the two low bits for the flags: 480 lines with
    // signal and display copy give 1923, the display copy alone gives 2. An unchanged key skips
    // the hand-over, so any new choice that alters the pass list must go into the key.
    const int key = (s ? 1 : 0) + (d ? 2 : 0) + 4 * std::max(lines, 0);
    if (key == st.lastKey) return;
    st.lastKey = key;
    const std::vector<PostFxPassDesc> passes = chainPasses(lines, d, s);
    postfx::set_chain(shaderText().c_str(), passes.data(), passes.size());
}

// A display copy on its own has key 2 and no chain has -1; only a line count brings the key to 4
// or more.
bool crtChainHandedOver() { return state().lastKey >= 4; }

void fillSignal(Block& b, const Section& crt, int lines, std::int64_t field, double seconds) {
    // Set ahead of the RGB return, because the field's parity is stored for every signal; for RGB
    // the rest of the signal part stays zero.
    b.sig4.z = float(field & 1);
    const int signal = static_cast<int>(crt.signal);
    if (signal <= 0) return;
    float crosstalk = 0, separation = 0;
    // S-Video keeps crosstalk and separation at 0 whatever the section says; those two settings
    // apply to composite and RF.
    if (signal == 1) {
        b.sig0.x = 1;
    } else {
        b.sig0.x = signal == 2 ? 2.0f : 3.0f;
        separation = float(static_cast<int>(crt.separation));
        crosstalk = crt.artifacts;
    }
    const bool rf = signal >= 3;
    const bool full = lines >= 480;
    b.sig0.y = crosstalk;
    b.sig0.z = crt.saturation;
    b.sig0.w = full ? 2.0f : 1.0f;
    b.sig1 = {float(field & 3), separation, full ? 1.0f : 0.0f, float(field & 65535)};
    // Stays the identity except for RF, so the convolutions below serve both cases.
    Kernel tuner = identityKernel();
    if (rf) {
        // The ghost delay times the sample rate in MHz becomes whole samples: a delay of 2 gives
        // 28.6, rounded to 29.
        b.sig2 = {crt.noise * 0.08f, crt.ghost, float(std::round(crt.ghost_delay * kSampleRateMHz)), crt.jitter};
        // 0.0599 Hz: 60 Hz mains hum beating against 59.94 Hz fields.
        b.sig3 = {crt.hum * 0.08f, float(std::fmod(seconds * 0.05994005994006102, 1.0)), crt.interference * 0.04f,
                  float(std::fmod(double(field) * 0.137, 1.0))};
        b.sig4.x = 0.035f;  // black level
        b.sig4.y = 0.93f;   // gain
        tuner = lowpassKernel(4.2);
    } else {
        b.sig4.x = 0;
        b.sig4.y = 1;
    }
    const Kernel ky = convolveKernels(lowpassKernel(6.0), tuner);
    // The tuner's filter acts on modulated chroma, so its effect is split into an in-phase and a
    // quadrature kernel. With the identity tuner the single tap at offset 0 meets sin 0 = 0, so
    // the quadrature kernel is all zero.
    const Kernel kca = convolveKernels(lowpassKernel(1.5), modulated(tuner, false));
    const Kernel kcb = convolveKernels(lowpassKernel(1.5), modulated(tuner, true));
    const bool notch = crt.separation == CrtSeparation::Notch;
    // Band-pass kernels around the colour carrier. Only the notch separation gets a narrower trap
    // of its own; the others use the separating kernel for both.
    const Kernel ksep = modulated(lowpassKernel(notch ? 1.3 : 1.8), false, 2.0);
    const Kernel ktrap = notch ? modulated(lowpassKernel(0.8), false, 2.0) : ksep;
    const Kernel l = lowpassKernel(crt.luma_bandwidth);
    const Kernel lh = lowpassKernel(crt.luma_bandwidth / 2.0);
    Kernel kdy{};
    // Sharpening adds back what lies between half and full luma bandwidth; at 0 the kernel is the
    // plain low-pass.
    for (int i = 0; i < kTaps; ++i) kdy[i] = l[i] + crt.sharpening * (l[i] - lh[i]);
    const Kernel kdc = causalLowpassKernel(crt.chroma_bandwidth);
    // The radii must be taken from the same kernels that are stored below. Kernels used together
    // share the larger radius, and S-Video's separation radius is 0.
    b.sigr.x = float(std::max(kernelRadius(kca, kcb), kernelRadius(ky)));
    b.sigr.y = signal == 1 ? 0.0f : float(kernelRadius(ksep, ktrap));
    b.sigr.z = float(kernelRadius(kdc));
    b.sigr.w = float(kernelRadius(kdy));
    storeKernel(b.k_y, ky);
    storeKernel(b.k_ca, kca);
    storeKernel(b.k_cb, kcb);
    storeKernel(b.k_sep, ksep);
    storeKernel(b.k_trap, ktrap);
    storeKernel(b.k_dc, kdc);
    storeKernel(b.k_dy, kdy);
}

Block frameBlock(const Section& c, int lines, const DisplayCopyWeights& copy, std::int64_t field, double seconds) {
    Block b;
    // The maximum is raised to the minimum where the settings have them reversed, here and for the
    // shape.
    b.beam = {c.beam_min_sigma, std::max(c.beam_min_sigma, c.beam_max_sigma), c.beam_spot_power, c.horizontal_softness};
    b.shape = {c.beam_min_shape, std::max(c.beam_min_shape, c.beam_max_shape), c.beam_shape_power, 0};
    b.mask = {float(static_cast<int>(c.mask)), c.mask_size, c.mask == CrtMask::None ? 0.0f : c.mask_strength,
              c.scanlines == CrtScanlines::Interlaced480 ? 1.0f : 0.0f};
    b.glow = {c.halation, c.diffusion, c.bloom, c.brightness};
    b.conv_rg = {c.convergence_red_x, c.convergence_red_y, c.convergence_green_x, c.convergence_green_y};
    // The flag in conv_b.z is 0 only when all six offsets are exactly zero.
    const bool converged = c.convergence_red_x == 0 && c.convergence_red_y == 0 && c.convergence_green_x == 0 &&
                           c.convergence_green_y == 0 && c.convergence_blue_x == 0 && c.convergence_blue_y == 0;
    b.conv_b = {c.convergence_blue_x, c.convergence_blue_y, converged ? 0.0f : 1.0f, 0};
    b.gamma = {c.gamma_in, c.gamma_out, c.curvature, c.corner_radius};
    b.dcopy = {copy.above, copy.here, copy.below, 0};
    b.dcopy2 = {copy.gamma, copy.sourceHeight, 0, 0};
    fillSignal(b, c, lines, field, seconds);
    return b;
}

void updateWith(const DisplayCopy& copy) {
    State& s = state();
    Section& crt = settings().crt;
    if (!s.started) {
        s.started = true;
        applyCrtSwitch(crt);
    }
    // Runs before the enabled check, so the cycle keeps changing the signal settings while the CRT
    // is off.
    cycleSignal(s, crt);
    const DisplayCopyWeights w = displayCopyWeights(copy);
    const bool setting = settings().rendering.display_copy_filter;
    const bool needed = setting && w.filters;
    if (!crt.enabled) {
        // With the CRT off only the display-copy values matter; everything else in the block stays
        // at its defaults.
        if (needed) {
            Block b;
            b.dcopy = {w.above, w.here, w.below, 0};
            b.dcopy2 = {w.gamma, w.sourceHeight, 0, 0};
            postfx::set_user_uniforms(&b, sizeof b);
        }
        buildChain(-1, needed, false);
        return;
    }
    if (!s.fieldRead) {
        s.fieldRead = true;
        s.fixedField = support::envInteger("QV_CRT_FIELD");
        s.fieldStart = now();
    }
    const double t = now() - s.fieldStart;
    // Fields run at 60000/1001 a second, so one second in is field 59. QV_CRT_FIELD pins the field
    // number, but t keeps running and still moves the hum.
    const std::int64_t field = s.fixedField ? *s.fixedField : std::int64_t(std::floor(t * 60000.0 / 1001.0));
    const int lines = scanLines(crt);
    const Block b = frameBlock(crt, lines, w, field, t);
    postfx::set_user_uniforms(&b, sizeof b);
    // RGB needs none of the four signal passes, so the tube reads the picture directly.
    buildChain(lines, needed, crt.signal != CrtSignal::Rgb);
}

void update() {
    const recomp::gx::DispCopyState state = recomp::gx::dispCopyState();
    DisplayCopy copy;
    std::copy(std::begin(state.verticalFilter), std::end(state.verticalFilter), copy.filter.begin());
    copy.gammaCode = state.gamma;
    copy.sourceHeight = state.sourceHeight;
    updateWith(copy);
}

void resetForTest() {
    // The test clock is taken out first, because the fresh State would otherwise drop it; it
    // survives the reset.
    std::function<double()> clock = std::move(state().clock);
    state() = State{};
    state().clock = std::move(clock);
}

void setClockForTest(std::function<double()> seconds) { state().clock = std::move(seconds); }

}  // namespace port::crt
