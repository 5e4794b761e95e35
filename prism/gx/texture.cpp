// Texture and palette objects and their loads, buffer sizes and the
// hand-set texture-coordinate scales.
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"
#include "prism/gx/tex_format.h"

using namespace prism::gx;
namespace fifo = prism::gx::fifo;

namespace {

constexpr prism::LogModule kLog{"prism::gx"};

// Ids start at 1, which leaves 0 free to mean that the counter has wrapped.
uint32_t g_next_tex_id = 1;
uint32_t g_next_tlut_id = 1;

uint32_t next_id(uint32_t& counter, const char* overflow) {
    const uint32_t id = counter;
    // The last id handed out is 0xFFFFFFFF. Its increment wraps the counter to 0, and the
    // following call ends up here instead of reusing ids.
    if (id == 0) prism::log_fatal(kLog, "{}", overflow);
    ++counter;
    return id;
}

constexpr uint8_t kMinFilterCode[6] = {0, 4, 1, 5, 2, 6};

// LOD in 1/16 steps, clamped to [0, 10].
uint32_t lod_field(float lod) {
    // Written as a negated comparison so that NaN also yields 0. An ordinary value such as 2.5
    // becomes 40.
    if (!(lod > 0)) return 0;
    if (lod > 10) return 160;
    return static_cast<uint32_t>(static_cast<int64_t>(lod * 16.0f));
}

// Bias in s2.5, clamped to [-4, 3.99].
uint32_t bias_field(float bias) {
    // NaN is the one value unequal to itself; it has to go before the integer conversion below,
    // where it would be undefined.
    if (!(bias == bias)) bias = 0;
    if (bias < -4) bias = -4;
    // 127 is the largest positive value of the signed byte, 127/32 or about 3.97. Negative values
    // wrap into eight bits: -1.5 becomes -48, stored as 0xD0.
    if (bias > 3.99f) return 127;
    return static_cast<uint32_t>(static_cast<int64_t>(bias * 32.0f)) & 0xFF;
}

// floor(log2(n)); 0 for 0.
uint32_t floor_log2(uint32_t n) {
    uint32_t r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

// Texture state goes through here so that no BP write forgets to set bp_sent, which the draw and
// display-list calls look at.
void bp(uint32_t word) {
    write_bp(word);
    g_api->bp_sent = 1;
}

// Resets the whole object, so it has to run before the other setters, whose fields it would wipe.
// Each call takes a fresh id, even for an object that was set up before.
void init_tex_obj(GXTexObj_* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrap_s,
                  uint32_t wrap_t, uint8_t mipmap) {
    std::memset(obj, 0, sizeof *obj);
    obj->image0 = 0xFFFFFFFF;
    obj->image = reinterpret_cast<uintptr_t>(image);
    obj->width = width;
    obj->height = height;
    obj->format = format;
    obj->tlut_name = 0;
    // Flag 2 marks an object without a palette; GXInitTexObjCI clears it. Flag 1, set below, marks
    // mipmaps.
    obj->flags = 2;
    obj->id = next_id(g_next_tex_id, "texObj ID overflow");
    obj->revision = 1;
    // Linear magnification is the default. The minification codes 6 and 4 are the kMinFilterCode
    // entries for filters 5 and 1.
    obj->mode0 = (wrap_s & 3) | ((wrap_t & 3) << 2) | (1u << 4) | (uint32_t{mipmap ? 6u : 4u} << 5);
    if (mipmap) {
        obj->flags |= 1;
        const uint32_t larger = width > height ? width : height;
        // The largest LOD follows from the longer side in 1/16 steps: 256x64 gives floor_log2 8,
        // stored as 128.
        set_field(obj->mode1, 8, 8, floor_log2(larger) * 16);
    }
    // The register holds each side minus one in ten bits, so 640 is stored as 639. Sides above
    // 1024 do not fit; obj->width and obj->height keep the full values for the host command.
    obj->image0 =
        (obj->image0 & 0xFF000000u) | ((width - 1u) & 0x3FF) | (((height - 1u) & 0x3FF) << 10) | ((format & 0xF) << 20);
}

// A format without a known layout counts as one 32-byte block a texel.
uint64_t level_size(uint32_t w, uint32_t h, uint32_t format) {
    TexBlock b = tex_block(format);
    // Avoids a division by the zero block width and height that tex_block returns for such a
    // format.
    if (b.bytes == 0) b = {1, 1, 32};
    return tex_level_size(b, w, h);
}

void write_coord_scale(uint32_t coord) {
    bp(g_api->tex_scale_s[coord]);
    bp(g_api->tex_scale_t[coord]);
}

}  // namespace

extern "C" {

void GXInitTexObj(GXTexObj_* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrap_s,
                  uint32_t wrap_t, uint8_t mipmap) {
    init_tex_obj(obj, image, width, height, format, wrap_s, wrap_t, mipmap);
}

void GXInitTexObjCI(GXTexObj_* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrap_s,
                    uint32_t wrap_t, uint8_t mipmap, uint32_t tlut_name) {
    init_tex_obj(obj, image, width, height, format, wrap_s, wrap_t, mipmap);
    obj->tlut_name = tlut_name;
    // With flag 2 cleared, GXLoadTexObj also writes the palette register. This must follow
    // init_tex_obj, which sets the flag and zeroes tlut_name.
    obj->flags &= ~2u;
}

void GXInitTexObjLOD(GXTexObj_* obj, uint32_t min_filter, uint32_t mag_filter, float min_lod, float max_lod,
                     float lod_bias, uint8_t bias_clamp, uint8_t do_edge_lod, uint32_t max_aniso) {
    // Each of these setters replaces its own bit range of mode0 or mode1, so their order among
    // themselves does not matter, and wrap modes survive.
    GXInitTexObjFilter(obj, min_filter, mag_filter);
    GXInitTexObjMinLOD(obj, min_lod);
    GXInitTexObjMaxLOD(obj, max_lod);
    GXInitTexObjLODBias(obj, lod_bias);
    GXInitTexObjBiasClamp(obj, bias_clamp);
    GXInitTexObjEdgeLOD(obj, do_edge_lod);
    GXInitTexObjMaxAniso(obj, max_aniso);
}

void GXInitTexObjData(GXTexObj_* obj, void* image) {
    obj->image = reinterpret_cast<uintptr_t>(image);
    // The id stays the same and the revision rises; both go out with the next load, so new image
    // data under an old id can be told apart.
    ++obj->revision;
}
void GXInitTexObjWrapMode(GXTexObj_* obj, uint32_t wrap_s, uint32_t wrap_t) {
    set_field(obj->mode0, 0, 2, wrap_s);
    set_field(obj->mode0, 2, 2, wrap_t);
}
void GXInitTexObjTlut(GXTexObj_* obj, uint32_t tlut_name) { obj->tlut_name = tlut_name; }
void GXInitTexObjFilter(GXTexObj_* obj, uint32_t min_filter, uint32_t mag_filter) {
    set_field(obj->mode0, 4, 1, mag_filter != 0);
    // Filter numbers past the table fall back to code 0 instead of reading beyond its six entries.
    set_field(obj->mode0, 5, 3, min_filter < 6 ? kMinFilterCode[min_filter] : 0);
}
void GXInitTexObjMaxLOD(GXTexObj_* obj, float max_lod) { set_field(obj->mode1, 8, 8, lod_field(max_lod)); }
void GXInitTexObjMinLOD(GXTexObj_* obj, float min_lod) { set_field(obj->mode1, 0, 8, lod_field(min_lod)); }
void GXInitTexObjLODBias(GXTexObj_* obj, float bias) { set_field(obj->mode0, 9, 8, bias_field(bias)); }
void GXInitTexObjBiasClamp(GXTexObj_* obj, uint8_t clamp) { set_field(obj->mode0, 21, 1, clamp != 0); }
// The bit is stored inverted: asking for edge LOD clears it.
void GXInitTexObjEdgeLOD(GXTexObj_* obj, uint8_t edge_lod) { set_field(obj->mode0, 8, 1, edge_lod == 0); }
void GXInitTexObjMaxAniso(GXTexObj_* obj, uint32_t max_aniso) { set_field(obj->mode0, 19, 2, max_aniso); }
void GXInitTexObjUserData(GXTexObj_* obj, void* user) { obj->user_data = reinterpret_cast<uintptr_t>(user); }
void* GXGetTexObjUserData(const GXTexObj_* obj) { return reinterpret_cast<void*>(obj->user_data); }

void GXLoadTexObj(GXTexObj_* obj, uint32_t map) {
    if (map > 7) return;
    const uint32_t m = map & 3;
    const uint32_t hi = map >= 4 ? 0x20 : 0;
    // Maps 0 to 3 and 4 to 7 use two register banks 0x20 apart. Map 5 has m = 1 and hi = 0x20, so
    // its mode0 register is 0xA1.
    auto reg = [&](uint32_t first) { return (first + hi + m) << 24; };
    // The register number is written back into the object's top byte while the low 24 bits stay.
    // An object can therefore be loaded into one map after another, but it cannot be const.
    obj->mode0 = (obj->mode0 & 0xFFFFFF) | reg(0x80);
    obj->mode1 = (obj->mode1 & 0xFFFFFF) | reg(0x84);
    obj->image0 = (obj->image0 & 0xFFFFFF) | reg(0x88);
    obj->image3 = (obj->image3 & 0xFFFFFF) | reg(0x94);
    bp(obj->mode0);
    bp(obj->mode1);
    bp(obj->image0);
    bp(reg(0x8C));
    bp(reg(0x90));
    bp(obj->image3);
    // Objects set up by GXInitTexObj skip this register; the host command below carries tlut_name
    // in both cases.
    if (!(obj->flags & 2)) bp(reg(0x98) | (obj->tlut_name & 0xFFFFFF));
    g_api->tex_map_image0[map] = obj->image0;
    g_api->tex_map_mode0[map] = obj->mode0;
    // Makes the next pre_draw_flush call flush_dirty_state, since the size of the texture in this
    // map may have changed.
    g_api->dirty |= kDirtyTexCoordScale;

    uint32_t width = obj->width, height = obj->height, format = obj->format;
    // A missing size is recovered from the register word. Width 0 was stored as 0x3FF by
    // init_tex_obj, so it is sent as 1024.
    if (width == 0 || width == 0xFFFFFFFF) width = (obj->image0 & 0x3FF) + 1;
    if (height == 0 || height == 0xFFFFFFFF) height = ((obj->image0 >> 10) & 0x3FF) + 1;
    if (format == 0xFFFFFFFF) format = (obj->image0 >> 20) & 0xF;
    fifo::HostCommand(cmd::GX_PRISM_LOAD_TEXOBJ)
        .u8(static_cast<uint8_t>(map))
        .u64(obj->image)
        .u32(width)
        .u32(height)
        .u32(format)
        .u32(obj->tlut_name)
        .u8(obj->flags & 1)
        .u32(obj->id)
        .u32(obj->revision)
        .u64(0)
        .append();
}

void GXInitTlutObj(GXTlutObj_* obj, void* palette, uint32_t format, uint16_t count) {
    std::memset(obj, 0, sizeof *obj);
    obj->data = reinterpret_cast<uintptr_t>(palette);
    obj->format = format;
    obj->count = count;
    obj->id = next_id(g_next_tlut_id, "tlutObj ID overflow");
    obj->revision = 1;
    obj->tlut = (format & 3) << 10;
    obj->load = 0x64000000;
}

void GXInitTlutObjData(GXTlutObj_* obj, void* palette) {
    obj->data = reinterpret_cast<uintptr_t>(palette);
    // As with texture data, the raised revision marks new contents under an unchanged id.
    ++obj->revision;
}

void GXLoadTlut(GXTlutObj_* obj, uint32_t name) {
    bp(g_api->ind_mask);
    bp(obj->load);
    // The entry count is stored minus one from bit 10. Name 2 with 256 entries gives 0x6503FC02.
    bp(0x65000000u | (name & 0x3FF) | ((static_cast<uint32_t>(obj->count - 1) & 0x3FFF) << 10));
    bp(g_api->ind_mask);
    fifo::HostCommand(cmd::GX_PRISM_LOAD_TLUT)
        .u8(static_cast<uint8_t>(name))
        .u64(obj->data)
        .u32(obj->format)
        .u16(obj->count)
        .u32(obj->id)
        .u32(obj->revision)
        .append();
}

// Sizes past 4 GiB (only nonsense dimensions reach them) saturate instead of
// wrapping to a small size that a bounds check would accept.
uint32_t saturate_u32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap, uint8_t max_lod) {
    uint32_t w = width, h = height;
    // Without mipmaps max_lod is ignored and one level is counted.
    if (!mipmap) return saturate_u32(level_size(w, h, format));
    uint64_t total = 0;
    // max_lod is a number of levels, so 0 gives size 0. For 8x8 RGB565 and max_lod 4 the levels
    // take 128, 32, 32 and 32 bytes, 224 in total, because each small level still fills a whole
    // block.
    for (uint32_t level = 0; level < max_lod; ++level) {
        total += level_size(w, h, format);
        // The 1x1 level is counted before the loop ends, and a larger max_lod adds nothing more.
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return saturate_u32(total);
}

void GXSetTexCoordScaleManually(uint32_t coord, uint8_t enable, uint16_t s, uint16_t t) {
    if (coord > 7) return;
    ApiState& st = *g_api;
    if (!enable) {
        st.manual_scale_mask &= static_cast<uint8_t>(~(1u << coord));
        // Leaves the scale words as they are and hands the coordinate back to the next state
        // flush.
        st.dirty |= kDirtyTexCoordScale;
        return;
    }
    st.manual_scale_mask |= static_cast<uint8_t>(1u << coord);
    // The scale is stored minus one, so 256 becomes 255. Only the low 16 bits change, which keeps
    // the bias, wrap and offset bits set by the other calls.
    set_field(st.tex_scale_s[coord], 0, 16, s - 1u);
    set_field(st.tex_scale_t[coord], 0, 16, t - 1u);
    write_coord_scale(coord);
}

void GXSetTexCoordCylWrap(uint32_t coord, uint8_t s, uint8_t t) {
    if (coord > 7) return;
    ApiState& st = *g_api;
    set_field(st.tex_scale_s[coord], 17, 1, s != 0);
    set_field(st.tex_scale_t[coord], 17, 1, t != 0);
    // With a manual scale the changed words go out at once; otherwise they are only kept in g_api.
    if (st.manual_scale_mask & (1u << coord)) write_coord_scale(coord);
}

void GXSetTexCoordBias(uint32_t coord, uint8_t s, uint8_t t) {
    if (coord > 7) return;
    ApiState& st = *g_api;
    set_field(st.tex_scale_s[coord], 16, 1, s != 0);
    set_field(st.tex_scale_t[coord], 16, 1, t != 0);
    if (st.manual_scale_mask & (1u << coord)) write_coord_scale(coord);
}

// Texture memory regions do not exist on the host.
void GXInvalidateTexAll(void) {}

}  // extern "C"
