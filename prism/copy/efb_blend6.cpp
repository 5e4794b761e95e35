/*
 * Rewrites a pass's colour through a scratch texture so that its channels hold six-bit values
 * widened back to eight. For a marked pass, on_pass asks decide whether to record this at once or
 * park it in g.merge or g.deferred. before_op then empties g.deferred, either recording the work
 * or handing it to g.merge when the next pass draws on over the same colour. g.merge waits for a
 * later pass on its target, and flush_deferred records what is left. So before_op has to precede
 * each op, on_pass has to follow a pass's draws, and flush_deferred has to come before the frame's
 * encoder is finished.
 */
#include "prism/copy/efb_blend6.h"

#include <atomic>
#include <map>
#include <optional>
#include <tuple>

#include "prism/base/log.h"
#include "prism/copy/copy_gpu.h"
#include "prism/copy/efb_blend6_timing.h"
#include "prism/gfx/gpu.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/texture_format.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

extern "C" {
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                            const WGPUTexelCopyTextureInfo* destination, const WGPUExtent3D* copySize);
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture);
}

namespace prism::copy::efb_blend6 {

namespace {

constexpr LogModule kLog{"prism::gfx"};

// Everything that makes pipelines differ. samples sets both the shader's source type and the
// target's sample count, which WebGPU requires to match the attachment.
struct Key {
    uint32_t format = 0, samples = 1;
    uint8_t mode = 0;
    bool operator<(const Key& o) const {
        return std::tie(format, samples, mode) < std::tie(o.format, o.samples, o.mode);
    }
};

// The quantisation of one pass's colour, kept while it waits.
struct Work {
    // Held by value, because the work may be recorded after on_pass has returned and must not
    // refer to the RenderPass.
    ColorAttachment color;
    webgpu::Ref<WGPUTexture> texture;  // the single-sampled colour texture
    uint32_t samples = 1;
    // Bit 0 marks undithered draws and bit 1 dithered ones. Merged passes OR their bits, so 1 and
    // 2 give 3, which run counts as mixed and quantises with dither.
    uint8_t bits = 0;
};

struct State {
    bool active = false;
    // A pass that ended in a small copy: its quantisation goes with the next
    // pass on its target (or the frame's end).
    std::optional<Work> merge;
    // The last marked pass, quantised when something else needs its colour.
    std::optional<Work> deferred;
    std::map<Key, webgpu::Ref<WGPURenderPipeline>> pipelines;
    std::map<uint32_t, webgpu::Ref<WGPUBindGroupLayout>> layouts;  // by sample count > 1
    webgpu::Ref<WGPUTexture> scratch;
    webgpu::Ref<WGPUTextureView> scratch_view;
    uint32_t scratch_w = 0, scratch_h = 0, scratch_format = 0, scratch_samples = 0;
};
State g;
// Kept outside State, so shutdown does not reset them. They are atomic, but counts reads them one
// by one, so the three may not belong to the same moment.
std::atomic<uint64_t> g_resolves{0}, g_merged{0}, g_mixed{0};

// Looked up once, on the first call; a later change of the variable has no effect.
bool no_defer() {
    static const bool set = support::envText("PRISM_EFB_BLEND6_NODEFER") != nullptr;
    return set;
}

bool eight_bit(uint32_t format) {
    return format == texture::wgpu_format::kRGBA8Unorm || format == texture::wgpu_format::kBGRA8Unorm;
}

WGPUBindGroupLayout layout_for(bool ms) {
    auto& l = g.layouts[ms ? 1 : 0];
    // UnfilterableFloat is enough because the shader only uses textureLoad, and a multisampled
    // binding may not be filterable float.
    if (!l)
        l = copy::copy_gpu::make_layout(
            "EFB blend6 layout",
            {copy::copy_gpu::texture_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_UnfilterableFloat, ms)});
    return l;
}

// Built on first use and owned by g.pipelines until shutdown. A pipeline that could not be made
// stays empty, so the next call tries again, and draw_into skips the draw meanwhile.
WGPURenderPipeline pipeline_for(const Key& k) {
    auto& p = g.pipelines[k];
    if (!p) {
        const std::string text = shader_text(k.mode, k.samples > 1);
        const auto module = gfx::gpu::make_module("EFB blend6 resolve", text.c_str());
        p = copy::copy_gpu::make_fullscreen_pipeline("EFB blend6 resolve", "pipeline efb_blend6.cpp", module,
                                                     layout_for(k.samples > 1), k.format, k.samples);
    }
    return p;
}

// One scratch serves all targets and is made anew whenever size, format or sample count differs
// from the last use, so switching between unlike targets recreates it each time.
bool ensure_scratch(uint32_t w, uint32_t h, uint32_t format, uint32_t samples) {
    if (g.scratch && g.scratch_w == w && g.scratch_h == h && g.scratch_format == format && g.scratch_samples == samples)
        return true;
    g.scratch_view.reset();
    g.scratch.reset();
    WGPUTextureDescriptor d{};
    d.label = webgpu::sv("EFB blend6 scratch");
    d.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding;
    // Only the single-sampled path copies into the scratch; the multisampled path fills it with a
    // draw.
    if (samples == 1) d.usage |= WGPUTextureUsage_CopyDst;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {w, h, 1};
    d.format = static_cast<WGPUTextureFormat>(format);
    d.mipLevelCount = 1;
    d.sampleCount = samples;
    g.scratch = webgpu::adopt(wgpuDeviceCreateTexture(gfx::gpu::device(), &d));
    if (!g.scratch) return false;
    g.scratch_view = webgpu::adopt(wgpuTextureCreateView(g.scratch, nullptr));
    g.scratch_w = w;
    g.scratch_h = h;
    g.scratch_format = format;
    g.scratch_samples = samples;
    return static_cast<bool>(g.scratch_view);
}

webgpu::Ref<WGPUBindGroup> group_over(WGPUTextureView view, bool ms) {
    return copy::copy_gpu::make_group("EFB blend6 bind group", layout_for(ms), {copy::copy_gpu::bind_texture(0, view)});
}

// One draw into `target` that loads what is there (and resolves into
// `resolve` when given), writing `stamps` when timed.
void draw_into(WGPUCommandEncoder encoder, WGPUTextureView target, WGPUTextureView resolve, const char* label,
               WGPURenderPipeline pipeline, WGPUBindGroup group, const WGPUPassTimestampWrites* stamps) {
    if (!pipeline || !group || !target) return;
    WGPURenderPassColorAttachment ca{};
    ca.view = target;
    ca.resolveTarget = resolve;
    // WebGPU requires the undefined value for views that are not 3D.
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = WGPULoadOp_Load;
    ca.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor rp{};
    rp.label = webgpu::sv(label);
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.timestampWrites = stamps;
    const auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &rp));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
}

}  // namespace

