// The silly player settings as the game side reads them, their QV_
// overrides and the outfit presets.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/recomp/game/options/silly_outfit.h"
#include "support/environment.h"

namespace recomp::silly {

namespace {

PlayerSettingsLink g_link;
bool (*g_viewerOpen)() = nullptr;
std::mutex g_overridesLock;
std::atomic<bool> g_overridesDone{false};
PlayerSettings g_local;  // the record while no link is installed

float clampScale(float v) { return std::clamp(v, 0.25f, 3.0f); }

// Four clothes colours a preset sets (0: Classic, which sets none).
struct Preset {
    const char* name;
    u32 colours[4];
};
constexpr Preset kPresets[kOutfitPresetCount] = {
    {"Classic", {0, 0, 0, 0}},
    {"Brann", {0xE01818, 0xE01818, 0x2848C8, 0x6A3A1E}},
    {"Grubb", {0xF0D020, 0xF0D020, 0x7A2CA0, 0x2E8B30}},
    {"Drolm", {0x6A2C9A, 0x6A2C9A, 0x24243C, 0xE07A10}},
    {"Fire Ollo", {0xF4F4F4, 0xF4F4F4, 0x3CA03C, 0x6A3A1E}},
};

// "fire" names "Fire Ollo": a non-empty value that begins the name, in any case.
bool prefixOf(const char* value, const char* name) {
    const size_t n = std::strlen(value);
    if (n == 0 || n > std::strlen(name)) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

PlayerSettings loadRecord() { return g_link.load ? g_link.load() : g_local; }

void applyOnce() {
    std::lock_guard<std::mutex> lock(g_overridesLock);
    if (g_overridesDone) return;
    PlayerSettings s = loadRecord();
    applyPlayerOverrides(s);
    if (g_link.store) g_link.store(s);
    else g_local = s;
    g_overridesDone = true;
}

}  // namespace

const char* const kOutfitPresetNames[kOutfitPresetCount] = {"Classic", "Brann", "Grubb", "Drolm", "Fire Ollo"};

void applyOutfitPreset(PlayerSettings& s, int preset) {
    if (preset < 0 || preset >= kOutfitPresetCount) return;
    for (int k = 0; k < 4; ++k) {
        if (preset == 0) {
            s.pieceOn[k] = false;
            continue;
        }
        s.pieceOn[k] = true;
        s.pieceColour[k] = kPresets[preset].colours[k];
    }
}

void applyPlayerOverrides(PlayerSettings& s) {
    if (auto v = support::envNumber("QV_HEAD_SCALE")) s.headScale = static_cast<float>(*v);
    s.headScale = clampScale(s.headScale);
    if (auto v = support::envNumber("QV_BODY_SCALE")) s.bodyScale = static_cast<float>(*v);
    s.bodyScale = clampScale(s.bodyScale);
    if (support::envText("QV_WOBBLE")) {
        const double v = support::envNumber("QV_WOBBLE").value_or(0);
        s.wobble = v > 0;
        if (s.wobble) s.wobbleStrength = clampScale(static_cast<float>(v));
    }
    if (auto paper = support::envSwitch("QV_PAPER")) s.paper = *paper;
    if (const char* outfit = support::envText("QV_OUTFIT"))
        for (int p = 0; p < kOutfitPresetCount; ++p)
            if (prefixOf(outfit, kOutfitPresetNames[p])) applyOutfitPreset(s, p);
    static const char* const kColourSwitches[kPieceCount] = {"QV_HAT_COLOR", "QV_SHIRT_COLOR", "QV_OVERALLS_COLOR",
                                                             "QV_SHOES_COLOR", "QV_HOOVRIX_COLOR"};
    for (int k = 0; k < kPieceCount; ++k) {
        const char* text = support::envText(kColourSwitches[k]);
        if (!text) continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(text, &end, 16);
        if (end == text) continue;
        s.pieceColour[k] = static_cast<u32>(v) & 0xFFFFFF;
        s.pieceOn[k] = true;
    }
}

void setPlayerSettingsLink(const PlayerSettingsLink& link) { g_link = link; }

PlayerSettings playerSettings() {
    if (!g_overridesDone) applyOnce();
    return loadRecord();
}

void setViewerOpenSource(bool (*open)()) { g_viewerOpen = open; }
bool viewerOpen() { return g_viewerOpen && g_viewerOpen(); }

namespace testing {
void resetOverrides() {
    std::lock_guard<std::mutex> lock(g_overridesLock);
    g_overridesDone = false;
    g_local = {};
}
}  // namespace testing

}  // namespace recomp::silly
