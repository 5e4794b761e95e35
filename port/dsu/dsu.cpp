/*
 * Receives controller states from DSU servers over UDP and presents each live slot as an SDL
 * virtual gamepad. clientThread opens the sockets, repeats its requests every second and decodes
 * the replies into the servers' slots; update starts that thread and attaches, feeds and detaches
 * the gamepads from those slots. Both work on one Client object, whose stateMutex guards the
 * server list and the pads. A settings change raises a generation number, which makes the thread
 * rebuild its server list. shutdown joins the thread before it releases pads and sockets.
 */
#include "port/dsu/dsu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <thread>

#include "port/base/settings.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "src/recomp/console/core/log.h"
#include "support/clock.h"
#include "support/environment.h"
#include "support/sockets.h"
#include "support/text_format.h"
#include "support/udp.h"

namespace port::dsu {

namespace {

namespace udp = support::udp;

constexpr uint64_t kSecondNs = 1'000'000'000ull;
// Twice the request period, so a slot outlives one lost request before its gamepad is taken away.
constexpr uint64_t kLiveNs = 2 * kSecondNs;
constexpr std::size_t kReceiveBuffer = 2048;
// Bounds both the socket wait and the idle pause, and so how long a new setting or a stop can go
// unnoticed there.
constexpr int kWaitMs = 100;
// Datagrams taken from one socket in one pass before the client looks
// again at its requests and settings: a flood cannot hold it.
constexpr int kDatagramsPerPass = 256;
// Indexes Server::loggedDrop. handleDatagram derives the first three from a Check value less one,
// so their order has to follow that enum's.
enum Drop { kDropNotDsus = 0, kDropVersionOrLength, kDropCrc, kDropOtherSender };

// Identified by key, the name padName gives. A pad whose attachment failed is kept with a zero
// instance or a null joystick.
struct VirtualPad {
    uint32_t instance = 0;
    prism::sdl::SDL_Joystick* joystick = nullptr;
    std::string key;
    int layout = kGameCube;
};

// Three separate locks: settingsMutex for the settings text, stateMutex for servers and pads,
// threadMutex for starting and stopping. The code here takes them one after another, never
// settingsMutex or threadMutex together with stateMutex, so no lock order has to be kept among
// them.
struct Client {
    std::mutex settingsMutex;
    Settings settings;
    // Raised after a settings change; the thread compares it with the number it last applied, so
    // several changes between two passes cost one rebuild.
    std::atomic<uint32_t> generation{0};

    std::mutex stateMutex;
    std::vector<std::unique_ptr<Server>> servers;
    std::vector<VirtualPad> pads;

