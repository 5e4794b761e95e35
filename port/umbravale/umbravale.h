// Umbravale, the bonus variant the game enters from the professor's lab:
// which release's rules are in force (the variant: 0 USA, 1 European), the
// game's own Umbravale flag, the constants that differ between releases,
// and the overlay of the other release's files (built at setup,
// port/setup/umbravale_overlay.h) served through the DVD layer.
//
// Guest addresses are canonical (USA) ones, translated once per release.
// Everything but the default variant runs on guest threads (one at a time)
// or the DVD layer's threads; the default variant is an atomic the menu may
// set from the main thread; the served files are under one mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/recomp/console/dvd/providers/virtual_file.h"
#include "src/recomp/ctx.h"

namespace port::umbravale {

// What the program tells this part; set once at start-up, before any guest
// thread runs (port::connectRuntime). Unset entries read as the setting's
// default (on), no command-line variant and no data folder.
struct Sources {
    bool (*palSetting)() = nullptr;                      // enhancements.umbravale_pal
    std::string (*commandLineVariant)() = nullptr;       // --umbravale / --umbravale-variant
    std::filesystem::path (*overlayFolder)() = nullptr;  // the data folder's "umbravale"
};
void connect(const Sources& sources);

// ---- variant and flag ----------------------------------------------------------------

// The overlay's manifest is current (checked once per run) and both
// releases' discs are present.
bool isAvailable();
// Computed on first use from QV_UMBRAVALE_VARIANT, QV_UMBRAVALE, the command
// line's variant, the umbravale_pal setting and which discs are present;
// logged with the overlay's state.
int defaultVariant();
void setDefaultVariant(int variant);
// The lab's pick (bit 0 of save-data byte 0x803D2D40 + 1626), only while
// the bonus data is available.
std::optional<bool> labChoice();
void setLabChoice(bool european);
// A forced default wins; else the lab's pick; else the default.
int effectiveVariant();
// The game's flag word at 0x804D80C0 (its saved value while hidden).
bool guestFlag();
bool europeanRulesActive();
bool europeanRulesOnUsaGame();
bool usaRulesOnEuropeanGame();

// Run the hooked function's original body with the flag hidden (only for
// the USA rules on the European game), shown again inside a hidden region,
// or set to the mirror's state. The three share one hide state and nest.
void runWithFlagHidden(recomp::Ctx& c, const char* name);
void runWithFlagShown(recomp::Ctx& c, const char* name);
void runMirrored(recomp::Ctx& c, const char* name);
// Whether the mirror world wants the game's mirroring; none until the mirror
// installs its query (runMirrored then wants the flag clear).
void setMirrorQuery(bool (*mirrorActive)());

// Once per guest frame: QV_UB_FORCE, the flag's log line, the constants.
void updateFlag();

// ---- overlay serving --------------------------------------------------------------

// The overlay's folder as UTF-8 with '/' separators and a final '/':
// QV_UB_OVERLAY, else the data folder's "umbravale"; with
// QV_UB_OVERLAY_SEARCH on, a folder holding manifest.txt under
// "orig/umbravale" in the working folder or above comes before the data
// folder's when that has no manifest. Fixed for the run.
std::string overlayFolder();
// The running release's manifest names the lab file as always served.
bool manifestIsCurrent();
// The overlay file that stands for the disc path now, or none.
std::optional<std::string> findOverlayFile(const char* discPath);

inline constexpr recomp::dvd::VirtualFileId kFirstOverlayId = 0x40000000;

struct OverlayFile {
    std::string path;
    std::vector<std::uint8_t> contents;
    bool loadAttempted = false;
};

// The provider's four operations; ids 0x40000000 and up, one per file.
recomp::dvd::VirtualFileId openOverlayFile(const char* discPath);
bool isOverlayFile(recomp::dvd::VirtualFileId id);
std::uint32_t overlayFileSize(recomp::dvd::VirtualFileId id);
std::int32_t readOverlayFile(recomp::dvd::VirtualFileId id, void* destination, std::uint32_t length,
                             std::uint32_t offset);
// Puts the provider into the DVD layer's last slot.
void installOverlayProvider();

}  // namespace port::umbravale
