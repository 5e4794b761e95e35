#pragma once
// A small GX texture encoder of the tests' own, written from the public
// description of the formats: it places stored values at their tiled
// addresses and works out the pixels they stand for, so decoder results
// are checked against values the decoder had no part in.
#include <cstdint>
#include <random>
#include <vector>

namespace tex_test {

struct Encoded {
    std::vector<uint8_t> bytes;     // guest layout, every level tile-padded
    std::vector<uint8_t> expected;  // RGBA8, or 16-bit little-endian indices
};

// Decoder output as plain bytes, for comparisons.
template <typename Buffer>
std::vector<uint8_t> bytes_of(const Buffer& b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Random stored values (padding texels included) for every level.
Encoded encode_random(uint32_t gx_format, uint32_t width, uint32_t height, uint32_t mips, std::mt19937& rng);

// Bit replication written out bit by bit: the stored bits repeated from
// the top until eight bits are filled.
uint8_t widen(uint32_t value, int bits);

// RGBA of a 16-bit value of the colour formats (IA8: alpha high byte).
void ia8_pixel(uint16_t v, uint8_t out[4]);
void rgb565_pixel(uint16_t v, uint8_t out[4]);
void rgb5a3_pixel(uint16_t v, uint8_t out[4]);

// A DXT1 DDS file around BC1 blocks (little-endian, row-major), with
// optional levels.
std::vector<uint8_t> dxt1_dds(uint32_t width, uint32_t height, uint32_t mips, const std::vector<uint8_t>& blocks);

}  // namespace tex_test
