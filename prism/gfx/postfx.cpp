/*
 * Turns a client's WGSL text and pass list into WebGPU pipelines and runs them over the frame
 * buffer. Two singletons split the work: Chain holds what clients set and is guarded by its mutex,
 * while Compiled holds the GPU objects, which that mutex does not cover. Generation counters link
 * them: the setters raise a counter, and render compares it with the value it last handled, copies
 * the data under the lock and compiles or uploads after letting go. Each frame, render must come
 * before draw_final_pass, because it builds the bind group the last pass draws with. The size and
 * order rules are plain functions that touch neither singleton.
 */
#include "prism/gfx/postfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"

namespace prism::gfx::postfx {

namespace {

constexpr LogModule kLog{"prism::postfx"};
using webgpu::Ref;
using webgpu::sv;

// Put in front of the client's text; the fixed names the header lists.
constexpr const char* kPrelude = R"(
struct PrismPostFx {
  output_size : vec2f,
  source_size : vec2f,
  viewport : vec4f,
  surface_size : vec2f,
  frame : u32,
};
@group(0) @binding(0) var<uniform> prism_postfx : PrismPostFx;
@group(0) @binding(2) var prism_linear : sampler;
struct PrismPostFxVertex {
  @builtin(position) position : vec4f,
  @location(0) uv : vec2f,
};
@vertex fn prism_postfx_vs(@builtin(vertex_index) v : u32) -> PrismPostFxVertex {
  let p = vec2f(f32((v << 1u) & 2u), f32(v & 2u));
  var o : PrismPostFxVertex;
  o.position = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
  o.uv = p;
  return o;
}
)";

// The builtin record of one pass, as the prelude's struct lays it out.
struct Builtin {
    // Field order follows WGSL uniform layout: two vec2f fill bytes 0 to 15, the vec4f needs
    // 16-byte alignment and starts at 16, surface_size sits at 32 and frame at 40. A change here
    // needs the same change in the prelude's struct.
    float output_size[2];
    float source_size[2];
    float viewport[4];
    float surface_size[2];
    uint32_t frame;
    // Brings the record from 44 to 48 bytes, the size WGSL gives the struct after rounding up to
    // its 16-byte alignment.
    uint32_t pad;
};
static_assert(sizeof(Builtin) == kBuiltinBytes);

// Profiler names live as long as the program (the profiler keeps the pointer).
constexpr const char* kPassNames[kMaxPasses] = {
    "PostFx 0", "PostFx 1", "PostFx 2",  "PostFx 3",  "PostFx 4",  "PostFx 5",  "PostFx 6",  "PostFx 7",
    "PostFx 8", "PostFx 9", "PostFx 10", "PostFx 11", "PostFx 12", "PostFx 13", "PostFx 14", "PostFx 15",
};

// ---- the chain, shared under its mutex -----------------------------------------
struct Chain {
    std::mutex mutex;
    std::string text;
    std::vector<HeldPass> passes;
    // Raised on each real change of text or passes. It starts at 0 like
    // Compiled::built_generation, so a chain nobody has set is not compiled.
    uint64_t generation = 0;
    std::vector<uint8_t> user;
    uint64_t user_generation = 0;
    // Set by render after a failed compile and cleared by set_chain when the chain changes;
    // is_active reports false while it is set.
    bool failed = false;
    std::function<void()> compile_hook;
};
Chain& chain() {
    static Chain c;
    return c;
}

// Decides whether set_chain may skip a rebuild. The name is compared through HeldPass::entry, as
// desc.entry stays null in held passes.
bool same_pass(const HeldPass& a, const HeldPass& b) {
    const PostFxPassDesc& x = a.desc;
    const PostFxPassDesc& y = b.desc;
    if (a.entry != b.entry || x.high_precision != y.high_precision || x.input_count != y.input_count ||
        x.width_mode != y.width_mode || x.height_mode != y.height_mode || x.width_scale != y.width_scale ||
        x.height_scale != y.height_scale)
        return false;
    // All slots can be compared, used or not: set_chain copies just the first input_count inputs
    // and leaves the rest zero, so stray values in the client's array make no difference.
    return std::equal(x.inputs, x.inputs + kMaxInputs, y.inputs);
}

// ---- what the render worker built -----------------------------------------------
struct PipelineKey {
    std::string entry;
    uint32_t inputs;
    WGPUTextureFormat format;
    bool operator<(const PipelineKey& o) const {
        return std::tie(entry, inputs, format) < std::tie(o.entry, o.inputs, o.format);
    }
};
struct PipelineEntry {
    Ref<WGPUBindGroupLayout> layout;
    Ref<WGPURenderPipeline> pipeline;
};

// One pass ready to run. Target and view stay empty until render knows the frame's sizes, and for
// the last pass they stay empty for good, since it draws into the caller's render pass.
struct CompiledPass {
    PostFxPassDesc desc;
    Ref<WGPUBindGroupLayout> layout;
    Ref<WGPURenderPipeline> pipeline;
    Ref<WGPUTexture> target;
    Ref<WGPUTextureView> view;
    uint32_t width = 0, height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

struct Compiled {
    // The client text that module was built from, without the prelude; compile compares it to see
    // whether the module can be reused.
    std::string module_text;
    Ref<WGPUShaderModule> module;
    std::vector<CompiledPass> passes;
    std::map<PipelineKey, PipelineEntry> cache;
    Ref<WGPUSampler> sampler;
    Ref<WGPUBuffer> builtin;
    Ref<WGPUBuffer> user;
    size_t user_size = 0;
    // Bind group of the last pass for the current frame, handed from render to draw_final_pass.
    // Empty means there is nothing to draw.
    Ref<WGPUBindGroup> final_group;
    bool ok = false;
    // The Chain generation the last compile handled, whether it succeeded or not, so a failed
    // chain is not compiled again every frame.
    uint64_t built_generation = 0;
    uint64_t user_uploaded = 0;
    uint32_t frame = 0;
};
Compiled& compiled() {
    static Compiled c;
    return c;
}

// Passes go in reverse order of their members: view, then target.
void destroy_passes(Compiled& c) {
    while (!c.passes.empty()) c.passes.pop_back();
}

// Creates what every chain can share whatever its text: the sampler and one buffer with a builtin
// record for each possible pass. At 16 passes of 256 bytes it takes 4096 bytes and never has to
// grow.
bool make_shared_objects(Compiled& c) {
    WGPUDevice dev = gpu::device();
    WGPUSamplerDescriptor sd{};
    sd.label = sv("PostFx linear sampler");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMinClamp = 0.0f;
    sd.lodMaxClamp = 32.0f;
    sd.compare = WGPUCompareFunction_Undefined;
    sd.maxAnisotropy = 1;
    c.sampler = webgpu::adopt(wgpuDeviceCreateSampler(dev, &sd));
    WGPUBufferDescriptor bd{};
    bd.label = sv("PostFx builtin uniforms");
    bd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    bd.size = kMaxPasses * kBuiltinStride;
    c.builtin = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));
    return c.sampler && c.builtin;
}

