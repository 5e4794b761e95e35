#pragma once
// What a GX texture copy of one EFB texel holds, from the formats' public
// descriptions, as the texture unit then reads it back (RGBA, 8 bits a
// channel): intensity is BT.601 studio-range luma, Y = 16 + 65.481 R +
// 128.553 G + 24.966 B (R, G, B from 0 to 1); 4-, 5-, 6- and 3-bit fields
// keep the top bits of the 8-bit value and are widened by repeating their
// bits; RGB5A3 is opaque RGB555 when the 3-bit alpha would be 7, else
// ARGB3444; the depth formats take bytes of the 24-bit depth (Z8 its top
// byte, Z16 its top two as intensity and alpha). Written apart from the
// renderer's shaders, so the two can be checked against each other.
#include <cmath>
#include <cstdint>

#include "prism/gx/tex_format.h"

namespace copy_reference {

inline uint8_t widen(uint32_t v, int bits) {
    uint32_t out = 0;
    for (int shift = 8 - bits; shift > -bits; shift -= bits) out |= shift >= 0 ? v << shift : v >> -shift;
    return uint8_t(out & 0xFF);
}
inline uint8_t top(uint8_t v, int bits) { return widen(v >> (8 - bits), bits); }

// Luma before rounding, in 8-bit units.
inline double luma(const uint8_t* c) { return 16.0 + (65.481 * c[0] + 128.553 * c[1] + 24.966 * c[2]) / 255.0; }
inline uint8_t intensity(const uint8_t* c) { return uint8_t(std::lround(luma(c))); }

// `c` is the EFB texel (alpha already 255 when the EFB has none); `quantize`
// is whether RGB565/RGB5A3 are cut to their bits (the EFB colour-depth
// option) rather than copied at 8 bits.
inline void colour(uint32_t format, const uint8_t* c, bool quantize, uint8_t* out) {
    using namespace ::prism::gx;
    const uint8_t r = c[0], g = c[1], b = c[2], a = c[3];
    auto set = [out](uint8_t x, uint8_t y, uint8_t z, uint8_t w) { out[0] = x, out[1] = y, out[2] = z, out[3] = w; };
    switch (format) {
        case GX_TF_I4: {
            const uint8_t i = top(intensity(c), 4);
            return set(i, i, i, i);
        }
        case GX_TF_I8: {
            const uint8_t i = intensity(c);
            return set(i, i, i, i);
        }
        case GX_TF_IA4: {
            const uint8_t i = top(intensity(c), 4);
            return set(i, i, i, top(a, 4));
        }
        case GX_TF_IA8: {
            const uint8_t i = intensity(c);
            return set(i, i, i, a);
        }
        case GX_TF_RGB565:
            if (!quantize) return set(r, g, b, 255);
            return set(top(r, 5), top(g, 6), top(b, 5), 255);
        case GX_TF_RGB5A3:
            if (!quantize) return set(r, g, b, a);
            if ((a >> 5) == 7) return set(top(r, 5), top(g, 5), top(b, 5), 255);
            return set(top(r, 4), top(g, 4), top(b, 4), top(a, 3));
        case GX_CTF_R4:
            return set(top(r, 4), top(r, 4), top(r, 4), top(r, 4));
        case GX_CTF_RA4:
            return set(top(r, 4), top(r, 4), top(r, 4), top(a, 4));
        case GX_CTF_RA8:
            return set(r, r, r, a);
        case GX_CTF_A8:
            return set(a, a, a, a);
        case GX_CTF_R8:
            return set(r, r, r, r);
        case GX_CTF_G8:
            return set(g, g, g, g);
        case GX_CTF_B8:
            return set(b, b, b, b);
        case GX_CTF_RG8:
            return set(r, r, r, g);
        case GX_CTF_GB8:
            return set(g, g, g, b);
        default:
            return set(0, 0, 0, 0);
    }
}

// The 24-bit GX depth `z` (0 near, 0xFFFFFF far).
inline void depth(uint32_t format, uint32_t z, uint8_t* out) {
    const uint8_t hi = uint8_t(z >> 16), mid = uint8_t(z >> 8);
    out[0] = out[1] = out[2] = hi;
    out[3] = format == ::prism::gx::GX_TF_Z16 ? mid : hi;
}

}  // namespace copy_reference
