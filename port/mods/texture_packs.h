#pragma once
// Texture packs: folders under the data folder's "texture_packs", each with
// replacement textures anywhere below it and an optional pack.ini. The
// enabled ones ([textures] enabled= in settings.ini, an ordered set) are
// registered with the graphics layer's replacement registry at start-up and
// again whenever the set changes; the pack that sorts last wins a texture.
//
// The pack mutex guards the enabled set (the mod installer adds to it from
// its worker). registerAll runs on the main thread only.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "port/base/settings.h"

namespace port {

struct TexturePackInfo {
    std::string folder;  // the folder's name
    std::string name;    // pack.ini name=, else the folder name
    bool enabled = false;
    std::int32_t textures = 0;   // pack.ini textures=
    std::int32_t filecount = 0;  // pack.ini filecount= (loose game files)
    std::string version;         // pack.ini version=
};
using TexturePackList = std::vector<TexturePackInfo>;

namespace texturePacks {

// Data folder / "texture_packs".
std::filesystem::path packsDir();
bool isValidFolderName(const std::string& name);
// pack.ini's first name= line without CR characters; the folder name when
// there is no pack.ini or no such line.
std::string readPackName(const std::filesystem::path& packFolder, const std::string& folder);

// The packs as the file system lists them (not sorted).
TexturePackList scan();
// The enabled folder names in set order.
std::vector<std::string> enabledPacks();

// Each change re-registers the packs and saves the settings.
void setPackEnabled(const std::string& folder, bool enable);
// The folder leaves the enabled set and is removed with its content; true
// when it was removed without error.
bool deletePack(const std::string& folder);
// The pack mutex: the enabled set, and the mod installer's status.
std::mutex& packMutex();
// Adds a folder to the enabled set without registering it; the caller holds
// the pack mutex (the mod installer, which then marks the change pending).
void addEnabledWhileHeld(const std::string& folder);
// An install finished (the mod installer): registered at the next
// applyPending or start.
void markPending();
void applyPending();
// Whether the pack folder "gb" + the mod's id exists.
bool isModInstalled(std::int32_t modId);

// Rebuilds the loose game files of the enabled packs, withdraws every
// registration of the last call, then registers the enabled packs in set
// order (priority 0, 1, ... for those that exist) and the QV_TEXTURE_PACK_DIR
// folder with priority 0.
void registerAll();

// The [textures] section of settings.ini.
void resetSetting();
SettingsLine readSetting(const std::string& section, const std::string& key, const std::string& value);
void writeSetting(std::ostream& out);

}  // namespace texturePacks

}  // namespace port
