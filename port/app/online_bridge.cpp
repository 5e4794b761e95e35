/*
 * Connects online play to the settings file, the disc, the start screen and the crash reports.
 * connectOnline registers the [online] section and fills HostLinks with functions that online play
 * calls when it needs them, so it has to run before the settings are loaded. applyCoopSettings
 * works differently: it pushes the present values, and so runs after loading and after each
 * change.
 */
#include "port/app/online_bridge.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/archive/rarc.h"
#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/process.h"
#include "port/base/settings.h"
#include "port/diagnostics/redaction.h"
#include "port/menu/harness.h"
#include "port/mods/character_packs.h"
#include "port/setup/main_dol.h"
#include "port/start/character_picker.h"
#include "port/start/pictures.h"
#include "port/update/update.h"
#include "src/recomp/console/card/card_hle.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/secret_store.h"
#include "src/recomp/game/online/ui/steam_avatar.h"
#include "support/environment.h"

namespace port {
namespace {

SettingsLine parseOnline(const std::string& section, const std::string& key, const std::string& value) {
    // NotMine leaves the line to other sections' parsers; inside [online], a key that is not taken
    // is reported as unknown.
    if (section != "online") return SettingsLine::NotMine;
    return recomp::online::parseSectionLine(key, value) == recomp::online::SectionLine::Taken
               ? SettingsLine::Taken
               : SettingsLine::UnknownKey;
}

bool gameIdentity(std::uint8_t out[20]) {
    // The identity exists only while the online id is 1, the same id whose record is fetched
    // below. On false, out is not written, so the caller must check the result before using the 20
    // bytes.
    if (onlineDolId() != 1) return false;
    const std::uint8_t* record = dolRecord(1);
    if (!record) return false;
    std::memcpy(out, record, 20);
    return true;
}

bool eventScriptText(unsigned number, std::string& text) {
    char path[32], name[32];
    // The number has at least two digits: 5 gives /Event/event05.szp and text/event05.txt, 123
    // gives event123. Even a ten-digit number fits the 32 bytes of each buffer.
    std::snprintf(path, sizeof path, "/Event/event%02u.szp", number);
    std::snprintf(name, sizeof name, "text/event%02u.txt", number);
    const port::archive::Bytes file = port::archive::readDiscFile(path);
    if (file.empty()) return false;
    port::archive::Archive archive;
    if (!port::archive::parse(archive, port::archive::decompress(file))) return false;
    const port::archive::Node* node = port::archive::find(archive, name);
    if (!node || node->isDirectory) return false;
    // Copies the bytes as they are, with no change of encoding or line ends.
    text.assign(node->data.begin(), node->data.end());
    return true;
}

// What the crash reports must never send: the stored password (the one in
// force, what the secret store keeps) and the one the environment gives.
std::vector<std::string> onlineSecrets() {
    // The list is put together anew on each call, so a password changed during the run is included
    // the next time it is asked for.
    std::vector<std::string> out = recomp::online::secret::storedSecrets();
    out.push_back(recomp::online::savedConfig().password);
    if (const char* v = support::envText("QV_ONLINE_PASSWORD")) out.push_back(v);
    return out;
}

}  // namespace

void connectOnline() {
    // This and the folder are set on every call, ahead of the once check; the section and the
    // links below are set up by the first call alone.
    crash::setSecretSource(onlineSecrets);
    recomp::online::secret::setFolder(configDir());
    static std::once_flag once;
    bool first = false;
    // The lambda only marks this call as the first; the work itself follows outside call_once.
    std::call_once(once, [&first] { first = true; });
    if (!first) return;
    registerSettingsSection({recomp::online::resetSection, parseOnline, recomp::online::writeSection});
    recomp::online::HostLinks links;
    links.gameIdentity = gameIdentity;
    links.programVersion = programVersion;
    // The false asks for a plain restart, without setup.
    links.restartProgram = [] { restartProgram(false, process::programFile()); };
    links.eventScriptText = eventScriptText;
    links.logoTexture = [](recomp::u32* w, recomp::u32* h) { return setup::startLogoTexture(w, h); };
    // Scans the packs on each call, so the count follows packs added or removed while the program
    // runs.
    links.characterPackCount = [] { return int(characterPacks::scan().size()); };
    links.drawCharacterPicker = [](float scale) { characterPacks::drawPicker(scale); };
    links.reportWidget = menu::reportWidget;
    links.steamAvatar = recomp::online::steamAvatar;
    recomp::online::setHostLinks(links);
    // Passes the function, not its present answer, so the cards can ask again at each change.
    recomp::card::setChangesRefused(&recomp::online::joinChosen);
}

void applyCoopSettings() {
    // Co-op receives values here and not callbacks, so a changed key has no effect until this runs
    // again.
    recomp::coop::Settings s;
    s.twoPlayer = settings().enhancements.two_player;
    s.improvements = settings().enhancements.coop_improvements;
    recomp::coop::setSettings(s);
}

}  // namespace port
