/*
 * Converts EFB colour or depth into what a GX texture copy format would hold, by drawing a
 * fullscreen pass into an RGBA8 texture. Two tables give each format a fragment body; initialize
 * wraps these in a shared prelude, compiles them and keeps the pipelines in the global g. At run
 * time convert picks a pipeline by format and sample count, and record binds the source and a
 * slice of the shared uniform buffer and draws. The blit and the depth snapshot use the same state
 * with pipelines of their own. Nothing here locks g, so initialize and shutdown must not overlap
 * the recording calls.
 */
#include "prism/copy/tex_copy_conv.h"

#include <unordered_map>

#include "prism/base/log.h"
#include "prism/copy/copy_gpu.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/texture_format.h"
#include "prism/webgpu/names.h"

namespace prism::copy::tex_copy_conv {

namespace {

constexpr LogModule kLog{"prism::gfx::tex_copy_conv"};
using namespace ::prism::gx;

// Uniforms takes 48 bytes, the size record binds; change both together. filterTaps packs the
// weights of the row above, the centre and the row below from the low byte up, in 64ths: 0x102010
// means 16, 32, 16 and leaves a flat colour unchanged. Alpha comes from the centre row alone.
// bits8 keeps the top n bits and repeats them below: 0x9C at n = 4 gives 0x99. With quantize 2,
// smooth8 interpolates instead: 100 at n = 5 has t = 12.25, between 99 and 107, and gives 101
// where bits8 gives 99.
constexpr const char* kColorPrelude = R"(
struct Uniforms {
    offset: vec2f,
    scale: vec2f,
    opaqueAlpha: u32,
    quantize: u32,
    lineStep: f32,
    filterTaps: u32,
    clampTop: f32,
    clampBottom: f32,
    pad0: u32,
    pad1: u32,
};
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> ubuf: Uniforms;

fn sample_efb(uv: vec2f) -> vec4f {
    var c = textureSampleLevel(src, src_samp, uv, 0.0);
    if (ubuf.filterTaps != 0u) {
        let rowStep = 1.0 / f32(textureDimensions(src).y);
        let wa = f32(ubuf.filterTaps & 0xffu);
        let wc = f32((ubuf.filterTaps >> 8u) & 0xffu);
        let wb = f32((ubuf.filterTaps >> 16u) & 0xffu);
        let above = textureSampleLevel(src, src_samp, vec2f(uv.x, max(uv.y - rowStep, ubuf.clampTop)), 0.0).rgb;
        let below = textureSampleLevel(src, src_samp, vec2f(uv.x, min(uv.y + rowStep, ubuf.clampBottom)), 0.0).rgb;
        c = vec4f(min((above * wa + c.rgb * wc + below * wb) / 64.0, vec3f(1.0)), c.a);
    }
    if (ubuf.opaqueAlpha != 0u) {
        c.a = 1.0;
    }
    return c;
}

fn intensity(rgb: vec3f) -> f32 {
    return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}

fn quantize4(v: f32) -> f32 {
    return floor(v * 16.0) / 15.0;
}

fn bits8(v: f32, n: u32) -> f32 {
    let x = u32(round(clamp(v, 0.0, 1.0) * 255.0)) & ~((1u << (8u - n)) - 1u);
    return f32(x | (x >> n) | (x >> (2u * n))) / 255.0;
}

fn widen8(k: f32, lev: f32, step: f32) -> f32 {
    let x = k * step;
    return x + floor(x / lev) + floor(x / (lev * lev));
}

// GX_PRISM_ACCURACY_EFB_SMOOTH: a ramp through the widened n-bit levels,
// shifted by the average loss of the EFB's 6-bit values.
fn smooth8(v: f32, n: u32) -> f32 {
    let lev = f32(1u << n);
    let step = 256.0 / lev;
    let t = (clamp(v, 0.0, 1.0) * 255.0 - 2.0 * (64.0 / lev - 1.0)) / step;
    let k = clamp(floor(t), 0.0, lev - 1.0);
    let k1 = min(k + 1.0, lev - 1.0);
    return mix(widen8(k, lev, step), widen8(k1, lev, step), clamp(t - k, 0.0, 1.0)) / 255.0;
}

fn quant(v: f32, n: u32) -> f32 {
    if (ubuf.quantize == 2u) {
        return smooth8(v, n);
    }
    return bits8(v, n);
}
)";

// UVTransform is 16 bytes, as bound in record. The final min matters: 16777215.5 does not fit a
// 32-bit float and can round to 16777216, whose low 24 bits are zero, so host depth 0 would turn
// from the largest GX value into the smallest. The 0 passed to textureLoad is the mip level here,
// and becomes the sample index once depth_text changes the texture type, so a multisampled source
// is read from sample 0 without averaging.
constexpr const char* kDepthPrelude = R"(
@group(0) @binding(0) var src: texture_depth_2d;
struct UVTransform {
    offset: vec2f,
    scale: vec2f,
};
@group(0) @binding(1) var<uniform> uv_xf: UVTransform;

// The host depth runs reversed: GX 0xFFFFFF is host 0.
fn gx_z24(uv: vec2f) -> u32 {
    let texSize = vec2f(textureDimensions(src));
    let coord = vec2i(clamp(floor(uv * texSize), vec2f(0.0), texSize - 1.0));
    let depth = textureLoad(src, coord, 0);
    return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00ffffffu);
}
)";

