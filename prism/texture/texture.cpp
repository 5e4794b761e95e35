/*
 * Creates GPU textures, fills them from GX data and keeps process-wide totals of what is alive. A
 * static texture goes through a fixed path: pick the format from what the device supports, create
 * texture and view, convert the data, plan the levels, queue one write per level. write_texture
 * repeats the conversion and upload on an existing texture. Render and dynamic textures are
 * created without data, with a view that also serves as attachment. Creation gives null when no
 * texture could be made, whereas bad data leaves a valid but unfilled texture and a warning.
 */
#include "prism/texture/texture.h"

#include <algorithm>
#include <cstdlib>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/texture/upload.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::texture {

namespace {
constexpr LogModule kLog{"prism::gfx"};
// Changed only by TextureRef's constructor and destructor. They are atomic, but separate: a reader
// may see the count of one moment and the bytes of another.
std::atomic<uint64_t> g_live_count{0}, g_live_bytes{0};

// The environment is read once, at the first call; later changes to the variable have no effect.
bool tex_log() {
    static const bool on = support::envFlag("PRISM_TEX_LOG");
    return on;
}

// R8 and RG8 textures need a swizzled view (R,R,R,R / R,R,R,G) to sample as
// the GX formats do; our WebGPU declarations cannot make one yet, so those
// formats are expanded to RGBA8 on every device.
TextureCaps device_caps() { return TextureCaps{gfx::gpu::features().bc, false}; }

// The device refuses more levels than the size has; GX data may carry
// them (a 1x1 texture with three levels).
uint32_t device_levels(uint32_t width, uint32_t height, uint32_t mip_count) {
    // A 1x1 texture with three levels gets one. The lower bound keeps a count of 0 from reaching
    // the device.
    return std::max<uint32_t>(1, std::min(mip_count, max_mip_count(width, height)));
}

WGPUTexture create_texture(uint32_t width, uint32_t height, uint32_t format, uint32_t mips, WGPUTextureUsage usage,
                           const char* label) {
    WGPUTextureDescriptor d{};
    d.label = webgpu::sv(label ? label : "");
    d.usage = usage;
    d.dimension = WGPUTextureDimension_2D;
    d.size = WGPUExtent3D{width, height, 1};
    d.format = static_cast<WGPUTextureFormat>(format);
    d.mipLevelCount = mips;
    d.sampleCount = 1;
    WGPUTexture t = wgpuDeviceCreateTexture(gfx::gpu::device(), &d);
    if (tex_log()) log_report(kLog, kLogInfo, "texture '{}' {}x{} created", label ? label : "", width, height);
    return t;
}

WGPUTextureView create_view(WGPUTexture texture, uint32_t format, const char* label) {
    // Held in a local because the descriptor only points at the characters, which must live until
    // the view is created.
    const std::string view_label = prism::format("{} view", label ? label : "");
    WGPUTextureViewDescriptor v{};
    v.label = webgpu::sv(view_label);
    v.format = static_cast<WGPUTextureFormat>(format);
    v.dimension = WGPUTextureViewDimension_2D;
    v.baseMipLevel = 0;
    // Undefined means all levels from the base level on, so the view covers the full mip chain.
    v.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    v.baseArrayLayer = 0;
    v.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    v.aspect = WGPUTextureAspect_All;
    return wgpuTextureCreateView(texture, &v);
}

// Uploads every level of `bytes` (already in the texture's format); false
// when the span is shorter than the levels.
bool upload_levels(const TextureRef& t, const uint8_t* bytes, uint64_t length, uint32_t data_levels, uint64_t& used) {
    const UploadPlan plan =
        plan_texture_upload(t.format, t.size.width, t.size.height, t.size.depthOrArrayLayers, data_levels);
    // Set before the length check, so the caller can name the needed size in its warning.
    used = plan.bytes;
    if (length != kUnknownLength && length < plan.bytes) return false;
    for (const LevelUpload& l : plan.levels) {
        // The plan covers the levels in the data, which may be more than the texture has. The
        // surplus counts towards the needed length but is not written.
        if (l.level >= t.mip_count) break;
        queue_texture_upload(bytes + l.offset, l.bytes_per_row, l.rows, t.texture, l.level, l.extent);
    }
    return true;
}
}  // namespace

