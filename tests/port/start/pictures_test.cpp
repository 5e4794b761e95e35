// PNG decoding of the start screen's pictures: PNGs made here with zlib,
// damaged and oversized ones, and the program's own two pictures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/start/pictures.h"

namespace setup::pictures {
// The bounds of these arrays are not known here, so sizeof cannot measure them; each picture is
// passed on with its own _size constant.
extern const unsigned char kStartLogo[];
extern const unsigned long kStartLogo_size;
extern const unsigned char kLoading[];
extern const unsigned long kLoading_size;
}  // namespace setup::pictures

namespace {

// Appends the value most significant byte first, the order PNG uses for its integers: 100000
// (0x000186A0) becomes the bytes 00 01 86 A0.
void put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (i * 8)) & 0xFF);
}

// The length field counts the data alone, while the CRC covers tag and data but not the length, so
// the body is built first and used for both writing and checksum. The tag must have at least four
// characters.
void chunk(std::string& png, const char* tag, const std::string& data) {
    put32(png, uint32_t(data.size()));
    std::string body = std::string(tag, 4) + data;
    png += body;
    put32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An 8-bit PNG of the given colour type (2 RGB, 6 RGBA) from raw rows.
std::string makePng(uint32_t w, uint32_t h, int colourType, const std::vector<uint8_t>& pixels) {
    const int channels = colourType == 6 ? 4 : 3;
    std::string raw;
    // Without pixels only the header is meant: the data stays empty.
    for (uint32_t y = 0; !pixels.empty() && y < h; ++y) {
        // A PNG row starts with its filter type; 0 means unfiltered, so the pixel bytes can follow
        // unchanged.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(pixels.data()) + size_t(y) * w * channels, size_t(w) * channels);
    }
    // packedSize goes in as the worst-case capacity and comes back as the length really written,
    // which the resize below then cuts to.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += char(8);
    ihdr += char(colourType);
    // Compression method, filter method and interlacing, all 0. They are built by count because a
    // literal would end at its first zero byte.
    ihdr += std::string(3, '\0');
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

TEST(Pictures, RgbAndRgbaDecodeToRgbaPixels) {
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    const std::string a = makePng(2, 2, 2, rgb);
    ASSERT_TRUE(setup::decodePng(a.data(), a.size(), w, h, px));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255}));

    std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes grow to twelve, so the last pixel is 9, 77, 77, 77; its alpha must come through
    // as it is and not be set to 255.
    rgba.resize(3 * 1 * 4, 77);
    const std::string b = makePng(3, 1, 6, rgba);
    ASSERT_TRUE(setup::decodePng(b.data(), b.size(), w, h, px));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(px, rgba);
}

TEST(Pictures, DamagedOrOversizedPngsFailWithOutputsUntouched) {
    const std::string good = makePng(4, 4, 6, std::vector<uint8_t>(64, 200));
    std::string badMagic = good;
    badMagic[1] = 'X';
    // The empty IEND chunk takes 12 bytes, so cutting 30 also removes the CRC of IDAT and the end
    // of its compressed data.
    const std::string truncated = good.substr(0, good.size() - 30);
    // A valid header claiming 100000 x 100000 pixels: 40 GB of RGBA, which a
    // 32-bit size product would wrap into a small buffer.
    const std::string huge = makePng(100000, 100000, 6, {});
    // 65536 x 16384 x 4 is exactly 2^32, which a 32-bit product turns into 0.
    const std::string wraps = makePng(65536, 16384, 6, {});
    for (const std::string* png : std::vector<const std::string*>{&badMagic, &truncated, &huge, &wraps}) {
        // Marker values that no decode here would produce, so a partial write on failure shows up.
        uint32_t w = 123, h = 456;
        std::vector<uint8_t> px = {9};
        EXPECT_FALSE(setup::decodePng(png->data(), png->size(), w, h, px));
        EXPECT_EQ(w, 123u);
        EXPECT_EQ(h, 456u);
        EXPECT_EQ(px, std::vector<uint8_t>{9});
    }
    uint32_t w = 1, h = 1;
    std::vector<uint8_t> px;
    EXPECT_FALSE(setup::decodePng(nullptr, 10, w, h, px));
    EXPECT_FALSE(setup::decodePng(good.data(), 0, w, h, px));
}

TEST(Pictures, TheProgramsPicturesDecode) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(setup::decodePng(setup::pictures::kStartLogo, setup::pictures::kStartLogo_size, w, h, px));
    EXPECT_GT(w, h);
    // Blue letters on black.
    bool blue = false;
    // Red is at i and blue at i + 2 of each four-byte pixel; one strongly blue pixel is enough.
    for (size_t i = 0; i < px.size(); i += 4) blue |= px[i + 2] > 200 && px[i] < 100;
    EXPECT_TRUE(blue);
    EXPECT_EQ(px[0], 0);
    ASSERT_TRUE(setup::decodePng(setup::pictures::kLoading, setup::pictures::kLoading_size, w, h, px));
    EXPECT_EQ(px.size(), size_t(w) * h * 4);
    EXPECT_EQ(px[3], 255);
}

TEST(Pictures, WithoutAGraphicsDeviceTheLogoStaysAbsent) {
    // Starting from 7 proves that the call itself writes the zeros.
    uint32_t w = 7, h = 7;
    EXPECT_EQ(setup::startLogoTexture(&w, &h), nullptr);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(setup::startLogoTexture(nullptr, nullptr), nullptr);
    EXPECT_EQ(setup::logoTexture(&w, &h), nullptr);
    EXPECT_EQ(w, 0u);
}

}  // namespace
