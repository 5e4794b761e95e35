#pragma once
// The identity of a game texture as replacement files name it: its level-0
// size and GX format, XXH64 (seed 0) of its level-0 bytes as they lie in
// guest memory, and for colour-indexed textures XXH64 of the palette entries
// level 0 uses. The file-name rule ("tex1_..." .dds or .png) in both
// directions, and the key text of the log lines. Pure: no device, no files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prism::texture::replacement {

// "$" in a file name: any texture of the size and format, and any palette.
inline constexpr uint64_t kAnyTexture = 0xFFFFFFFFFFFFFFFFull;
inline constexpr uint64_t kAnyPalette = 0xFFFFFFFFFFFFFFFEull;

struct RuntimeKey {
    uint64_t tex_hash = 0;
    uint64_t tlut_hash = 0;  // 0: no palette, or its range could not be taken
    uint32_t width = 0, height = 0;
    uint32_t format = 0;  // GX texture format number
    bool has_tlut = false;
    bool operator==(const RuntimeKey&) const = default;
};

struct RuntimeKeyHash {
    size_t operator()(const RuntimeKey& k) const;
};

// The GX formats whose texels are palette indices (C4, C8, C14X2).
bool is_palette_format(uint32_t format);

// The key a replacement file's name (its last path component) states, or
// none when the name does not follow the rule.
std::optional<RuntimeKey> parse_replacement_name(std::string_view name);
// The name this system writes for a key: "tex1_{w}x{h}_{tex}_{tlut}_{fmt}.dds"
// with a palette, "tex1_{w}x{h}_{tex}_{fmt}.dds" without; hashes as 16
// lower-case hexadecimal digits.
std::string replacement_file_name(const RuntimeKey& key);
// "{w}x{h} tex={hash} fmt={f}", with " tlut={hash}" before fmt for keys with
// a palette; a wildcard hash is written "$".
std::string describe_key(const RuntimeKey& key);

}  // namespace prism::texture::replacement