// One copy format and its conversion. The body is pasted into fs_main as it stands, so it must
// return a vec4f on each path and may use only names its prelude declares.
struct Row {
    uint32_t format;
    const char* label;
    const char* body;  // of fs_main, with c = sample_efb(in.uv) (colour) or nothing (depth)
};

// Results are spread over RGBA the way a texture fetch would return them, for instance intensity
// in all four channels for I8. intensity runs from 16/255 for black to about 235/255 for white.
// RGB5A3 switches at alpha 0xE0, where the top three bits are all set: from there on the texel is
// opaque with 5-bit colour, below it has 4-bit colour and 3-bit alpha, so alpha 0xDF becomes 0xDB.
// That alpha goes through bits8 even when quantize is 2.
constexpr Row kColorRows[] = {
    {GX_TF_I4, "TexCopyConv I4", "let i = quantize4(intensity(c.rgb)); return vec4f(i, i, i, i);"},
    {GX_TF_I8, "TexCopyConv I8", "let i = intensity(c.rgb); return vec4f(i, i, i, i);"},
    {GX_TF_IA4, "TexCopyConv IA4", "let i = quantize4(intensity(c.rgb)); return vec4f(i, i, i, quantize4(c.a));"},
    {GX_TF_IA8, "TexCopyConv IA8", "let i = intensity(c.rgb); return vec4f(i, i, i, c.a);"},
    {GX_TF_RGB565, "TexCopyConv RGB565",
     "if (ubuf.quantize == 0u) { return vec4f(c.rgb, 1.0); }\n"
     "    return vec4f(quant(c.r, 5u), quant(c.g, 6u), quant(c.b, 5u), 1.0);"},
    {GX_TF_RGB5A3, "TexCopyConv RGB5A3",
     "if (ubuf.quantize == 0u) { return c; }\n"
     "    if (u32(round(clamp(c.a, 0.0, 1.0) * 255.0)) >= 0xE0u) {\n"
     "        return vec4f(quant(c.r, 5u), quant(c.g, 5u), quant(c.b, 5u), 1.0);\n"
     "    }\n"
     "    return vec4f(quant(c.r, 4u), quant(c.g, 4u), quant(c.b, 4u), bits8(c.a, 3u));"},
    {GX_CTF_R4, "TexCopyConv R4", "let r = quantize4(c.r); return vec4f(r, r, r, r);"},
    {GX_CTF_RA4, "TexCopyConv RA4", "let r = quantize4(c.r); return vec4f(r, r, r, quantize4(c.a));"},
    {GX_CTF_RA8, "TexCopyConv RA8", "return vec4f(c.r, c.r, c.r, c.a);"},
    {GX_CTF_A8, "TexCopyConv A8", "return vec4f(c.a, c.a, c.a, c.a);"},
    {GX_CTF_R8, "TexCopyConv R8", "return vec4f(c.r, c.r, c.r, c.r);"},
    {GX_CTF_G8, "TexCopyConv G8", "return vec4f(c.g, c.g, c.g, c.g);"},
    {GX_CTF_B8, "TexCopyConv B8", "return vec4f(c.b, c.b, c.b, c.b);"},
    {GX_CTF_RG8, "TexCopyConv RG8", "return vec4f(c.r, c.r, c.r, c.g);"},
    {GX_CTF_GB8, "TexCopyConv GB8", "return vec4f(c.g, c.g, c.g, c.b);"},
};
// Both rows keep the top bits of the 24-bit depth. For 0x123456, Z8 returns 0x12 in all channels,
// and Z16 returns the high byte 0x12 in RGB and the low byte 0x34 in alpha.
constexpr Row kDepthRows[] = {
    {GX_TF_Z8, "TexCopyConv Z8", "let z8 = f32((gx_z24(in.uv) >> 16u) & 0xffu) / 255.0; return vec4f(z8, z8, z8, z8);"},
    {GX_TF_Z16, "TexCopyConv Z16",
     "let z16 = gx_z24(in.uv) >> 8u;\n"
     "    let i = f32((z16 >> 8u) & 0xffu) / 255.0;\n"
     "    return vec4f(i, i, i, f32(z16 & 0xffu) / 255.0);"},
};

