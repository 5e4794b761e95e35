#pragma once
// The online settings: the saved record (the [online] section of
// settings.ini), the start screen's mode, and the QV_ONLINE* environment
// overrides applied on top every time a Config is built.
//
// Threads: the saved Config is read on the game thread every frame and
// changed on the main thread (menus, settings reader); every access takes
// the configuration mutex and callers work on copies.

#include <iosfwd>
#include <string>

namespace recomp::online {

struct Config {
    int mode = 0;      // 0 off, 1 host, 2 join
    bool net = false;  // over the internet (matchmaking server or Steam); else direct UDP
    bool steam = false;
    std::string address;  // direct: this PC's IPv4 address (host) or the host's (join)
    int port = 28555;
    std::string password;
    std::string name = "Player";
    std::string server;
    std::string ice;
    std::string lobbyName = "Quellhaven";
    bool isPublic = false;
    std::string code;
    std::string lobbyId;

    bool operator==(const Config&) const = default;
};

inline constexpr std::size_t kNameMax = 15;
inline constexpr std::size_t kServerMax = 200;
inline constexpr std::size_t kIceMax = 400;
inline constexpr std::size_t kLobbyNameMax = 24;
inline constexpr std::size_t kCodeMax = 12;
inline constexpr std::size_t kLobbyIdMax = 40;

// The saved Config, the start-screen override on its mode when set, then the
// environment overrides.
Config buildConfig();
// The same, for other parts (crash-report context, lobby automation).
Config config();

Config savedConfig();
void storeSavedConfig(const Config& c);
int savedMode();

// The mode chosen on the start screen (-1 none); see setStartMode.
void setStartScreenMode(int mode);
int startScreenMode();

// The saved Config can start a session: mode not off, and for direct play an
// address and a port of 1 to 65535; for internet play Steam or a server and
// (hosting, a code or a lobby id).
bool canOpenDirect();

// Removes every carriage return and line feed, then cuts to max characters.
std::string cleanText(const std::string& text, std::size_t max);

// The environment overrides (read once) applied to a Config.
void applyEnvironment(Config& c);
// Test support: read the overrides again.
void reloadEnvironmentForTests();

// The [online] section of settings.ini: reset to defaults, one key=value
// line (false: not a key of this section), and the section as written.
void resetSection();
enum class SectionLine { UnknownKey, Taken };
SectionLine parseSectionLine(const std::string& key, const std::string& value);
void writeSection(std::ostream& out);

}  // namespace recomp::online