// Returns the layout and pipeline for a pass, from the cache when entry name, input count and
// format all match. Two passes that differ only in size settings therefore share one pipeline.
PipelineEntry make_pipeline(Compiled& c, const HeldPass& pass, WGPUTextureFormat format) {
    const PipelineKey key{pass.entry, pass.desc.input_count, format};
    if (auto it = c.cache.find(key); it != c.cache.end()) return it->second;
    // Three fixed bindings come first, then one texture per input: a pass with two inputs gets
    // five entries, with its textures at bindings 3 and 4. make_group must fill the same numbers.
    std::vector<WGPUBindGroupLayoutEntry> entries(3 + pass.desc.input_count);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].binding = uint32_t(i);
    entries[0].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entries[0].buffer.type = WGPUBufferBindingType_Uniform;
    entries[0].buffer.minBindingSize = kBuiltinBytes;
    entries[1].visibility = WGPUShaderStage_Fragment;
    // minBindingSize stays zero because the size of the client's block is not known here; WebGPU
    // then checks the bound size against the shader at draw time.
    entries[1].buffer.type = WGPUBufferBindingType_Uniform;
    entries[2].visibility = WGPUShaderStage_Fragment;
    entries[2].sampler.type = WGPUSamplerBindingType_Filtering;
    for (size_t i = 3; i < entries.size(); ++i) {
        entries[i].visibility = WGPUShaderStage_Fragment;
        entries[i].texture.sampleType = WGPUTextureSampleType_Float;
        entries[i].texture.viewDimension = WGPUTextureViewDimension_2D;
        entries[i].texture.multisampled = 0;
    }
    WGPUBindGroupLayoutDescriptor ld{};
    ld.label = sv("PostFx bind group layout");
    ld.entryCount = entries.size();
    ld.entries = entries.data();
    PipelineEntry e;
    e.layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gpu::device(), &ld));
    e.pipeline = gpu::make_fullscreen_pipeline("PostFx pipeline", "PostFx pipeline", c.module, pass.entry.c_str(),
                                               e.layout, format, nullptr, 1, "prism_postfx_vs");
    c.cache.emplace(key, e);
    return e;
}

