// Yaz0 and Yay0: the LZ77 containers of the console's tool chain.
#include <algorithm>
#include <cstring>

#include "port/archive/rarc.h"

namespace port::archive {
namespace {

// The declared size is only a hint: it comes from the file. Reserve no more
// than the input can expand to (a 3-byte back-reference gives at most 273
// bytes, about 88 per input byte with its control bits), and never more than
// this cap up front; the vector grows past it if the data really does.
constexpr uint64_t kMaxReserve = 16u << 20;

size_t initialReserve(uint64_t declared, const Bytes& in) {
    const uint64_t reachable = uint64_t(in.size()) * 88 + 273;
    return size_t(std::min({declared, reachable, kMaxReserve}));
}

uint32_t rd32(const Bytes& b, uint64_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Copies a back-reference byte by byte (it may overlap what it writes),
// stopping at the declared size. False when it reaches before the start.
bool copyBack(Bytes& out, uint64_t distance, uint64_t length, uint64_t limit) {
    if (distance > out.size()) return false;
    for (uint64_t i = 0; i < length && out.size() < limit; ++i) out.push_back(out[out.size() - distance]);
    return true;
}

Bytes decodeYaz0(const Bytes& in) {
    const uint64_t size = rd32(in, 4);
    Bytes out;
    out.reserve(initialReserve(size, in));
    uint64_t p = 0x10;
    while (out.size() < size && p < in.size()) {
        const uint8_t control = in[p++];
        for (int bit = 7; bit >= 0; --bit) {
            if (out.size() >= size || p >= in.size()) break;
            if (control & (1u << bit)) {
                out.push_back(in[p++]);
                continue;
            }
            if (in.size() - p < 2) return out;
            const uint8_t b0 = in[p], b1 = in[p + 1];
            uint64_t length;
            if (b0 >= 0x10) {
                length = (b0 >> 4) + 2;
                p += 2;
            } else if (p + 2 < in.size()) {
                length = uint64_t(in[p + 2]) + 18;
                p += 3;
            } else {
                length = 18;
                p += 2;
            }
            if (!copyBack(out, ((b0 & 0x0Fu) << 8 | b1) + 1, length, size)) return out;
        }
    }
    return out;
}

Bytes decodeYay0(const Bytes& in) {
    const uint64_t size = rd32(in, 4);
    uint64_t link = rd32(in, 8), chunk = rd32(in, 12), mask = 0x10;
    Bytes out;
    out.reserve(initialReserve(size, in));
    uint32_t bits = 0;
    int left = 0;
    while (out.size() < size) {
        if (left == 0) {
            if (mask + 4 > in.size()) break;
            bits = rd32(in, mask);
            mask += 4;
            left = 32;
        }
        const bool literal = bits & 0x80000000u;
        bits <<= 1;
        --left;
        if (literal) {
            if (chunk >= in.size()) break;
            out.push_back(in[chunk++]);
            continue;
        }
        if (link + 2 > in.size()) break;
        const uint32_t word = uint32_t(in[link]) << 8 | in[link + 1];
        link += 2;
        uint64_t length;
        if (word >> 12) {
            length = (word >> 12) + 2;
        } else if (chunk < in.size()) {
            length = uint64_t(in[chunk++]) + 18;
        } else {
            length = 18;
        }
        if (!copyBack(out, (word & 0x0FFFu) + 1, length, size)) break;
    }
    return out;
}

}  // namespace

Bytes decompress(const Bytes& bytes) {
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yaz0", 4) == 0) return decodeYaz0(bytes);
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yay0", 4) == 0) return decodeYay0(bytes);
    return bytes;
}

Bytes encodeYay0(const Bytes& bytes) {
    const uint64_t n = bytes.size();
    const uint64_t m = 4 * ((n + 31) / 32);
    Bytes out(size_t(16 + m), 0);
    std::memcpy(out.data(), "Yay0", 4);
    auto put = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v >> 24);
        out[at + 1] = uint8_t(v >> 16);
        out[at + 2] = uint8_t(v >> 8);
        out[at + 3] = uint8_t(v);
    };
    put(4, uint32_t(n));
    put(8, uint32_t(16 + m));
    put(12, uint32_t(16 + m));
    std::fill(out.begin() + 16, out.end(), 0xFF);  // every bit a literal
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace port::archive
