#pragma once
// The window tests' screenshots (QV_SHOT's PPM files) read back and held
// against the texels a title prints.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace probetest {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[std::size_t(y * width + x) * 3]; }
};

// A binary PPM (P6, 8 bits a channel); false when it is not one.
inline bool readPpm(const std::filesystem::path& p, Picture& out) {
    const std::string b = test_support::readText(p);
    std::istringstream head(b.substr(0, 32));
    std::string magic;
    int max = 0;
    head >> magic >> out.width >> out.height >> max;
    if (magic != "P6" || out.width <= 0 || max != 255) return false;
    const std::size_t n = std::size_t(out.width) * out.height * 3;
    if (b.size() < n) return false;
    out.rgb.assign(b.end() - std::ptrdiff_t(n), b.end());
    return true;
}

// RGB565 to 8 bits a channel, by the format's public rule.
inline std::array<int, 3> rgb565(unsigned v) {
    const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
}

// The texel at (x, y) of a 16 x 16 RGB565 image in 4 x 4 tiles.
inline unsigned texel565(const Bytes& tiled, int x, int y) {
    const std::size_t at =
        (std::size_t(y / 4) * 4 + std::size_t(x / 4)) * 32 + std::size_t(y % 4) * 8 + std::size_t(x % 4) * 2;
    return unsigned(tiled[at] << 8 | tiled[at + 1]);
}

inline bool near(const std::uint8_t* p, std::array<int, 3> want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > tolerance) return false;
    return true;
}

inline std::string colour(const std::uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// The bytes of the title's "<tag> <hex>" lines (32 bytes a line).
inline Bytes printed(const std::string& log, const std::string& tag) {
    Bytes out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(tag + " ");
        if (at == std::string::npos || line.size() < at + tag.size() + 65) continue;
        const std::string hex = line.substr(at + tag.size() + 1, 64);
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        for (std::size_t i = 0; i < 64; i += 2) out.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace probetest
