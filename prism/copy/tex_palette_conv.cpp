/*
 * Builds three render pipelines that differ only in how a fragment turns a source texel into a
 * palette index, and records draws with them. A variant's shader is the shared fullscreen vertex
 * stage, a common prelude with the palette lookup, and the variant's own body. A queued conversion
 * goes through variant_of to pick its pipeline, then to the convert that takes bare views. The
 * pipelines, layouts and sampler sit in one global state that initialize fills and shutdown
 * empties, so convert records nothing outside that span.
 */
#include "prism/copy/tex_palette_conv.h"

#include "prism/base/log.h"
#include "prism/copy/copy_gpu.h"
#include "prism/gfx/gpu.h"
#include "prism/texture/texture.h"
#include "prism/texture/texture_format.h"
#include "prism/webgpu/names.h"

namespace prism::copy::tex_palette_conv {

namespace {

constexpr LogModule kLog{"prism::gfx"};

// Binding 1 is left out here because its texel type, i32 or f32, differs between the variants;
// each body declares it. The palette is read as a single row, so its width is the number of
// entries.
constexpr const char* kPrelude = R"(
fn intensity(rgb: vec3f) -> f32 {
    return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(2) var tlut: texture_2d<f32>;
// An index past the palette is transparent black, as the CPU decoder has it.
fn lookup(idx: i32) -> vec4f {
    if (idx < 0 || idx >= i32(textureDimensions(tlut).x)) {
        return vec4f(0.0);
    }
    return textureLoad(tlut, vec2i(idx, 0), 0);
}
)";

// PaletteConvVariant values index both kVariants and g.variants, so the table must keep the enum's
// order.
struct Variant {
    const char* name;
    // The texel is floor(uv * size): with a source 8 wide, uv.x 0.4375 gives 3.5 and so column 3.
    // In the 4-bit body a red value of 0.4667 gives 7.0005, which rounds to index 7.
    const char* body;
};
// Indices from normalised values are rounded: truncation could give k - 1.
constexpr Variant kVariants[3] = {
    {"TexPaletteConv Direct",
     "@group(0) @binding(1) var src: texture_2d<i32>;\n"
     "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n"
     "    let texSize = vec2f(textureDimensions(src));\n"
     "    let coord = vec2i(floor(in.uv * texSize));\n"
     "    return lookup(textureLoad(src, coord, 0).r);\n}\n"},
    {"TexPaletteConv FromFloat8",
     "@group(0) @binding(1) var src: texture_2d<f32>;\n"
     "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n"
     "    let texSize = vec2f(textureDimensions(src));\n"
     "    let coord = vec2i(floor(in.uv * texSize));\n"
     "    return lookup(i32(round(textureLoad(src, coord, 0).r * 255.0)));\n}\n"},
    {"TexPaletteConv FromFloat4",
     "@group(0) @binding(1) var src: texture_2d<f32>;\n"
     "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n"
     "    let texSize = vec2f(textureDimensions(src));\n"
     "    let coord = vec2i(floor(in.uv * texSize));\n"
     "    return lookup(i32(round(textureLoad(src, coord, 0).r * 15.0)));\n}\n"},
};

struct Record {
    webgpu::Ref<WGPURenderPipeline> pipeline;
    webgpu::Ref<WGPUBindGroupLayout> layout;
};
struct State {
    Record variants[3];
    webgpu::Ref<WGPUSampler> sampler;
};
State g;

}  // namespace

std::string shader_text(uint8_t variant) {
    if (variant >= 3) return {};
    return copy::copy_gpu::fullscreen_vertex_wgsl() + kPrelude + kVariants[variant].body;
}

void initialize() {
    // Starting from an empty state lets initialize be called again without keeping older objects.
    shutdown();
    const uint32_t frag = WGPUShaderStage_Fragment;
    for (uint8_t v = 0; v < 3; ++v) {
        const std::string layout_label = format("{} Bind Group Layout", kVariants[v].name);
        // The sample type has to agree with the body's declaration of binding 1: texture_2d<i32>
        // needs Sint, while textureLoad on f32 textures works with the unfilterable type.
        g.variants[v].layout = copy::copy_gpu::make_layout(
            layout_label.c_str(),
            {copy::copy_gpu::sampler_entry(0, frag, WGPUSamplerBindingType_NonFiltering),
             copy::copy_gpu::texture_entry(
                 1, frag, v == kDirect ? WGPUTextureSampleType_Sint : WGPUTextureSampleType_UnfilterableFloat),
             copy::copy_gpu::texture_entry(2, frag, WGPUTextureSampleType_UnfilterableFloat)});
        const std::string text = shader_text(v);
        const auto module = gfx::gpu::make_module(kVariants[v].name, text.c_str());
        g.variants[v].pipeline =
            copy::copy_gpu::make_fullscreen_pipeline(kVariants[v].name, "pipeline tex_palette_conv.cpp", module,
                                                     g.variants[v].layout, texture::wgpu_format::kRGBA8Unorm);
    }
    g.sampler = copy::copy_gpu::make_sampler("TexPaletteConv Sampler", WGPUFilterMode_Nearest);
}

void shutdown() { g = State{}; }

// The source format wins over the kind, since an integer texture cannot be bound to a float
// layout: an R16Sint source of kind 2 still takes kDirect. Other sources take kFromFloat8 for
// every kind but 2.
uint8_t variant_of(const gfx::PaletteConversion& c) {
    if (c.source && c.source->format == texture::wgpu_format::kR16Sint) return kDirect;
    return c.kind == 2 ? kFromFloat4 : kFromFloat8;
}

void convert(WGPUCommandEncoder encoder, uint8_t variant, WGPUTextureView source, WGPUTextureView target,
             WGPUTextureView palette) {
    if (variant >= 3) log_fatal(kLog, "invalid palette conv variant {}", variant);
    const Record& r = g.variants[variant];
    // On a null pipeline or view no pass is recorded, so the target keeps what it held.
    if (!r.pipeline || !source || !target || !palette) return;
    const auto group =
        copy::copy_gpu::make_group("TexPaletteConv bind group", r.layout,
                                   {copy::copy_gpu::bind_sampler(0, g.sampler), copy::copy_gpu::bind_texture(1, source),
                                    copy::copy_gpu::bind_texture(2, palette)});
    copy::copy_gpu::draw_fullscreen(encoder, target, "TexPaletteConv Pass", "Palette convert", r.pipeline, group);
}

void convert(WGPUCommandEncoder encoder, const gfx::PaletteConversion& c) {
    if (!c.source || !c.palette || !c.destination) return;
    convert(encoder, variant_of(c), c.source->view, c.destination->view, c.palette->view);
}

}  // namespace prism::copy::tex_palette_conv
