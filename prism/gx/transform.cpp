// Light objects, colour channels, matrices, projection and viewport.
#include <cmath>
#include <cstring>

#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"

using namespace prism::gx;

namespace {

// Called after XF writes; clears the flag that the BP writers set, so bp_sent reflects which kind
// of write came last.
void xf_done() { g_api->bp_sent = 0; }

// Channels 4 and 5 are colour and alpha of channel 0 and 1.
template <typename Fn>
void for_channels(uint32_t channel, Fn&& fn) {
    if (channel == 4) {
        fn(0u);
        fn(2u);
    } else if (channel == 5) {
        fn(1u);
        fn(3u);
    } else if (channel < 4) {
        // Single channels pass through unchanged, and numbers above 5 call fn not at all.
        fn(channel);
    }
}

uint32_t color_word(uint32_t rgba) { return rgba; }

// The light number of a one-bit identifier; 0 or several bits set take the
// lowest set bit, and nothing beyond light 7.
uint32_t light_index(uint32_t id) {
    id &= 0xFF;
    // Without this return the loop below would never end, as shifting 0 never brings up a set bit.
    // For 0x20 the loop shifts five times and gives light 5.
    if (id == 0) return 0;
    uint32_t n = 0;
    while (!(id & 1u)) {
        id >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

extern "C" {

void GXInitLightAttn(GXLightObj* l, float a0, float a1, float a2, float k0, float k1, float k2) {
    l->a0 = a0;
    l->a1 = a1;
    l->a2 = a2;
    l->k0 = k0;
    l->k1 = k1;
    l->k2 = k2;
}
void GXInitLightAttnA(GXLightObj* l, float a0, float a1, float a2) {
    l->a0 = a0;
    l->a1 = a1;
    l->a2 = a2;
}
void GXInitLightAttnK(GXLightObj* l, float k0, float k1, float k2) {
    l->k0 = k0;
    l->k1 = k1;
    l->k2 = k2;
}

// Fits a0 + a1*c + a2*c*c, where c is the cosine of the angle to the light's axis and r the cosine
// of the cutoff. A cutoff outside (0, 90] or an unknown fn keeps 1, 0, 0, a constant with no
// falloff.
void GXInitLightSpot(GXLightObj* l, float cutoff, uint32_t fn) {
    float a0 = 1, a1 = 0, a2 = 0;
    if (cutoff > 0 && cutoff <= 90 && fn >= 1 && fn <= 6) {
        const float r = std::cos(cutoff * 3.1415927f / 180.0f);
        const float d = 1 - r;
        switch (fn) {
            case 1:
                // A very steep line through zero at c = r, which makes the cone's edge practically
                // hard.
                a0 = -1000 * r;
                a1 = 1000;
                a2 = 0;
                break;
            case 2:
                // Linear from 0 at the edge to 1 on the axis. A cutoff of 60 degrees has r = 0.5
                // and d = 0.5, which gives a0 = -1 and a1 = 2.
                a0 = -r / d;
                a1 = 1 / d;
                a2 = 0;
                break;
            case 3:
                a0 = 0;
                // The same end points as the linear case, but multiplied by c.
                a1 = -r / d;
                a2 = 1 / d;
                break;
            case 4:
                // Equals 1 - (1-c)^2/d^2: 0 at the edge and 1 on the axis, flattening out towards
                // the axis.
                a0 = (r - 2) * r / (d * d);
                a1 = 2 / (d * d);
                a2 = -1 / (d * d);
                break;
            case 5:
                // Equals 4(c-r)(1-c)/d^2, a ring: 0 at both the edge and the axis, with its peak
                // of 1 halfway between the two cosines.
                a0 = -4 * r / (d * d);
                a1 = 4 * (r + 1) / (d * d);
                a2 = -4 / (d * d);
                break;
            case 6:
                // Equals 1 - 2(c-r)^2/d^2, which is brightest at the cutoff edge and falls to -1
                // on the axis.
                a0 = 1 - 2 * r * r / (d * d);
                a1 = 4 * r / (d * d);
                a2 = -2 / (d * d);
                break;
        }
    }
    GXInitLightAttnA(l, a0, a1, a2);
}

void GXInitLightDistAttn(GXLightObj* l, float dist, float bright, uint32_t fn) {
    // A reference brightness outside (0, 1) or a negative distance turns distance falloff off.
    if (bright >= 1 || bright <= 0 || dist < 0) fn = 0;
    float k1 = 0, k2 = 0;
    switch (fn) {
        case 1:
            // Chosen so that 1/(k0 + k1*dist) equals bright. With dist 100 and bright 0.5, k1 is
            // 0.01 and the divisor is 2.
            k1 = (1 - bright) / (bright * dist);
            break;
        case 2:
            // Splits the falloff evenly between the linear and the square term; together they
            // still reach bright at dist.
            k1 = 0.5f * (1 - bright) / (bright * dist);
            k2 = 0.5f * (1 - bright) / (bright * dist * dist);
            break;
        case 3:
            k2 = (1 - bright) / (bright * dist * dist);
            break;
        default:
            break;
    }
    // k0 = 1 gives full brightness at distance 0.
    GXInitLightAttnK(l, 1, k1, k2);
}

void GXInitLightPos(GXLightObj* l, float x, float y, float z) {
    l->pos[0] = x;
    l->pos[1] = y;
    l->pos[2] = z;
}
void GXInitLightDir(GXLightObj* l, float x, float y, float z) {
    // Stored negated, so a caller that reads the object back finds the opposite direction.
    l->dir[0] = -x;
    l->dir[1] = -y;
    l->dir[2] = -z;
}
// A specular light is treated as infinitely far away, so its position is the reversed direction
// scaled by 2^20. The dir field holds the normalized half vector between the reversed direction
// and the +z view axis, instead of a spot direction.
void GXInitSpecularDir(GXLightObj* l, float x, float y, float z) {
    const float s = x * x + y * y + (1 - z) * (1 - z);
    // Direction (0, 0, 1) gives s = 0, and w = 0 then avoids the division and leaves a zero
    // vector. For (0, 0, -1), s is 4, w is 0.5 and dir becomes (0, 0, 1).
    const float w = s != 0 ? 1 / std::sqrt(s) : 0;
    GXInitLightPos(l, -1048576.0f * x, -1048576.0f * y, -1048576.0f * z);
    l->dir[0] = -x * w;
    l->dir[1] = -y * w;
    l->dir[2] = (1 - z) * w;
}
void GXInitSpecularDirHA(GXLightObj* l, float x, float y, float z, float hx, float hy, float hz) {
    GXInitLightPos(l, -1048576.0f * x, -1048576.0f * y, -1048576.0f * z);
    // The half vector is taken as given: it is neither normalized nor negated here.
    l->dir[0] = hx;
    l->dir[1] = hy;
    l->dir[2] = hz;
}
void GXInitLightColor(GXLightObj* l, uint32_t rgba) {
    l->color[0] = uint8_t(rgba >> 24);
    l->color[1] = uint8_t(rgba >> 16);
    l->color[2] = uint8_t(rgba >> 8);
    l->color[3] = uint8_t(rgba);
}

void GXLoadLightObjImm(const GXLightObj* l, uint32_t light_id) {
    const uint32_t n = light_index(light_id);
    const uint32_t color =
        uint32_t{l->color[0]} << 24 | uint32_t{l->color[1]} << 16 | uint32_t{l->color[2]} << 8 | l->color[3];
    // The order is fixed by the XF light layout: three unused words, colour, angle and distance
    // coefficients, position, direction. Reordering the object's fields is harmless, reordering
    // this list is not.
    const uint32_t words[16] = {0,
                                0,
                                0,
                                color,
                                f32_bits(l->a0),
                                f32_bits(l->a1),
                                f32_bits(l->a2),
                                f32_bits(l->k0),
                                f32_bits(l->k1),
                                f32_bits(l->k2),
                                f32_bits(l->pos[0]),
                                f32_bits(l->pos[1]),
                                f32_bits(l->pos[2]),
                                f32_bits(l->dir[0]),
                                f32_bits(l->dir[1]),
                                f32_bits(l->dir[2])};
    // Each light takes 16 words, so identifier 4 is light 2 and lands at 0x620.
    write_xf(static_cast<uint16_t>(0x600 + 16 * n), words, 16);
    xf_done();
}

void GXSetChanAmbColor(uint32_t channel, uint32_t rgba) {
    for_channels(channel, [&](uint32_t ch) {
        // Channels 0 and 2 share one register, as do 1 and 3. Channel 4 therefore writes the same
        // word twice.
        const uint32_t c = ch & 1;
        g_api->amb_color[c] = rgba;
        write_xf1(static_cast<uint16_t>(0x100A + c), color_word(rgba));
        xf_done();
    });
}

void GXSetChanMatColor(uint32_t channel, uint32_t rgba) {
    for_channels(channel, [&](uint32_t ch) {
        const uint32_t c = ch & 1;
        g_api->mat_color[c] = rgba;
        write_xf1(static_cast<uint16_t>(0x100C + c), color_word(rgba));
        xf_done();
    });
}

void GXSetNumChans(uint8_t count) {
    // The count goes to two places: gen_mode waits for the next flush, while the XF register is
    // written immediately.
    set_field(g_api->gen_mode, 4, 3, count);
    g_api->dirty |= kDirtyGenMode;
    write_xf1(0x1009, count);
    xf_done();
}

void GXSetChanCtrl(uint32_t channel, uint8_t enable, uint32_t amb_src, uint32_t mat_src, uint32_t light_mask,
                   uint32_t diff_fn, uint32_t attn_fn) {
    // The eight light bits are split: lights 0 to 3 go to bits 2 to 5, lights 4 to 7 to bits 11 to
    // 14. Mask 0x21 sets bits 2 and 12.
    uint32_t v = (mat_src & 1) | (uint32_t{enable != 0} << 1) | ((light_mask & 0xF) << 2) | ((amb_src & 1) << 6);
    // Attenuation 0 drops the diffuse function and sets only bit 9, 1 sets bits 9 and 10, and 2
    // sets only bit 10.
    if (attn_fn != 0) v |= (diff_fn & 3) << 7;
    if (attn_fn != 2) v |= 1u << 9;
    if (attn_fn != 0) v |= 1u << 10;
    v |= ((light_mask >> 4) & 0xF) << 11;
    for_channels(channel, [&](uint32_t ch) {
        write_xf1(static_cast<uint16_t>(0x100E + ch), v);
        xf_done();
    });
}

// ---- matrices, projection, viewport -----------------------------------------

namespace {
// Sends the six parameters and the type as one run of seven registers, from the copy in g_api that
// both projection setters fill first.
void write_projection() {
    ApiState& s = *g_api;
    uint32_t w[7];
    for (int i = 0; i < 6; ++i) w[i] = f32_bits(s.projection[i]);
    w[6] = s.projection_type;
    write_xf(0x1020, w, 7);
    xf_done();
}
}  // namespace

void GXSetProjection(const float m[4][4], uint32_t type) {
    ApiState& s = *g_api;
    const bool ortho = type != 0;
    s.projection_type = ortho ? 1 : 0;
    s.projection[0] = m[0][0];
    // Six values are enough because the other entries are implied by the type. The offset comes
    // from column 3 when orthographic and from column 2 when perspective, where it is multiplied
    // by z.
    s.projection[1] = ortho ? m[0][3] : m[0][2];
    s.projection[2] = m[1][1];
    s.projection[3] = ortho ? m[1][3] : m[1][2];
    s.projection[4] = m[2][2];
    s.projection[5] = m[2][3];
    write_projection();
}

void GXSetProjectionv(const float v[7]) {
    ApiState& s = *g_api;
    s.projection_type = v[0] != 0 ? 1 : 0;
    // The type comes first and the six parameters follow, the same layout GXProject reads through
    // p.
    for (int i = 0; i < 6; ++i) s.projection[i] = v[i + 1];
    write_projection();
}

void GXLoadPosMtxImm(const float m[3][4], uint32_t id) {
    uint32_t w[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) w[r * 4 + c] = f32_bits(m[r][c]);
    // Matrix ids count rows of four words, so a 3x4 matrix covers three ids: id 3 starts at word
    // 12.
    write_xf(static_cast<uint16_t>(4 * id), w, 12);
    xf_done();
}

void GXLoadPosMtxIndx(uint16_t index, uint32_t id) {
    prism::gx::fifo::append_u8(0x20);
    prism::gx::fifo::append_u16(index);
    // The top four bits hold the word count minus one, 11 for twelve words, and the low twelve the
    // XF address. Id 3 gives 0xB00C.
    prism::gx::fifo::append_u16(static_cast<uint16_t>((11u << 12) | ((4 * id) & 0xFFF)));
    xf_done();
}

void GXLoadNrmMtxImm(const float m[3][4], uint32_t id) {
    // Only the left 3x3 part is sent; the translation column is skipped. Rows here are three words
    // long, so id 3 starts at 0x409.
    uint32_t w[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w[r * 3 + c] = f32_bits(m[r][c]);
    write_xf(static_cast<uint16_t>(0x400 + 3 * id), w, 9);
    xf_done();
}

void GXSetCurrentMtx(uint32_t id) {
    set_field(g_api->mtx_index_a, 0, 6, id);
    write_matrix_index();
}

void GXLoadTexMtxImm(const float* m, uint32_t id, uint32_t type) {
    // Type 1 is a 2x4 matrix of eight floats, and any other type reads twelve from m.
    const uint32_t count = type == 1 ? 8 : 12;
    uint32_t w[12];
    for (uint32_t i = 0; i < count; ++i) w[i] = f32_bits(m[i]);
    // Ids below 64 share the position matrix memory. From 64 on they go to a separate area: id 64
    // lands at 0x500.
    const uint32_t address = id < 64 ? 4 * id : 4 * id + 0x400;
    write_xf(static_cast<uint16_t>(address), w, count);
    xf_done();
}

void GXSetViewportJitter(float left, float top, float width, float height, float near, float far, uint32_t field) {
    // Field 0 shifts the picture up by half a line. The shifted top is also what s.viewport keeps.
    if (field == 0) top -= 0.5f;
    ApiState& s = *g_api;
    const float v[6] = {left, top, width, height, near, far};
    std::memcpy(s.viewport, v, sizeof v);
    float regs[6];
    cmd::encode_viewport(cmd::Viewport{left, top, width, height, near, far}, regs);
    uint32_t w[6];
    for (int i = 0; i < 6; ++i) w[i] = f32_bits(regs[i]);
    write_xf(cmd::kXfViewport, w, 6);
    xf_done();
}

void GXSetViewport(float left, float top, float width, float height, float near, float far) {
    // Any field other than 0 means no shift.
    GXSetViewportJitter(left, top, width, height, near, far, 1);
}

void GXProject(float x, float y, float z, const float m[3][4], const float* p, const float* v, float* sx, float* sy,
               float* sz) {
    const float ex = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
    const float ey = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
    const float ez = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
    float cx, cy, cz, h;
    // p[0] is the projection type. An orthographic projection needs no perspective divide, hence h
    // = 1.
    if (p[0] != 0) {
        cx = ex * p[1] + p[2];
        cy = ey * p[3] + p[4];
        cz = ez * p[5] + p[6];
        h = 1;
    } else {
        cx = ex * p[1] + ez * p[2];
        cy = ey * p[3] + ez * p[4];
        cz = ez * p[5] + p[6];
        // Eye space looks down -z, so the divisor is -ez. The viewport mapping below then places a
        // centred point at 320 for left 0 and width 640, flips y because screen rows grow
        // downwards, and maps depth -1 to near and 0 to far.
        h = -1 / ez;
    }
    *sx = cx * h * (v[2] / 2) + v[0] + v[2] / 2;
    *sy = v[1] - cy * h * (v[3] / 2) + v[3] / 2;
    *sz = cz * h * (v[5] - v[4]) + v[5];
}

}  // extern "C"
