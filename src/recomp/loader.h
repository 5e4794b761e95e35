#pragma once
// Loads the game module built by setup and binds it to the runtime.

#include <filesystem>
#include <string>

#include "src/recomp/module_abi.h"

namespace recomp {

// Loads the module at path, hands it the runtime's service table and keeps
// the tables it returns (see gameModule()). On failure returns false with
// the message in error and leaves no module loaded. Never unloads a module.
bool loadGameModule(const std::filesystem::path& path, std::string& error);

// The table handed to modules (kept for the life of the program).
const RuntimeApi& runtimeApi();

}  // namespace recomp
