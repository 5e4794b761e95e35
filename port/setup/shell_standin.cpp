// Stand-ins for the shell services that port/shell does not provide yet.
#include "port/setup/shell_services.h"

#include <cstring>
#include <fstream>
#include <string_view>

#include "port/setup/embedded.h"

namespace setup::sh {

namespace {

inline std::uint32_t rol(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1Block(std::uint32_t h[5], const std::uint8_t* p) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 |
               std::uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        std::uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d; d = c; c = rol(b, 30); b = a; a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}

// Parses "<game id> <40 hex>" lines; anything else is ignored.
bool supportedDigest(std::string_view list, std::string_view id, std::uint8_t out[20]) {
    while (!list.empty()) {
        size_t nl = list.find('\n');
        std::string_view line = list.substr(0, nl);
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() != id.size() + 1 + 40 || line.substr(0, id.size()) != id || line[id.size()] != ' ')
            continue;
        std::string_view hex = line.substr(id.size() + 1);
        bool good = true;
        for (int i = 0; i < 20 && good; ++i) {
            auto nib = [&](char ch) -> int {
                if (ch >= '0' && ch <= '9') return ch - '0';
                if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
                if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
                good = false;
                return 0;
            };
            out[i] = std::uint8_t(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
        }
        if (good) return true;
    }
    return false;
}

}  // namespace

void sha1(std::uint8_t out[20], const void* bytes, std::size_t length) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t n = length;
    while (n >= 64) { sha1Block(h, p); p += 64; n -= 64; }
    std::uint8_t tail[128] = {};
    if (n) std::memcpy(tail, p, n);
    tail[n] = 0x80;
    std::size_t tailLen = n < 56 ? 64 : 128;
    std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLen - 1 - i] = std::uint8_t(bits >> (8 * i));
    sha1Block(h, tail);
    if (tailLen == 128) sha1Block(h, tail + 64);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
}

int isSupportedDol(const void* bytes, std::size_t length) {
    if (!bytes || length < 256) return 0;
    std::uint8_t digest[20];
    sha1(digest, bytes, length);
    std::string_view list = supportedDolsText();
    std::uint8_t want[20];
    if (supportedDigest(list, "GQVE01", want) && std::memcmp(want, digest, 20) == 0) return 1;
    if (supportedDigest(list, "GQVP01", want) && std::memcmp(want, digest, 20) == 0) return 2;
    return 0;
}

InstallRecord& installRecord() {
    static InstallRecord record;
    return record;
}

bool writeInstallIni() {
    const InstallRecord& r = installRecord();
    fs::path dir = dataDir();
    std::error_code ec;
    fs::create_directories(longPath(dir), ec);
    fs::path tmp = dir / "install.ini.tmp";
    {
        std::ofstream out(longPath(tmp), std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "[install]\n"
            << "usa_disc=" << r.usaDisc << "\n"
            << "europe_disc=" << r.europeDisc << "\n"
            << "usa_disc_relative=" << r.usaRelative << "\n"
            << "europe_disc_relative=" << r.europeRelative << "\n"
            << "base=" << r.base << "\n";
        if (!out.flush()) return false;
    }
    fs::rename(longPath(tmp), longPath(dir / "install.ini"), ec);
    return !ec;
}

}  // namespace setup::sh