// The last pass takes the surface's format whatever its precision bit says, because it is drawn
// straight into the present pass. For the others only bit 0 counts, so a high_precision of 2 still
// gives the surface format.
WGPUTextureFormat pass_format(const PostFxPassDesc& d, bool last) {
    const WGPUTextureFormat surface = gpu::graphics_config().surface.format;
    if (last) return surface;
    return (d.high_precision & 1) ? WGPUTextureFormat_RGBA16Float : surface;
}

// Builds the shader module (when the text changed) and every pass's pipeline
// on the render worker; the chain's lock is not held.
bool compile(Compiled& c, const std::string& text, const std::vector<HeldPass>& passes) {
    // The old passes go first, so a compile that fails leaves no earlier chain running in their
    // place.
    destroy_passes(c);
    // An emptied chain also returns false; render tells it from a failure by looking at whether
    // there were passes.
    if (text.empty() || passes.empty()) return false;
    if ((!c.sampler || !c.builtin) && !make_shared_objects(c)) return false;
    std::vector<PostFxPassDesc> descs;
    std::vector<std::string> names;
    for (const HeldPass& p : passes) {
        descs.push_back(p.desc);
        names.push_back(p.entry);
    }
    // Checked before any GPU work. make_group relies on it too, as it indexes the view list with
    // these input numbers without a range check.
    if (const std::string error = order_error(descs, names); !error.empty()) {
        log_report(kLog, kLogError, "{}", error);
        return false;
    }
    WGPUDevice dev = gpu::device();
    // WebGPU reports bad WGSL or a bad entry point through the error scope, not through a null
    // object. Every path from here must reach the matching pop, so no return may be put in
    // between.
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    // With unchanged text the module and cached pipelines survive, so a chain that differs only in
    // sizes or pass order is rebuilt cheaply.
    if (!c.module || c.module_text != text) {
        // The cached pipelines were made from the old module and their keys would not show it.
        c.cache.clear();
        c.module.reset();
        const std::string code = std::string(kPrelude) + text;
        c.module = gpu::make_module("PostFx module", code.c_str());
        c.module_text = text;
    }
    for (size_t i = 0; i < passes.size(); ++i) {
        const WGPUTextureFormat format = pass_format(passes[i].desc, i + 1 == passes.size());
        const PipelineEntry e = make_pipeline(c, passes[i], format);
        CompiledPass cp;
        cp.desc = passes[i].desc;
        cp.layout = e.layout;
        cp.pipeline = e.pipeline;
        c.passes.push_back(std::move(cp));
    }
    const gpu::ScopeAnswer answer = gpu::pop_error_scope();
    if (!answer.error) {
        log_report(kLog, kLogInfo, "Post-process chain ready ({} passes)", passes.size());
        return true;
    }
    log_report(kLog, kLogError, "{} failed: {}", "PostFx shader/pipeline creation", answer.message);
    // Module and cache may hold error objects now. Dropping both, along with the remembered text,
    // makes the next compile start afresh even if it gets the same text.
    c.module.reset();
    c.module_text.clear();
    c.cache.clear();
    destroy_passes(c);
    return false;
}

