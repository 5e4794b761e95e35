/*
 * Computes an axis-aligned box around the vertices of a model straight from the big-endian bytes
 * of its file. modelBox picks one of three format readers, which find the vertex data, decode it
 * and pass each point to widen. A section's length is not taken from the file but from where the
 * next section starts. Files too short for their header give a box that was never widened.
 */
#include "src/recomp/game/viewer/bounds.h"

#include <algorithm>
#include <cmath>

#include "src/recomp/game/viewer/file_words.h"

namespace recomp::viewer {
namespace {

// Only finite values of a sane magnitude take part, each on its own axis.
bool usable(float v) { return std::isfinite(v) && std::fabs(v) < 1e7f; }

void widen(Box& box, const float v[3]) {
    for (int a = 0; a < 3; ++a)
        if (usable(v[a])) {
            box.min[a] = std::min(box.min[a], v[a]);
            box.max[a] = std::max(box.max[a], v[a]);
        }
}

// The smallest of `count` offsets from `table` on that is above start and
// below limit; limit when none is. Offsets are relative to `base`.
std::uint64_t nextOffset(const Bytes& b, std::uint64_t table, int count, std::uint64_t start, std::uint64_t limit) {
    // With start 200, limit 1000 and offsets 0, 500 and 320, the result is 320. Zero offsets drop
    // out because they are not above start.
    std::uint64_t end = limit;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t v = be32(b, table + 4ull * i);
        if (v > start && v < limit) end = std::min(end, v);
    }
    return end;
}

void readFloatVertices(const Bytes& b, std::uint64_t at, std::uint64_t end, Box& box) {
    // Clamped to the file, and a remainder shorter than one 12-byte vertex is ignored.
    end = std::min<std::uint64_t>(end, b.size());
    for (; at + 12 <= end; at += 12) {
        const float v[3] = {beFloat(b, at), beFloat(b, at + 4), beFloat(b, at + 8)};
        widen(box, v);
    }
}

}  // namespace

Box modelBox(std::uint8_t kind, const Bytes& bytes) {
    if (kind == 0) return mdlBox(bytes);
    if (kind == 1) return binBox(bytes);
    return bmdBox(bytes);
}

Box mdlBox(const Bytes& b) {
    Box box;
    // The six offsets from 76 on end at byte 100, so this covers all header reads below.
    if (b.size() < 100) return box;
    const std::uint64_t start = be32(b, 72);
    readFloatVertices(b, start, nextOffset(b, 76, 6, start, b.size()), box);
    return box;
}

// Looks through the 15 section offsets at 12 to 68, in whatever order they stand, for the nearest
// one after start.
std::uint64_t binSectionEnd(const Bytes& b, std::uint64_t start) {
    if (b.size() < 72) return b.size();
    return nextOffset(b, 12, 15, start, b.size());
}

Box binBox(const Bytes& b) {
    Box box;
    if (b.size() < 76) return box;
    const std::uint64_t start = be32(b, 20), end = binSectionEnd(b, start);
    // Bit 1 of this word means vertices of three floats, 12 bytes each; without it they are three
    // signed 16-bit values, 6 bytes each.
    if (be32(b, 72) & 2) {
        readFloatVertices(b, start, end, box);
    } else {
        for (std::uint64_t at = start; at + 6 <= end; at += 6) {
            const float v[3] = {float(std::int16_t(be16(b, at))), float(std::int16_t(be16(b, at + 2))),
                                float(std::int16_t(be16(b, at + 4)))};
            widen(box, v);
        }
    }
    // The nodes' offsets move parts away from their vertices: grow by the largest.
    float grow = 0;
    // Takes the largest absolute offset over all nodes and axes. With offsets -30 and 12 the box
    // grows by 30 on each side, so -10..10 becomes -40..40. A box without vertices is not grown.
    const std::uint64_t nodes = be32(b, 60), nodesEnd = binSectionEnd(b, nodes);
    for (std::uint64_t at = nodes; at + 140 <= nodesEnd; at += 140)
        for (std::uint64_t off : {36, 40, 44}) {
            const float v = beFloat(b, at + off);
            if (usable(v)) grow = std::max(grow, std::fabs(v));
        }
    if (!box.empty())
        for (int a = 0; a < 3; ++a) box.min[a] -= grow, box.max[a] += grow;
    return box;
}

Box bmdBox(const Bytes& b) {
    Box box;
    for (std::uint64_t block = 32; block + 8 <= b.size();) {
        const std::uint64_t size = be32(b, block + 4);
        // A size below 8 could not even hold the block's own header, and a size of 0 would keep
        // the walk on the same block for ever.
        if (size < 8 || block + size > b.size()) break;
        if (std::memcmp(b.data() + block, "VTX1", 4) != 0) {
            block += size;
            continue;
        }
        // The first VTX1 block ends the walk, with or without a box.
        if (size < 64) return box;
        const std::uint64_t blockEnd = block + size;
        bool found = false;
        std::uint32_t components = 0, type = 0, shift = 0;
        for (std::uint64_t f = block + be32(b, block + 8); f + 16 <= blockEnd; f += 16) {
            const std::uint32_t attribute = be32(b, f);
            if (attribute == 255) break;
            // Attribute 9 is the vertex position; its entry gives the component count, the number
            // type and the fraction bits.
            if (attribute == 9) found = true, components = be32(b, f + 4), type = be32(b, f + 8), shift = b[f + 12];
        }
        const std::uint64_t data = be32(b, block + 12);
        if (!found || data == 0 || type > 4) return box;
        // Offsets in this block count from its own start, so block is added after the search and
        // not before.
        const std::uint64_t end = block + nextOffset(b, block + 16, 12, data, size);
        const std::uint64_t count = components == 0 ? 2 : 3, width = type <= 1 ? 1 : type <= 3 ? 2 : 4;
        // Integer positions are fixed point: a raw 384 with a shift of 8 is 1.5. Floats are read
        // without the scale, and with two components z stays 0.
        const float scale = std::ldexp(1.0f, -int(shift));
        for (std::uint64_t at = block + data; at + count * width <= end; at += count * width) {
            float v[3] = {0, 0, 0};
            for (std::uint64_t c = 0; c < count; ++c) {
                const std::uint64_t p = at + c * width;
                switch (type) {
                    case 0:
                        v[c] = float(b[p]) * scale;
                        break;
                    case 1:
                        v[c] = float(std::int8_t(b[p])) * scale;
                        break;
                    case 2:
                        v[c] = float(be16(b, p)) * scale;
                        break;
                    case 3:
                        v[c] = float(std::int16_t(be16(b, p))) * scale;
                        break;
                    default:
                        v[c] = beFloat(b, p);
                        break;
                }
            }
            widen(box, v);
        }
        return box;
    }
    return box;
}

}  // namespace recomp::viewer
