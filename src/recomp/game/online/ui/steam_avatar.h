#pragma once
// Steam avatars as menu textures, made once per account and kept for the
// process. Main thread only.

#include <cstdint>
#include <functional>

namespace recomp::online {

// The account's avatar texture (0: this account), or null while Steam has
// none, is still loading it (a later call asks again) or is not running.
void* steamAvatar(std::uint64_t account);

// Tests: how textures are made (null: the menu's prism_imgui_add_texture),
// and an empty cache.
void setAvatarTextureMakerForTests(std::function<void*(std::uint32_t, std::uint32_t, const std::uint8_t*)> maker);
void resetSteamAvatarsForTests();

}  // namespace recomp::online
