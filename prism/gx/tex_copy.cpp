#include "prism/gx/tex_copy.h"

#include "prism/gx/api_state.h"

using namespace prism::gx;

extern "C" {

void GXSetCopyClear(GXColor color, uint32_t depth) {
    write_bp(0x4F000000u | (uint32_t{color.a} << 8) | color.r);
    write_bp(0x50000000u | (uint32_t{color.g} << 8) | color.b);
    write_bp(0x51000000u | (depth & 0xFFFFFF));
    g_api->bp_sent = 1;
}

void GXSetCopyFilter(uint8_t, const uint8_t (*)[2], uint8_t vf, const uint8_t vfilter[7]) {
    static const uint8_t kOff[7] = {0, 0, 21, 22, 21, 0, 0};
    const uint8_t* w = (vf && vfilter) ? vfilter : kOff;
    write_bp(0x53000000u | (w[0] & 0x3Fu) | (w[1] & 0x3Fu) << 6 | (w[2] & 0x3Fu) << 12 | (w[3] & 0x3Fu) << 18);
    write_bp(0x54000000u | (w[4] & 0x3Fu) | (w[5] & 0x3Fu) << 6 | (w[6] & 0x3Fu) << 12);
    g_api->bp_sent = 1;
}

void GXSetDispCopySrc(uint16_t, uint16_t, uint16_t, uint16_t) {}
void GXSetDispCopyDst(uint16_t, uint16_t) {}
uint32_t GXSetDispCopyYScale(float) { return 0; }
void GXSetDispCopyGamma(uint32_t) {}

}  // extern "C"