    std::mutex threadMutex;  // start and stop
    std::thread thread;
    // Stays true while the thread exists, also after the client has been disabled; the thread then
    // idles with an empty server list.
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::condition_variable wake;
    std::mutex wakeMutex;
    std::atomic<uint32_t> id{0};
    bool log = false;
};

// Never destroyed: the thread may outlive static destruction at exit.
Client& client() {
    static Client* c = new Client;
    return *c;
}

std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Host and port of an entry, the socket and the address; `error` says why not.
void openServer(Server& s) {
    const std::size_t colon = s.entry.rfind(':');
    s.host = colon == std::string::npos ? s.entry : s.entry.substr(0, colon);
    s.port = colon == std::string::npos ? "26760" : s.entry.substr(colon + 1);
    if (s.host.size() > 2 && s.host.front() == '[' && s.host.back() == ']')
        s.host = s.host.substr(1, s.host.size() - 2);
    const support::Result<udp::Address> address = udp::resolve(s.host, s.port);
    if (!address) {
        s.error = "cannot resolve " + s.entry + ": " + address.error();
        return;
    }
    s.address = *address;
    s.socket = udp::openFor(s.address.family);
    if (s.socket == udp::kNoSocket) s.error = "cannot open a UDP socket";
}

// The list must be out of the thread's reach: either swapped out by the thread itself or left
// behind after the join in shutdown.
void closeServers(std::vector<std::unique_ptr<Server>>& list) {
    for (auto& s : list) udp::closeSocket(s->socket);
    list.clear();
}

// The sender check: the same family, port and address as the server's.
bool fromServer(const udp::Address& from, const udp::Address& server) {
    if (from.family != server.family || from.port != server.port) return false;
    if (from.family == udp::kIpv4) return std::memcmp(from.ip, server.ip, 4) == 0;
    if (from.family == udp::kIpv6) return std::memcmp(from.ip, server.ip, 16) == 0;
    return false;
}

// Every drop is counted; each kind is logged the first time, and every time
// with the log on.
void logDrop(Server& s, int kind, const std::string& line) {
    const bool first = !s.loggedDrop[kind];
    s.loggedDrop[kind] = true;
    if (client().log) recomp::logf("%s", line.c_str());
    else if (first) recomp::logf("%s; more such are only counted (QV_DSU_LOG=1 logs each)", line.c_str());
}

// Call with stateMutex held, since it changes the server's counters and slots. The sender is
// checked before the content, so a stranger's datagram cannot touch the server's id, version or
// slots.
void handleDatagram(Server& s, const uint8_t* data, std::size_t size, const udp::Address& from, uint64_t now) {
    Client& c = client();
    if (!fromServer(from, s.address)) {
        ++s.otherSenders;
        const std::string sender = from.family == udp::kOther ? "?" : udp::addressText(from);
        logDrop(s, kDropOtherSender,
                support::formatText("[dsu] %s: dropped a datagram from %s:%u (not the server)", s.entry.c_str(),
                                    sender.c_str(), from.family == udp::kOther ? 0u : unsigned(from.port)));
        return;
    }
    Header h;
    std::size_t counted = 0;
    const Check check = checkDatagram(data, size, h, counted);
    if (check != Check::Accepted) {
        ++s.rejected;
        // Check values start with Accepted, which has returned to the normal path by now;
        // subtracting one turns a rejection into an index from 0.
        logDrop(s, static_cast<int>(check) - 1,
                support::formatText("[dsu] %s: rejected a %zu-byte datagram (%s)", s.entry.c_str(), counted,
                                    checkReason(check)));
        return;
    }
    // Any accepted datagram refreshes these, so lastReply moves even when the reply carries no pad
    // data.
    s.serverVersion = h.version;
    s.serverId = h.senderId;
    s.lastReply = now;
    if (h.type != kPadData || h.length < kMinPadDataLength) return;
    // The decoder gets the length stated in the header plus 16 rather than the received size, so
    // extra bytes after the stated end are not read.
    const Decoded d = decodePadData(data, static_cast<std::size_t>(h.length) + 16, s.slots, now);
    if (d.slot < 0) return;
    const Slot& slot = s.slots[d.slot];
    // Without the log switch this is reported once per slot, as a server may send such values many
    // times a second.
    if (d.badMotion && (c.log || !s.loggedBadMotion[d.slot])) {
        s.loggedBadMotion[d.slot] = true;
        recomp::logf("[dsu] %s slot %d: motion values that are not finite numbers were left out", s.entry.c_str(),
                     d.slot + 1);
    }
    if (!c.log) return;
    if (d.becameConnected || d.buttonsChanged)
        recomp::logf("[dsu] %s slot %d: buttons %02X %02X home %u, sticks %u,%u %u,%u, L2 %u R2 %u", s.entry.c_str(),
                     d.slot + 1, slot.buttons1, slot.buttons2, slot.home, slot.leftX, slot.leftY, slot.rightX,
                     slot.rightY, slot.analogL2, slot.analogR2);
    if (d.windowEnded && slot.packetsLastSecond)
        recomp::logf("[dsu] %s slot %d: %u packets/s (rejected %u, other senders %u)", s.entry.c_str(), d.slot + 1,
                     slot.packetsLastSecond, s.rejected, s.otherSenders);
}

// Sleeps until the time is up or stop is set. The predicate also covers a stop that came before
// the wait began.
void pause(int ms) {
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.wakeMutex);
    c.wake.wait_for(lock, std::chrono::milliseconds(ms), [&c] { return c.stop.load(); });
}

// Each pass applies new settings, sends the requests that are due and then takes in replies. Name
// resolution and the waits happen outside stateMutex, so update is not held up by the network.
void clientThread() {
    Client& c = client();
    if (!support::startSockets()) recomp::logf("[dsu] the socket library cannot be used");
    std::random_device random;
    c.id = random();
    std::vector<uint8_t> buffer(kReceiveBuffer);
    // One less than the current number, wrapping at zero, so the first pass always sees a
    // difference and builds the list.
    uint32_t applied = c.generation.load() - 1;
    while (!c.stop.load()) {
        const uint32_t generation = c.generation.load();
        if (generation != applied) {
            applied = generation;
            Settings copy;
            {
                std::lock_guard<std::mutex> lock(c.settingsMutex);
                copy = c.settings;
            }
            std::vector<std::unique_ptr<Server>> fresh;
            if (copy.enabled)
                for (const std::string& entry : parseServerList(copy.servers)) {
                    auto s = std::make_unique<Server>();
                    s->entry = entry;
                    openServer(*s);
                    if (s->error.empty())
                        recomp::logf("[dsu] client for %s (%s port %s)", s->entry.c_str(), s->host.c_str(),
                                     s->port.c_str());
                    else recomp::logf("[dsu] %s", s->error.c_str());
                    fresh.push_back(std::move(s));
                }
            {
                std::lock_guard<std::mutex> lock(c.stateMutex);
                // The new list goes in under the lock and the old one comes out in `fresh`, whose
                // sockets are then closed without holding up other users of the state. The new
                // servers start with empty slots, so existing gamepads go away until reports
                // arrive.
                std::swap(c.servers, fresh);
            }
            closeServers(fresh);
        }

        std::vector<udp::Socket> sockets;
        std::vector<Server*> owners;
        {
            std::lock_guard<std::mutex> lock(c.stateMutex);
            const uint64_t now = support::steadyNanos();
            for (auto& s : c.servers) {
                if (s->socket == udp::kNoSocket) continue;
                // A new server has never been asked, so it gets its requests at once. Asking again
                // each second also renews the subscription, which DSU servers let lapse.
                if (s->lastRequest == 0 || now - s->lastRequest >= kSecondNs) {
                    const std::vector<uint8_t> info = infoRequest(c.id), pads = padDataRequest(c.id);
                    udp::sendTo(s->socket, s->address, info.data(), info.size());
                    udp::sendTo(s->socket, s->address, pads.data(), pads.size());
                    s->lastRequest = now;
                }
                sockets.push_back(s->socket);
                owners.push_back(s.get());
            }
        }
        // Without a socket there is nothing to wait on; the pause keeps the loop from spinning
        // while the client is off or every server failed to open.
        if (sockets.empty()) {
            pause(kWaitMs);
            continue;
        }
        std::vector<bool> ready;
        if (udp::waitReadable(sockets, kWaitMs, ready) <= 0) continue;
        // Only this thread replaces the list, so the sockets stay open here.
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!ready[i]) continue;
            for (int n = 0; n < kDatagramsPerPass && !c.stop.load(); ++n) {
                udp::Address from;
                const long got = udp::receiveFrom(sockets[i], buffer.data(), buffer.size(), from);
                if (got < 0) break;
                // Taken per datagram rather than per pass, so update gets a chance between two of
                // them during a burst.
                std::lock_guard<std::mutex> lock(c.stateMutex);
                handleDatagram(*owners[i], buffer.data(), static_cast<std::size_t>(got), from, support::steadyNanos());
            }
        }
    }
}

