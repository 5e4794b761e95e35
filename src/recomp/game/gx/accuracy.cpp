// The accuracy options the host GX layer reads (command processor, shader
// generation, EFB copies), made from the rendering settings, with the
// switches that override them and the timed A/B test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "prism/gx/accuracy.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// The timed comparison: even phases run with the options on, odd ones with them off. The display
// copy filter is remembered from the first call.
struct AbTest {
    double period = 0;
    std::chrono::steady_clock::time_point start;
    long long phase = 0;
    int calls = 0;
    int savedFilter = 0;
    bool started = false;
};
AbTest g_ab;
bool g_sentOnce = false;

}  // namespace

bool enhancedLightingSetting() {
    static const std::optional<bool> forced = support::envSwitch("QV_ENHANCED");
    return forced ? *forced : host::renderingSettings().enhancedLighting;
}

int smoothBandingSetting() {
    static const int forced = [] {
        const std::optional<std::int64_t> n = support::envInteger("QV_SMOOTH_BANDING");
        // -1 marks an absent override, so that a forced 0 still counts as one. Given numbers are
        // clamped: 7 becomes 2 and -3 becomes 0.
        if (!n) return -1;
        return static_cast<int>(*n < 0 ? 0 : *n > 2 ? 2 : *n);
    }();
    return forced >= 0 ? forced : host::renderingSettings().smoothBanding;
}

bool smoothBandingForced() { return false; }

u32 accuracyBits(const RenderingSettings& s, const VideoPace& pace, bool enhanced, int smoothBanding) {
    using namespace prism::gx;
    u32 bits = 0;
    if (s.integerTev) bits |= kAccuracyIntegerTev;
    if (s.efbColorDepth) bits |= kAccuracyEfbColorDepth;
    if (s.textureCopyFilter) bits |= kAccuracyCopyFilter;
    if (s.efbBlend6bit && s.efbColorDepth) bits |= kAccuracyBlend6;
    if (s.earlyZAlphaDepth) bits |= kAccuracyEarlyZSplit;
    // Merging needs the split as well as a pace above 30: a target of 30 without display matching
    // leaves it off, 60 turns it on.
    if (s.earlyZAlphaDepth && (pace.matchDisplayRefresh || pace.targetFps >= 31)) bits |= kAccuracyEarlyZMerge;
    // Enhanced lighting draws at full colour depth.
    if (enhanced) bits &= ~u32{kAccuracyEfbColorDepth | kAccuracyBlend6};
    if (s.efbColorDepth && !enhanced) {
        if (smoothBanding == 1) bits |= kAccuracySmoothBanding | kAccuracySmoothBandingNoise;
        if (smoothBanding == 2) bits |= kAccuracySmoothBanding;
    }
    return bits;
}

// Later sources win: the settings give the bits, QV_ACCURACY replaces them whole, and an odd phase
// of the A/B test sets them to 0. The environment values are read once, the settings on each call.
void applyAccuracy() {
    const RenderingSettings settings = host::renderingSettings();
    u32 bits = accuracyBits(settings, host::videoPace(), enhancedLightingSetting(), smoothBandingSetting());
    static const std::optional<std::int64_t> forced = support::envInteger("QV_ACCURACY", 0);
    if (forced) bits = static_cast<u32>(*forced);

    static const double period = support::envNumber("QV_ACCURACY_AB").value_or(0.0);
    if (period > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!g_ab.started) {
            g_ab.started = true;
            g_ab.start = now;
            g_ab.savedFilter = settings.displayCopyFilter;
        }
        // Whole periods since the start: with a period of 10, 25 seconds give phase 2, an "on"
        // phase.
        const long long phase =
            static_cast<long long>(std::chrono::duration<double>(now - g_ab.start).count() / period);
        if (phase != g_ab.phase) {
            logf("[accuracy] phase %lld (%s): %.1f fps, ended at %.1f", g_ab.phase, (g_ab.phase & 1) ? "off" : "on",
                 g_ab.calls / period, static_cast<double>(std::time(nullptr)));
            g_ab.phase = phase;
            // This call already belongs to the new phase, so the count starts at 1.
            g_ab.calls = 1;
        } else {
            ++g_ab.calls;
        }
        if (phase & 1) {
            host::setDisplayCopyFilter(0);
            bits = 0;
        } else {
            // Written on every call of an "on" phase, so a filter setting changed during the test
            // does not take effect.
            host::setDisplayCopyFilter(g_ab.savedFilter);
        }
    }

    // The flags are passed on only when they differ from the current ones.
    if (bits != prism_get_accuracy_flags()) prism_set_accuracy_flags(bits);
    if (!g_sentOnce) {
        g_sentOnce = true;
        if (const std::optional<std::int64_t> beyond = support::envInteger("QV_TEXGEN_BEYOND"))
            prism_set_texgen_beyond(static_cast<uint32_t>(*beyond));
    }
}

}  // namespace recomp::gx