void upload_user(Compiled& c, const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> block = user_uniform_block(bytes.data(), bytes.size());
    // The buffer is replaced only when the padded size changes: going from 20 to 30 bytes keeps
    // it, as both pad to 32. A new buffer makes earlier bind groups stale, so render uploads
    // before it builds any.
    if (!c.user || c.user_size != block.size()) {
        c.user.reset();
        WGPUBufferDescriptor bd{};
        bd.label = sv("PostFx user uniforms");
        bd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
        bd.size = block.size();
        c.user = webgpu::adopt(wgpuDeviceCreateBuffer(gpu::device(), &bd));
        c.user_size = block.size();
    }
    wgpuQueueWriteBuffer(gpu::queue(), c.user, 0, block.data(), block.size());
}

void make_target(CompiledPass& p, uint32_t w, uint32_t h, WGPUTextureFormat format) {
    p.view.reset();
    p.target.reset();
    WGPUTextureDescriptor d{};
    d.label = sv("PostFx target");
    // Each target is drawn to by its own pass and then sampled by later ones, so it needs both
    // usages.
    d.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {w, h, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    p.target = webgpu::adopt(wgpuDeviceCreateTexture(gpu::device(), &d));
    p.view = webgpu::adopt(wgpuTextureCreateView(p.target, nullptr));
    p.width = w;
    p.height = h;
    p.format = format;
}

// Binds pass `index` to its resources. `views` follows the numbering of inputs: entry 0 is the
// source and entry k the output of pass k - 1.
Ref<WGPUBindGroup> make_group(Compiled& c, size_t index, const std::vector<WGPUTextureView>& views) {
    const CompiledPass& p = c.passes[index];
    std::vector<WGPUBindGroupEntry> e(3 + p.desc.input_count);
    for (size_t i = 0; i < e.size(); ++i) e[i].binding = uint32_t(i);
    e[0].buffer = c.builtin;
    // Each pass sees its own record in the shared buffer; pass 2 reads from byte 512. The 256-byte
    // stride meets WebGPU's default alignment for uniform offsets.
    e[0].offset = index * kBuiltinStride;
    e[0].size = kBuiltinBytes;
    e[1].buffer = c.user;
    e[1].size = c.user_size;
    e[2].sampler = c.sampler;
    // In range because order_error let the chain through: pass i names no input above i, and
    // `views` holds the source plus the target of every pass but the last.
    for (uint32_t j = 0; j < p.desc.input_count; ++j) e[3 + j].textureView = views[p.desc.inputs[j]];
    WGPUBindGroupDescriptor d{};
    d.label = sv("PostFx bind group");
    d.layout = p.layout;
    d.entryCount = e.size();
    d.entries = e.data();
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gpu::device(), &d));
}

// Applies one size mode to one dimension. kSizeAspect needs the other dimension, so pass_sizes
// handles it before calling here.
uint32_t dimension_of(uint32_t mode, float scale, double viewport, uint32_t source, uint32_t input) {
    switch (mode) {
        case kSizeViewport:
            return clamp_dimension(double(scale) * viewport);
        case kSizeInput:
            return clamp_dimension(double(scale) * input);
        case kSizePixels:
            return clamp_dimension(scale);
        default:
            return clamp_dimension(double(scale) * source);
    }
}

}  // namespace

// ---- the rules -------------------------------------------------------------------

uint32_t clamp_dimension(double value) {
    // Examples: 640.5 gives 641, 0.4 rounds to 0 and gives 1, and 9000 gives 8192. Comparing
    // before the cast matters, since casting an out-of-range double to uint32_t is undefined.
    const double r = std::round(value);
    if (!(r >= 1.0)) return 1;  // also NaN
    if (r >= kMaxDimension) return kMaxDimension;
    return uint32_t(r);
}

