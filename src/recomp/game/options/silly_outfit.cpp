// Outfit recolouring: the known textures of Ollo and the Hoovrix are found
// by their content, and a copy in the same GX format is built with the
// picked colours in place of the pieces' own, keeping the texture's shading.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <tuple>
#include <unordered_map>

#include "prism/gx/guest_window.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/options/silly_outfit.h"

namespace recomp::silly {

namespace testing {
void resetOverrides();
}

namespace {

constexpr u32 kRgb565 = 4, kCmpr = 14;
constexpr u32 kImageLow = 0x80000000, kImageHigh = 0x83FEFFFF;
// Above this many addresses the whole identification map is dropped and refilled on demand; the
// cost is one new hash per texture.
constexpr size_t kIdentifiedLimit = 4096;
// A soft limit: going over it only lets evictUnused() run before a build, and images used within
// kUnusedFrames stay, so the cache can grow past 48.
constexpr size_t kCachedLimit = 48;
constexpr u32 kUnusedFrames = 601;
// An evicted image a texture object no longer holds is freed this many game
// frames later: the FIFO thread (and a replayed tape) may still read it.
constexpr u32 kRetireFrames = 30;
constexpr int kBuildLogLines = 16;

const std::vector<KnownTexture> kGameTextures = {
    {0xDD6D1F66D5A8C4F6ull, kCmpr, 128, 128, 0}, {0x6C8A7672154D01D8ull, kCmpr, 128, 128, 1},
    {0x50DD8326A2453F6Dull, kCmpr, 128, 256, 1}, {0xE2C7092E77C81AADull, kCmpr, 64, 64, 2},
    {0x234BB0F052809EBCull, kCmpr, 64, 64, 3},   {0x01C5DBC059DB3561ull, kCmpr, 128, 128, 3},
    {0x7FE0316AD8B080DEull, kRgb565, 16, 16, 3}, {0xF72720A9044CFF17ull, kCmpr, 16, 16, 3},
    {0xA76F3A0BB267C0D7ull, kRgb565, 32, 32, 3}, {0x202271F7B3929D77ull, kCmpr, 32, 64, 3},
};
std::vector<KnownTexture> g_known = kGameTextures;

// What was last found at a guest address. index is a row of g_known or -1; keeping the -1 spares
// unknown textures a full hash at each request.
struct Identified {
    u32 probe[4];
    int index;
};
std::unordered_map<u32, Identified> g_identified;

// Five (flag, 24-bit colour) pairs carry 125 bits: the key is two words.
struct ColourKey {
    u64 hi, lo;
    bool operator<(const ColourKey& o) const { return std::tie(hi, lo) < std::tie(o.hi, o.lo); }
};
struct Cached {
    std::shared_ptr<const std::vector<u8>> image;
    u32 lastUse;
};
std::map<std::pair<int, ColourKey>, Cached> g_cache;
struct Retired {
    std::shared_ptr<const std::vector<u8>> image;
    u32 lastHeld;
};
std::list<Retired> g_retired;

// A recoloured image, which the GX stream may read from while it lives.
struct Recoloured {
    std::vector<u8> bytes;
    prism::gx::TrustedHostRange trust;  // after the bytes: removed before them
};
int g_buildLogs = 0;

ColourKey colourKey(const PlayerSettings& s) {
    ColourKey k{0, 0};
    for (int p = 0; p < kPieceCount; ++p) {
        const u64 v = (s.pieceOn[p] ? 1u << 24 : 0u) | (s.pieceColour[p] & 0xFFFFFF);  // 25 bits
        if (p < 2) k.hi = k.hi << 25 | v;
        else k.lo = k.lo << 25 | v;
    }
    return k;
}

// Both formats store 32-byte tiles, 4x4 texels for RGB565 and 8x8 for CMPR, with partial tiles
// rounded up: CMPR at 128x256 is 16 * 32 * 32 = 16384 bytes.
u32 byteSize(u32 format, u32 w, u32 h) {
    return format == kRgb565 ? ((w + 3) / 4) * ((h + 3) / 4) * 32 : ((w + 7) / 8) * ((h + 7) / 8) * 32;
}

// Turns most textures away before their memory is read. It lists the shapes found in
// kGameTextures, so a known row of a new shape needs an entry here too.
bool acceptedShape(u32 format, u32 w, u32 h) {
    if (format == kRgb565) return (w == 16 && h == 16) || (w == 32 && h == 32);
    if (format == kCmpr)
        return (w == 16 && h == 16) || (w == 32 && h == 64) || (w == 64 && h == 64) || (w == 128 && h == 128) ||
               (w == 128 && h == 256);
    return false;
}

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u16 be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// The top bits are repeated at the bottom so that full scale stays full: red 31 gives 248 + 7 =
// 255, green 63 gives 252 + 3 = 255.
void expand565(u16 v, int c[3]) {
    const int r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    c[0] = r * 8 + r / 4;
    c[1] = g * 4 + g / 16;
    c[2] = b * 8 + b / 4;
}
u16 pack565(const double c[3]) {
    auto q = [](double v, int top) { return std::clamp(static_cast<int>(std::lround(v / 255.0 * top)), 0, top); };
    return static_cast<u16>(q(c[0], 31) << 11 | q(c[1], 63) << 5 | q(c[2], 31));
}
double luma(const int c[3]) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// Frees evicted images that nothing has held for kRetireFrames frames.
void sweepRetired(u32 now) {
    for (auto it = g_retired.begin(); it != g_retired.end();) {
        // The list's own reference is one; a count above that means a texture object still holds
        // the image, and its waiting time starts again.
        if (it->image.use_count() > 1) it->lastHeld = now;
        if (now - it->lastHeld >= kRetireFrames) it = g_retired.erase(it);
        else ++it;
    }
}

void evictUnused(u32 now) {
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        // Last used in frame 100, an image stays at frame 700 and goes at 701. It moves to the
        // retired list instead of being freed here.
        if (now - it->second.lastUse >= kUnusedFrames) {
            g_retired.push_back({std::move(it->second.image), now});
            it = g_cache.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

u64 fnv1a64(const u8* bytes, size_t n) {
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

int classifyColour(int classifier, int r, int g, int b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Near-black has no dependable hue, and this also keeps the division by mx away from zero.
    if (mx < 12) return -1;
    const double chroma = mx - mn, sat = chroma / mx;
    double hue = 0;
    if (chroma > 0) {
        if (mx == r) hue = 60.0 * std::fmod((g - b) / chroma, 6.0);
        else if (mx == g) hue = 60.0 * ((b - r) / chroma + 2.0);
        else hue = 60.0 * ((r - g) / chroma + 4.0);
        // Reds leaning to blue come out negative: (200, 20, 60) gives about -13, wrapped to 347,
        // which the shoe and tank tests expect at the top of the circle.
        if (hue < 0) hue += 360.0;
    }
    const bool green = sat > 0.3 && hue >= 55 && hue <= 170;
    switch (classifier) {
        case 0:
            return green ? kCap : -1;
        case 1:
            if (green) return kShirt;
            return sat > 0.12 && hue >= 180 && hue <= 275 ? kOveralls : -1;
        case 2:
            return sat > 0.25 && (hue >= 340 || hue <= 58) ? kShoes : -1;
        case 3:
            return sat > 0.4 && (hue >= 330 || hue <= 28) ? kTank : -1;
        default:
            return -1;
    }
}

void recolourColour(const int in[3], u32 target, double mean, double out[3]) {
    double t[3] = {double(target >> 16 & 0xFF), double(target >> 8 & 0xFF), double(target & 0xFF)};
    const double lt = 0.299 * t[0] + 0.587 * t[1] + 0.114 * t[2];
    if (lt < 28)  // a black pick keeps the shading visible
        for (double& v : t) v += 28 - lt;
    // The brightness relative to the region's mean scales the pick: for 0x3CA03C, a texel at half
    // the mean becomes (30, 80, 30). The floor of 1 avoids a division by zero for a black region.
    const double k = luma(in) / std::max(1.0, mean);
    double c[3] = {k * t[0], k * t[1], k * t[2]};
    const double m = std::max({c[0], c[1], c[2]});
    // Clipping one channel would shift the hue. With (120, 320, 120) the luma is 237.4 and f is 65
    // / 82.6, about 0.79, which brings green to 255 and lifts the others to about 212.
    if (m > 255) {  // towards the grey of the same luma until the top channel fits
        const double l = std::min(255.0, 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]);
        const double f = (m - 255) / std::max(0.001, m - l);
        for (double& v : c) v += f * (l - v);
    }
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(c[i], 0.0, 255.0);
}

// Works in two passes, because the first has to finish each piece's mean luma before any colour
// can be scaled by it. Colours are read from the source and written to the copy. For CMPR the mean
// is taken over block endpoints, not texels.
std::vector<u8> buildRecoloured(const u8* bytes, size_t size, u32 format, int classifier, const PlayerSettings& s) {
    std::vector<u8> out(bytes, bytes + size);
    // The colours of the image: every texel, or every block's two endpoints.
    std::vector<size_t> at;
    if (format == kRgb565) {
        for (size_t i = 0; i + 1 < size; i += 2) at.push_back(i);
    } else {
        for (size_t i = 0; i + 8 <= size; i += 8) {
            at.push_back(i);
            at.push_back(i + 2);
        }
    }
    double sum[kPieceCount] = {}, count[kPieceCount] = {};
    std::vector<int> region(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        int c[3];
        expand565(be16(bytes + at[i]), c);
        region[i] = classifyColour(classifier, c[0], c[1], c[2]);
        if (region[i] < 0) continue;
        sum[region[i]] += luma(c);
        count[region[i]] += 1;
    }
    for (size_t i = 0; i < at.size(); ++i) {
        const int p = region[i];
        if (p < 0 || !s.pieceOn[p]) continue;
        int c[3];
        double n[3];
        expand565(be16(bytes + at[i]), c);
        recolourColour(c, s.pieceColour[p], count[p] > 0 ? sum[p] / count[p] : 128.0, n);
        put16(out.data() + at[i], pack565(n));
    }
    if (format != kCmpr) return out;
    // Each block keeps its mode: four colours while colour 0 is the larger.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const u16 c0 = be16(bytes + i), c1 = be16(bytes + i + 2);
        u16 e0 = be16(out.data() + i), e1 = be16(out.data() + i + 2);
        u32 idx = be32(out.data() + i + 4);
        if (c0 > c1) {
            // Equal endpoints would select the three-colour mode, where index 3 is transparent. A
            // step of one keeps them ordered; 0xFFFF cannot go up without wrapping to 0, so the
            // other endpoint goes down.
            if (e0 == e1) {
                if (e0 == 0xFFFF) e1 = 0xFFFE;
                else e0 = static_cast<u16>(e0 + 1);
            } else if (e0 < e1) {
                std::swap(e0, e1);
                idx ^= 0x55555555u;  // 0<->1, 2<->3
            }
        } else if (e0 > e1) {
            std::swap(e0, e1);
            // Index 2 is the midpoint and 3 is transparent, so only pairs with a clear high bit
            // flip: the indices 0, 1, 2, 3 (0x1B) become 1, 0, 2, 3 (0x4B).
            idx ^= ~(idx >> 1) & 0x55555555u;  // 0<->1; 2 and 3 stay
        }
        put16(out.data() + i, e0);
        put16(out.data() + i + 2, e1);
        put32(out.data() + i + 4, idx);
    }
    return out;
}

const std::vector<KnownTexture>& knownTextures() { return g_known; }

std::shared_ptr<const std::vector<u8>> recolouredImage(u32 image, u32 width, u32 height, u32 format) {
    const PlayerSettings s = playerSettings();
    if (std::none_of(s.pieceOn.begin(), s.pieceOn.end(), [](bool on) { return on; }) || viewerOpen()) return nullptr;
    if (!acceptedShape(format, width, height) || image < kImageLow || image > kImageHigh) return nullptr;
    const u32 size = byteSize(format, width, height);
    const u8* bytes = hostp(image);
    Identified now{};
    // Four words, one from the middle of each quarter, stand for the content between full hashes.
    // For 8192 bytes they lie at 1024, 3072, 5120 and 7168.
    for (int k = 0; k < 4; ++k) now.probe[k] = be32(bytes + size / 8 + k * (size / 4));
    auto found = g_identified.find(image);
    // Different words mean the game has put another texture at this address, so it is identified
    // afresh.
    if (found == g_identified.end() || std::memcmp(found->second.probe, now.probe, sizeof now.probe) != 0) {
        const u64 hash = fnv1a64(bytes, size);
        now.index = -1;
        for (size_t i = 0; i < g_known.size(); ++i) {
            const KnownTexture& row = g_known[i];
            if (row.hash == hash && row.format == format && row.width == width && row.height == height) {
                now.index = static_cast<int>(i);
                break;
            }
        }
        // Clearing invalidates found, which is why it is taken again from insert_or_assign().
        // Replacing an existing entry adds nothing and needs no clearing.
        if (found == g_identified.end() && g_identified.size() > kIdentifiedLimit) g_identified.clear();
        found = g_identified.insert_or_assign(image, now).first;
    }
    const int index = found->second.index;
    if (index < 0) return nullptr;
    const u32 frame = recomp::frame::gameFrames();
    if (!g_retired.empty()) sweepRetired(frame);
    // Keyed by the known row and not the address, so copies of a texture at several addresses
    // share one image.
    const auto key = std::make_pair(index, colourKey(s));
    if (auto hit = g_cache.find(key); hit != g_cache.end()) {
        hit->second.lastUse = frame;
        return hit->second.image;
    }
    if (g_cache.size() > kCachedLimit) evictUnused(frame);
    auto owner = std::make_shared<Recoloured>();
    owner->bytes = buildRecoloured(bytes, size, format, g_known[static_cast<size_t>(index)].classifier, s);
    owner->trust = prism::gx::TrustedHostRange(owner->bytes.data(), owner->bytes.size());
    // This pointer shows the bytes but shares ownership of the whole Recoloured, so the trusted
    // range stays registered for as long as anyone holds the image.
    std::shared_ptr<const std::vector<u8>> built(owner, &owner->bytes);
    g_cache.emplace(key, Cached{built, frame});
    if (g_buildLogs < kBuildLogLines) {
        ++g_buildLogs;
        logf("[silly] recoloured texture %08X (%ux%u, known %d)", image, width, height, index);
    }
    return built;
}

// The local hold ends on return, and from then on only the cache or the retired list keeps the
// bytes alive. Callers that need them longer take recolouredImage() and keep its result.
void* recolourTexture(u32 image, u32 width, u32 height, u32 format) {
    auto held = recolouredImage(image, width, height, format);
    return held ? const_cast<u8*>(held->data()) : nullptr;
}

namespace testing {

// Add rows before their texture is first asked for: an address already identified as unknown keeps
// its -1 while its probe words stay the same.
void addKnownTexture(const KnownTexture& row) { g_known.push_back(row); }

void reset() {
    // The identified and cached entries carry indices into g_known, so they have to go together
    // with the added rows.
    g_identified.clear();
    g_cache.clear();
    g_retired.clear();
    g_buildLogs = 0;
    g_known = kGameTextures;
    resetOverrides();
}

size_t cachedImages() { return g_cache.size(); }
size_t retiredImages() { return g_retired.size(); }

}  // namespace testing

}  // namespace recomp::silly