TextureRef::TextureRef(WGPUTexture tex, WGPUTextureView v, WGPUTextureView v2, WGPUExtent3D sz, uint32_t fmt,
                       uint32_t mips, uint32_t gx)
    : texture(webgpu::adopt(tex)),
      view(webgpu::adopt(v)),
      view2(webgpu::adopt(v2)),
      size(sz),
      format(fmt),
      mip_count(mips),
      gx_format(gx) {
    // The destructor subtracts this same value, so byte_size must not change during the texture's
    // life or the total drifts.
    byte_size =
        texture_data_size(format, size.width, size.height, mip_count) * std::max<uint32_t>(size.depthOrArrayLayers, 1);
    g_live_count.fetch_add(1);
    g_live_bytes.fetch_add(byte_size);
}

TextureRef::~TextureRef() {
    g_live_count.fetch_sub(1);
    g_live_bytes.fetch_sub(byte_size);
}

uint64_t live_texture_count() { return g_live_count.load(); }
uint64_t live_texture_bytes() { return g_live_bytes.load(); }

// Lays the levels out one after the other without padding, each offset being the sum of the sizes
// before it. With 4x4 blocks of 8 bytes, a 6x6 level takes 2x2 blocks: 16 bytes per row, 2 rows,
// extent 8x8, 32 bytes. The 3x3 level after it is one block of 8 bytes at offset 32, and the plan
// comes to 40 bytes.
UploadPlan plan_texture_upload(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mip_count) {
    UploadPlan plan;
    const uint32_t info = texture_format_info(format);
    // Block width, block height and bytes per block, one byte each from the lowest up. The block
    // sizes are divisors below, so the format must be one that has them.
    const uint32_t bw = info & 0xFF, bh = (info >> 8) & 0xFF, bytes = (info >> 16) & 0xFF;
    const uint32_t d = std::max<uint32_t>(depth, 1);
    for (uint32_t i = 0; i < mip_count; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the test. Sides that shrink to
        // 0 count as 1.
        const uint32_t w = std::max<uint32_t>(i < 32 ? width >> i : 0, 1),
                       h = std::max<uint32_t>(i < 32 ? height >> i : 0, 1);
        LevelUpload l;
        l.level = i;
        l.offset = plan.bytes;
        const uint32_t bx = (w + bw - 1) / bw, by = (h + bh - 1) / bh;
        l.bytes_per_row = bx * bytes;
        l.rows = by;
        l.extent = WGPUExtent3D{bx * bw, by * bh, d};
        plan.bytes += uint64_t(l.bytes_per_row) * l.rows * d;
        plan.levels.push_back(l);
    }
    return plan;
}

TextureHandle new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mip_count, uint32_t gx_format,
                                    ByteSpan data, bool is_palette, const char* label) {
    TextureCaps caps = device_caps();
    set_texture_caps(caps);
    // The device takes BC1 only in whole blocks; other sizes are decoded here.
    if (gx_format == GX_TF_BC1_PC && !is_block_aligned(texture::wgpu_format::kBC1RGBAUnorm, width, height))
        caps.bc = false;
    // Palettes, and data without a GX format, are held as RGBA8; otherwise the GX format and the
    // caps decide.
    uint32_t format =
        gx_format == kNoGxFormat || is_palette ? texture::wgpu_format::kRGBA8Unorm : gx_texture_format(gx_format, caps);
    const uint32_t levels = is_palette ? 1 : mip_count;
    // Checked before anything is created, so a refusal has nothing to release.
    if (width == 0 || height == 0 || width > kMaxTextureDimension || height > kMaxTextureDimension || levels == 0) {
        log_report(kLog, kLogWarning, "new_static_texture_2d[{}]: size {}x{} with {} levels is out of range",
                   label ? label : "", width, height, levels);
        return nullptr;
    }
    // Only the texture gets the reduced count. The upload below still plans with levels, the
    // number the data holds.
    const uint32_t tex_levels = device_levels(width, height, levels);
    WGPUTexture texture = create_texture(width, height, format, tex_levels,
                                         WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, label);
    if (!texture) return nullptr;
    WGPUTextureView view = create_view(texture, format, label);
    // From here on the record owns the texture and its view, so the early returns below leak
    // nothing.
    auto ref = std::make_shared<TextureRef>(texture, view, nullptr, WGPUExtent3D{width, height, 1}, format, tex_levels,
                                            gx_format);
    ConvertedTexture conv;
    if (gx_format != kNoGxFormat) {
        conv = is_palette ? convert_tlut(gx_format, width, data)
                          : convert_texture(gx_format, width, height, mip_count, data, caps);
        if (conv.refused) {
            log_report(kLog, kLogWarning, "new_static_texture_2d[{}]: texture data refused, left cleared",
                       label ? label : "");
            // Not null: the caller gets a usable texture that has no contents yet.
            return ref;
        }
        ref->custom_mips = conv.custom_mips ? 1 : 0;
    }
    // Empty converted data means that the given bytes already have the texture's format and are
    // uploaded directly.
    const uint8_t* bytes = conv.data.empty() ? data.data : conv.data.data();
    const uint64_t length = conv.data.empty() ? data.length : conv.data.size();
    uint64_t used = 0;
    if (!bytes || !upload_levels(*ref, bytes, length, levels, used)) {
        log_report(kLog, kLogWarning,
                   "new_static_texture_2d[{}]: texture needs {} bytes, but given {} bytes; left cleared",
                   label ? label : "", used, data.length);
        return ref;
    }
    // After a conversion, used holds the size of the converted bytes, but data.length counts GX
    // bytes. It is replaced by the GX size so that the comparison below is like with like: a 256x1
    // palette uploads 1024 bytes of RGBA8 from 512 bytes of entries.
    if (!conv.data.empty())
        used = is_palette ? uint64_t(width) * 2 : gx::tex_buffer_size(gx_format, width, height, mip_count);
    if (data.length != kUnknownLength && data.length > used)
        log_report(kLog, kLogWarning, "new_static_texture_2d[{}]: texture used {} bytes, but given {} bytes",
                   label ? label : "", used, data.length);
    return ref;
}

