#pragma once
// The EFB-copy calls. The ones that carry state the command processor reads
// (copy clear, copy filter, the texture-copy source, destination and clamp)
// write their commands here; the display-copy calls do nothing on the host,
// which presents the frame itself.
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
void GXCopyDisp(void* dest, uint8_t clear);

// The EFB rectangle the next texture copy reads, and what it writes.
void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap);
// Two bits: clamp at the top and at the bottom of the source.
void GXSetCopyClamp(uint32_t clamp);
// Names the destination, then the BP 0x52 copy execute (clear in bit 11).
void GXCopyTex(void* dest, uint8_t clear);

}  // extern "C"