// Reads the texel at the pixel's own position, so the copy is one to one with no scaling and needs
// no uniforms. The host depth is stored as it is, still reversed; only red survives in the
// R32Float target.
constexpr const char* kSnapshotBody = R"(
@group(0) @binding(0) var src: texture_depth_2d;
@fragment
fn fs_main(@builtin(position) pos: vec4f) -> @location(0) vec4f {
    return vec4f(textureLoad(src, vec2i(pos.xy), 0), 0.0, 0.0, 1.0);
}
)";

// The vertex expression names ubuf, which the prelude declares further down; WGSL allows
// module-scope names in any order. It is also why the uniform binding must be visible to the
// vertex stage.
std::string color_text(const char* body) {
    return copy::copy_gpu::fullscreen_vertex_wgsl("uvs[vi] * ubuf.scale + ubuf.offset") + kColorPrelude +
           "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n    let c = sample_efb(in.uv);\n    " +
           body + "\n}\n";
}
std::string depth_text(const char* body, bool multisampled) {
    std::string text = copy::copy_gpu::fullscreen_vertex_wgsl("uvs[vi] * uv_xf.scale + uv_xf.offset") + kDepthPrelude +
                       "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n    " + body + "\n}\n";
    if (multisampled) {
        const std::string from = "texture_depth_2d";
        // Replaces only the first occurrence, which is the declaration of src in the prelude. The
        // type name must stay in that text: a failed find would make replace throw.
        text.replace(text.find(from), from.size(), "texture_depth_multisampled_2d");
    }
    return text;
}
std::string snapshot_text() { return copy::copy_gpu::fullscreen_vertex_wgsl() + kSnapshotBody; }
// The same swap for the snapshot shader, whose source is also declared once and read with a
// literal 0 that turns into the sample index.
std::string ms_text(const std::string& text) {
    std::string s = text;
    const std::string from = "texture_depth_2d";
    s.replace(s.find(from), from.size(), "texture_depth_multisampled_2d");
    return s;
}

struct State {
    // Keyed by GX format: the colour rows and, on a core device, the single-sampled depth rows.
    std::unordered_map<uint32_t, webgpu::Ref<WGPURenderPipeline>> pipelines;
    // Depth rows only, for sources with more than one sample.
    std::unordered_map<uint32_t, webgpu::Ref<WGPURenderPipeline>> ms_pipelines;
    // Draws to the EFB's own colour format instead of RGBA8, so it cannot stand in for a
    // converter.
    webgpu::Ref<WGPURenderPipeline> blit;
    webgpu::Ref<WGPUBindGroupLayout> color_layout, depth_layout, depth_ms_layout;
    webgpu::Ref<WGPUSampler> nearest, linear;
    webgpu::Ref<WGPUBindGroupLayout> snapshot_layout, snapshot_ms_layout;
    webgpu::Ref<WGPURenderPipeline> snapshot, snapshot_ms;
    bool core = false;
};
State g;