// Walks the chain in order, because a kSizeInput pass needs the size already found for an earlier
// one. `sizes` has the source in front, so an input number indexes it directly; `out` leaves the
// source out.
std::vector<Size> pass_sizes(const std::vector<PostFxPassDesc>& passes, Size source, float viewport_width,
                             float viewport_height) {
    std::vector<Size> sizes{source};  // entry k: the size of input k
    std::vector<Size> out;
    // Falls back to 1 for a source of zero height, which avoids a division by zero.
    const double aspect = source.height ? double(source.width) / double(source.height) : 1.0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const PostFxPassDesc& d = passes[i];
        Size s;
        // The last pass covers the viewport, so its own size modes and scales are not read.
        if (i + 1 == passes.size()) {
            s = {clamp_dimension(viewport_width), clamp_dimension(viewport_height)};
        } else {
            const uint32_t first = d.input_count ? d.inputs[0] : 0;
            // An input number that points past the passes sized so far counts as the source, so
            // the function also works on lists that order_error would reject.
            const Size in = first < sizes.size() ? sizes[first] : source;
            const bool wa = d.width_mode == kSizeAspect, ha = d.height_mode == kSizeAspect;
            // With both dimensions asking for the other there is nothing to start from, so the
            // pass takes the source's size and ignores its scales.
            if (wa && ha) {
                s = source;
            } else if (ha) {
                s.width = dimension_of(d.width_mode, d.width_scale, viewport_width, source.width, in.width);
                // Uses the width after rounding and clamping. For a 1920x1080 source, a width of
                // 960 and a height scale of 1, this is 960 / 1.778, or 540.
                s.height = clamp_dimension(double(s.width) * d.height_scale / aspect);
            } else if (wa) {
                s.height = dimension_of(d.height_mode, d.height_scale, viewport_height, source.height, in.height);
                s.width = clamp_dimension(double(s.height) * d.width_scale * aspect);
            } else {
                s.width = dimension_of(d.width_mode, d.width_scale, viewport_width, source.width, in.width);
                s.height = dimension_of(d.height_mode, d.height_scale, viewport_height, source.height, in.height);
            }
        }
        sizes.push_back(s);
        out.push_back(s);
    }
    return out;
}

std::vector<uint8_t> user_uniform_block(const uint8_t* bytes, size_t length) {
    const size_t n = bytes ? std::min(length, kMaxUserBytes) : 0;
    // Rounds up in steps of 16: 20 bytes become 32, and no bytes become 16, so there is always
    // something to bind at binding 1.
    std::vector<uint8_t> block(std::max<size_t>(16, (n + 15) / 16 * 16), 0);
    if (n) std::memcpy(block.data(), bytes, n);
    return block;
}

std::string order_error(const std::vector<PostFxPassDesc>& passes, const std::vector<std::string>& names) {
    for (size_t i = 0; i < passes.size(); ++i)
        for (uint32_t j = 0; j < std::min(passes[i].input_count, kMaxInputs); ++j) {
            const uint32_t n = passes[i].inputs[j];
            // Input n is the output of pass n - 1, so pass i may go up to n = i. For pass 1, input
            // 1 is pass 0 and fine, while input 2 would be its own output.
            if (n > i)
                return prism::format("Pass {} ({}) reads the output of pass {}, which has not run yet", i,
                                     i < names.size() ? names[i] : std::string(), int64_t(n) - 1);
        }
    return {};
}

// ---- the client's side -------------------------------------------------------------

