/*
 * Keeps the table of open SDL gamepads and the saved preferences that decide which one serves
 * which port. The event pump reaches initialize(), add_controller() and remove_controller()
 * through a function table handed over during static initialisation. Adding or removing a device
 * ends in reapply_port_preferences(), which writes SDL player indices; a gamepad's port is not
 * stored here, and lookups ask SDL for it. Preferences are read on first use, and the setters save
 * them at once. Gamepad pointers handed out belong to the table and die with their entry.
 */
#include "prism/pad/gamepad.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "prism/base/log.h"
#include "prism/input/motion.h"
#include "prism/input/pump.h"
#include "prism/pad/binding_files.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "prism/sdl/sdl3_sensor.h"

namespace prism::pad::gamepad {

namespace {

// Entries are held by pointer, so a Gamepad keeps its address when the vector grows or another
// entry is erased.
std::vector<std::unique_ptr<Gamepad>>& table() {
    static std::vector<std::unique_ptr<Gamepad>> t;
    return t;
}

const LogModule kLog{"prism::gamepad"};
// Stands in a mapping entry for no native button.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// PADStatus bits in the order a, b, x, y, start, z, l, r, up, down, left, right.
constexpr uint16_t kPadBits[12] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010,
                                   0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};
constexpr const char* kPortsFile = "controller_ports.dat";
constexpr uint32_t kMaxString = 256;
// The largest file the format can make: the header, four ports of a mode
// byte and two strings, the rumble pair.
constexpr size_t kMaxPortsFile = 8 + 4 * (1 + 2 * (4 + kMaxString)) + 4;

// The loaded flag records that a read was tried, not that it worked, so an absent or rejected file
// is not opened again on every use.
struct Preferences {
    PortPreferences prefs;
    bool loaded = false;
};
Preferences& prefs() {
    static Preferences p;
    return p;
}

std::string ports_path() {
    if (pad::config_directory().empty()) return {};
    return (std::filesystem::path(pad::config_directory()) / kPortsFile).string();
}

// Reads into a copy, so a rejected file leaves the current values. A missing file counts as
// success and changes nothing.
void ensure_loaded() {
    Preferences& p = prefs();
    if (p.loaded) return;
    p.loaded = true;
    PortPreferences read = p.prefs;
    if (load_port_preferences(read)) p.prefs = read;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 32-bit length, then the bytes without a terminator. Longer strings are cut to 256 because the
// reader refuses a greater length, which would make the whole file invalid.
void put_string(std::vector<uint8_t>& out, const std::string& s) {
    const uint32_t n = s.size() > kMaxString ? kMaxString : static_cast<uint32_t>(s.size());
    put_u32(out, n);
    out.insert(out.end(), s.begin(), s.begin() + n);
}

// The position moves only over bytes known to exist, so b.size() - at cannot wrap below zero. A
// string's length is checked against both the limit and the bytes left before anything is copied.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool get(uint32_t& v, int n) {
        if (b.size() - at < static_cast<size_t>(n)) return false;
        v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
        at += n;
        return true;
    }
    bool string(std::string& s) {
        uint32_t n;
        if (!get(n, 4) || n > kMaxString || b.size() - at < n) return false;
        s.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += n;
        return true;
    }
};

// Takes the ids SDL packs into a GUID. Where SDL has none they are 0, which preference_score()
// does not accept as a match.
void vendor_product(const std::string& guid, uint16_t& vendor, uint16_t& product) {
    vendor = product = 0;
    sdl::SDL_GetJoystickGUIDInfo(sdl::SDL_StringToGUID(guid.c_str()), &vendor, &product, nullptr, nullptr);
}

void place(Gamepad& g, int port) { sdl::SDL_SetGamepadPlayerIndex(g.handle, port); }

}  // namespace

// Starts from a common layout, which some types replace. kNone leaves L and R without a native
// button.
void default_button_mapping(int type, uint16_t product, ButtonMappingEntry out[12]) {
    // a, b, x, y, start, z, l, r
    uint32_t face[8] = {0, 1, 2, 3, 6, 10, kNone, kNone};
    // All three alternatives swap the native buttons of B and X. The second and third also give L
    // and R a native button, and the second moves Z.
    if (type == 2 || type == 3) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 10, kNone, kNone};
        std::copy(x, x + 8, face);
    } else if (type == 7 && product == 0x2073) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 4, 9, 10};
        std::copy(x, x + 8, face);
    } else if (type == 11) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 10, 22, 23};
        std::copy(x, x + 8, face);
    }
    for (int i = 0; i < 8; ++i) out[i] = {face[i], kPadBits[i]};
    // The directions use native buttons 11 to 14 for every type: i = 2 pairs 13 with kPadBits[10],
    // which is left.
    for (int i = 0; i < 4; ++i) out[8 + i] = {static_cast<uint32_t>(11 + i), kPadBits[8 + i]};
}

