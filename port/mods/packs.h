#pragma once
// Texture and character packs as the crash reports describe them.
#include <cstdint>
#include <string>
#include <vector>

namespace port::mods {

struct TexturePackInfo {
    std::string name;  // pack.ini "name="
    bool enabled = false;
    std::uint32_t fileCount = 0;  // files it replaces (0: textures only)
    std::string version;
};
using TexturePackList = std::vector<TexturePackInfo>;

struct CharacterPackInfo {
    std::string id;  // its folder name
    std::string displayName;
};

namespace texturePacks {
// The installed packs in scan order. None until texture packs are built.
TexturePackList scan();
}  // namespace texturePacks

namespace characterPacks {
inline constexpr const char* kBuiltIn = "ollo";
// QV_CHARACTER, else the built-in character.
std::string selected();
// The installed character packs. None until character packs are built.
std::vector<CharacterPackInfo> scan();
}  // namespace characterPacks

}  // namespace port::mods
