/*
 * Turns packed texel words into 0..255 float colours and works out the combine, fog and dither
 * results a reference picture expects. Each function is pure and takes everything as arguments, so
 * no call order is kept between them. expand feeds the two unpackers, and cmprTable builds its end
 * colours with rgb565. Results stay unrounded floats; tevCombine may leave 0..255, and clamp is a
 * separate step for the caller.
 */
#include "tests/titles/reference/gx_math.h"

#include <algorithm>
#include <cmath>

namespace picture::gx {

// Appends copies of the field until at least 8 bits are there, then drops the surplus low bits.
// For value 5 with 3 bits, out runs 5, 45, 365 (9 bits), and 365 >> 1 gives 182. bits must be
// positive or the loop never ends, and value must fit in bits or it spills into the copy above.
float expand(unsigned value, int bits) {
    unsigned out = 0;
    int have = 0;
    while (have < 8) {
        out = (out << bits) | value;
        have += bits;
    }
    return float(out >> (have - 8));
}

Color rgb565(unsigned r5, unsigned g6, unsigned b5) { return Color{expand(r5, 5), expand(g6, 6), expand(b5, 5), 255}; }

Color rgb5a3(unsigned v) {
    if (v & 0x8000) return Color{expand((v >> 10) & 31, 5), expand((v >> 5) & 31, 5), expand(v & 31, 5), 255};
    return Color{expand((v >> 8) & 15, 4), expand((v >> 4) & 15, 4), expand(v & 15, 4), expand((v >> 12) & 7, 3)};
}

void cmprTable(unsigned first, unsigned second, Color out[4]) {
    out[0] = rgb565(first >> 11, (first >> 5) & 63, first & 31);
    out[1] = rgb565(second >> 11, (second >> 5) & 63, second & 31);
    auto mix = [](const Color& p, float wp, const Color& q, float wq) {
        return Color{p.r * wp + q.r * wq, p.g * wp + q.g * wq, p.b * wp + q.b * wq, 255};
    };
    // The order of the raw 16-bit words picks the mode, so equal words take the else branch.
    if (first > second) {
        out[2] = mix(out[0], 2.0f / 3, out[1], 1.0f / 3);
        out[3] = mix(out[0], 1.0f / 3, out[1], 2.0f / 3);
    } else {
        out[2] = mix(out[0], 0.5f, out[1], 0.5f);
        out[3] = Color{0, 0, 0, 0};
    }
}

Color tevCombine(const Color& a, const Color& b, const Color& c, const Color& d) {
    // c weighs a against b: c = 0 gives d + a, c = 255 gives d + b.
    auto one = [](float a, float b, float c, float d) { return d + a * (1 - c / 255) + b * (c / 255); };
    return Color{one(a.r, b.r, c.r, d.r), one(a.g, b.g, c.g, d.g), one(a.b, b.b, c.b, d.b), one(a.a, b.a, c.a, d.a)};
}

Color clamp(const Color& c) {
    auto k = [](float v) { return std::clamp(v, 0.0f, 255.0f); };
    return Color{k(c.r), k(c.g), k(c.b), k(c.a)};
}

Color tevModulate(const Color& t, const Color& r) {
    return Color{t.r * r.r / 255, t.g * r.g / 255, t.b * r.b / 255, t.a * r.a / 255};
}

Color tevDecal(const Color& t, const Color& r) {
    // Texture alpha is only the mixing weight here; the result keeps the rasterised alpha.
    const float k = t.a / 255;
    return Color{r.r * (1 - k) + t.r * k, r.g * (1 - k) + t.g * k, r.b * (1 - k) + t.b * k, r.a};
}

Color tevReplace(const Color& t) { return t; }
Color tevPass(const Color& r) { return r; }

// start and end must differ, as their distance is the divisor.
float fogLinear(float d, float start, float end) { return std::clamp((d - start) / (end - start), 0.0f, 1.0f); }

Color fogBlend(const Color& c, const Color& fog, float f) {
    return Color{c.r * (1 - f) + fog.r * f, c.g * (1 - f) + fog.g * f, c.b * (1 - f) + fog.b * f, c.a};
}

Color quantize6(const Color& c, int x, int y, bool dither) {
    static const int kOffset[2][2] = {{0, 2}, {3, 1}};  // [y & 1][x & 1]
    auto widen = [](int v6) { return (v6 << 2) | (v6 >> 4); };
    auto channel = [&](float f, bool dithered) {
        int v = std::clamp(int(std::lround(f)), 0, 255);
        // Take v = 102: the grid value is 101, so it is dithered. At (even, even) it becomes 101
        // and widens to 101; at (even, odd) it becomes 104 and widens to 105. Values already on
        // the grid skip this and stay unchanged.
        if (dithered && v != widen(v >> 2)) v = std::min(255, v - (v >> 6) + kOffset[y & 1][x & 1]);
        return float(widen(v >> 2));
    };
    return Color{channel(c.r, dither), channel(c.g, dither), channel(c.b, dither), channel(c.a, false)};
}

Color intensity(const Color& c) {
    const float i = 16 + 0.257f * c.r + 0.504f * c.g + 0.098f * c.b;
    return Color{i, i, i, i};
}

}  // namespace picture::gx