// The triangle's corners are (-1,-1), (3,-1) and (-1,3), which cover the whole target. Texels are
// fetched by pixel position, so no texture coordinates or flips are involved. The sample_index
// input makes the multisampled fragment stage run once per sample.
std::string shader_text(uint8_t mode, bool ms) {
    std::string s;
    s += ms ? "@group(0) @binding(0) var src: texture_multisampled_2d<f32>;\n"
            : "@group(0) @binding(0) var src: texture_2d<f32>;\n";
    s += R"(
struct VertexOutput {
    @builtin(position) pos: vec4f,
};
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VertexOutput {
    let uv = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
    var out: VertexOutput;
    out.pos = vec4f(uv * 2.0 - 1.0, 0.0, 1.0);
    return out;
}
)";
    s += ms ? "@fragment\nfn fs_main(@builtin(position) pos: vec4f, @builtin(sample_index) si: u32) -> @location(0) "
              "vec4f {\n"
              "    let c = textureLoad(src, vec2i(pos.xy), i32(si));\n"
            : "@fragment\nfn fs_main(@builtin(position) pos: vec4f) -> @location(0) vec4f {\n"
              "    let c = textureLoad(src, vec2i(pos.xy), 0);\n";
    if (mode == 0) return s + "    return c;\n}\n";
    // Drops two bits and refills them from the top ones: 201 gives hi 50 and widens to 200 | 3 =
    // 203. A widened value maps to itself, so quantising the same colour again changes nothing.
    s += R"(    let q8 = vec4u(round(clamp(c, vec4f(0.0), vec4f(1.0)) * 255.0));
    let hi = q8 >> vec4u(2u);
    let wid = (hi << vec4u(2u)) | (hi >> vec4u(4u));
    var rgb = q8.rgb;
)";
    if (mode == 2)
        s += R"(    let dp = vec2u(pos.xy) & vec2u(1u);
    // 2x2 offsets: (0,0) 0, (1,0) 2, (0,1) 3, (1,1) 1.
    let dq = array<u32, 4>(0u, 2u, 3u, 1u)[dp.x + dp.y * 2u];
    for (var k = 0u; k < 3u; k++) {
        if (rgb[k] != wid[k]) {
            rgb[k] = min(rgb[k] - (rgb[k] >> 6u) + dq, 255u);
        }
    }
)";
    // Alpha comes from wid, so it is truncated but not dithered.
    s += R"(    let qn = rgb >> vec3u(2u);
    let o = (qn << vec3u(2u)) | (qn >> vec3u(4u));
    return vec4f(vec3f(o), f32(wid.a)) / 255.0;
}
)";
    return s;
}