// target is the colour format of the attachment. WebGPU accepts a pipeline only in a pass with
// that same format, so whoever draws with the result must supply a matching view.
webgpu::Ref<WGPURenderPipeline> build(const char* label, const std::string& text, WGPUBindGroupLayout layout,
                                      uint32_t target, const char* timer = "pipeline tex_copy_conv.cpp:532") {
    const auto module = gfx::gpu::make_module(label, text.c_str());
    return copy::copy_gpu::make_fullscreen_pipeline(label, timer, module, layout, target);
}

// The converters are all built for RGBA8Unorm. A row whose format maps to another texture format
// is caught here during initialize, before a pass could be recorded with it.
void check_output(uint32_t format) {
    if (texture::gx_texture_format(format) != texture::wgpu_format::kRGBA8Unorm)
        log_fatal(kLog, "Output format mismatch for {}", format_name(format));
}

// Sets depth only on a hit; after a null result it still holds what the caller put there.
const Row* find_row(uint32_t format, bool& depth) {
    for (const Row& r : kColorRows)
        if (r.format == format) return depth = false, &r;
    for (const Row& r : kDepthRows)
        if (r.format == format) return depth = true, &r;
    return nullptr;
}

void record(WGPUCommandEncoder encoder, WGPURenderPipeline pipeline, const CopyConversion& c, bool depth) {
    const gfx::SharedResources& shared = gfx::shared_resources();
    // This choice must agree with the pipeline convert picked, since a bind group made from
    // another layout would not fit it. Colour has a single layout, whatever sample_count says.
    WGPUBindGroupLayout layout =
        depth ? (c.sample_count > 1 ? g.depth_ms_layout.get() : g.depth_layout.get()) : g.color_layout.get();
    // With anything missing the pass is dropped and the target keeps its old contents.
    if (!layout || !c.source || !c.target || !shared.uniform) return;
    const auto group =
        depth
            ? copy::copy_gpu::make_group("TexCopyConv depth bind group", layout,
                                         {copy::copy_gpu::bind_texture(0, c.source),
                                          copy::copy_gpu::bind_buffer(1, shared.uniform, 16, c.uniforms.offset)})
            : copy::copy_gpu::make_group("TexCopyConv bind group", layout,
                                         {copy::copy_gpu::bind_sampler(0, c.linear ? g.linear.get() : g.nearest.get()),
                                          copy::copy_gpu::bind_texture(1, c.source),
                                          copy::copy_gpu::bind_buffer(2, shared.uniform, 48, c.uniforms.offset)});
    copy::copy_gpu::draw_fullscreen(encoder, c.target, "TexCopyConv Pass", "EFB copy convert", pipeline, group);
}

}  // namespace

std::string format_name(uint32_t f) {
    switch (f) {
        case GX_TF_I4:
            return "GX_TF_I4";
        case GX_TF_I8:
            return "GX_TF_I8";
        case GX_TF_IA4:
            return "GX_TF_IA4";
        case GX_TF_IA8:
            return "GX_TF_IA8";
        case GX_TF_RGB565:
            return "GX_TF_RGB565";
        case GX_TF_RGB5A3:
            return "GX_TF_RGB5A3";
        case GX_TF_RGBA8:
            return "GX_TF_RGBA8";
        case GX_TF_CMPR:
            return "GX_TF_CMPR";
        case GX_TF_Z8:
            return "GX_TF_Z8";
        case GX_TF_Z16:
            return "GX_TF_Z16";
        case GX_TF_Z24X8:
            return "GX_TF_Z24X8";
        case GX_CTF_R4:
            return "GX_CTF_R4";
        case GX_CTF_RA4:
            return "GX_CTF_RA4";
        case GX_CTF_RA8:
            return "GX_CTF_RA8";
        case GX_CTF_YUVA8:
            return "GX_CTF_YUVA8";
        case GX_CTF_A8:
            return "GX_CTF_A8";
        case GX_CTF_R8:
            return "GX_CTF_R8";
        case GX_CTF_G8:
            return "GX_CTF_G8";
        case GX_CTF_B8:
            return "GX_CTF_B8";
        case GX_CTF_RG8:
            return "GX_CTF_RG8";
        case GX_CTF_GB8:
            return "GX_CTF_GB8";
        case GX_CTF_Z4:
            return "GX_CTF_Z4";
        case GX_CTF_Z8M:
            return "GX_CTF_Z8M";
        case GX_CTF_Z8L:
            return "GX_CTF_Z8L";
        case GX_CTF_Z16L:
            return "GX_CTF_Z16L";
        case GX_TF_R8_PC:
            return "GX_TF_R8_PC";
        case GX_TF_RG8_PC:
            return "GX_TF_RG8_PC";
        case GX_TF_RGBA8_PC:
            return "GX_TF_RGBA8_PC";
        case GX_TF_BC1_PC:
            return "GX_TF_BC1_PC";
        default:
            return format("GXTexFmt({})", f);
    }
}

