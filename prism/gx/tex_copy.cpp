/*
 * Packs the copy settings into BP words and host commands for the command stream. Most setters
 * emit their words at once, but the clamp bits wait in g_copy_clamp until GXCopyTex merges them
 * into the execute word, so a clamp change has to come before the copy it should affect. Each
 * function that writes BP words also sets bp_sent in the shared API state.
 */
#include "prism/gx/tex_copy.h"

#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"

using namespace prism::gx;

namespace {

// Kept for the copy execute word; the console's reset value clamps both edges.
uint32_t g_copy_clamp = 3;

}  // namespace

extern "C" {

void GXSetCopyClear(GXColor color, uint32_t depth) {
    // The top byte is the register number; alpha 0xFF with red 0x10 gives 0x4F00FF10.
    write_bp(0x4F000000u | (uint32_t{color.a} << 8) | color.r);
    write_bp(0x50000000u | (uint32_t{color.g} << 8) | color.b);
    write_bp(0x51000000u | (depth & 0xFFFFFF));
    g_api->bp_sent = 1;
}

void GXSetCopyFilter(uint8_t, const uint8_t (*)[2], uint8_t vf, const uint8_t vfilter[7]) {
    static const uint8_t kOff[7] = {0, 0, 21, 22, 21, 0, 0};
    // A null vfilter also selects the fixed weights, which sum to 64.
    const uint8_t* w = (vf && vfilter) ? vfilter : kOff;
    write_bp(0x53000000u | (w[0] & 0x3Fu) | (w[1] & 0x3Fu) << 6 | (w[2] & 0x3Fu) << 12 | (w[3] & 0x3Fu) << 18);
    write_bp(0x54000000u | (w[4] & 0x3Fu) | (w[5] & 0x3Fu) << 6 | (w[6] & 0x3Fu) << 12);
    g_api->bp_sent = 1;
}

void GXSetDispCopySrc(uint16_t, uint16_t, uint16_t, uint16_t) {}
void GXSetDispCopyDst(uint16_t, uint16_t) {}
uint32_t GXSetDispCopyYScale(float) { return 0; }
void GXSetDispCopyGamma(uint32_t) {}
void GXCopyDisp(void*, uint8_t) {}

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    fifo::HostCommand c(cmd::GX_PRISM_COPY_SRC);
    for (uint32_t v : {uint32_t{left}, uint32_t{top}, uint32_t{width}, uint32_t{height}}) c.u32(v);
    c.append();
}

void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap) {
    fifo::HostCommand(cmd::GX_PRISM_COPY_DST).u32(width).u32(height).u32(format).u8(mipmap ? 1 : 0).append();
}

void GXSetCopyClamp(uint32_t clamp) { g_copy_clamp = clamp & 3; }

void GXCopyTex(void* dest, uint8_t clear) {
    fifo::HostCommand(cmd::GX_PRISM_COPY_DEST_PTR)
        .u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dest)))
        .append();
    // Clamp 3 with clear gives 0x52000803. The destination command must already be in the stream
    // when this word starts the copy.
    write_bp(0x52000000u | g_copy_clamp | (clear ? 1u << 11 : 0u));
    g_api->bp_sent = 1;
}

}  // extern "C"