void initialize() {
    // Drops old pipelines and waiting work first, so initialize can be called again, for instance
    // with another target format.
    shutdown();
    const uint32_t format = gfx::gpu::color_target().format;
    if (!eight_bit(format)) return;
    g.active = true;
    efb_blend6_timing::initialize();
    // Only the plain-copy pipelines are built here; the quantising ones are made the first time
    // run needs them.
    pipeline_for(Key{format, 1, 0});
    const uint32_t samples = std::max<uint32_t>(1, gfx::gpu::graphics_config().msaa_samples);
    if (samples > 1) pipeline_for(Key{format, samples, 0});
}

void shutdown() {
    efb_blend6_timing::shutdown();
    // Work still waiting is dropped without being recorded, as there is no encoder here.
    g = State{};
}

namespace {

// Reading and writing one texture in the same render pass is not allowed, so both paths go through
// the scratch. One dithered draw is enough to dither the whole colour.
void run(WGPUCommandEncoder encoder, const Work& work) {
    const ColorAttachment& a = work.color;
    const uint32_t w = a.extent[0], h = a.extent[1];
    const uint8_t mode = (work.bits & 2) ? 2 : 1;
    if (!w || !h || !ensure_scratch(w, h, a.format, work.samples)) return;
    g_resolves.fetch_add(1);
    if ((work.bits & 3) == 3) g_mixed.fetch_add(1);
    if (work.samples == 1) {
        // The colour texture the attachment views (the EFB's own or a copy
        // source): copied aside, then quantised back.
        WGPUTexture color = work.texture.get();
        // A texture copy needs equal sample counts on both sides, and the scratch is
        // single-sampled here.
        if (!color || wgpuTextureGetSampleCount(color) != 1) return;
        WGPUTexelCopyTextureInfo s{};
        s.texture = color;
        s.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo d{};
        d.texture = g.scratch;
        d.aspect = WGPUTextureAspect_All;
        // The copy must fit inside both textures; the scratch is exactly w by h, while the colour
        // texture may be smaller.
        const WGPUExtent3D extent{std::min(w, wgpuTextureGetWidth(color)), std::min(h, wgpuTextureGetHeight(color)), 1};
        wgpuCommandEncoderCopyTextureToTexture(encoder, &s, &d, &extent);
        const auto group = group_over(g.scratch_view, false);
        const auto timed = efb_blend6_timing::begin(uint64_t{w} * h, (work.bits & 3) == 3);
        std::optional<WGPUPassTimestampWrites> both;
        // This path has a single pass, so it writes both queries, 0 at its start and 1 at its end.
        // The multisampled path splits them over its two passes.
        if (timed) both = WGPUPassTimestampWrites{nullptr, timed->begin.querySet, 0, 1};
        draw_into(encoder, a.view.get(), nullptr, "EFB blend6 quantize", pipeline_for(Key{a.format, 1, mode}), group,
                  both ? &*both : nullptr);
        if (timed) efb_blend6_timing::end(encoder, *timed);
        return;
    }
    // Multisampled: each sample quantised into the scratch, then drawn back
    // (resolving into the pass's resolve target).
    const auto timed = efb_blend6_timing::begin(uint64_t{w} * h, (work.bits & 3) == 3);
    const auto from_efb = group_over(a.view.get(), true);
    draw_into(encoder, g.scratch_view, nullptr, "EFB blend6 quantize", pipeline_for(Key{a.format, work.samples, mode}),
              from_efb, timed ? &timed->begin : nullptr);
    const auto from_scratch = group_over(g.scratch_view, true);
    // Mode 0 leaves the samples as they are; the resolve at the end of this pass refreshes the
    // resolve target from the quantised samples.
    draw_into(encoder, a.view.get(), a.resolve_view.get(), "EFB blend6 store",
              pipeline_for(Key{a.format, work.samples, 0}), from_scratch, timed ? &timed->end : nullptr);
    if (timed) efb_blend6_timing::end(encoder, *timed);
}

void run_deferred(WGPUCommandEncoder encoder) {
    if (!g.deferred) return;
    const Work work = std::move(*g.deferred);
    g.deferred.reset();
    run(encoder, work);
}

bool has_snapshot(const RenderPass& pass) { return pass.snapshot_color || pass.snapshot_depth || pass.snapshot_normal; }

}  // namespace