// Gives the single-sampled text, or an empty string for a format in neither table. It does not
// read g.
std::string shader_text(uint32_t format) {
    bool depth = false;
    const Row* r = find_row(format, depth);
    if (!r) return {};
    return depth ? depth_text(r->body, false) : color_text(r->body);
}

void initialize() {
    // Starts from an empty state, so a second call cannot keep depth pipelines from an earlier
    // device that had the core features.
    shutdown();
    g.core = gfx::gpu::features().core;
    const uint32_t frag = WGPUShaderStage_Fragment, vert = WGPUShaderStage_Vertex;
    // The uniform is visible to both stages: the vertex shader applies scale and offset, the
    // fragment shader reads the filter, alpha and quantize fields. A Filtering sampler entry
    // accepts the nearest sampler as well as the linear one.
    g.color_layout = copy::copy_gpu::make_layout(
        "TexCopyConv Bind Group Layout", {copy::copy_gpu::sampler_entry(0, frag, WGPUSamplerBindingType_Filtering),
                                          copy::copy_gpu::texture_entry(1, frag, WGPUTextureSampleType_Float),
                                          copy::copy_gpu::buffer_entry(2, vert | frag, WGPUBufferBindingType_Uniform)});
    // Depth is fetched with textureLoad, so there is no sampler, and only the vertex stage reads
    // the uniform.
    g.depth_layout = copy::copy_gpu::make_layout(
        "TexCopyConv Depth Bind Group Layout", {copy::copy_gpu::texture_entry(0, frag, WGPUTextureSampleType_Depth),
                                                copy::copy_gpu::buffer_entry(1, vert, WGPUBufferBindingType_Uniform)});
    g.depth_ms_layout =
        copy::copy_gpu::make_layout("TexCopyConv Depth MS Bind Group Layout",
                                    {copy::copy_gpu::texture_entry(0, frag, WGPUTextureSampleType_Depth, true),
                                     copy::copy_gpu::buffer_entry(1, vert, WGPUBufferBindingType_Uniform)});
    // Falls back to the surface format while the colour target has none set.
    const uint32_t efb_format =
        gfx::gpu::color_target().format ? gfx::gpu::color_target().format : gfx::gpu::graphics_config().surface.format;
    g.blit = build("TexCopyConv Blit", color_text("return c;"), g.color_layout, efb_format);
    for (const Row& r : kColorRows) {
        g.pipelines[r.format] = build(r.label, color_text(r.body), g.color_layout, texture::wgpu_format::kRGBA8Unorm);
        check_output(r.format);
    }
    // Without the core features no depth pipeline exists, so has_pipeline answers false for Z8 and
    // Z16 and depth_snapshot_available is false too.
    if (g.core) {
        for (const Row& r : kDepthRows) {
            g.pipelines[r.format] =
                build(r.label, depth_text(r.body, false), g.depth_layout, texture::wgpu_format::kRGBA8Unorm);
            check_output(r.format);
            g.ms_pipelines[r.format] =
                build(r.label, depth_text(r.body, true), g.depth_ms_layout, texture::wgpu_format::kRGBA8Unorm);
        }
        g.snapshot_layout = copy::copy_gpu::make_layout(
            "Depth Snapshot Bind Group Layout", {copy::copy_gpu::texture_entry(0, frag, WGPUTextureSampleType_Depth)});
        g.snapshot_ms_layout =
            copy::copy_gpu::make_layout("Depth Snapshot MS Bind Group Layout",
                                        {copy::copy_gpu::texture_entry(0, frag, WGPUTextureSampleType_Depth, true)});
        g.snapshot = build("Depth Snapshot", snapshot_text(), g.snapshot_layout, texture::wgpu_format::kR32Float,
                           "pipeline tex_copy_conv.cpp:483");
        g.snapshot_ms = build("Depth Snapshot MS", ms_text(snapshot_text()), g.snapshot_ms_layout,
                              texture::wgpu_format::kR32Float, "pipeline tex_copy_conv.cpp:483");
    }
    // A pipeline the device refused is no pipeline: has_pipeline says so.
    for (auto* map : {&g.pipelines, &g.ms_pipelines})
        for (auto it = map->begin(); it != map->end();) {
            if (!it->second) {
                log_report(kLog, kLogWarning, "no copy conversion pipeline for {}", format_name(it->first));
                // The post-increment moves the iterator on before its element is erased; erasing
                // from an unordered_map invalidates only iterators to that element.
                map->erase(it++);
            } else {
                ++it;
            }
        }
    g.nearest = copy::copy_gpu::make_sampler("TexCopyConv Nearest Sampler", WGPUFilterMode_Nearest);
    g.linear = copy::copy_gpu::make_sampler("TexCopyConv Linear Sampler", WGPUFilterMode_Linear);
}