void set_chain(const char* wgsl, const PostFxPassDesc* passes, size_t count) {
    // The client's data is copied and normalised before the lock is taken, which keeps the locked
    // part short.
    std::string text = wgsl ? wgsl : "";
    std::vector<HeldPass> list;
    if (!text.empty() && passes) {
        for (size_t i = 0; i < std::min(count, kMaxPasses); ++i) {
            const PostFxPassDesc& d = passes[i];
            HeldPass h;
            // The name is copied and desc.entry left null, so the held chain does not depend on
            // the client's strings after the call.
            h.entry = d.entry ? d.entry : "";
            h.desc.width_mode = d.width_mode;
            h.desc.width_scale = d.width_scale;
            h.desc.height_mode = d.height_mode;
            h.desc.height_scale = d.height_scale;
            h.desc.high_precision = d.high_precision;
            h.desc.input_count = std::min(d.input_count, kMaxInputs);
            for (uint32_t j = 0; j < h.desc.input_count; ++j) h.desc.inputs[j] = d.inputs[j];
            list.push_back(std::move(h));
        }
    }
    // A text without passes is stored like no text at all, so all ways of emptying the chain
    // compare equal below.
    if (list.empty()) text.clear();
    Chain& c = chain();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Returning here leaves generation and failed alone, so a client may set the same chain every
    // frame without causing a compile.
    if (text == c.text && list.size() == c.passes.size() &&
        std::equal(list.begin(), list.end(), c.passes.begin(), same_pass))
        return;
    c.text = std::move(text);
    c.passes = std::move(list);
    c.failed = false;
    ++c.generation;
}

void set_user_uniforms(const void* bytes, size_t length) {
    const size_t n = bytes ? std::min(length, kMaxUserBytes) : 0;
    const auto* b = static_cast<const uint8_t*>(bytes);
    Chain& c = chain();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The memcmp is skipped for zero bytes, when either pointer may be null.
    if (n == c.user.size() && (n == 0 || std::memcmp(c.user.data(), b, n) == 0)) return;
    c.user.assign(b, b + n);
    ++c.user_generation;
}

// Also true between set_chain and the compile on a later frame, so it does not yet promise that
// render will return true.
bool is_active() {
    Chain& c = chain();
    std::lock_guard<std::mutex> lock(c.mutex);
    return !c.passes.empty() && !c.failed;
}

// ---- the render worker's side ------------------------------------------------------

