#pragma once
// A tiny render with a generated module: guest vertex bytes in vbuf, array
// bytes in abuf, a uniform block laid out by hand, the draw immediates (the
// module's group 3 uniform) and an RGBA8 target read back pixel by pixel.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "prism/command_processor/pipeline_config.h"

namespace prism::test {

// Big-endian guest bytes.
struct GuestBytes {
    std::vector<uint8_t> bytes;
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v >> 8), u8(v); }
    void u24(uint32_t v) { u8(v >> 16), u8(v >> 8), u8(v); }
    void u32(uint32_t v) { u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v); }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
};

struct UniformBlock {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    void f32(uint32_t off, float v) { std::memcpy(&bytes[off], &v, 4); }
    void u32(uint32_t off, uint32_t v) { std::memcpy(&bytes[off], &v, 4); }
    void vec4(uint32_t off, float x, float y, float z, float w) {
        f32(off, x), f32(off + 4, y), f32(off + 8, z), f32(off + 12, w);
    }
    // Identity proj, position matrix 0 and normal matrix 0; viewport sizes.
    // `shift` moves the matrices behind members that come before them (16
    // for the line and point members).
    void identity_transforms(float width, float height, uint32_t shift = 0);
};

// Offsets every block shares.
inline constexpr uint32_t kUniformProj = 32;
inline constexpr uint32_t kUniformPostex = 96;
inline constexpr uint32_t kUniformNrm = 1056;
inline constexpr uint32_t kUniformConditional = 1536;

struct RenderJob {
    command_processor::ShaderConfig config;
    std::vector<uint8_t> vbuf;
    std::vector<uint8_t> abuf;
    std::vector<uint8_t> mbuf;  // bound when the module declares it (enhanced lighting)
    UniformBlock uniforms;
    uint32_t imm[16] = {};
    uint32_t vertex_count = 0, instance_count = 1;
    uint32_t width = 1, height = 1;
    uint8_t clear[4] = {0, 0, 0, 0};
    bool strip = false;  // triangle strip (the corners of line and point quads)
    // RGBA8 texture maps (nearest sampling, clamped), bound at 2n and 2n + 1
    // for the maps the module declares.
    struct TextureMap {
        uint32_t map = 0;
        std::vector<uint8_t> texels;
        uint32_t width = 0, height = 0;
    };
    std::vector<TextureMap> textures;
    // A Depth32Float target (written always), read back into `depth_out`.
    bool depth = false;
};

// RGBA bytes of every pixel, row by row; empty when the pipeline or the
// render failed (the reason in `error`).
std::vector<uint8_t> render(const RenderJob& job, std::string* error = nullptr,
                            std::vector<float>* depth_out = nullptr);

// Two triangles covering pixel (x, y) of a width x height target, in clip
// space, each vertex written by `vertex` (which appends the attributes after
// the position).
template <typename F>
void pixel_quad(GuestBytes& g, uint32_t x, uint32_t y, uint32_t width, uint32_t height, float z, F&& vertex) {
    const float x0 = -1.0f + 2.0f * x / width, x1 = -1.0f + 2.0f * (x + 1) / width;
    const float y0 = 1.0f - 2.0f * y / height, y1 = 1.0f - 2.0f * (y + 1) / height;
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners) {
        g.f32(c[0]), g.f32(c[1]), g.f32(z);
        vertex(g);
    }
}

}  // namespace prism::test