// Native axes 0 to 3 each fill two entries, one per sign, and axes 4 and 5 one each. Entry 2, for
// example, is axis 1 with sign -1. The last field equals the index, as read_controller_mapping()
// requires.
void default_axis_mapping(AxisMappingEntry out[10]) {
    const uint32_t axis[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
    const int32_t sign[10] = {1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
    for (uint32_t i = 0; i < 10; ++i) out[i] = {axis[i], sign[i], kNone, i};
}

// Makes different spellings of one serial compare equal: "AB:CD-01" becomes "abcd01". A null
// serial gives an empty string.
std::string normalize_serial(const char* serial) {
    std::string out;
    for (const char* c = serial; c && *c; ++c) {
        if (*c == '-' || *c == ':') continue;
        out.push_back(*c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c);
    }
    return out;
}

// Returns 2 for an exact match, 1 for a weak one and 0 for none. An equal GUID scores 2 unless the
// preference names a serial the device does not share. A different GUID can still score 1, but
// only if the serials agree and both GUIDs hold the same non-zero vendor and product. A preference
// without a GUID matches nothing.
int preference_score(const PortPreference& pref, const std::string& guid, const std::string& serial) {
    if (pref.guid.empty()) return 0;
    const std::string want = normalize_serial(pref.serial.c_str());
    const std::string have = normalize_serial(serial.c_str());
    const bool serials = !want.empty() && !have.empty() && want == have;
    if (pref.guid == guid) return pref.serial.empty() || serials ? 2 : 0;
    if (!serials) return 0;
    uint16_t pv, pp, gv, gp;
    vendor_product(pref.guid, pv, pp);
    vendor_product(guid, gv, gp);
    return pv != 0 && pp != 0 && pv == gv && pp == gp ? 1 : 0;
}

// The field order must match decode_port_preferences(). With all strings empty the result is 8 + 4
// * 9 + 4 = 48 bytes.
std::vector<uint8_t> encode_port_preferences(const PortPreferences& p) {
    std::vector<uint8_t> out = {'C', 'P', 'R', 'T'};
    put_u32(out, 3);
    for (const PortPreference& e : p.ports) {
        out.push_back(e.mode);
        put_string(out, e.guid);
        put_string(out, e.serial);
    }
    for (uint16_t v : {p.rumble_low, p.rumble_high}) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// Parses into a copy, so any failure leaves out as it was. Version 2 ends after the ports, and the
// rumble values then stay those already in out.
bool decode_port_preferences(const std::vector<uint8_t>& bytes, PortPreferences& out) {
    Reader r{bytes};
    uint32_t magic, version;
    if (!r.get(magic, 4) || !r.get(version, 4)) return false;
    if (magic != 0x54525043u || (version != 2 && version != 3)) return false;  // "CPRT"
    PortPreferences read = out;
    for (PortPreference& e : read.ports) {
        uint32_t mode;
        if (!r.get(mode, 1) || mode > 2 || !r.string(e.guid) || !r.string(e.serial)) return false;
        e.mode = static_cast<uint8_t>(mode);
    }
    if (version == 3) {
        uint32_t low, high;
        if (!r.get(low, 2) || !r.get(high, 2)) return false;
        read.rumble_low = static_cast<uint16_t>(low);
        read.rumble_high = static_cast<uint16_t>(high);
    }
    out = read;
    return true;
}

// With no configuration folder or no file, this succeeds and leaves dest alone, so a first run
// logs no warning.
bool load_port_preferences(PortPreferences& dest) {
    const std::string path = ports_path();
    if (path.empty()) return true;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return true;
    // Only a plain file of the format's size is read: a pipe in its place
    // would block the pad thread, and a large file another program wrote
    // over it would be read whole.
    std::vector<uint8_t> bytes;
    if (std::filesystem::is_regular_file(st)) {
        std::ifstream f(path, std::ios::binary);
        // Asks for one byte more than the 2096 allowed. A full read therefore means the file is
        // too large, while a valid one ends early and gcount() gives its true length.
        bytes.resize(kMaxPortsFile + 1);
        f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(f ? bytes.size() : static_cast<size_t>(f.gcount()));
        if (bytes.size() <= kMaxPortsFile && decode_port_preferences(bytes, dest)) return true;
    }
    log_report(kLog, kLogWarning, "Ignoring invalid controller port preference file '{}'", path);
    return false;
}

// Writes whatever is in memory without loading first. The setters call ensure_loaded() beforehand;
// otherwise defaults would overwrite the saved choices.
void save_port_preferences() {
    const std::string path = ports_path();
    if (path.empty()) return;
    if (const support::Result<> r = pad::replace_file(path, encode_port_preferences(prefs().prefs)); !r)
        log_report(kLog, kLogWarning, "Failed to write controller port preference file '{}': {}", path, r.error());
}

const PortPreferences& port_preferences() {
    ensure_loaded();
    return prefs().prefs;
}

// Resets the loaded flag along with the values, so the next use reads the file again from the
// directory set by then.
void forget_port_preferences() { prefs() = Preferences{}; }

// A null pad stores kEmpty, which keeps the port vacant, unlike kAny, which leaves it to SDL.
// Player indices do not change here, only at the next reapply_port_preferences().
void set_port_preference(int port, const Gamepad* pad) {
    if (port < 0 || port > 3) return;
    ensure_loaded();
    PortPreference& e = prefs().prefs.ports[port];
    if (pad) e = {PortPreference::kDevice, pad->guid, pad->serial};
    else e = {PortPreference::kEmpty, {}, {}};
    save_port_preferences();
}

void default_rumble_intensity(uint16_t& low, uint16_t& high) {
    ensure_loaded();
    low = prefs().prefs.rumble_low;
    high = prefs().prefs.rumble_high;
}

void set_default_rumble_intensity(uint16_t low, uint16_t high) {
    ensure_loaded();
    prefs().prefs.rumble_low = low;
    prefs().prefs.rumble_high = high;
    save_port_preferences();
}

// Works in two passes: ports with a preference are vacated first, then the kDevice ones are
// filled. Without the first pass a kEmpty port would keep its controller, and a newly placed one
// could share a port with the old.
void reapply_port_preferences() {
    ensure_loaded();
    const PortPreferences& p = prefs().prefs;
    bool any = false;
    for (const auto& e : p.ports) any |= e.mode != PortPreference::kAny;
    if (!any) return;  // SDL's own player indices stand
    auto& t = table();
    for (auto& g : t) {
        const int index = sdl::SDL_GetGamepadPlayerIndex(g->handle);
        if (index >= 0 && index <= 3 && p.ports[index].mode != PortPreference::kAny) place(*g, -1);
    }
    // A device fills at most one port, so two ports that prefer the same model get two different
    // controllers, the lower port choosing first.
    std::vector<bool> placed(t.size(), false);
    for (int port = 0; port < 4; ++port) {
        if (p.ports[port].mode != PortPreference::kDevice) continue;
        long weak = -1, exact = -1;
        // Stops at the first exact match and remembers the first weak one as a fallback: scores 1,
        // 0, 2 pick index 2, while 1, 1 pick index 0.
        for (size_t i = 0; i < t.size() && exact < 0; ++i) {
            if (placed[i]) continue;
            const int score = preference_score(p.ports[port], t[i]->guid, t[i]->serial);
            if (score == 2) exact = static_cast<long>(i);
            else if (score == 1 && weak < 0) weak = static_cast<long>(i);
        }
        const long pick = exact >= 0 ? exact : weak;
        if (pick < 0) continue;
        placed[static_cast<size_t>(pick)] = true;
        place(*t[static_cast<size_t>(pick)], port);
    }
}

void initialize() {
    if (!sdl::SDL_InitSubSystem(sdl::SDL_INIT_JOYSTICK | sdl::SDL_INIT_HAPTIC | sdl::SDL_INIT_GAMEPAD |
                                sdl::SDL_INIT_SENSOR))
        log_fatal(kLog, "Failed to initialize SDL subsystems: {}", sdl::SDL_GetError());
}

// Returns the instance id, or -1 if the device is not taken. The 64-bit result leaves room for
// every 32-bit id beside -1.
int64_t add_controller(uint32_t instance) {
    sdl::SDL_Gamepad* g = sdl::SDL_OpenGamepad(instance);
    if (!g) return -1;
    auto pad = std::make_unique<Gamepad>();
    pad->vendor = sdl::SDL_GetGamepadVendor(g);
    pad->product = sdl::SDL_GetGamepadProduct(g);
    if (pad->vendor == 0x05AC && pad->product == 0x0003) {
        // This handle never enters the table, where remove_controller() and shutdown() would find
        // it, so it is closed here.
        sdl::SDL_CloseGamepad(g);
        return -1;
    }
    pad->handle = g;
    pad->instance = sdl::SDL_GetGamepadID(g);
    const char* name = sdl::SDL_GetGamepadName(g);
    pad->name = name ? name : "";
    pad->type = sdl::SDL_GetGamepadType(g);
    pad->is_gamecube_adapter = pad->vendor == 0x057E && pad->product == 0x0337;
    if (pad->is_gamecube_adapter || (pad->type == 7 && pad->product == 0x2073))
        pad->dead_zones.dead_zone_flag_1 = false;
    pad->has_rumble = sdl::gamepad_has_rumble(g);
    pad->has_rgb_led = sdl::gamepad_has_rgb_led(g);
    // A GUID is 16 bytes, so its text takes 32 hex digits and a terminator.
    char guid[33] = {};
    sdl::SDL_GUIDToString(sdl::SDL_GetGamepadGUIDForID(pad->instance), guid, sizeof guid);
    pad->guid = guid;
    pad->serial = normalize_serial(sdl::SDL_GetGamepadSerial(g));
    // Only defaults for now; ensure_mapping_loaded() applies the device's file later, when it is
    // given a port.
    default_button_mapping(pad->type, pad->product, pad->button_mappings);
    default_axis_mapping(pad->axis_mappings);
    log_report(kLog, kLogInfo, "Added controller '{}' (instance {}, vid {:04x}, pid {:04x}, type {})",
               name ? name : "unknown", pad->instance, pad->vendor, pad->product, pad->type);
    // Copied out because pad is moved from before the id is returned.
    const uint32_t key = pad->instance;
    bool replaced = false;
    // An id already present has its entry replaced, which keeps one entry per instance for find().
    for (auto& e : table())
        if (e->instance == key) {
            e = std::move(pad);
            replaced = true;
            break;
        }
    if (!replaced) table().push_back(std::move(pad));
    reapply_port_preferences();
    return key;
}

void remove_controller(uint32_t instance) {
    auto& t = table();
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i]->instance != instance) continue;
        log_report(kLog, kLogInfo, "Removed controller '{}' (instance {})",
                   t[i]->name.empty() ? "unknown" : t[i]->name.c_str(), instance);
        // Must come before the erase, which destroys the Gamepad that holds the handle.
        sdl::SDL_CloseGamepad(t[i]->handle);
        t.erase(t.begin() + static_cast<long>(i));
        // A remaining controller may now be the best match for the port that became free.
        reapply_port_preferences();
        return;
    }
}

