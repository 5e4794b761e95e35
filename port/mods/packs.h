#pragma once
// Texture and character packs as the crash reports describe them.
#include <string>
#include <vector>

#include "port/mods/texture_packs.h"

namespace port {

struct CharacterPackInfo {
    std::string id;  // its folder name
    std::string displayName;
};

namespace characterPacks {
inline constexpr const char* kBuiltIn = "ollo";
// QV_CHARACTER, else the built-in character.
std::string selected();
// The installed character packs. None until character packs are built.
std::vector<CharacterPackInfo> scan();
}  // namespace characterPacks

}  // namespace port
