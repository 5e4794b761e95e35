#pragma once
// What the viewer tells from a file's name and first bytes: model kinds (the
// game's mdl and bin models, J3D bmd/bdl), animation kinds, and the checks
// and names the file side and the loaders share. The layouts are the game's
// as far as the viewer relies on them (not checked against retail files).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

enum ModelKind : std::uint8_t { kMdl = 0, kBin = 1, kBmd = 2 };
enum AnimKind : std::uint8_t {
    kKey = 0,
    kTxp = 1,
    kClk = 2,
    kBck = 3,
    kBtk = 4,
    kBpk = 5,
    kBrk = 6,
    kAnm = 7,
    kNotAnimation = 8,
};

// The model kind of a file (its archive member name, or the disc path for a
// file that is not an archive), none when it is no model.
std::optional<std::uint8_t> modelKind(std::string_view name, const Bytes& bytes);
// The animation kind, kNotAnimation for anything else.
std::uint8_t animKind(std::string_view name, const Bytes& bytes);
// "mdl", "bin", or "bmd" for any other kind.
const char* kindName(std::uint8_t kind);
// "key" ... "anm" for kinds 0 to 7, "" otherwise.
const char* animKindName(std::uint8_t kind);

// The text after the last '/', the whole text without one.
std::string baseName(std::string_view path);
// The base name cut before its last '.'.
std::string fileStem(std::string_view name);

// Whether a texture-pattern (txp) or colour (clk) animation refers only to
// materials and textures the mdl model has.
bool animFitsModel(std::uint8_t kind, const Bytes& animation, const Bytes& model);

// The 3x4 identity, row-major.
std::array<float, 12> identityPlacement();

}  // namespace recomp::viewer
