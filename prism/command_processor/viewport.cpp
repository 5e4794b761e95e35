/*
 * Scales logical viewports and scissors to target pixels and hands them to the command consumer
 * when they differ from the last ones handed over. The logical setters scale first and the render
 * setters take pixels as given; both end in the record functions, which share g_recorded. A new
 * scaling mode waits in an atomic until apply_aspect_mode moves it into the register state, where
 * the scaling functions read it.
 */
#include "prism/command_processor/viewport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "prism/command_processor/command_consumer.h"

namespace prism::command_processor {
namespace {

// -1 means nothing is pending. A second request before the next apply replaces the first.
std::atomic<int32_t> g_pending_mode{-1};

// The have flags keep a first value that happens to equal the default from being taken as already
// recorded.
struct Recorded {
    bool have_viewport = false;
    Rect4f viewport;
    bool have_scissor = false;
    RectI scissor;
} g_recorded;

bool same(const Rect4f& a, const Rect4f& b) {
    // NaN never equals itself; bit equality keeps one NaN viewport from being
    // recorded again and again.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void record_viewport(const Rect4f& px) {
    if (g_recorded.have_viewport && same(g_recorded.viewport, px)) return;
    g_recorded.have_viewport = true;
    g_recorded.viewport = px;
    command_processor::consumer().record_viewport(px);
}

void record_scissor(const RectI& px) {
    if (g_recorded.have_scissor && g_recorded.scissor == px) return;
    g_recorded.have_scissor = true;
    g_recorded.scissor = px;
    command_processor::consumer().record_scissor(px);
}

}  // namespace

void request_aspect_mode(int32_t mode) { g_pending_mode.store(mode); }

int32_t apply_aspect_mode() {
    // Reading and clearing in one step keeps a request that arrives at this moment; a separate
    // load and store could wipe it.
    const int32_t mode = g_pending_mode.exchange(-1);
    if (mode < 0) return -1;
    g_register_state.viewport_mode = mode;
    command_processor::consumer().set_keep_aspect(mode == 0);
    return mode;
}

command_processor::TargetSize render_target_size() { return command_processor::consumer().render_target_size(); }

Rect4f scale_viewport(const Rect4f& v) {
    const command_processor::TargetSize target = render_target_size();
    const command_processor::TargetSize logical = command_processor::consumer().logical_size();
    if (g_register_state.viewport_mode == 2 || target.width == 0 || target.height == 0 || logical.width == 0 ||
        logical.height == 0)
        return v;
    const float sx = float(target.width) / float(logical.width);
    const float sy = float(target.height) / float(logical.height);
    // Members that are not scaled below carry over from the input. With a 1280x960 target over a
    // 640x480 logical size, a width of 320 becomes 640.
    Rect4f out = v;
    out.left = v.left * sx;
    out.width = v.width * sx;
    out.top = v.top * sy;
    out.height = v.height * sy;
    return out;
}

RectI scale_scissor(const RectI& s) {
    const command_processor::TargetSize target = render_target_size();
    const command_processor::TargetSize logical = command_processor::consumer().logical_size();
    if (g_register_state.viewport_mode == 2 || logical.width == 0 || logical.height == 0) return s;
    const double sx = double(target.width) / logical.width;
    const double sy = double(target.height) / logical.height;
    auto clamp = [](double v, uint32_t hi) { return std::clamp(v, 0.0, double(hi)); };
    // Near edges round down and far edges up, so a partly covered pixel stays inside: at scale
    // 1.5, left 1 and width 1 give edges 1 and 3, a width of 2. The far edge comes from the
    // unclamped left, so a rectangle starting off the target loses just its outside part. The sum
    // is taken in double and cannot overflow.
    const double l = clamp(std::floor(s.left * sx), target.width);
    const double t = clamp(std::floor(s.top * sy), target.height);
    const double r = clamp(std::ceil((double(s.left) + s.width) * sx), target.width);
    const double b = clamp(std::ceil((double(s.top) + s.height) * sy), target.height);
    // A negative input width would put the right edge before the left; the max turns that into an
    // empty rectangle.
    return RectI{int32_t(l), int32_t(t), int32_t(std::max(0.0, r - l)), int32_t(std::max(0.0, b - t))};
}

void set_viewport(const Rect4f& v) {
    RegisterState& g = g_register_state;
    // Must compare before the store below, which overwrites the old logical value.
    if (!same(g.viewport, v)) g.dirty |= kDirtyUniforms;  // the projection depends on it
    g.viewport = v;
    g.viewport_px = scale_viewport(v);
    record_viewport(g.viewport_px);
}

void set_scissor(const RectI& s) {
    RegisterState& g = g_register_state;
    g.scissor = s;
    g.scissor_px = scale_scissor(s);
    record_scissor(g.scissor_px);
}

void set_render_viewport(const Rect4f& px) {
    RegisterState& g = g_register_state;
    if (px.left != g.viewport_px.left || px.width != g.viewport_px.width || px.height != g.viewport_px.height)
        g.dirty |= kDirtyUniforms;
    g.viewport_px = px;
    record_viewport(px);
}

// Changes the pixel value alone; g.scissor keeps what set_scissor last stored.
void set_render_scissor(const RectI& px) {
    g_register_state.scissor_px = px;
    record_scissor(px);
}

// With the have flags cleared, the next value is recorded even if it is unchanged.
void reset_recorded_viewport() { g_recorded = Recorded{}; }

}  // namespace prism::command_processor
