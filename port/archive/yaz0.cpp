// Yaz0 and Yay0: the LZ77 containers of the console's tool chain.
#include <algorithm>
#include <cstring>
#include <utility>

#include "port/archive/fields.h"
#include "port/archive/lz.h"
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

// Copies a back-reference byte by byte (it may overlap what it writes),
// stopping at the declared size. False when it reaches before the start.
bool copyBack(Bytes& out, uint64_t distance, uint64_t length, uint64_t limit) {
    if (distance > out.size()) return false;
    for (uint64_t i = 0; i < length && out.size() < limit; ++i) out.push_back(out[out.size() - distance]);
    return true;
}

}  // namespace

namespace lz {

Result yaz0(const Bytes& in, uint64_t size) {
    Result r;
    Bytes& out = r.out;
    out.reserve(initialReserve(size, in));
    const uint64_t n = in.size();
    uint64_t p = 0x10;
    while (out.size() < size) {
        if (p >= n) return r.fault = Fault::Data, r;
        const uint8_t control = in[p++];
        for (int bit = 7; bit >= 0 && out.size() < size; --bit) {
            if (control & (1u << bit)) {
                if (p >= n) return r.fault = Fault::Data, r;
                out.push_back(in[p++]);
                continue;
            }
            if (p + 1 >= n) return r.fault = Fault::Data, r;
            const uint8_t b0 = in[p], b1 = in[p + 1];
            p += 2;
            uint64_t length;
            if (b0 >= 0x10) {
                length = (b0 >> 4) + 2;
            } else {
                if (p >= n) return r.fault = Fault::Data, r;
                length = uint64_t(in[p++]) + 18;
            }
            if (!copyBack(out, ((b0 & 0x0Fu) << 8 | b1) + 1, length, size)) return r.fault = Fault::BackReference, r;
        }
    }
    return r;
}

Result yay0(const Bytes& in, uint64_t size, uint64_t link, uint64_t chunk) {
    Result r;
    Bytes& out = r.out;
    out.reserve(initialReserve(size, in));
    const uint64_t n = in.size();
    uint64_t mask = 0x10;
    uint32_t bits = 0;
    int left = 0;
    while (out.size() < size) {
        if (left == 0) {
            if (mask + 4 > n) return r.fault = Fault::Truncated, r;
            bits = fields::load32(in.data() + mask);
            mask += 4;
            left = 32;
        }
        const bool literal = bits & 0x80000000u;
        bits <<= 1;
        --left;
        if (literal) {
            if (chunk >= n) return r.fault = Fault::Data, r;
            out.push_back(in[chunk++]);
            continue;
        }
        if (link + 2 > n) return r.fault = Fault::Truncated, r;
        const uint32_t word = fields::load16(in.data() + link);
        uint64_t length;
        if (word >> 12) {
            length = (word >> 12) + 2;
        } else {
            if (chunk >= n) return r.fault = Fault::Data, r;
            length = uint64_t(in[chunk++]) + 18;
        }
        if (!copyBack(out, (word & 0x0FFFu) + 1, length, size)) return r.fault = Fault::BackReference, r;
        link += 2;
    }
    return r;
}

}  // namespace lz

Bytes decompress(const Bytes& bytes) {
    // A damaged stream gives what was decoded before the damage.
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yaz0", 4) == 0)
        return lz::yaz0(bytes, fields::load32(bytes.data() + 4)).out;
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yay0", 4) == 0)
        return lz::yay0(bytes, fields::load32(bytes.data() + 4), fields::load32(bytes.data() + 8),
                        fields::load32(bytes.data() + 12))
            .out;
    return bytes;
}

bool decompressChecked(const Bytes& bytes, uint64_t maxSize, Bytes& out) {
    out.clear();
    const bool yaz0 = bytes.size() >= 16 && std::memcmp(bytes.data(), "Yaz0", 4) == 0;
    const bool yay0 = bytes.size() >= 16 && std::memcmp(bytes.data(), "Yay0", 4) == 0;
    if (!yaz0 && !yay0) {
        out = bytes;
        return true;
    }
    const uint64_t size = fields::load32(bytes.data() + 4);
    if (size > maxSize) return false;
    // A cut stream keeps what it decoded; a reference before the start is damage.
    lz::Result r = yaz0 ? lz::yaz0(bytes, size)
                        : lz::yay0(bytes, size, fields::load32(bytes.data() + 8), fields::load32(bytes.data() + 12));
    if (r.fault == lz::Fault::BackReference) return false;
    out = std::move(r.out);
    return true;
}

Bytes encodeYay0(const Bytes& bytes) {
    const uint64_t n = bytes.size();
    const uint64_t m = 4 * ((n + 31) / 32);
    Bytes out(size_t(16 + m), 0);
    std::memcpy(out.data(), "Yay0", 4);
    fields::store32(out.data() + 4, uint32_t(n));
    fields::store32(out.data() + 8, uint32_t(16 + m));
    fields::store32(out.data() + 12, uint32_t(16 + m));
    std::fill(out.begin() + 16, out.end(), 0xFF);  // every bit a literal
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace port::archive
