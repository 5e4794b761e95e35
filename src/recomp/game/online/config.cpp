// The online Config: the saved record under the configuration mutex, the
// start screen's mode, the environment overrides and the [online] section.
#include "src/recomp/game/online/config.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "src/recomp/game/online/secret_store.h"
#include "support/environment.h"

namespace recomp::online {
namespace {

// Held just long enough to copy the record or change it, never while building a Config or writing
// the file. The start screen's mode is an atomic of its own and needs no lock.
std::mutex g_configMutex;
Config g_saved;
// -1 means no choice was made. buildConfig takes 0 and up, so a start-screen choice of off (0)
// does replace a saved host or join.
std::atomic<int> g_startScreen{-1};

// The overrides, read once (an empty value counts as unset).
struct Overrides {
    // A name's place here is the index applyEnvironment passes to get(), so the two must change
    // together. The port stands apart because it is parsed as an integer.
    const char* names[10] = {"QV_ONLINE",        "QV_ONLINE_ADDR",   "QV_ONLINE_PASSWORD", "QV_ONLINE_NAME",
                             "QV_ONLINE_NET",    "QV_ONLINE_SERVER", "QV_ONLINE_CODE",     "QV_ONLINE_LOBBY",
                             "QV_ONLINE_PUBLIC", "QV_ONLINE_ICE"};
    bool set[10] = {};
    std::string value[10];
    std::optional<std::int64_t> port = support::envInteger("QV_ONLINE_PORT");
    Overrides() {
        for (int i = 0; i < 10; ++i) {
            const char* v = support::envText(names[i]);
            set[i] = v != nullptr;
            if (set[i]) value[i] = v;
        }
    }
};

std::mutex g_envMutex;
std::shared_ptr<const Overrides> g_env;

// Builds the table on first use. The shared pointer keeps it alive for a caller still reading it
// when reloadEnvironmentForTests drops g_env.
std::shared_ptr<const Overrides> overrides() {
    std::lock_guard lock(g_envMutex);
    if (!g_env) g_env = std::make_shared<const Overrides>();
    return g_env;
}

std::string firstChars(const std::string& text, std::size_t max) { return text.substr(0, max); }

// Any text but the two exact words, "off" included, gives 0.
int parseMode(const std::string& v) { return v == "host" ? 1 : v == "join" ? 2 : 0; }

}  // namespace

// Line breaks are dropped before the cut, so they do not use up the limit: "ab\ncd" with max 3
// gives "abc".
std::string cleanText(const std::string& text, std::size_t max) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != '\r' && ch != '\n') out += ch;
    if (out.size() > max) out.resize(max);
    return out;
}

void applyEnvironment(Config& c) {
    const std::shared_ptr<const Overrides> o = overrides();
    // An unset override gives nullptr and leaves the field as the caller had it.
    auto get = [&o](int i) -> const std::string* { return o->set[i] ? &o->value[i] : nullptr; };
    if (const std::string* v = get(0)) c.mode = parseMode(*v);
    if (const std::string* v = get(1)) c.address = *v;
    // Out of int's range is out of the ports' range too: the transport says so.
    if (o->port) c.port = static_cast<int>(std::clamp<std::int64_t>(*o->port, INT_MIN, INT_MAX));
    if (const std::string* v = get(2)) c.password = *v;
    if (const std::string* v = get(3)) c.name = firstChars(*v, kNameMax);
    // One variable decides both flags: "steam" sets both, "internet" sets net alone, and another
    // value clears both, which means direct play even if the saved record says Steam.
    if (const std::string* v = get(4)) {
        c.net = *v == "internet" || *v == "steam";
        c.steam = *v == "steam";
    }
    if (const std::string* v = get(5)) c.server = *v;
    if (const std::string* v = get(6)) c.code = *v;
    if (const std::string* v = get(7)) c.lobbyName = cleanText(*v, kLobbyNameMax);
    if (const std::string* v = get(8)) c.isPublic = *v == "1";
    if (const std::string* v = get(9)) c.ice = *v;
}

void reloadEnvironmentForTests() {
    std::lock_guard lock(g_envMutex);
    g_env.reset();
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

// The order is the precedence: QV_ONLINE beats the start screen's mode, which beats the saved one.
// Nothing is cached, so a stored change shows in the next call.
Config buildConfig() {
    Config c = savedConfig();
    const int start = g_startScreen.load();
    if (start >= 0) c.mode = start;
    applyEnvironment(c);
    return c;
}

Config config() { return buildConfig(); }

// Judges the saved record alone, without the start screen or the environment. For example, Steam
// with neither code nor lobby id passes for a host (mode 1) but not for a joiner (mode 2).
bool canOpenDirect() {
    const Config c = savedConfig();
    if (c.mode == 0) return false;
    if (!c.net) return !c.address.empty() && c.port >= 1 && c.port <= 65535;
    return (c.steam || !c.server.empty()) && (c.mode == 1 || !c.code.empty() || !c.lobbyId.empty());
}

void resetSection() { storeSavedConfig(Config{}); }

// Changes only the field its key names; the others keep their values, so resetSection must run
// first if absent keys are to mean defaults. A port that is not a number becomes 0, which
// canOpenDirect refuses for direct play.
SectionLine parseSectionLine(const std::string& key, const std::string& v) {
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
    const Config c = savedConfig();
    auto line = [&out](const char* key, const std::string& value) {
        // A line break inside a value would start a new line in the file and be read back as
        // another key. Passing the value's own size as the limit means nothing else is cut.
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
