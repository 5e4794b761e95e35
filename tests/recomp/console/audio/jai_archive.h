#pragma once
// A synthetic sound initialisation archive ("/AudioRes/JaiInit.aaf") for the
// jukebox's tests: other bytes, then the sequence block "BARC----" with its
// count and 32-byte entries (name, unread bytes, offset, size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jai_test {

struct Entry {
    std::string name;  // up to 14 bytes; exactly 14 has no NUL
    std::uint32_t offset, size;
};

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// The block at `at` (a multiple of 4 for a block the jukebox finds); the
// count the block announces is the entries' unless given.
inline std::vector<std::uint8_t> archive(const std::vector<Entry>& entries, std::size_t at = 0x40,
                                         std::optional<std::uint32_t> count = {}) {
    std::vector<std::uint8_t> b(at, 0x5A);
    b.resize(at + 32 + 32 * entries.size(), 0);
    const char magic[] = "BARC----";
    std::copy(magic, magic + 8, b.begin() + std::ptrdiff_t(at));
    put32(b, at + 12, count ? *count : std::uint32_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t e = at + 32 * (i + 1);
        const std::string& name = entries[i].name;
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 14), b.begin() + std::ptrdiff_t(e));
        std::fill_n(b.begin() + std::ptrdiff_t(e + 14), 10, 0xEE);  // not read
        put32(b, e + 24, entries[i].offset);
        put32(b, e + 28, entries[i].size);
    }
    return b;
}

inline std::string archiveText(const std::vector<Entry>& entries) {
    const std::vector<std::uint8_t> b = archive(entries);
    return std::string(b.begin(), b.end());
}

}  // namespace jai_test
