#pragma once
// What the setup plan and the build call for identity, build inputs and the
// two builds. The program uses the defaults; tests replace them to build
// their own titles (see port/setup/testing.h).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "port/setup/compile.h"
#include "port/setup/module_key.h"
#include "support/result.h"

namespace setup {

class DiscImage;

struct Services {
    // 1 USA, 2 Europe, 0 unsupported.
    int (*identifyDol)(const void* bytes, std::size_t length) = nullptr;
    BuildInputs (*inputs)(Release release) = nullptr;
    std::function<support::Result<>(const DiscImage&, const BuildContext&)> buildModule;
    // The Umbravale overlay from both discs into the folder; empty: never
    // planned.
    std::function<support::Result<>(const DiscImage& usa, const DiscImage& europe, const std::filesystem::path& dir)>
        buildOverlay;
};

// The one set in force; defaults until replaced.
Services& services();
Services defaultServices();

}  // namespace setup
