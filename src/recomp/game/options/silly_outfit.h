#pragma once
// Ollo's silly player options: the [silly_ollo] settings as the game side
// sees them (with their QV_ overrides applied once), and the outfit
// recolouring of the ten known textures of Ollo and the Hoovrix, which the
// bridge's GXInitTexObj asks for every texture.
#include <array>
#include <memory>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::silly {

// The five outfit pieces, in the order of their settings.
enum Piece { kCap = 0, kShirt = 1, kOveralls = 2, kShoes = 3, kTank = 4, kPieceCount = 5 };

struct PlayerSettings {
    float headScale = 1.0f;
    float bodyScale = 1.0f;
    bool wobble = false;
    float wobbleStrength = 1.0f;
    bool paper = false;
    std::array<bool, kPieceCount> pieceOn{};
    std::array<u32, kPieceCount> pieceColour{0x3CA03C, 0x3CA03C, 0x2C3C8C, 0x6A3A1E, 0xD82020};
};

// Where the settings record lies: read at every call, written back once
// when the overrides are applied (so a later save keeps them). Installed by
// the wiring; unset, the defaults hold and nothing is stored.
struct PlayerSettingsLink {
    PlayerSettings (*load)() = nullptr;
    void (*store)(const PlayerSettings&) = nullptr;
};
void setPlayerSettingsLink(const PlayerSettingsLink& link);
// The settings now; the first call from anyone applies QV_HEAD_SCALE,
// QV_BODY_SCALE, QV_WOBBLE, QV_PAPER, QV_OUTFIT and the five colour
// switches to the record.
PlayerSettings playerSettings();
// The overrides' step on a record (the environment read now).
void applyPlayerOverrides(PlayerSettings& s);

// The outfit presets, in the menu's order: "Classic" clears the four
// clothes flags and keeps their colours; the others set all four. None
// touches the tank.
inline constexpr int kOutfitPresetCount = 5;
extern const char* const kOutfitPresetNames[kOutfitPresetCount];
void applyOutfitPreset(PlayerSettings& s, int preset);

// Whether the model viewer's window is open (recolouring and joint
// changes pause then); installed by the wiring.
void setViewerOpenSource(bool (*open)());
bool viewerOpen();

// The recoloured image for a texture (guest address, size in texels, GX
// format), held for as long as the caller keeps it; null: draw the game's.
// A texture object made from it keeps the hold, so the cache's eviction
// never frees an image the FIFO thread may still read.
std::shared_ptr<const std::vector<u8>> recolouredImage(u32 image, u32 width, u32 height, u32 format);

// ---- the pieces of the recolouring, for tests and benchmarks ------------------
// 64-bit FNV-1a.
u64 fnv1a64(const u8* bytes, size_t n);
// The piece a colour (8-bit channels) falls in under a texture's
// classifier (0 cap, 1 body, 2 shoes, 3 tank); -1 for none.
int classifyColour(int classifier, int r, int g, int b);
// A colour of a piece recoloured to `target` (0xRRGGBB) by the region's
// luma mean; channels 0..255 out (rounded only when packed to RGB565).
void recolourColour(const int in[3], u32 target, double mean, double out[3]);
// The recoloured copy of S image bytes (big-endian GX layout).
std::vector<u8> buildRecoloured(const u8* bytes, size_t size, u32 format, int classifier, const PlayerSettings& s);

struct KnownTexture {
    u64 hash;
    u32 format;
    u32 width, height;
    int classifier;
};
const std::vector<KnownTexture>& knownTextures();

namespace testing {
// Adds a row to the known textures (test titles have none of the game's).
void addKnownTexture(const KnownTexture& row);
// Forgets both caches, the build log count, the override step and the
// added rows.
void reset();
size_t cachedImages();
// Evicted images still held by a texture object.
size_t retiredImages();
}  // namespace testing

}  // namespace recomp::silly
