/*
 * Sorts files into model and animation kinds by size, leading bytes and, for some formats, the
 * name's suffix, and cuts short names from paths. The kind tests look only at the start of a file,
 * while animFitsModel follows an animation's counts and offsets into the model's tables. No
 * function keeps state, and each multi-byte word is read only after a size check that covers it.
 */
#include "src/recomp/game/viewer/model_files.h"

#include <cstring>

#include "src/recomp/game/viewer/file_words.h"

namespace recomp::viewer {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(const Bytes& b, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

}  // namespace

std::optional<std::uint8_t> modelKind(std::string_view name, const Bytes& b) {
    if (b.size() >= 128 && be32(b, 0) == 0x04B40000u) return kMdl;
    if (b.size() >= 64 && startsWith(b, "J3D2") && (startsWith(b, "bmd", 4) || startsWith(b, "bdl", 4))) return kBmd;
    // The suffix test is exact: ".BIN" is not a bin model.
    if (endsWith(name, ".bin") && b.size() >= 76 && b[0] == 2) {
        // Fifteen words, at 12 to 68, must each lie below the file size; the last ends at byte 72,
        // inside the 76 required above.
        for (std::size_t at = 12; at <= 68; at += 4)
            if (be32(b, at) >= b.size()) return std::nullopt;
        // A zero passes the loop, so the two words that must be present are tested here.
        if (be32(b, 20) != 0 && be32(b, 60) != 0) return kBin;
    }
    return std::nullopt;
}

// The suffix decides before the content: a ".key" file is accepted at any size, even empty, and a
// J3D1 file named ".anm" counts as kAnm.
std::uint8_t animKind(std::string_view name, const Bytes& b) {
    if (endsWith(name, ".key")) return kKey;
    if (endsWith(name, ".txp")) return b.size() >= 12 ? kTxp : kNotAnimation;
    if (endsWith(name, ".clk")) return b.size() >= 12 ? kClk : kNotAnimation;
    if (endsWith(name, ".anm")) return b.size() >= 24 ? kAnm : kNotAnimation;
    if (b.size() < 32 || !startsWith(b, "J3D1")) return kNotAnimation;
    if (startsWith(b, "bck", 4)) return kBck;
    if (startsWith(b, "btk", 4)) return kBtk;
    if (startsWith(b, "bpk", 4)) return kBpk;
    if (startsWith(b, "brk", 4)) return kBrk;
    return kNotAnimation;
}

const char* kindName(std::uint8_t kind) { return kind == kMdl ? "mdl" : kind == kBin ? "bin" : "bmd"; }

const char* animKindName(std::uint8_t kind) {
    // The order must follow AnimKind's values, because the kind is the index.
    static const char* const kNames[] = {"key", "txp", "clk", "bck", "btk", "bpk", "brk", "anm"};
    return kind < 8 ? kNames[kind] : "";
}

std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fileStem(std::string_view name) {
    std::string base = baseName(name);
    // Searched in the base name, so a dot in a folder does not count: "a.b/door" gives "door",
    // "x.y.bin" gives "x.y" and ".bin" gives an empty stem.
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

bool animFitsModel(std::uint8_t kind, const Bytes& anim, const Bytes& model) {
    if (model.size() < 128 || anim.size() < 12) return false;
    const std::uint32_t frames = be16(anim, 6), n = be16(anim, 4);
    if (frames == 0) return false;
    const std::uint64_t entrySize = kind == kTxp ? 12 : 32;
    // 64-bit sums cannot wrap here. Three txp entries need 12 + 3 * 12 = 48 bytes.
    if (12 + std::uint64_t(n) * entrySize > anim.size()) return false;
    const std::uint32_t materials = be16(model, 40), textures = be16(model, 36);
    const std::uint64_t records = be32(model, 104);
    auto recordFits = [&](std::uint32_t material) {
        return material < materials && records + 288ull * material + 288 <= model.size();
    };
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t e = 12 + std::uint64_t(j) * entrySize;
        const std::uint32_t material = be16(anim, e + 2);
        if (!recordFits(material)) return false;
        // A clk entry is checked for its material only; the slot and frame table tests below are
        // for txp.
        if (kind != kTxp) continue;
        const std::uint32_t slots = model[records + 288ull * material + 7];
        if (be16(anim, e + 4) >= slots) return false;
        const std::uint64_t data = be32(anim, e + 8);
        // The frame table must start behind the entries and hold two bytes per frame: with 3
        // entries and 10 frames, data is at least 48 and data + 20 at most the file size.
        if (data < 12 + 12ull * n || data + 2ull * frames > anim.size()) return false;
        for (std::uint32_t f = 0; f < frames; ++f)
            if (be16(anim, data + 2ull * f) >= textures) return false;
    }
    return true;
}

std::array<float, 12> identityPlacement() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }

}  // namespace recomp::viewer
