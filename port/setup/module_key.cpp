/*
 * Decides whether a release's built module can be used again. The disc's identity, the version
 * numbers, the tool arguments and the digests of the build texts are joined into one text, and the
 * SHA-1 of that text is the key. A module is current when its file exists and the key stored
 * beside it equals the one computed now. The overloads without inputs take them from services(),
 * so replaced services change the key as well.
 */
#include "port/setup/module_key.h"

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/version.h"
#include "port/setup/compile.h"
#include "port/setup/disc_image.h"
#include "port/setup/embedded.h"
#include "port/setup/files.h"
#include "port/setup/services.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"
#include "support/module_flags.h"

namespace setup {

BuildInputs BuildInputs::embedded(Release release) {
    bool eu = release == Release::Europe;
    BuildInputs in;
    in.symbols = symbolMapText(eu);
    in.splits = splitsText(eu);
    in.versionMap = versionMapText(eu);
    in.hooks = hooksListText();
    in.ctxHeader = ctxHeaderText();
    in.moduleAbi = moduleAbiText();
    in.moduleRuntime = moduleRuntimeText();
    in.recompilerSource = recompilerSourceText();
    return in;
}

fs::path gameFolder(Release release) { return port::dataDir() / "game" / gameId(release); }

fs::path modulePath(Release release) { return gameFolder(release) / kModuleFileName; }

// Whatever changes the built module has to appear in this text, or a stale module would pass as
// current. Order counts too: the same arguments in another order give another key, which costs a
// rebuild.
std::string moduleKeyText(const DiscImage& image, const BuildInputs& in) {
    std::string t;
    t += "abi " + std::to_string(recomp::kModuleAbiVersion) + "\n";
    t += "program " + port::programVersion() + "\n";
    t += std::string("game ") + gameId(image.release()) + " " + image.dolDigest() + "\n";
    for (const std::string& a : support::moduleCompilerArgs()) t += a + " ";
    t += support::moduleOptimisationRule() + " ";
    for (const std::string& a : support::moduleLinkerArgs()) t += a + " ";
    for (std::string_view text : {in.symbols, in.splits, in.versionMap, in.hooks, in.ctxHeader, in.moduleAbi,
                                  in.moduleRuntime, in.recompilerSource})
        t += sha1Hex(text) + "\n";
    return t;
}

std::string moduleKey(const DiscImage& image, const BuildInputs& inputs) {
    return sha1Hex(moduleKeyText(image, inputs));
}

std::string moduleKey(const DiscImage& image) { return moduleKey(image, services().inputs(image.release())); }

bool moduleCurrent(const DiscImage& image, const BuildInputs& inputs) {
    fs::path folder = gameFolder(image.release());
    std::error_code ec;
    // A module.key left behind without its module does not count, and neither does a file whose
    // existence cannot be checked.
    if (!fs::exists(port::longPath(folder / kModuleFileName), ec) || ec) return false;
    return readWholeFile(folder / "module.key") == moduleKey(image, inputs);
}

bool moduleCurrent(const DiscImage& image) { return moduleCurrent(image, services().inputs(image.release())); }

}  // namespace setup
