/*
 * Compresses a byte buffer greedily: at each position it follows a chain of earlier places whose
 * next three bytes hash alike, takes the longest match found or falls back to a literal, and
 * records the choice as one control bit. Control words, links and data bytes grow in separate
 * buffers and are joined behind the header at the end, since the header's offsets depend on their
 * final sizes. A position must be searched before it is entered in the chains, or it would match
 * itself at distance 0.
 */
#include "port/archive/yay0_compress.h"

#include <algorithm>
#include <cstdint>

namespace recomp::unused2 {
namespace {

constexpr int kHeads = 32768;
// A link has 12 bits for the distance minus one, so 4096 is the farthest it can state.
constexpr std::size_t kWindow = 4096;
// The longest length that fits the extra data byte: 255 + 18.
constexpr std::size_t kMaxMatch = 273;
constexpr int kCandidates = 96;

// Yields 15 bits, so the result stays below kHeads. Different triples can share a slot, which is
// why the search compares from the first byte.
uint32_t hash3(const uint8_t* p) { return ((uint32_t(p[0]) & 0x1F) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]; }

void put32(port::archive::Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

}  // namespace

port::archive::Bytes compressYay0(const port::archive::Bytes& in) {
    const std::size_t n = in.size();
    std::vector<int32_t> head(kHeads, -1), prev(n, -1);
    auto enter = [&](std::size_t pos) {
        // The last two positions have no three bytes to hash.
        if (pos + 3 > n) return;
        const uint32_t h = hash3(&in[pos]);
        prev[pos] = head[h];
        head[h] = int32_t(pos);
    };

    std::vector<uint32_t> masks;
    port::archive::Bytes links, data;
    uint32_t mask = 0;
    int bits = 0;
    auto bit = [&](bool literal) {
        if (literal) mask |= 0x80000000u >> bits;
        if (++bits == 32) {
            masks.push_back(mask);
            mask = 0;
            bits = 0;
        }
    };

    std::size_t pos = 0;
    while (pos < n) {
        std::size_t bestLen = 0, bestDist = 0;
        if (n - pos >= 3) {
            const std::size_t longest = std::min(kMaxMatch, n - pos);
            int tries = kCandidates;
            for (int32_t c = head[hash3(&in[pos])]; c >= 0 && tries-- > 0; c = prev[std::size_t(c)]) {
                const std::size_t dist = pos - std::size_t(c);
                if (dist > kWindow) break;  // chains run newest first: the rest is farther
                std::size_t len = 0;
                while (len < longest && in[std::size_t(c) + len] == in[pos + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = dist;
                    if (len == longest) break;
                }
            }
        }
        if (bestLen >= 3) {
            bit(false);
            // Length 5 at distance 10 becomes (3 << 12) | 9 = 0x3009. Length 20 leaves the top
            // four bits zero, stores 0x0009 and puts 20 - 18 = 2 among the data bytes.
            const uint32_t d = uint32_t(bestDist - 1);
            if (bestLen <= 17) {
                const uint32_t link = (uint32_t(bestLen - 2) << 12) | d;
                links.push_back(uint8_t(link >> 8));
                links.push_back(uint8_t(link));
            } else {
                links.push_back(uint8_t(d >> 8));
                links.push_back(uint8_t(d));
                data.push_back(uint8_t(bestLen - 18));
            }
            // Positions inside the match are entered too, so later matches can start there.
            for (std::size_t i = 0; i < bestLen; ++i) enter(pos + i);
            pos += bestLen;
        } else {
            bit(true);
            data.push_back(in[pos]);
            enter(pos);
            ++pos;
        }
    }
    // A partly filled last word goes out with its unused low bits zero; the decoder stops at the
    // stated size before reaching them.
    if (bits) masks.push_back(mask);

    port::archive::Bytes out;
    const uint32_t linkAt = uint32_t(16 + 4 * masks.size());
    const uint32_t dataAt = uint32_t(linkAt + links.size());
    out.reserve(dataAt + data.size() + 32);
    for (char ch : {'Y', 'a', 'y', '0'}) out.push_back(uint8_t(ch));
    put32(out, uint32_t(n));
    put32(out, linkAt);
    put32(out, dataAt);
    for (uint32_t m : masks) put32(out, m);
    out.insert(out.end(), links.begin(), links.end());
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 32) out.push_back(0);
    return out;
}

}  // namespace recomp::unused2
