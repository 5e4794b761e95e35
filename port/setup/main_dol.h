#pragma once
// main.dol identification: the digests of the supported releases (built in
// from tools/recomp/supported_dols.txt) and the section table of the
// executable the program runs.
#include <cstddef>
#include <cstdint>

namespace port {

// The digest of a supported release (1 USA, 2 European), null for others.
const std::uint8_t* dolRecord(int version);
int isSupportedDol(const void* data, std::size_t length);
// Replaces a release's digest (tests that boot their own executable).
void setSupportedDigest(int version, const std::uint8_t* digest);
// Keeps the executable (it must stay alive) and its section table; 1 GQVE01,
// 2 GQVP01, 0 absent or unsupported.
int identifyDol(const std::uint8_t* bytes, std::int64_t size);
int onlineDolId();

struct DolBytes {
    const std::uint8_t* data;
    std::size_t length;
};
DolBytes dolBytesAt(std::uint32_t address, std::size_t length);
std::uint8_t dolReadU8(std::uint32_t address);
std::uint16_t dolReadU16(std::uint32_t address);
std::uint32_t dolReadU32(std::uint32_t address);
float dolReadF32(std::uint32_t address);

}  // namespace port
