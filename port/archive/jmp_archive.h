// JMP tables inside a parsed archive: the start of a path, and one table
// decoded, patched and put back.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "port/archive/rarc.h"
#include "src/recomp/game/jmp/jmp.h"

namespace recomp::unused2 {

// The first three words of the first row of "path/<name>", as floats (the
// path's first point); none when the table is missing or too short.
std::optional<std::array<float, 3>> readPathStart(const port::archive::Archive& archive, std::string_view pathName);

// Decodes the table at `path` ("jmp/enemyinfo"), lets `patch` change it and
// puts the encoded table back; a missing or damaged table is logged and the
// archive left as it was.
void patchJmpTable(port::archive::Archive& archive, std::string_view path, const std::function<void(Jmp&)>& patch);

}  // namespace recomp::unused2
