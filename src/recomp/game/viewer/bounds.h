#pragma once
// The box a model file's vertex positions span, read from the file's bytes
// before anything is loaded (to aim the camera). It never fails: what cannot
// be read leaves the box empty. The offsets are the game's layouts as the
// viewer reads them, not checked against retail files.

#include <cstdint>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

// By model kind: 0 mdl, 1 bin, any other bmd.
Box modelBox(std::uint8_t kind, const Bytes& bytes);
Box mdlBox(const Bytes& bytes);
Box binBox(const Bytes& bytes);
Box bmdBox(const Bytes& bytes);
// The smallest of a bin file's 15 section offsets (12, 16, ..., 68) above
// start and below the file size; the file size when none is.
std::uint64_t binSectionEnd(const Bytes& bytes, std::uint64_t start);

}  // namespace recomp::viewer
