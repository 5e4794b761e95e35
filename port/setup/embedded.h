#pragma once
// Texts the program carries for the game-module build. Each is a read-only
// view over data compiled into the program.
#include <string_view>

namespace setup {

// Recompiler inputs: the symbol map of the release, the splits list (USA only),
// the version map (Europe only) and the hooks list (both).
std::string_view symbolMapText(bool european);
std::string_view splitsText(bool european);
std::string_view versionMapText(bool european);
std::string_view hooksListText();
// The module's support code, written into every build.
std::string_view ctxHeaderText();
std::string_view moduleAbiText();
std::string_view moduleRuntimeText();
// The recompiler's own source; a key input only.
std::string_view recompilerSourceText();

}  // namespace setup