// SDL's mapping of the new gamepad under the pad's own name, without the
// element that ties it to one name's CRC.
void installOwnMapping(uint32_t instance, const std::string& key) {
    char* sdlMapping = prism::sdl::SDL_GetGamepadMappingForID(instance);
    if (!sdlMapping) return;
    const std::string mapping = sdlMapping;
    // The string belongs to the caller and must go back through SDL_free; everything below works
    // on the copy.
    prism::sdl::SDL_free(sdlMapping);
    const std::size_t first = mapping.find(',');
    const std::size_t second = first == std::string::npos ? first : mapping.find(',', first + 1);
    if (second == std::string::npos) return;
    std::string elements = mapping.substr(second);
    const std::size_t crc = elements.find(",crc:");
    if (elements.size() > 4 && crc != std::string::npos) {
        const std::size_t end = elements.find(',', crc + 1);
        elements.erase(crc, end == std::string::npos ? std::string::npos : end - crc);
    }
    std::string name = key;
    // A comma would end the name field and shift all that follows.
    for (char& ch : name)
        if (ch == ',') ch = ' ';
    char guid[33] = {};
    prism::sdl::SDL_GUIDToString(prism::sdl::SDL_GetJoystickGUIDForID(instance), guid, sizeof guid);
    const std::string own = std::string(guid) + "," + name + elements;
    if (own == mapping) return;
    // SDL returns 1 for a new mapping and 0 for an updated one; only a negative value is a
    // failure.
    if (prism::sdl::SDL_AddGamepadMapping(own.c_str()) < 0)
        recomp::logf("[dsu] %s: no own gamepad mapping (%s)", key.c_str(), prism::sdl::SDL_GetError());
    else if (client().log) recomp::logf("[dsu] %s: mapping %s", key.c_str(), own.c_str());
}