void shutdown() {
    for (auto& g : table()) {
        // Zero strength stops a running rumble before the handle goes away.
        if (g->has_rumble) sdl::SDL_RumbleGamepad(g->handle, 0, 0, 0);
        sdl::SDL_CloseGamepad(g->handle);
    }
    table().clear();
    input::close_sensors();
}

Gamepad* find(uint32_t instance) {
    for (auto& g : table())
        if (g->instance == instance) return g.get();
    return nullptr;
}

// Asks SDL each time, so a changed player index shows at once. If two gamepads share an index, the
// earlier table entry wins.
Gamepad* port_gamepad(int port) {
    if (port < 0 || port > 3) return nullptr;
    for (auto& g : table())
        if (sdl::SDL_GetGamepadPlayerIndex(g->handle) == port) return g.get();
    return nullptr;
}

// 0 means no gamepad, since SDL never uses it as a valid instance id.
uint32_t port_instance(int port) {
    const Gamepad* g = port_gamepad(port);
    return g ? g->instance : 0;
}

bool is_gamecube_adapter(uint32_t instance) {
    const Gamepad* g = find(instance);
    return g && g->is_gamecube_adapter;
}

std::string name(uint32_t instance) {
    Gamepad* g = find(instance);
    const char* n = g ? sdl::SDL_GetGamepadName(g->handle) : nullptr;
    return n ? n : "";
}

