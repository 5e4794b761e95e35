#pragma once
// What a stretch of the host FIFO loads, read back with the command stream's
// own decoders (prism/gx/command_stream.h): projections, viewports,
// scissors and draws, in order. Draws of one vertex size only.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "prism/gx/command_stream.h"

namespace gx_loads {

namespace cmd = prism::gx::cmd;

struct Projection {
    float p[6];  // x-scale, x-offset (ortho) or z-x term, y-scale, y-offset, z-scale, z-offset
    uint32_t type;
    // Clip-space x and y of a point, for an orthographic projection.
    float clipX(float x) const { return p[0] * x + p[1]; }
    float clipY(float y) const { return p[2] * y + p[3]; }
};

struct Draw {
    uint8_t opcode = 0;
    uint16_t count = 0;
    std::vector<uint8_t> bytes;  // opcode, count and vertices as they stand
};

// One load in stream order: 'P' projection, 'V' viewport, 'S' scissor, 'D' draw.
struct Loads {
    std::string order;
    std::vector<Projection> projections;
    std::vector<cmd::Viewport> viewports;
    std::vector<cmd::Scissor> scissors;
    std::vector<Draw> draws;
    std::string error;
};

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline float f32(const uint8_t* p) {
    const uint32_t b = be32(p);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

inline Loads read(const std::vector<uint8_t>& s, uint32_t vertexSize) {
    Loads out;
    uint32_t topLeft = 0;
    size_t at = 0;
    auto need = [&](size_t n) {
        if (at + n <= s.size()) return true;
        out.error = "cut at " + std::to_string(at);
        return false;
    };
    while (at < s.size() && out.error.empty()) {
        const uint8_t op = s[at];
        if (op == cmd::kNop || op == cmd::kInvalidateVtxCache) {
            ++at;
        } else if (op == cmd::kLoadCp) {
            if (need(6)) at += 6;
        } else if (op == cmd::kLoadBp) {
            if (!need(5)) break;
            const uint32_t w = be32(&s[at + 1]);
            if (w >> 24 == cmd::kBpScissorTopLeft) topLeft = w;
            if (w >> 24 == cmd::kBpScissorBottomRight) {
                out.scissors.push_back(cmd::decode_scissor(topLeft, w));
                out.order += 'S';
            }
            at += 5;
        } else if (op == cmd::kLoadXf) {
            if (!need(5)) break;
            const uint32_t header = be32(&s[at + 1]);
            const uint32_t count = (header >> 16) + 1, address = header & 0xFFFF;
            if (!need(5 + 4 * size_t(count))) break;
            const uint8_t* words = &s[at + 5];
            if (address == 0x1020 && count == 7) {
                Projection p;
                for (int i = 0; i < 6; ++i) p.p[i] = f32(words + 4 * i);
                p.type = be32(words + 24);
                out.projections.push_back(p);
                out.order += 'P';
            } else if (address == cmd::kXfViewport && count == 6) {
                float regs[6];
                for (int i = 0; i < 6; ++i) regs[i] = f32(words + 4 * i);
                out.viewports.push_back(cmd::decode_viewport(regs));
                out.order += 'V';
            }
            at += 5 + 4 * size_t(count);
        } else if (cmd::is_draw_opcode(op)) {
            if (!need(3)) break;
            Draw d;
            d.opcode = op;
            d.count = uint16_t(s[at + 1] << 8 | s[at + 2]);
            const size_t size = 3 + size_t(d.count) * vertexSize;
            if (!need(size)) break;
            d.bytes.assign(s.begin() + long(at), s.begin() + long(at + size));
            out.draws.push_back(std::move(d));
            out.order += 'D';
            at += size;
        } else {
            out.error = "unknown opcode " + std::to_string(op) + " at " + std::to_string(at);
        }
    }
    return out;
}

}  // namespace gx_loads
