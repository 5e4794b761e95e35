#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "port/setup/release.h"

namespace setup {

namespace fs = std::filesystem;
class DiscImage;

// The texts one module build reads, besides main.dol. The build and the key
// take the same record, so a key always describes what was built.
struct BuildInputs {
    std::string_view symbols;
    std::string_view splits;
    std::string_view versionMap;
    std::string_view hooks;
    std::string_view ctxHeader;
    std::string_view moduleAbi;
    std::string_view moduleRuntime;
    std::string_view recompilerSource;

    // The texts the program carries for a release (0 USA, 1 Europe).
    static BuildInputs embedded(Release release);
};

// data folder/"game"/<game id>.
fs::path gameFolder(Release release);
// game folder/kModuleFileName.
fs::path modulePath(Release release);

// The text whose SHA-1 is the module key.
std::string moduleKeyText(const DiscImage& image, const BuildInputs& inputs);
// 40 lowercase hex digits.
std::string moduleKey(const DiscImage& image, const BuildInputs& inputs);
std::string moduleKey(const DiscImage& image);

// True when the release's module exists and module.key holds exactly the key.
bool moduleCurrent(const DiscImage& image, const BuildInputs& inputs);
bool moduleCurrent(const DiscImage& image);

}  // namespace setup