int player_index(uint32_t instance) {
    Gamepad* g = find(instance);
    return g ? sdl::SDL_GetGamepadPlayerIndex(g->handle) : -1;
}

// Changes only SDL's index. The saved preferences stand, and the next reapply_port_preferences()
// may move the device again.
bool set_player_index(uint32_t instance, int port) {
    Gamepad* g = find(instance);
    return g && sdl::SDL_SetGamepadPlayerIndex(g->handle, port);
}

// Removing a device shifts later entries down, so a position passed to nth() holds only until the
// table changes.
size_t count() { return table().size(); }
Gamepad* nth(size_t n) { return n < table().size() ? table()[n].get() : nullptr; }

bool has_rumble(uint32_t instance) {
    Gamepad* g = find(instance);
    return g && g->has_rumble;
}

void rumble(uint32_t instance, uint16_t low, uint16_t high, uint16_t duration_ms) {
    if (Gamepad* g = find(instance)) sdl::SDL_RumbleGamepad(g->handle, low, high, duration_ms);
}

namespace {
// The event pump (below this table) opens and closes devices through it.
[[maybe_unused]] const bool g_pump_table_set =
    (input::set_gamepad_table({&initialize, &add_controller, &remove_controller}), true);
}  // namespace

}  // namespace prism::pad::gamepad
