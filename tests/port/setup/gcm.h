/*
 * Builds a small GameCube disc for tests. makeDol puts a header in front of raw code bytes, and
 * writeGcm places that executable in an image and writes it to a path. Header words go through
 * putBe32, because the console's formats are big-endian whatever the host is.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

// A main.dol with one text section of `text` at 0x80003100 and a BSS range.
inline std::vector<std::uint8_t> makeDol(const std::vector<std::uint8_t>& text, std::uint32_t bssAddress = 0x80400000,
                                         std::uint32_t bssSize = 0x100) {
    std::vector<std::uint8_t> dol(0x100 + text.size());
    putBe32(&dol[0x00], 0x100);
    putBe32(&dol[0x48], 0x80003100);
    putBe32(&dol[0x90], static_cast<std::uint32_t>(text.size()));
    putBe32(&dol[0xD8], bssAddress);
    putBe32(&dol[0xDC], bssSize);
    putBe32(&dol[0xE0], 0x80003100);  // entry point
    std::memcpy(&dol[0x100], text.data(), text.size());
    return dol;
}

// A plain GameCube disc image (GCM) holding the executable and an empty file table.
inline void writeGcm(const std::filesystem::path& path, const std::vector<std::uint8_t>& dol) {
    // The file table starts at the next 4 KiB boundary after the executable: 0x110 bytes round up
    // to 0x1000, which gives 0x11000.
    const std::uint32_t dolAt = 0x10000, fstAt = 0x10000 + ((static_cast<std::uint32_t>(dol.size()) + 0xFFF) & ~0xFFFu);
    std::vector<std::uint8_t> img(fstAt + 12);
    std::memcpy(&img[0], "GQVE01", 6);
    putBe32(&img[0x1C], 0xC2339F3D);
    std::memcpy(&img[0x20], "Quellhaven", 10);
    putBe32(&img[0x420], dolAt);
    putBe32(&img[0x424], fstAt);
    putBe32(&img[0x428], 12);
    std::memcpy(&img[dolAt], dol.data(), dol.size());
    // The only entry is the root folder, and its count of 1 includes itself.
    img[fstAt] = 1;
    putBe32(&img[fstAt + 8], 1);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
}