// Assigning a fresh State drops every reference held here at once. Afterwards blit and
// record_depth_snapshot do nothing until initialize runs again.
void shutdown() { g = State{}; }

// Looks at the single-sampled map alone. Ask this before convert, which treats a miss in that map
// as fatal.
bool has_pipeline(uint32_t format) { return g.pipelines.contains(format); }

bool depth_snapshot_available() { return static_cast<bool>(g.snapshot); }

// A colour source must be single-sampled already, because the colour shader declares a plain
// texture_2d. The target view must be RGBA8Unorm.
void convert(WGPUCommandEncoder encoder, const CopyConversion& c) {
    bool depth = is_depth_copy_format(c.format);
    WGPURenderPipeline pipeline = nullptr;
    if (depth && c.sample_count > 1) {
        auto it = g.ms_pipelines.find(c.format);
        // A missing multisampled pipeline skips the copy, while a miss in the other map ends in
        // log_fatal.
        if (it == g.ms_pipelines.end()) return;
        pipeline = it->second;
    } else {
        auto it = g.pipelines.find(c.format);
        if (it == g.pipelines.end())
            log_fatal(kLog, "No copy conversion pipeline for format {}", format_name(c.format));
        pipeline = it->second;
    }
    if (depth && !g.core) return;
    record(encoder, pipeline, c, depth);
}

// Goes through sample_efb like the converters, so scaling, the vertical filter and opaqueAlpha
// still apply; only the format conversion is left out.
void blit(WGPUCommandEncoder encoder, const CopyConversion& c) {
    if (g.blit) record(encoder, g.blit, c, false);
}

// sample_count must be that of the depth view, as it selects both the shader's texture type and
// the layout. The target must be an R32Float view.
void record_depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sample_count,
                           WGPUTextureView target) {
    const bool ms = sample_count > 1;
    WGPURenderPipeline pipeline = ms ? g.snapshot_ms.get() : g.snapshot.get();
    WGPUBindGroupLayout layout = ms ? g.snapshot_ms_layout.get() : g.snapshot_layout.get();
    if (!pipeline || !layout || !depth || !target) return;
    const auto group =
        copy::copy_gpu::make_group("Depth Snapshot bind group", layout, {copy::copy_gpu::bind_texture(0, depth)});
    copy::copy_gpu::draw_fullscreen(encoder, target, "Depth Snapshot Pass", "Depth snapshot", pipeline, group);
}

}  // namespace prism::copy::tex_copy_conv
