// The online Config: the saved record under the configuration mutex, the
// start screen's mode, the environment overrides and the [online] section.
#include "src/recomp/online/config.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <ostream>

#include "src/recomp/online/secret_store.h"
#include "support/environment.h"

namespace recomp::online {
namespace {

// Held just while g_saved is copied or one of its fields is touched. It is not recursive, so code
// that already holds it must not call savedConfig or storeSavedConfig.
std::mutex g_configMutex;
Config g_saved;
// -1 means the start screen has chosen nothing. 0 is a real choice, and buildConfig lets it turn a
// saved host or join mode off.
std::atomic<int> g_startScreen{-1};

// An override: set and not empty.
const char* env(const char* name) {
    const char* v = support::environment(name);
    // An empty variable counts as unset, so it cannot blank a saved setting.
    return v && *v ? v : nullptr;
}

std::string firstChars(const std::string& text, std::size_t max) { return text.substr(0, max); }

// Any unknown word gives 0, so a misspelt mode turns online play off.
int parseMode(const std::string& v) { return v == "host" ? 1 : v == "join" ? 2 : 0; }

}  // namespace

// The saved section holds one key=value per line, so a line break inside a value would split it in
// two. Breaks go before the cut, so max counts kept bytes: "ab\ncd" with max 4 gives "abcd".
std::string cleanText(const std::string& text, std::size_t max) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != '\r' && ch != '\n') out += ch;
    if (out.size() > max) out.resize(max);
    return out;
}

void applyEnvironment(Config& c) {
    if (const char* v = env("QV_ONLINE")) c.mode = parseMode(v);
    if (const char* v = env("QV_ONLINE_ADDR")) c.address = v;
    if (const char* v = env("QV_ONLINE_PORT")) c.port = std::atoi(v);
    if (const char* v = env("QV_ONLINE_PASSWORD")) c.password = v;
    if (const char* v = env("QV_ONLINE_NAME")) c.name = firstChars(v, kNameMax);
    // One variable sets both flags: "steam" turns on net and steam, "internet" net alone, and any
    // other word clears both.
    if (const char* v = env("QV_ONLINE_NET")) {
        const std::string n = v;
        c.net = n == "internet" || n == "steam";
        c.steam = n == "steam";
    }
    if (const char* v = env("QV_ONLINE_SERVER")) c.server = v;
    if (const char* v = env("QV_ONLINE_CODE")) c.code = v;
    if (const char* v = env("QV_ONLINE_LOBBY")) c.lobbyName = cleanText(v, kLobbyNameMax);
    if (const char* v = env("QV_ONLINE_PUBLIC")) c.isPublic = std::string(v) == "1";
    if (const char* v = env("QV_ONLINE_ICE")) c.ice = v;
}

Config savedConfig() {
    std::lock_guard lock(g_configMutex);
    return g_saved;
}

void storeSavedConfig(const Config& c) {
    std::lock_guard lock(g_configMutex);
    g_saved = c;
}

int savedMode() {
    std::lock_guard lock(g_configMutex);
    return g_saved.mode;
}

void setStartScreenMode(int mode) { g_startScreen.store(mode); }
int startScreenMode() { return g_startScreen.load(); }

Config buildConfig() {
    // Later steps win: saved record, then start screen, then environment. They change a copy, so
    // overrides never reach g_saved or the section writeSection writes.
    Config c = savedConfig();
    const int start = g_startScreen.load();
    if (start >= 0) c.mode = start;
    applyEnvironment(c);
    return c;
}

Config config() { return buildConfig(); }

bool canOpenDirect() {
    const Config c = savedConfig();
    if (c.mode == 0) return false;
    // Port text that atoi cannot read becomes 0 and fails this range check.
    if (!c.net) return !c.address.empty() && c.port >= 1 && c.port <= 65535;
    // A host needs no code because it opens the lobby; a joiner must name one by code or lobby id.
    return (c.steam || !c.server.empty()) && (c.mode == 1 || !c.code.empty() || !c.lobbyId.empty());
}

void resetSection() { storeSavedConfig(Config{}); }

SectionLine parseSectionLine(const std::string& key, const std::string& v) {
    // Each line changes g_saved in place under the lock, so keys absent from the section keep
    // their earlier values; resetSection gives a fresh start.
    std::lock_guard lock(g_configMutex);
    Config& c = g_saved;
    if (key == "mode") c.mode = parseMode(v);
    else if (key == "net") c.net = v == "internet";
    else if (key == "steam") c.steam = v == "1";
    else if (key == "address") c.address = v;
    else if (key == "port") c.port = std::atoi(v.c_str());
    else if (key == "password") c.password = secret::unprotect(v);
    else if (key == "name") c.name = firstChars(v, kNameMax);
    else if (key == "server") c.server = cleanText(v, kServerMax);
    else if (key == "ice") c.ice = cleanText(v, kIceMax);
    else if (key == "lobby_name") c.lobbyName = cleanText(v, kLobbyNameMax);
    else if (key == "public") c.isPublic = v == "1";
    else if (key == "code") c.code = cleanText(v, kCodeMax);
    else if (key == "lobby_id") c.lobbyId = cleanText(v, kLobbyIdMax);
    else return SectionLine::UnknownKey;
    return SectionLine::Taken;
}

void writeSection(std::ostream& out) {
    // Working on a copy keeps the lock free during the password protection and the stream output.
    const Config c = savedConfig();
    auto line = [&out](const char* key, const std::string& value) {
        // The limit is the value's own length, so nothing is cut and only line breaks are dropped.
        out << key << '=' << cleanText(value, value.size()) << '\n';
    };
    out << "[online]\n";
    line("mode", c.mode == 1 ? "host" : c.mode == 2 ? "join" : "off");
    line("net", c.net ? "internet" : "direct");
    line("steam", c.steam ? "1" : "0");
    line("address", c.address);
    line("port", std::to_string(c.port));
    line("password", secret::protect(c.password));
    line("name", c.name);
    line("server", c.server);
    line("ice", c.ice);
    line("lobby_name", c.lobbyName);
    line("public", c.isPublic ? "1" : "0");
    line("code", c.code);
    line("lobby_id", c.lobbyId);
}

}  // namespace recomp::online
