/*
 * Serialises register state into a flat byte vector for the shader, section by section, through a
 * Writer that only appends. Which sections appear depends on the masks and flags set by
 * compute_uniform_layout and on a few direct tests of the shader configuration; these must match
 * the tests by which that function summed the size. No section records its offset, so adding or
 * dropping one on one side only shifts everything behind it. The closing zero fill supplies the
 * alignment padding.
 */
#include "prism/command_processor/uniform_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace prism::command_processor {
namespace {

// Appends values in host byte order and adds no alignment of its own, so callers write their
// padding explicitly.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void f32(float v) { bytes(&v, 4); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void color(const Color& c) {
        f32(c.r);
        f32(c.g);
        f32(c.b);
        f32(c.a);
    }
    void floats(const float* p, size_t n) { bytes(p, 4 * n); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }

private:
    std::vector<uint8_t>& out_;
};

// The fourth float fills the vector up to 16 bytes, which keeps the next member on a 16-byte
// boundary.
void vec3_pad(Writer& w, const float v[3]) {
    w.floats(v, 3);
    w.f32(0);
}

}  // namespace

float tex_offset_scale(uint32_t code) {
    static constexpr float kScale[6] = {0, 1 / 16.0f, 1 / 8.0f, 1 / 4.0f, 1 / 2.0f, 1};
    return code >= 1 && code <= 5 ? kScale[code] : 0.0f;
}

// Multiplies component by component. With every factor -1, a row ending in -0.5, -1 ends in 0.5,
// 1.
void adjust_projection_row(const float row[4], const float by[4], float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = row[i] * by[i];
}

void texture_size_params(const RegisterState& g, uint32_t map, float out[4]) {
    const TexMapRegs& t = g.tex_maps[map];
    float w = float(t.object.width), h = float(t.object.height);
    // If either dimension of the object is zero, both come from image0, which stores width minus
    // one in bits 0-9 and height minus one in bits 10-19: 0x1FCFF gives 256 by 128. All ones in
    // the low 24 bits, as in the default value, means no image and yields 0 by 0.
    if (t.object.width == 0 || t.object.height == 0) {
        const bool unset = (t.image0 & 0xFFFFFF) == 0xFFFFFF;
        w = unset ? 0.0f : float((t.image0 & 0x3FF) + 1);
        h = unset ? 0.0f : float(((t.image0 >> 10) & 0x3FF) + 1);
    }
    out[0] = w;
    out[1] = h;
    // Bits 16-23 are a signed count of 1/32 levels: 0xF0 is -16, hence a bias of -0.5.
    out[2] = float(int8_t(uint8_t(t.mode1 >> 16))) / 32.0f;
    // A copy texture drawn at the host target's scale: the game's bias is for
    // the copy's GX size, so the scale comes off it.
    if (t.texture && !t.object.extra) {
        const auto c = g.efb_copies.find(t.object.image);
        // The address alone is not enough: the record must also hold the very texture bound to
        // this map. A 640-wide copy kept in a 1280-wide texture adds log2(0.5) = -1. Both widths
        // must be nonzero, and the 0.001 floor keeps the logarithm bounded.
        if (c != g.efb_copies.end() && c->second.texture == t.texture && c->second.gx_width && c->second.texture_width)
            out[2] += std::log2(std::max(0.001f, float(c->second.gx_width) / float(c->second.texture_width)));
    }
    out[3] = 0;
}