TextureHandle new_render_texture(uint32_t width, uint32_t height, uint32_t gx_format, const char* label) {
    // The format of the current colour target, or the surface's when none is set. gx_format is
    // only recorded in the texture and does not affect this choice.
    const uint32_t format =
        gfx::gpu::color_target().format ? gfx::gpu::color_target().format : gfx::gpu::graphics_config().surface.format;
    WGPUTexture texture = create_texture(
        width, height, format, 1,
        WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment, label);
    if (!texture) return nullptr;
    WGPUTextureView view = create_view(texture, format, label);
    // The record adopts view and view2 separately and releases each, so the one view needs a
    // second reference.
    wgpuTextureViewAddRef(view);
    return std::make_shared<TextureRef>(texture, view, view, WGPUExtent3D{width, height, 1}, format, 1, gx_format);
}

TextureHandle new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t gx_format, const char* label) {
    // Drawn into: never a compressed format.
    const uint32_t format = gx_texture_format(gx_format, TextureCaps{});
    WGPUTexture texture = create_texture(width, height, format, 1,
                                         WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment, label);
    if (!texture) return nullptr;
    WGPUTextureView view = create_view(texture, format, label);
    // One reference each for view and view2, as in new_render_texture.
    wgpuTextureViewAddRef(view);
    return std::make_shared<TextureRef>(texture, view, view, WGPUExtent3D{width, height, 1}, format, 1, gx_format);
}

// Size, level count and format stay as they were made; only the contents and custom_mips change.
// Refused or short data returns before the first level is queued, so the old picture stays whole.
void write_texture(TextureRef& t, ByteSpan data) {
    ConvertedTexture conv;
    if (t.gx_format != kNoGxFormat) {
        // The texture's own format decides, as when it was made.
        conv = convert_texture(t.gx_format, t.size.width, t.size.height, t.mip_count, data,
                               TextureCaps{t.format == texture::wgpu_format::kBC1RGBAUnorm, false});
        if (conv.refused) {
            log_report(kLog, kLogWarning, "write_texture: texture data refused, texture left as it was");
            return;
        }
        t.custom_mips = conv.custom_mips ? 1 : 0;
    }
    const uint8_t* bytes = conv.data.empty() ? data.data : conv.data.data();
    const uint64_t length = conv.data.empty() ? data.length : conv.data.size();
    uint64_t used = 0;
    if (!bytes || !upload_levels(t, bytes, length, t.mip_count, used)) {
        log_report(kLog, kLogWarning, "write_texture: texture needs {} bytes, but given {} bytes; left as it was", used,
                   data.length);
        return;
    }
    // Back to GX bytes for the comparison with data.length, as in new_static_texture_2d.
    if (!conv.data.empty()) used = gx::tex_buffer_size(t.gx_format, t.size.width, t.size.height, t.mip_count);
    if (data.length != kUnknownLength && data.length > used)
        log_report(kLog, kLogWarning, "write_texture: texture used {} bytes, but given {} bytes", used, data.length);
}

}  // namespace prism::texture
