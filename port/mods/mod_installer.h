#pragma once
// The mod installer: a mod of the site ("Skins" or "Textures") becomes a
// texture pack with one button. One install runs at a time on a thread of its
// own: it asks the site for the mod's files, downloads the first archive
// among them (only from the site's host and its sub-domains, every redirect
// too), unpacks it with the updater's checked unpacker into the work folder
// ".download" of the packs folder, checks that it holds replacement
// textures or a folder of game files, writes its pack.ini and only then puts
// it in place of the pack folder "gb<id>" (so a failed reinstall keeps the
// old pack), enables it and leaves the registration to the start screen.
// The worker is joined before the next install and at shutdown, which
// cancels it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace port::mods {

enum InstallState : std::int32_t {
    kInstallIdle = 0,
    kInstallContacting = 1,
    kInstallDownloading = 2,
    kInstallUnpacking = 3,
    kInstallDone = 4,
    kInstallFailed = 5,
};

// Guarded by the pack mutex.
struct InstallStatus {
    std::int32_t state = kInstallIdle;
    std::int32_t modId = 0;
    std::string name;
    std::string message;           // the result of a finished install
    std::uint64_t downloaded = 0;  // refreshed every 200 ms while downloading
    std::uint64_t total = 0;       // the size the site states; 0 when none
};

// Starts an install unless one runs (the request is then dropped).
void startInstall(std::int32_t modId, const std::string& name);
// The running download stops with "cancelled"; an unpacked archive is not
// put in place.
void cancelInstall();
InstallStatus installStatus();
bool installRunning();
// Cancels a running install and waits for its thread.
void stopInstaller();

struct InstallLimits {
    std::uint64_t downloadBytes = std::uint64_t(2) << 30;
};
InstallLimits& installLimits();

// What an unpacked mod holds.
// Whether a folder name (any case) is one of the disc's top folders.
bool isDiscTopFolder(std::string_view name);
// Plain files anywhere below whose lower-case names begin with "tex1_" and
// end in ".png" or ".dds".
std::int32_t countTextures(const std::filesystem::path& folder);
// The first folder named "files" (any case) at depth 0 to 2 below the
// folder that holds a disc top folder.
std::optional<std::filesystem::path> findFilesFolder(const std::filesystem::path& folder);
// Plain files anywhere below.
std::int32_t countFiles(const std::filesystem::path& folder);

// A text from the site as pack.ini takes it: control characters (line breaks
// among them) removed, at most `maxBytes` bytes, not cut inside a character.
std::string packIniValue(std::string_view text, std::size_t maxBytes);
// pack.ini of an installed mod.
std::string packIniText(const std::string& name, std::int32_t modId, std::int32_t textures,
                        const std::string& filesFolder, std::int32_t fileCount, const std::string& version);

}  // namespace port::mods