void build_uniform_block(const ShaderConfig& c, const UniformLayout& layout, const RegisterState& g,
                         std::vector<uint8_t>& out, const uint32_t* enhanced) {
    // The vector may already hold earlier blocks, so sizes are measured from here.
    const size_t start = out.size();
    out.reserve(start + layout.total_size);
    Writer w(out);
    const uint32_t primitive = c.flags2 & kFlags2PrimitiveMask;

    // 1. Viewport: target size, logical size, logical origin.
    w.f32(g.viewport_px.width);
    w.f32(g.viewport_px.height);
    w.f32(g.viewport.width);
    w.f32(g.viewport.height);
    w.f32(g.viewport.left);
    w.f32(g.viewport.top);
    w.zeros(8);

    // 2. Lines and points.
    if (primitive != 0) {
        const bool points = primitive == 3;
        // Widths count sixths of a pixel: 12 becomes 2.0.
        w.f32(float(points ? g.point_size : g.line_width) / 6.0f);
        w.f32(points || g.line_aspect == 0 ? 1.0f : 0.5f);
        w.f32(tex_offset_scale(points ? g.point_tex_offset : g.line_tex_offset));
        // Bit n tells the shader that coordinate n takes the offset for this kind of primitive.
        uint32_t mask = 0;
        for (uint32_t n = 0; n < 8; ++n)
            if (points ? g.tex_coord_scale[n].point_offset : g.tex_coord_scale[n].line_offset) mask |= 1u << n;
        w.u32(mask);
    }
    // 3. Wireframe colour, RGBA8 from the high byte down.
    if (c.flags2 & kFlags2Wireframe) {
        for (int shift = 24; shift >= 0; shift -= 8) w.f32(float((g.wireframe_color >> shift) & 0xFF) / 255.0f);
    }
    // 4. Projection.
    static constexpr float kFlipDepth[4] = {-1, -1, -1, -1};
    w.floats(g.projection[0], 4);
    w.floats(g.projection[1], 4);
    float row[4];
    // Only the depth row is negated; the other three go out unchanged.
    adjust_projection_row(g.projection[2], kFlipDepth, row);
    w.floats(row, 4);
    w.floats(g.projection[3], 4);
    // 5-7. Position, texture and normal matrices.
    for (const PosNrmMatrix& m : g.pos_nrm_mtx) w.floats(&m.pos[0][0], 12);
    // All matrices are written whether or not the draw uses them, so this part has a fixed size.
    for (const auto& m : g.tex_mtx) w.floats(&m[0][0], 12);
    for (const PosNrmMatrix& m : g.pos_nrm_mtx) w.floats(&m.nrm[0][0], 12);
    // 8. TEV registers read before they are written.
    for (uint32_t r = 0; r < 4; ++r)
        if (layout.tev_regs_loaded & (1u << r)) w.color(g.tev_colors[r]);
    // 9. Lights and the light masks of COLOR0, COLOR1, ALPHA0, ALPHA1.
    if (layout.flags & kUniformLighting) {
        for (const LightState& l : g.lights) {
            vec3_pad(w, l.pos);
            vec3_pad(w, l.dir);
            w.color(l.color);
            vec3_pad(w, l.cos_atten);
            vec3_pad(w, l.dist_atten);
        }
        for (const ChannelState& ch : g.chan_state) w.u32(ch.light_mask);
    }
    // 10. Register colours of the used channels.
    for (uint32_t k = 0; k < 2; ++k) {
        if (!(layout.channels & (1u << k))) continue;
        // Channel k pairs colour entry k with alpha entry k + 2. A register colour is written only
        // if its source is the register, and ambient only if lighting is on too.
        for (uint32_t i : {k, k + 2}) {
            const ChannelConfig& ch = c.channels[i];
            if (ch.lighting && ch.amb_src == 0) w.color(g.chan_state[i].amb_color);
            if (ch.mat_src == 0) w.color(g.chan_state[i].mat_color);
        }
    }
    // 11. Konst colours.
    for (uint32_t k = 0; k < 4; ++k)
        if (layout.kcolors & (1u << k)) w.color(g.kcolors[k]);
    // 12. Post-transform matrices.
    if (layout.post_mtx)
        for (const auto& m : g.pt_tex_mtx) w.floats(&m[0][0], 12);
    // 13. Fog: colour, a, b, c, range centre across the viewport, range table.
    if (layout.flags & kUniformFog) {
        w.color(g.fog.color);
        w.f32(g.fog.a);
        w.f32(g.fog.b);
        w.f32(g.fog.c);
        const float vw = g.viewport.width;
        // Maps the centre to -1..1 across the viewport: with left 0 and width 640, a centre of 480
        // gives 0.5. A zero width gives 0 instead of a division by zero.
        w.f32(vw != 0 ? 2.0f * (float(g.fog.range_center) - g.viewport.left) / vw - 1.0f : 0.0f);
        for (uint16_t k : g.fog.range_adj) w.f32(float(k) / 64.0f);
        // Ten table floats make 40 bytes; eight more complete a multiple of 16.
        w.zeros(8);
    }
    // 14. Texture coordinate scales: size, then the bias bits.
    for (const TexCoordScale& s : g.tex_coord_scale) {
        // The register holds the size minus one, so 255 is written as 256.
        w.f32(float(s.s_size) + 1);
        w.f32(float(s.t_size) + 1);
        w.f32(float(s.s_bias));
        w.f32(float(s.t_bias));
    }
    // 15. Indirect matrices, column by column, then the scale.
    if (layout.ind_matrices) {
        // One used matrix brings in all three, so the shader can index them directly. An exponent
        // of -1 is written as the scale 0.5.
        for (const IndMatrix& m : g.ind_mtx) {
            const float cols[8] = {
                m.m[0][0], m.m[1][0], m.m[0][1], m.m[1][1], m.m[0][2], m.m[1][2], std::ldexp(1.0f, m.scale_exp), 0};
            w.floats(cols, 8);
        }
    }
    // 16. Texture sizes and LOD bias.
    for (uint32_t n = 0; n < 8; ++n) {
        // Used maps are packed without gaps: mask 0b101 puts map 2 directly behind map 0.
        if (!(layout.tex_maps & (1u << n))) continue;
        float p[4];
        texture_size_params(g, n, p);
        w.floats(p, 4);
    }
    // 17. Z texture bias.
    if (layout.flags & kUniformZTex) {
        w.u32(g.ztex_bias & 0xFFFFFF);
        w.zeros(12);
    }
    // 18. The enhanced renderer's block.
    if (layout.flags & kUniformEnhanced) {
        // A non-null pointer must cover the full kUniformEnhancedBytes.
        if (enhanced) w.bytes(enhanced, kUniformEnhancedBytes);
        else w.zeros(kUniformEnhancedBytes);
    }

    const size_t written = out.size() - start;
    if (written < layout.total_size) w.zeros(layout.total_size - written);
}

}  // namespace prism::command_processor
