#pragma once
// The EFB-copy setters GXInit calls. They belong to the texture and EFB-copy
// side; until it lands, the two that carry register state the command
// processor reads (copy clear, copy filter) write their BP loads here, and
// the display-copy setters do nothing on the host.
#include <cstdint>

extern "C" {

struct GXColor {
    uint8_t r, g, b, a;
};

// BP 0x4F (alpha, red), 0x50 (green, blue), 0x51 (depth).
void GXSetCopyClear(GXColor color, uint32_t depth);
// BP 0x53/0x54: the seven vertical filter weights, six bits each; with the
// filter off the fixed weights 0, 0, 21, 22, 21, 0, 0. The sample pattern
// has no host effect.
void GXSetCopyFilter(uint8_t aa, const uint8_t pattern[12][2], uint8_t vf, const uint8_t vfilter[7]);
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetDispCopyDst(uint16_t width, uint16_t height);
uint32_t GXSetDispCopyYScale(float scale);
void GXSetDispCopyGamma(uint32_t gamma);

}  // extern "C"
