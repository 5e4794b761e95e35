#pragma once
// Loads the game module built by setup and binds it to the runtime.

#include <filesystem>
#include <string>

#include "src/recomp/module_abi.h"
#include "support/result.h"

namespace recomp {

// Loads the module at path, hands it the runtime's service table and keeps
// the tables it returns (see gameModule()). A failure says why and leaves no
// module loaded. Never unloads a module.
support::Result<> loadGameModule(const std::filesystem::path& path);

// The table handed to modules (kept for the life of the program).
const RuntimeApi& runtimeApi();

}  // namespace recomp