bool render(WGPUCommandEncoder encoder, const float viewport[4]) {
    Compiled& k = compiled();
    Chain& c = chain();
    bool rebuild = false, copied = false;
    uint64_t generation = 0;
    std::string text;
    std::vector<HeldPass> passes;
    std::vector<uint8_t> user;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Text and passes are copied only when they changed. The compile then works on the copies,
        // and clients can set a new chain meanwhile.
        if (c.generation != k.built_generation) {
            rebuild = true;
            generation = c.generation;
            text = c.text;
            passes = c.passes;
            hook = c.compile_hook;
        }
        if (c.user_generation != k.user_uploaded) {
            user = c.user;
            // Marked as handled at the time of copying; the upload follows further down in this
            // same call, even if the compile fails.
            k.user_uploaded = c.user_generation;
            copied = true;
        }
    }
    if (rebuild) {
        ActivityScope scope(kActivityRenderWorker, "building the post-process chain");
        if (hook) hook();
        k.ok = compile(k, text, passes);
        k.built_generation = generation;
        std::lock_guard<std::mutex> lock(c.mutex);
        // A chain set during the compile is built on the next frame; its
        // failed flag is its own.
        if (c.generation == generation) c.failed = !k.ok && !passes.empty();
    }
    // Binding 1 needs a buffer even if the client never set any bytes; in that case `user` is
    // empty and a block of 16 zero bytes is uploaded.
    if (copied || !k.user) upload_user(k, user);
    // Dropped before the early returns, so that draw_final_pass draws nothing when this frame's
    // render gives up.
    k.final_group.reset();
    // The comparisons are negated so that a NaN width or height is turned away as well.
    if (!k.ok || k.passes.empty() || !(viewport[2] >= 1.0f) || !(viewport[3] >= 1.0f)) return false;

    const gpu::RenderTexture source = gpu::current_frame_buffer();
    if (!source.view) return false;
    const Size src{source.size.width, source.size.height};
    std::vector<PostFxPassDesc> descs;
    for (const CompiledPass& p : k.passes) descs.push_back(p.desc);
    const std::vector<Size> sizes = pass_sizes(descs, src, viewport[2], viewport[3]);

    const auto& surface = gpu::graphics_config().surface;
    std::vector<WGPUTextureView> views{source.view};
    std::vector<uint8_t> records(k.passes.size() * kBuiltinStride, 0);
    for (size_t i = 0; i < k.passes.size(); ++i) {
        CompiledPass& p = k.passes[i];
        const bool last = i + 1 == k.passes.size();
        if (!last) {
            const WGPUTextureFormat format = pass_format(p.desc, false);
            // Targets are kept from frame to frame and remade when the computed size or format
            // differs, for example after the viewport is resized.
            if (!p.target || p.width != sizes[i].width || p.height != sizes[i].height || p.format != format)
                make_target(p, sizes[i].width, sizes[i].height, format);
            // Must follow make_target, which may have replaced the view. The list only borrows its
            // handles; `source` and the passes keep them alive.
            views.push_back(p.view);
        }
        Builtin b{};
        b.output_size[0] = float(sizes[i].width);
        b.output_size[1] = float(sizes[i].height);
        b.source_size[0] = float(src.width);
        b.source_size[1] = float(src.height);
        std::copy(viewport, viewport + 4, b.viewport);
        b.surface_size[0] = float(surface.width);
        b.surface_size[1] = float(surface.height);
        b.frame = k.frame;
        std::memcpy(records.data() + i * kBuiltinStride, &b, sizeof b);
    }
    // One write covers every pass. Queue writes land before the command buffer submitted later, so
    // rewriting a single record between passes would leave them all with the last values.
    wgpuQueueWriteBuffer(gpu::queue(), k.builtin, 0, records.data(), records.size());
    // Counts only frames that got this far; frames with no usable chain, viewport or source do not
    // advance it.
    ++k.frame;

    for (size_t i = 0; i + 1 < k.passes.size(); ++i) {
        const Ref<WGPUBindGroup> group = make_group(k, i, views);
        WGPURenderPassColorAttachment ca{};
        ca.view = k.passes[i].view;
        ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        ca.loadOp = WGPULoadOp_Clear;
        ca.storeOp = WGPUStoreOp_Store;
        ca.clearValue = {0, 0, 0, 0};
        WGPURenderPassDescriptor rp{};
        rp.label = sv("PostFx pass");
        rp.colorAttachmentCount = 1;
        rp.colorAttachments = &ca;
        rp.timestampWrites = gfx::gpu_prof::pass_timestamps(kPassNames[i]);
        const auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &rp));
        wgpuRenderPassEncoderSetPipeline(pass, k.passes[i].pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        // No vertex buffer is needed: indices 0, 1 and 2 give uv (0,0), (2,0) and (0,2) in the
        // prelude's vertex function, one triangle at (-1,1), (3,1) and (-1,-3) that covers the
        // whole target.
        wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
    }
    // Built here because the view list exists only during this call; the group keeps what it binds
    // alive until draw_final_pass.
    k.final_group = make_group(k, k.passes.size() - 1, views);
    return true;
}

void draw_final_pass(WGPURenderPassEncoder pass) {
    Compiled& k = compiled();
    if (k.passes.empty() || !k.final_group) return;
    wgpuRenderPassEncoderSetPipeline(pass, k.passes.back().pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, k.final_group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

// Setting both counters back to 0 makes a later render compile the held chain and upload its bytes
// again. `frame` is left as it is, so the count goes on.
void shutdown() {
    Compiled& k = compiled();
    k.final_group.reset();
    destroy_passes(k);
    k.cache.clear();
    k.module.reset();
    k.module_text.clear();
    k.user.reset();
    k.user_size = 0;
    k.builtin.reset();
    k.sampler.reset();
    k.ok = false;
    k.built_generation = 0;
    k.user_uploaded = 0;
}

HeldChain held_chain() {
    Chain& c = chain();
    std::lock_guard<std::mutex> lock(c.mutex);
    return HeldChain{c.text, c.passes, c.generation, c.user_generation, c.user};
}

uint32_t frames_run() { return compiled().frame; }

// render picks the hook up together with a changed chain, so a hook set later than that takes
// effect at the next rebuild.
void debug_set_compile_hook(std::function<void()> hook) {
    Chain& c = chain();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.compile_hook = std::move(hook);
}

}  // namespace prism::gfx::postfx