// Returns a pad even on failure. update then finds its key and does not try to attach it again on
// every call; the next try comes after the slot has gone away or the layout has changed.
VirtualPad attachVirtualPad(const std::string& key, int layout) {
    static const prism::sdl::SDL_VirtualJoystickSensorDesc kSensors[2] = {{prism::sdl::SDL_SENSOR_ACCEL, 0.0f},
                                                                          {prism::sdl::SDL_SENSOR_GYRO, 0.0f}};
    prism::sdl::SDL_VirtualJoystickDesc d;
    d.type = prism::sdl::SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = layout == kPlayStation ? 0x054C : 0x057E;
    d.product_id = layout == kPlayStation ? 0x09CC : 0x0337;
    d.naxes = 6;
    // The masks have one bit per declared axis and button, 6 and 26, and must follow the counts.
    d.axis_mask = 0x3F;
    d.nbuttons = 26;
    d.button_mask = 0x3FFFFFF;
    d.nsensors = 2;
    d.sensors = kSensors;
    d.name = key.c_str();
    VirtualPad pad;
    pad.key = key;
    pad.layout = layout;
    // Clears any older message, so that the failure line below shows an error from this
    // attachment.
    prism::sdl::SDL_ClearError();
    pad.instance = prism::sdl::SDL_AttachVirtualJoystick(&d);
    if (pad.instance) {
        installOwnMapping(pad.instance, key);
        pad.joystick = prism::sdl::SDL_OpenJoystick(pad.instance);
        if (pad.joystick) {
            // Axes 4 and 5 are the triggers, whose released position is -32768, not 0; left at 0
            // they would read as half pressed.
            prism::sdl::SDL_SetJoystickVirtualAxis(pad.joystick, 4, -32768);
            prism::sdl::SDL_SetJoystickVirtualAxis(pad.joystick, 5, -32768);
        }
    }
    const bool failed = !pad.instance || !pad.joystick;
    recomp::logf("[dsu] %s connected (virtual gamepad %u)%s%s", key.c_str(), pad.instance, failed ? ": " : "",
                 failed ? prism::sdl::SDL_GetError() : "");
    return pad;
}

