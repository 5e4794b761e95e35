/*
 * Decides whether an alpha-tested draw can be split and builds the two pipeline configurations.
 * split_early_z probes the alpha test through alpha_test_passes, while the two policy functions
 * combine a cached environment setting with the caller's flags. EarlyZReport keeps its count
 * between calls and returns a finished line instead of logging it.
 */
#include "prism/draw/early_z.h"

#include <cstdlib>

#include <fmt/format.h>

#include "prism/gx/accuracy.h"
#include "support/environment.h"

namespace prism::draw {

namespace {
bool compare(uint32_t fn, uint32_t a, uint32_t ref) {
    switch (fn & 7) {
        case 0:
            return false;
        case 1:
            return a < ref;
        case 2:
            return a == ref;
        case 3:
            return a <= ref;
        case 4:
            return a > ref;
        case 5:
            return a != ref;
        case 6:
            return a >= ref;
        default:
            return true;
    }
}

// 0 never, 1 always, 3 by an accuracy bit. "a" (by the present flags) has
// no present flags to follow here and counts as never.
int read_mode(const char* name) {
    const char* v = support::envText(name);
    if (!v) return 3;
    if (v[0] == '0' || v[0] == 'a') return 0;
    return 1;
}
}  // namespace

bool alpha_test_passes(const command_processor::AlphaCompare& c, uint32_t alpha) {
    const bool a = compare(c.comp0, alpha, c.ref0), b = compare(c.comp1, alpha, c.ref1);
    // Ops 2 and 3 are XOR and XNOR: alpha 100 tested as > 50 and < 80 gives true and false, so op
    // 2 passes and op 3 fails.
    switch (c.op & 3) {
        case 0:
            return a && b;
        case 1:
            return a || b;
        case 2:
            return a != b;
        default:
            return a == b;
    }
}

// Both outputs stay untouched on false. `config` must not alias `prepass`, because `color` is
// copied from it after `prepass` has been changed.
bool split_early_z(const command_processor::PipelineConfig& config, command_processor::PipelineConfig& prepass,
                   command_processor::PipelineConfig& color) {
    const command_processor::AlphaCompare& ac = config.shader.alpha_compare;
    if (config.depth_test != 1 || config.depth_update != 1) return false;
    if (ac.comp0 == 7 && ac.comp1 == 7) return false;
    if (config.shader.flags2 & (0x01 | 0x02 | 0x40)) return false;
    bool fails = false;
    // Trying all 256 alphas catches tests that look active but cannot fail, such as >= 0 AND
    // always.
    for (uint32_t a = 0; a < 256 && !fails; ++a) fails = !alpha_test_passes(ac, a);
    if (!fails) return false;

    prepass = config;
    prepass.shader.alpha_compare = command_processor::AlphaCompare{};
    prepass.shader.alpha_compare.comp0 = 7;
    prepass.shader.alpha_compare.comp1 = 7;
    prepass.shader.alpha_compare.ref0 = prepass.shader.alpha_compare.ref1 = 0;
    prepass.shader.alpha_compare.op = 0;
    prepass.blend_mode = 0;
    prepass.blend_src = 1;
    prepass.blend_dst = 0;
    prepass.logic_op = 3;
    prepass.dst_alpha = 0xFFFFFFFF;
    prepass.alpha_update = 0;
    prepass.color_update = 0;

    color = config;
    color.depth_update = 0;
    // The prepass has already stored this draw's own depth, so a strict compare would reject the
    // same surface: less becomes less-or-equal, greater becomes greater-or-equal, and not-equal
    // becomes equal. The other functions stay as they are.
    switch (config.depth_func) {
        case 1:
            color.depth_func = 3;
            break;
        case 4:
            color.depth_func = 6;
            break;
        case 5:
            color.depth_func = 2;
            break;
        default:
            break;
    }
    return true;
}

bool early_z_split_allowed(uint32_t flags) {
    static const int mode = read_mode("PRISM_EARLY_Z_SPLIT");
    return mode == 3 ? (flags & gx::kAccuracyEarlyZSplit) != 0 : mode == 1;
}

bool early_z_merge_allowed(uint32_t flags) {
    static const int mode = read_mode("PRISM_EARLY_Z_MERGE");
    return mode == 3 ? (flags & gx::kAccuracyEarlyZMerge) != 0 : mode == 1;
}

std::optional<std::string> EarlyZReport::count_split(uint32_t frame) {
    if (!enabled_) return std::nullopt;
    // The first split anchors the stretch; otherwise a first split at frame 5000 would report at
    // once.
    if (!started_) {
        started_ = true;
        since_ = frame;
    }
    ++count_;
    // Unsigned: a frame counter that went back (a new run) reports at once.
    if (frame - since_ < kFrames) return std::nullopt;
    // The split that triggers the line is counted too: splits in frames 10, 200 and 310 report 3
    // for 10..310.
    std::string line = fmt::format("[early-z] {} split draws in frames {}..{}", count_, since_, frame);
    count_ = 0;
    since_ = frame;
    return line;
}

EarlyZReport& early_z_report() {
    static EarlyZReport report(support::envFlag("PRISM_EARLY_Z_LOG"));
    return report;
}

}  // namespace prism::draw
