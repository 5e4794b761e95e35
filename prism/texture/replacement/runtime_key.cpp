/*
 * Turns replacement file names into runtime keys and keys back into file names and log text.
 * Parsing splits the stem at underscores and reads the parts by position: the size, an optional
 * "m", the texture hash, an optional palette hash and the format, or a trailing "arb" after the
 * format. A part that does not fit makes the whole name invalid, so no half-filled key gets out.
 * The functions share no state and depend on their arguments alone.
 */
#include "prism/texture/replacement/runtime_key.h"

#include <fmt/core.h>

#include <vector>

namespace prism::texture::replacement {

namespace {

// ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Decimal digits only, at most 4294967295.
std::optional<uint32_t> decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        // Checked after each digit: v is at most 4294967295 before the next step, so the
        // multiplication by ten cannot overflow 64 bits, however long the text is.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return uint32_t(v);
}

// Hexadecimal digits; only the last 16 count.
std::optional<uint64_t> hexadecimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d;
        if (c >= '0' && c <= '9') d = uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint64_t(c - 'A' + 10);
        else return std::nullopt;
        // Each digit shifts the older ones up, and those beyond 64 bits fall out at the top: the
        // 17 digits "10000000000000002" give 2.
        v = v << 4 | d;
    }
    return v;
}

// The caller passes the wildcard that belongs to the token's position, since "$" stands for a
// different value in a texture hash than in a palette hash.
std::optional<uint64_t> hash_token(std::string_view s, uint64_t wildcard) {
    if (s == "$") return wildcard;
    return hexadecimal(s);
}

std::string hash_text(uint64_t v, uint64_t wildcard) { return v == wildcard ? "$" : fmt::format("{:016x}", v); }

}  // namespace

// Mixes in every field that the key's equality compares. A field added to RuntimeKey should be
// added here too, or keys that differ only in it will share a bucket.
size_t RuntimeKeyHash::operator()(const RuntimeKey& k) const {
    uint64_t h = k.tex_hash * 0x9E3779B97F4A7C15ull;
    h ^= k.tlut_hash + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= (uint64_t(k.width) << 32 | k.height) + (h << 6) + (h >> 2);
    h ^= (uint64_t(k.format) << 1 | (k.has_tlut ? 1u : 0u)) + (h << 6) + (h >> 2);
    return size_t(h);
}

bool is_palette_format(uint32_t format) { return format == 8 || format == 9 || format == 10; }

std::optional<RuntimeKey> parse_replacement_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = name.substr(dot);
    if (!equal_ignoring_case(ext, ".dds") && !equal_ignoring_case(ext, ".png")) return std::nullopt;
    const std::string_view stem = name.substr(0, dot);
    // Unlike the extension, the prefix must match in case.
    if (stem.size() <= 4 || stem.substr(0, 4) != "tex1" || stem[4] != '_') return std::nullopt;

    std::vector<std::string_view> tokens;
    for (size_t at = 0;;) {
        const size_t end = stem.find('_', at);
        tokens.push_back(stem.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        // The longest valid name has six tokens: "tex1", the size, "m", two hashes and the format.
        if (tokens.size() > 6) return std::nullopt;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (tokens.size() < 2) return std::nullopt;

    RuntimeKey key;
    const std::string_view size = tokens[1];
    const size_t x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    // Split at the first "x"; a second one lands in the height and fails there, so "64x32x1" is
    // refused.
    const std::optional<uint32_t> w = decimal(size.substr(0, x)), h = decimal(size.substr(x + 1));
    if (!w || !h) return std::nullopt;
    key.width = *w;
    key.height = *h;

    // The "m" token is skipped and leaves no trace in the key: names with and without it give
    // equal keys.
    size_t first = 2;
    if (tokens.size() > 2 && tokens[2] == "m") ++first;
    const std::vector<std::string_view> rest(tokens.begin() + std::ptrdiff_t(first), tokens.end());
    if (rest.size() != 2 && rest.size() != 3) return std::nullopt;

    const std::optional<uint64_t> tex = hash_token(rest[0], kAnyTexture);
    if (!tex) return std::nullopt;
    key.tex_hash = *tex;
    std::string_view format;
    if (rest.back() == "arb") {
        // The hash, the format, then "arb": with only two tokens the hash
        // would be read as the format too.
        if (rest.size() != 3) return std::nullopt;
        format = rest[1];
    } else {
        format = rest.back();
        if (rest.size() == 3) {
            // Three tokens without "arb" are hash, palette hash, format.
            // "tex1_64x32_m_00000000000000ab_$_9.dds" gives 64x32, texture hash 0xab, kAnyPalette
            // with has_tlut set, and format 9.
            const std::optional<uint64_t> tlut = hash_token(rest[1], kAnyPalette);
            if (!tlut) return std::nullopt;
            key.tlut_hash = *tlut;
            key.has_tlut = true;
        }
    }
    const std::optional<uint32_t> f = decimal(format);
    if (!f) return std::nullopt;
    key.format = *f;
    return key;
}

// Writes neither "m" nor "arb", so a name that was parsed may come back different, though it still
// states the same key.
std::string replacement_file_name(const RuntimeKey& k) {
    if (k.has_tlut)
        return fmt::format("tex1_{}x{}_{:016x}_{:016x}_{}.dds", k.width, k.height, k.tex_hash, k.tlut_hash, k.format);
    return fmt::format("tex1_{}x{}_{:016x}_{}.dds", k.width, k.height, k.tex_hash, k.format);
}

std::string describe_key(const RuntimeKey& k) {
    if (k.has_tlut)
        return fmt::format("{}x{} tex={} tlut={} fmt={}", k.width, k.height, hash_text(k.tex_hash, kAnyTexture),
                           hash_text(k.tlut_hash, kAnyPalette), k.format);
    return fmt::format("{}x{} tex={} fmt={}", k.width, k.height, hash_text(k.tex_hash, kAnyTexture), k.format);
}

}  // namespace prism::texture::replacement