// The joystick is closed before its device is detached. Clearing both fields keeps a repeated call
// from closing or detaching twice.
void disconnect(VirtualPad& pad) {
    if (pad.joystick) prism::sdl::SDL_CloseJoystick(pad.joystick);
    if (pad.instance) prism::sdl::SDL_DetachVirtualJoystick(pad.instance);
    pad.joystick = nullptr;
    pad.instance = 0;
    recomp::logf("[dsu] %s disconnected", pad.key.c_str());
}

// Puts the middle value 128 at 0; 0 becomes -32768 and 255 becomes 32512.
int16_t stick(uint8_t v) { return static_cast<int16_t>(v * 256 - 32768); }
// Turns the axis over, as a larger DSU value means up and SDL counts down as positive. 128 gives 0
// and 255 gives -32512; 0 would give 32768, one more than an int16_t holds, hence the special
// case.
int16_t stickInverted(uint8_t v) { return static_cast<int16_t>(v == 0 ? 32767 : 32768 - v * 256); }
// Spreads 0 to 255 over the full range: 0 gives -32768 and 255 gives 32767.
int16_t trigger(uint8_t v) { return static_cast<int16_t>(v * 257 - 32768); }

// The index into `down` is SDL's gamepad button number (5 is Guide, 11 to 14 the directional pad).
// Every button and axis is sent on each call, so a released one is cleared without comparing with
// an earlier state.
void pushPadState(prism::sdl::SDL_Joystick* js, const Slot& s, int layout) {
    bool down[26] = {};
    auto bit = [](uint8_t byte, int b) { return ((byte >> b) & 1) != 0; };
    down[4] = bit(s.buttons1, 0);
    down[7] = bit(s.buttons1, 1);
    down[6] = bit(s.buttons1, 3);
    down[11] = bit(s.buttons1, 4);
    down[14] = bit(s.buttons1, 5);
    down[12] = bit(s.buttons1, 6);
    down[13] = bit(s.buttons1, 7);
    down[0] = bit(s.buttons2, 5);
    down[3] = bit(s.buttons2, 7);
    down[5] = s.home != 0;
    // True only when the trigger bit is set while the analog value is 0, as from a pad whose
    // triggers are plain buttons. The axes below then go to full travel: 255, which becomes 32767.
    const bool l2Click = bit(s.buttons2, 0) && s.analogL2 == 0, r2Click = bit(s.buttons2, 1) && s.analogR2 == 0;
    if (layout == kPlayStation) {
        down[8] |= bit(s.buttons1, 2);
        down[9] = bit(s.buttons2, 2);
        down[10] = bit(s.buttons2, 3);
        down[2] |= bit(s.buttons2, 4);
        down[1] |= bit(s.buttons2, 6);
        down[20] = s.touch != 0;
    } else {
        // This layout sends bits 4 and 6 of buttons2 to the opposite buttons from the PlayStation
        // branch, and bit 2 of buttons1 to button 10 instead of 8. Buttons 22 and 23 also take the
        // plain trigger clicks.
        down[10] |= bit(s.buttons1, 2);
        down[1] |= bit(s.buttons2, 4);
        down[2] |= bit(s.buttons2, 6);
        down[22] = bit(s.buttons2, 2) || l2Click;
        down[23] = bit(s.buttons2, 3) || r2Click;
    }
    for (int b = 0; b < 26; ++b) prism::sdl::SDL_SetJoystickVirtualButton(js, b, down[b]);
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 0, stick(s.leftX));
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 1, stickInverted(s.leftY));
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 2, stick(s.rightX));
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 3, stickInverted(s.rightY));
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 4, trigger(s.analogL2 == 0 && bit(s.buttons2, 0) ? 255 : s.analogL2));
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 5, trigger(s.analogR2 == 0 && bit(s.buttons2, 1) ? 255 : s.analogR2));
    if (s.hasMotion) {
        // DSU counts motion time in microseconds and SDL expects nanoseconds.
        prism::sdl::SDL_SendJoystickVirtualSensorData(js, prism::sdl::SDL_SENSOR_ACCEL, s.motionTimestamp * 1000,
                                                      s.accel, 3);
        prism::sdl::SDL_SendJoystickVirtualSensorData(js, prism::sdl::SDL_SENSOR_GYRO, s.motionTimestamp * 1000, s.gyro,
                                                      3);
    }
}

