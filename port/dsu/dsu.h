#pragma once
// The DSU client: pads that other programs serve over UDP (pad drivers,
// phone apps) become SDL virtual gamepads, which gamepad management then
// takes like any other pad (a port, a binding profile). Motion reaches the
// virtual gamepad's accelerometer and gyroscope.
//
// Threads and locks:
// - One client thread does all network work: it opens the servers of the
//   settings, sends requests every second and checks and decodes what comes
//   back. It starts at the first update() that finds the client enabled and
//   runs until shutdown().
// - update() runs under the controls mutex: on the guest thread before each
//   pad read and on the main thread in the controls window. It creates,
//   feeds and removes the virtual gamepads (SDL is called under the state
//   mutex). The client thread never takes the controls mutex.
// - settingsMutex() guards the three settings; stateMutex() the server list
//   with its slots and the virtual gamepads. Never hold both at once.
// Lines go to the log with "[dsu] " in front.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/dsu/dsu_protocol.h"
#include "support/udp.h"

namespace port {
enum class SettingsLine;  // port/base/settings.h
}

namespace port::dsu {

inline constexpr int kMaxServers = 4;
inline constexpr const char* kDefaultServers = "127.0.0.1:26760";
enum Layout : int { kGameCube = 0, kPlayStation = 1 };

// [controls.dsu] of settings.ini.
struct Settings {
    bool enabled = false;
    std::string servers = kDefaultServers;  // entries separated by ';' or ','
    int layout = kGameCube;
};
std::mutex& settingsMutex();
Settings& settings();  // hold settingsMutex()
// Raised by one after every change of the settings (read without a lock).
uint32_t settingsGeneration();
void bumpSettingsGeneration();

void resetSettings();
port::SettingsLine parseSettingsLine(const std::string& section, const std::string& key, const std::string& value);
void writeSettings(std::ostream& out);

// Cut at ';' and ',', trimmed of spaces and tabs, empty pieces dropped, the
// first kMaxServers kept.
std::vector<std::string> parseServerList(const std::string& text);

// One server entry of the running client (hold stateMutex()).
struct Server {
    std::string entry, host, port;
    std::string error;  // empty while the socket is open
    support::udp::Socket socket = support::udp::kNoSocket;
    support::udp::Address address;
    uint64_t lastReply = 0, lastRequest = 0;  // ns, steady clock; 0 never
    uint32_t serverId = 0;
    uint16_t serverVersion = 0;
    uint32_t otherSenders = 0;  // datagrams from other addresses
    uint32_t rejected = 0;      // datagrams that failed the checks
    Slot slots[kSlots];
    // The first datagram of each kind dropped is logged even without the log.
    bool loggedDrop[4] = {};
    bool loggedBadMotion[kSlots] = {};
};
std::mutex& stateMutex();
const std::vector<std::unique_ptr<Server>>& servers();

// "DSU slot %d" while one server is configured, else "DSU %d slot %d"
// (numbers from 1): the virtual gamepad's name and key.
std::string padName(int server, int serverCount, int slot);

// The virtual gamepads made from the live slots (a slot is live while
// reports come, for 2 s after the last).
void update();
struct VirtualPadInfo {
    std::string key;
    uint32_t instance = 0;  // 0 when attaching failed
    int layout = kGameCube;
};
std::vector<VirtualPadInfo> virtualPads();

// Stops and joins the client thread, removes the virtual gamepads and
// closes the sockets (program end; tests). A later update() starts anew.
void shutdown();
bool clientRunning();
uint32_t clientId();

}  // namespace port::dsu
