/*
 * Keeps the set of enabled texture packs and brings the texture replacements, the loose files and
 * the settings in line with it. The set lives in one State behind the pack mutex; the lists of
 * registered handles are not guarded by it. setPackEnabled and deletePack edit the set, then run
 * registerAll and save at once. A caller that holds packMutex uses addEnabledWhileHeld and
 * markPending instead, and applyPending later does those same two steps. Names pass
 * isValidFolderName before they enter the set or become part of a path to delete.
 */
#include "port/mods/texture_packs.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <system_error>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/mods/loose_files.h"
#include "port/mods/pack_ini.h"
#include "prism/texture/replacement/replacement.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace port::texturePacks {

namespace fs = std::filesystem;

namespace {

struct State {
    std::mutex mutex;  // the pack mutex
    std::set<std::string> enabled;
    std::atomic<bool> pending{false};
    // What the last registerAll registered, per folder (main thread only).
    std::vector<std::vector<prism::texture::replacement::ReplacementHandle>> registered;
};
State& state() {
    static State s;
    return s;
}

// The initializer is here for its side effect: it hands the three setting functions to the
// settings without a call from elsewhere.
const bool kSectionRegistered = [] {
    registerSettingsSection({resetSetting, readSetting, writeSetting});
    return true;
}();

}  // namespace

fs::path packsDir() { return dataDir() / "texture_packs"; }

bool isValidFolderName(const std::string& name) { return packs::isValidFolderName(name); }

std::string readPackName(const fs::path& packFolder, const std::string& folder) {
    const std::optional<std::string> name = packs::firstValue(packs::readPackIni(packFolder), "name=");
    return name ? packs::withoutCarriageReturns(*name) : folder;
}

TexturePackList scan() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    TexturePackList list;
    const fs::path dir = longPath(packsDir());
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return list;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // A failed step sets ec and ends the walk; the packs found so far are still returned.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string folder = utf8Text(it->path().filename());
        std::error_code sec;
        if (!isValidFolderName(folder) || !fs::is_directory(it->path(), sec)) continue;
        TexturePackInfo info;
        info.folder = folder;
        info.name = readPackName(it->path(), folder);
        info.enabled = s.enabled.count(folder) != 0;
        const std::vector<std::string> lines = packs::readPackIni(it->path());
        if (const auto v = packs::lastValue(lines, "textures=")) info.textures = packs::leadingNumber(*v);
        if (const auto v = packs::lastValue(lines, "filecount=")) info.filecount = packs::leadingNumber(*v);
        if (const auto v = packs::lastValue(lines, "version=")) info.version = *v;
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<std::string> enabledPacks() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return {s.enabled.begin(), s.enabled.end()};
}

void setPackEnabled(const std::string& folder, bool enable) {
    if (!isValidFolderName(folder)) return;
    {
        // The lock ends with this block: registerAll takes the same non-recursive mutex through
        // enabledPacks and would deadlock.
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (enable) s.enabled.insert(folder);
        else s.enabled.erase(folder);
    }
    recomp::logf("[textures] pack %s %s", folder.c_str(), enable ? "enabled" : "disabled");
    registerAll();
    saveSettings();
}

bool deletePack(const std::string& folder) {
    if (!isValidFolderName(folder)) return false;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.enabled.erase(folder);
    }
    // A link as the pack folder goes, not what it points to.
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(longPath(packsDir() / folder), ec);
    if (ec) recomp::errorf("[textures] could not delete pack %s: %s", folder.c_str(), ec.message().c_str());
    else recomp::logf("[textures] pack %s deleted", folder.c_str());
    registerAll();
    saveSettings();
    // remove_all gives 0 for a missing folder and the largest value on an error, so both tests are
    // needed. The pack stays disabled either way.
    return !ec && removed > 0;
}

std::mutex& packMutex() { return state().mutex; }

// Takes no lock: the caller holds packMutex(), and locking again here would deadlock.
void addEnabledWhileHeld(const std::string& folder) {
    if (isValidFolderName(folder)) state().enabled.insert(folder);
}

void markPending() { state().pending.store(true); }

void applyPending() {
    // The flag is cleared before the work, so a mark set meanwhile is kept for the next call.
    if (!state().pending.exchange(false)) return;
    registerAll();
    saveSettings();
}

bool isModInstalled(std::int32_t modId) {
    std::error_code ec;
    return fs::is_directory(longPath(packsDir() / ("gb" + std::to_string(modId))), ec);
}

void registerAll() {
    State& s = state();
    const std::vector<std::string> names = enabledPacks();
    rebuildLooseFiles(names);
    // The old handles go first: clearing the list without this would leave them registered with
    // nothing left here to unregister them by.
    for (const auto& handles : s.registered) prism::texture::replacement::unregister(handles);
    s.registered.clear();
    int32_t priority = 0;
    for (const std::string& name : names) {
        const fs::path folder = packsDir() / name;
        std::error_code ec;
        if (!fs::is_directory(longPath(folder), ec)) continue;
        // Packs come in the set's sorted order and a missing folder uses up no number: with a, b
        // and c enabled and b gone, a gets 0 and c gets 1.
        s.registered.push_back(prism::texture::replacement::register_directory(longPath(folder), priority++));
        recomp::logf("[textures] pack %s: %zu textures registered", name.c_str(), s.registered.back().size());
    }
    if (const fs::path env = support::envPath("QV_TEXTURE_PACK_DIR"); !env.empty()) {
        s.registered.push_back(prism::texture::replacement::register_directory(env, 0));
        recomp::logf("[textures] QV_TEXTURE_PACK_DIR: %zu textures registered", s.registered.back().size());
    }
}

void resetSetting() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.enabled.clear();
}

SettingsLine readSetting(const std::string& section, const std::string& key, const std::string& value) {
    if (section != "textures") return SettingsLine::NotMine;
    if (key != "enabled") return SettingsLine::UnknownKey;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Pieces are not trimmed, and invalid ones are skipped: "a,,b c,d" adds a and d. The names
    // join those already in the set; only resetSetting empties it.
    for (size_t at = 0;;) {
        const size_t comma = value.find(',', at);
        const std::string piece = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (isValidFolderName(piece)) s.enabled.insert(piece);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return SettingsLine::Taken;
}

void writeSetting(std::ostream& out) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    out << "[textures]\nenabled=";
    bool first = true;
    // No name can hold a comma, as each insertion checks it, so readSetting gets the same names
    // back; an empty set writes "enabled=", which adds nothing.
    for (const std::string& name : s.enabled) {
        out << (first ? "" : ",") << name;
        first = false;
    }
    out << '\n';
}

}  // namespace port::texturePacks