// The small-copy test comes first and ignores the environment switch: 8x8 is 64 pixels and merges,
// 9x8 is 72 and does not. As on_pass runs before the copy, a merged pass's copy sees the colour
// before quantisation. A depth copy does not read colour, so it does not prevent deferring.
Decision decide(const RenderPass& pass) {
    if (pass.copy_dest && !has_snapshot(pass) && pass.copy_rect[2] > 0 && pass.copy_rect[3] > 0 &&
        int64_t{pass.copy_rect[2]} * pass.copy_rect[3] <= 64)
        return Decision::merge;
    // Nothing after the pass may read its colour before the next pass: no
    // colour copy and no work of its own after it.
    if (!no_defer() && !has_snapshot(pass) && pass.post_ops.empty() &&
        (!pass.copy_dest || gx::is_depth_copy_format(pass.copy_format)))
        return Decision::defer;
    return Decision::now;
}

bool continues(WGPUTextureView view, WGPUTextureView resolve, const RenderPass& next) {
    if (!next.sealed || next.skip || next.color_count == 0) return false;
    const ColorAttachment& a = next.colors[0];
    // A load_op of 0 means none was set, and then the clear flag decides.
    const bool loads = a.load_op == WGPULoadOp_Load || (a.load_op == 0 && !a.clear);
    // Work ahead of the next pass could read the colour, so it rules out carrying on. The resolve
    // view must match too, or the earlier pass's resolve target would miss its update.
    return a.role == AttachmentRole::Efb && next.pre_ops.empty() && next.palette_conversions.empty() && loads &&
           a.view.get() == view && a.resolve_view.get() == resolve;
}

void on_pass(WGPUCommandEncoder encoder, const RenderPass& pass) {
    if (!g.active || pass.color_count == 0 || pass.skip) return;
    const ColorAttachment& a = pass.colors[0];
    uint8_t bits = pass.blend6;
    // Also done for a pass with no marks of its own: it takes over the waiting bits, and the
    // quantisation then covers both passes' draws.
    if (g.merge && g.merge->color.view.get() == a.view.get()) {
        bits |= g.merge->bits;
        g.merge.reset();
    }
    if (bits == 0 || !eight_bit(a.format) || !a.view) return;
    Work work{a, pass.copy_source_color, std::max<uint32_t>(1, pass.sample_count), bits};
    switch (decide(pass)) {
        case Decision::merge:
            // Work for the same view was already taken over above, so what is left here belongs to
            // another view and is recorded before its place is reused.
            if (g.merge) run(encoder, *g.merge);  // another target's small copy
            g.merge = std::move(work);
            return;
        case Decision::defer:
            // before_op leaves nothing deferred, so this has work only if no before_op came
            // between two passes.
            run_deferred(encoder);
            g.deferred = std::move(work);
            return;
        case Decision::now:
            run(encoder, work);
            return;
    }
}

void before_op(WGPUCommandEncoder encoder, const RenderPass* next) {
    // g.merge alone does not react to an op; it waits for a pass on its target or for
    // flush_deferred.
    if (!g.deferred) return;
    if (next && continues(g.deferred->color.view.get(), g.deferred->color.resolve_view.get(), *next)) {
        // The next pass draws on over the same colour: one resolve after it
        // covers both, with both passes' marks.
        Work work = std::move(*g.deferred);
        g.deferred.reset();
        g_merged.fetch_add(1);
        // With merged work on the same view the marks are joined; work for another view is
        // recorded first, as g.merge holds only one.
        if (g.merge && g.merge->color.view.get() == work.color.view.get()) work.bits |= g.merge->bits;
        else if (g.merge) run(encoder, *g.merge);
        g.merge = std::move(work);
        return;
    }
    run_deferred(encoder);
}

void flush_deferred(WGPUCommandEncoder encoder) {
    run_deferred(encoder);
    if (g.merge) {
        const Work work = std::move(*g.merge);
        g.merge.reset();
        run(encoder, work);
    }
    // Comes last, after the final quantisations have recorded their timings.
    efb_blend6_timing::close_frame();
}

Counts counts() { return {g_resolves.load(), g_merged.load(), g_mixed.load()}; }

}  // namespace prism::copy::efb_blend6