SettingsLine readFlag(const std::string& v, bool& out) {
    if (v == "1" || v == "true") out = true;
    else if (v == "0" || v == "false") out = false;
    else return SettingsLine::BadValue;
    return SettingsLine::Taken;
}

// Runs during static initialisation and hooks the settings section in without a call from
// elsewhere. client() builds its object on first use, so the order of static objects does not
// matter here.
struct Registrar {
    Registrar() {
        client().log = support::envSwitch("QV_DSU_LOG").value_or(false);
        port::registerSettingsSection({resetSettings, parseSettingsLine, writeSettings});
    }
} s_registrar;

}  // namespace

std::mutex& settingsMutex() { return client().settingsMutex; }
// Returns the live object: hold settingsMutex while using it and call bumpSettingsGeneration after
// a change, or the thread will not notice.
Settings& settings() { return client().settings; }
uint32_t settingsGeneration() { return client().generation.load(); }
void bumpSettingsGeneration() { client().generation.fetch_add(1); }
std::mutex& stateMutex() { return client().stateMutex; }
// Hold stateMutex for as long as the list or a server in it is used; the thread may swap and free
// them otherwise.
const std::vector<std::unique_ptr<Server>>& servers() { return client().servers; }
// Zero until the thread has started and drawn its random number.
uint32_t clientId() { return client().id.load(); }
bool clientRunning() { return client().started.load(); }

void resetSettings() {
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        settings() = Settings{};
    }
    bumpSettingsGeneration();
}

// Lines of other sections are turned away before the lock. Within this section the generation
// rises for every line, even an unknown or bad one, which at worst costs a rebuild of the server
// list. A bad value leaves the old setting in place.
SettingsLine parseSettingsLine(const std::string& section, const std::string& key, const std::string& value) {
    if (section != "controls.dsu") return SettingsLine::NotMine;
    SettingsLine use = SettingsLine::UnknownKey;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        Settings& s = settings();
        if (key == "enabled") {
            use = readFlag(value, s.enabled);
        } else if (key == "servers") {
            s.servers = value;
            use = SettingsLine::Taken;
        } else if (key == "layout") {
            use = SettingsLine::Taken;
            if (value == "playstation") s.layout = kPlayStation;
            else if (value == "gamecube") s.layout = kGameCube;
            else use = SettingsLine::BadValue;
        }
    }
    bumpSettingsGeneration();
    return use;
}

void writeSettings(std::ostream& out) {
    // Works on a copy, so the lock is not held while the stream writes.
    Settings s;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        s = settings();
    }
    // The text came from settings.ini or the DSU tab: one line it stays.
    std::string servers = s.servers;
    // A line break in the text would otherwise start a new line in the file and be read back as
    // another key; control characters become blanks.
    for (char& ch : servers)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    out << "[controls.dsu]\nenabled=" << (s.enabled ? "true" : "false") << "\nservers=" << servers
        << "\nlayout=" << (s.layout == kPlayStation ? "playstation" : "gamecube") << '\n';
}

