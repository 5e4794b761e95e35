#pragma once
// Character packs: folders under the data folder's "characters", each with
// a pack.ini, that put another character in the protagonist's place. The
// selected pack ([character] id= in settings.ini; QV_CHARACTER wins over it)
// reaches the game twice: its olloe.mdl is copied over the protagonist's
// model in the game's main archive right after the game has decompressed it
// into guest memory, and its sound files answer the game's opens of four
// disc files. "ollo" is the game's own protagonist; "env" the pack in the
// folder QV_CHARACTER_DIR names.
//
// An id is joined to a path only when it is 1 to 40 ASCII letters, digits,
// "_" or "-"; any other id stands for "ollo". One mutex guards the
// selection, the prepared model and the four sound slots.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/settings.h"
#include "port/providers/virtual_file.h"

namespace port {

struct CharacterPackInfo {
    std::string id;  // the folder name, "ollo" or "env"
    std::string displayName;
};

namespace characterPacks {

inline constexpr const char* kBuiltIn = "ollo";
inline constexpr const char* kEnvironment = "env";

// Data folder / "characters".
std::filesystem::path charactersDir();
bool isValidId(std::string_view id);
// The pack's folder: QV_CHARACTER_DIR for "env", else its folder under
// charactersDir(); empty for "ollo" and ids that break the rule.
std::filesystem::path packFolder(const std::string& id);
bool packExists(const std::string& id);

// "ollo" first, the packs of charactersDir() as the folder lists them, "env"
// last when it exists.
std::vector<CharacterPackInfo> scan();
// The selected id (QV_CHARACTER over the setting); "ollo" for an id whose
// pack does not exist.
std::string selected();
// Saved with the settings when they are next written.
void setSelected(const std::string& id);
// Removes the pack's folder with everything in it; refuses "ollo", "env" and
// ids that break the rule. The selection falls back to "ollo" when it was
// this pack.
bool deletePack(const std::string& id);
// One row of buttons, one a pack; true when the selection changed.
bool drawPicker(float scale);

// After the game decompressed a Yay0 file into guest memory (address, size).
void patchGameArchive(std::uint32_t guestAddress, std::uint32_t size);

// The provider of the four sound files.
providers::VirtualFileId openFile(const char* path);
bool isFileId(providers::VirtualFileId id);
std::uint32_t fileSize(providers::VirtualFileId id);
std::int32_t readFile(providers::VirtualFileId id, void* destination, std::int32_t length, std::int32_t offset);
const providers::VirtualFileProvider& provider();

// The [character] section of settings.ini.
void resetSetting();
SettingsLine readSetting(const std::string& section, const std::string& key, const std::string& value);
void writeSetting(std::ostream& out);

// The sound files: disc path and the file in the pack, by slot.
struct SoundSlot {
    const char* discPath;
    const char* fileName;
};
inline constexpr SoundSlot kSoundSlots[4] = {
    {"/AudioRes/Banks/OllSec0_0.aw", "OllSec0_0.aw"},
    {"/AudioRes/Banks/OllSec1_0.aw", "OllSec1_0.aw"},
    {"/AudioRes/Banks/OllSec2_0.aw", "OllSec2_0.aw"},
    {"/AudioRes/JaiInit.aaf", "JaiInit.aaf"},
};
// The game's archive and the protagonist's model inside it.
inline constexpr const char* kGameArchive = "/Game/game_usa.szp";
inline constexpr const char* kModelArchive = "model/olloe.arc";
inline constexpr const char* kModelFile = "model/olloe.mdl";
inline constexpr const char* kPackModel = "olloe.mdl";

}  // namespace characterPacks

}  // namespace port