// " a:1 ;,b" gives "a:1" and "b": empty pieces are dropped and do not count towards kMaxServers.
// Entries past that limit are ignored, and duplicates are kept as separate servers.
std::vector<std::string> parseServerList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size() && out.size() < static_cast<std::size_t>(kMaxServers)) {
        const std::size_t end = text.find_first_of(";,", at);
        const std::string piece = trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The name is also the pad's identity in update. Going from one server to two turns "DSU slot 1"
// into "DSU 1 slot 1", so the old gamepad is detached and a new one attached.
std::string padName(int server, int serverCount, int slot) {
    return serverCount == 1 ? support::formatText("DSU slot %d", slot + 1)
                            : support::formatText("DSU %d slot %d", server + 1, slot + 1);
}

// Brings the gamepads in line with the slots: live slots are attached and fed first, then pads no
// slot claimed are removed. Disabling the client needs no branch here, because the thread empties
// the server list and the pads then go unclaimed.
void update() {
    Client& c = client();
    bool enabled = false;
    int layout = kGameCube;
    {
        std::lock_guard<std::mutex> lock(c.settingsMutex);
        enabled = c.settings.enabled;
        layout = c.settings.layout == kPlayStation ? kPlayStation : kGameCube;
    }
    if (enabled) {
        std::lock_guard<std::mutex> lock(c.threadMutex);
        // The exchange lets only the first enabled call start the thread; later calls find true.
        if (!c.started.exchange(true)) {
            c.stop = false;
            c.thread = std::thread(clientThread);
        }
    }
    std::lock_guard<std::mutex> lock(c.stateMutex);
    // Read after taking the lock: reports are stamped under the same lock, so none is later than
    // `now` and the unsigned difference below cannot wrap.
    const uint64_t now = support::steadyNanos();
    std::set<std::string> seen;
    const int count = static_cast<int>(c.servers.size());
    for (int si = 0; si < count; ++si) {
        const Server& s = *c.servers[si];
        for (int slot = 0; slot < kSlots; ++slot) {
            const Slot& state = s.slots[slot];
            if (!state.connected || now - state.lastReport > kLiveNs) continue;
            const std::string key = padName(si, count, slot);
            seen.insert(key);
            auto it = std::find_if(c.pads.begin(), c.pads.end(), [&](const VirtualPad& p) { return p.key == key; });
            // The layout decides the device's ids, which are fixed at attachment, so a changed
            // layout needs a new device under the same name.
            if (it != c.pads.end() && it->layout != layout) {
                disconnect(*it);
                c.pads.erase(it);
                it = c.pads.end();
            }
            if (it == c.pads.end()) {
                c.pads.push_back(attachVirtualPad(key, layout));
                it = c.pads.end() - 1;
            }
            // Fed from the moment gamepad management has opened it, so what
            // is held arrives as presses rather than as a state nobody saw change.
            if (it->joystick && prism::sdl::SDL_GetGamepadFromID(it->instance))
                pushPadState(it->joystick, state, layout);
        }
    }
    for (auto it = c.pads.begin(); it != c.pads.end();) {
        if (seen.count(it->key)) {
            ++it;
            continue;
        }
        disconnect(*it);
        it = c.pads.erase(it);
    }
}

// Hands out copies, so the caller may use them without the lock.
std::vector<VirtualPadInfo> virtualPads() {
    std::lock_guard<std::mutex> lock(client().stateMutex);
    std::vector<VirtualPadInfo> out;
    for (const VirtualPad& p : client().pads) out.push_back({p.key, p.instance, p.layout});
    return out;
}

// The join comes before stateMutex is taken, because the thread needs that lock to finish its
// pass. Both flags are cleared afterwards, so a later update can start the client again.
void shutdown() {
    Client& c = client();
    {
        std::lock_guard<std::mutex> lock(c.threadMutex);
        if (c.started.load()) {
            {
                // Setting stop under wakeMutex keeps it from falling between the thread's check of
                // the flag and its sleep, where the notification would be lost.
                std::lock_guard<std::mutex> wake(c.wakeMutex);
                c.stop = true;
            }
            c.wake.notify_all();
            if (c.thread.joinable()) c.thread.join();
            c.started = false;
            c.stop = false;
        }
    }
    std::lock_guard<std::mutex> lock(c.stateMutex);
    for (VirtualPad& p : c.pads) disconnect(p);
    c.pads.clear();
    closeServers(c.servers);
}

}  // namespace port::dsu
