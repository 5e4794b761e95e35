/*
 * Converts keyboard and controller mappings between memory and little-endian files. Reading loads
 * the whole file into a byte vector, checks magic and version, then walks it with a bounds-checked
 * Reader; writing builds the complete image with put() and hands it to replace_file(). The
 * configuration directory is the only state kept here, and ensure_mapping_loaded() builds a
 * gamepad's path from it, while the read and write functions take full paths. Both sides rely on
 * the same section sizes, because an adapter port's section is found by multiplication.
 */
#include "prism/pad/binding_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "prism/base/log.h"
#include "support/atomic_file.h"
#include "support/regular_file.h"

namespace prism::pad {

namespace {

const LogModule kLog{"prism::pad"};
// Button identifiers in file order. read_keyboard_bindings() accepts a port's button block only
// when all twelve stored identifiers match this order.
constexpr uint16_t kKeyBits[12] = {kA, kB, kX, kY, kStart, kZ, kL, kR, kUp, kDown, kLeft, kRight};
// One enabled byte, then 12 buttons and 10 axes of 8 bytes each: a 4-byte key, a 2-byte identifier
// and 2 bytes of padding.
constexpr size_t kKeySection = 1 + 12 * 8 + 10 * 8;    // 177
// Two flag bytes and four 16-bit dead zones, 12 buttons of 8 bytes, then 10 axes of 16. The rumble
// fields that follow in a non-adapter file are not counted.
constexpr size_t kPadSection = 10 + 12 * 8 + 10 * 16;  // 266

std::string& dir() {
    static std::string d;
    return d;
}

// A little-endian cursor whose failure sticks: after one read past the end, ok stays false and
// later reads return 0 without moving, so a caller can read several fields and test once. It holds
// a reference, so the vector must outlive it.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t pos;
    bool ok = true;
    bool have(size_t n) const { return ok && pos + n <= b.size(); }
    uint32_t u(size_t n) {
        if (!have(n)) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[pos + i]) << (8 * i);
        pos += n;
        return v;
    }
};

// Writes the low n bytes of v, growing the buffer with zeros only when it is too short. Bytes
// outside the range stay as they are, which lets write_controller_mapping() update one port's
// section in place.
void put(std::vector<uint8_t>& out, size_t at, uint32_t v, size_t n) {
    if (out.size() < at + n) out.resize(at + n, 0);
    for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// No binding file comes near this; a larger one is not read.
constexpr uint64_t kBindingFileLimit = 1u << 20;

// On failure out is left untouched; write_controller_mapping() depends on this to start from an
// empty image when there is no file yet.
bool slurp(const std::string& path, std::vector<uint8_t>& out) {
    const support::FileRead read = support::readRegularFile(std::filesystem::path(path), kBindingFileLimit);
    if (!read) return false;
    out.assign(read.bytes.begin(), read.bytes.end());
    return true;
}

}  // namespace

support::Result<> replace_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    return support::writeFileAtomic(std::filesystem::path(path),
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void set_config_directory(const std::string& d) { dir() = d; }
const std::string& config_directory() { return dir(); }

std::string sanitize_controller_name(const std::string& name) {
    std::string out;
    for (char ch : name) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == ' ' || ch == '.' || ch == '_' || ch == '-';
        out += keep ? ch : '_';
    }
    size_t lead = 0;
    while (lead < out.size() && out[lead] == '.') ++lead;
    // Dots go after the replacement and before the cut, so "..Pad/1" becomes "Pad_1". A name of
    // nothing but dots ends up empty and takes the fallback below.
    out.erase(0, lead);
    if (out.size() > 64) out.resize(64);
    return out.empty() ? "Controller" : out;
}

// The ids are always four upper-case hex digits: "Pad" with 0x12AB and 0x0001 gives
// "Pad_12AB_0001.controller".
std::string controller_file_name(const std::string& name, uint16_t vendor, uint16_t product) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "_%04X_%04X", vendor, product);
    return sanitize_controller_name(name) + ids + ".controller";
}

// A wrong magic, a wrong version or a short file fails the read. Identifiers out of order do not:
// only that port's button or axis block falls back to its defaults, and the rest of the file is
// still used.
bool read_keyboard_bindings(const std::string& path, const KeyboardMapping defaults[4], KeyboardMapping live[4]) {
    std::vector<uint8_t> bytes;
    if (!slurp(path, bytes)) return false;
    Reader r{bytes, 0};
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "KBND", 4) != 0) {
        log_report(kLog, kLogWarning, "keyboard_bindings.dat: invalid magic");
        return false;
    }
    r.pos = 4;
    const uint32_t version = r.u(4);
    if (!r.ok || version != 3) {
        log_report(kLog, kLogWarning, "keyboard_bindings.dat: version mismatch (expected {}, got {})", 3, version);
        return false;
    }
    if (bytes.size() < 32) {
        log_report(kLog, kLogWarning, "keyboard_bindings.dat: unable to seek to bindings");
        return false;
    }
    KeyboardMapping copy[4];
    for (int p = 0; p < 4; ++p) copy[p] = live[p];
    // Header bytes 8 to 31 are skipped unread; the writer leaves them zero.
    r.pos = 32;
    for (int p = 0; p < 4; ++p) {
        // Checks the whole section at once, so none of the reads for this port can fail halfway.
        if (!r.have(kKeySection)) {
            log_report(kLog, kLogWarning, "keyboard_bindings.dat: truncated bindings for port {}", p);
            return false;
        }
        KeyboardMapping& m = copy[p];
        m.enabled = r.u(1) != 0;
        bool buttons_ok = true, axes_ok = true;
        // Entries are parsed aside, so a block with bad identifiers never reaches m.
        KeyboardMapping read = m;
        for (int i = 0; i < 12; ++i) {
            read.buttons[i].key = static_cast<int32_t>(r.u(4));
            read.buttons[i].pad_button = static_cast<uint16_t>(r.u(2));
            // Padding, read only to keep the 8-byte stride.
            r.u(2);
            buttons_ok &= read.buttons[i].pad_button == kKeyBits[i];
        }
        for (uint32_t i = 0; i < 10; ++i) {
            read.axes[i].key = static_cast<int32_t>(r.u(4));
            read.axes[i].pad_axis = r.u(2);
            r.u(2);
            axes_ok &= read.axes[i].pad_axis == i;
        }
        if (buttons_ok) std::copy(read.buttons, read.buttons + 12, m.buttons);
        else {
            log_report(kLog, kLogWarning,
                       "keyboard_bindings.dat port={}: corrupt button identifiers, resetting to defaults", p);
            std::copy(defaults[p].buttons, defaults[p].buttons + 12, m.buttons);
        }
        if (axes_ok) std::copy(read.axes, read.axes + 10, m.axes);
        else {
            log_report(kLog, kLogWarning,
                       "keyboard_bindings.dat port={}: corrupt axis identifiers, resetting to defaults", p);
            std::copy(defaults[p].axes, defaults[p].axes + 10, m.axes);
        }
        bool any = false;
        for (const auto& e : m.buttons) any |= e.key != -1;
        for (const auto& e : m.axes) any |= e.key != -1;
        // A port with -1 in every key slot has nothing bound and is turned off, whatever its
        // enabled byte said.
        if (!any) m.enabled = false;
    }
    for (int p = 0; p < 4; ++p) live[p] = copy[p];
    return true;
}

// Writes version 3, the only one the reader accepts. The header and four sections of 177 bytes
// make a file of 32 + 708 = 740 bytes.
bool write_keyboard_bindings(const std::string& path, const KeyboardMapping live[4]) {
    std::vector<uint8_t> out(32, 0);
    std::memcpy(out.data(), "KBND", 4);
    put(out, 4, 3, 4);
    size_t at = 32;
    for (int p = 0; p < 4; ++p) {
        put(out, at, live[p].enabled ? 1 : 0, 1);
        at += 1;
        for (const auto& e : live[p].buttons) {
            put(out, at, static_cast<uint32_t>(e.key), 4);
            put(out, at + 4, e.pad_button, 2);
            put(out, at + 6, 0, 2);
            at += 8;
        }
        for (const auto& e : live[p].axes) {
            put(out, at, static_cast<uint32_t>(e.key), 4);
            put(out, at + 4, e.pad_axis, 2);
            put(out, at + 6, 0, 2);
            at += 8;
        }
    }
    if (const support::Result<> r = replace_file(path, out); !r) {
        log_report(kLog, kLogWarning, "save_keyboard_bindings: failed to write {}: {}", path, r.error());
        return false;
    }
    return true;
}

// Fields are parsed into locals once the length is known to suffice, so a failed read leaves pad
// unchanged. Identifiers are checked after the copy into pad, and a bad block is replaced with
// defaults while the read still succeeds.
bool read_controller_mapping(const std::string& path, pad::gamepad::Gamepad& pad, int player_index) {
    std::vector<uint8_t> bytes;
    if (!slurp(path, bytes)) return false;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "CTRL", 4) != 0) {
        log_report(kLog, kLogWarning, "Invalid controller mapping magic!");
        return false;
    }
    Reader r{bytes, 4};
    const uint32_t version = r.u(4);
    if (!r.ok || version < 3 || version > 4) {
        log_report(kLog, kLogWarning, "Invalid controller mapping version! (Expected {}..{}, found {})", 3, 4, version);
        return false;
    }
    // This flag in the file, not the pad's own, decides whether there are sections per port or a
    // single one with rumble fields.
    const bool adapter = r.u(1) != 0;
    if (!r.ok || bytes.size() < 32) {
        log_report(kLog, kLogWarning, "Unable to read controller bindings header! Path: \"{}\"", path);
        return false;
    }
    size_t at = 32;
    if (adapter) {
        if (player_index < 0 || player_index > 3) return false;
        // Port 2, for example, starts at 32 + 2 * 266 = 564.
        at += kPadSection * static_cast<size_t>(player_index);
        if (at > bytes.size()) {
            log_report(kLog, kLogWarning, "Unable to seek in controller bindings! Path: \"{}\"", path);
            return false;
        }
    }
    // A non-adapter section is followed by two 16-bit rumble values and, in version 4, an option
    // byte: 270 bytes for version 3 and 271 for version 4.
    const size_t need = kPadSection + (adapter ? 0 : (version == 4 ? 5 : 4));
    r.pos = at;
    if (!r.have(need)) {
        log_report(kLog, kLogWarning, "Unable to read controller bindings! Path: \"{}\"", path);
        return false;
    }
    pad::gamepad::DeadZones dz;
    dz.dead_zone_flag_1 = r.u(1) != 0;
    dz.dead_zone_flag_2 = r.u(1) != 0;
    dz.stick_dead_zone = static_cast<uint16_t>(r.u(2));
    dz.substick_dead_zone = static_cast<uint16_t>(r.u(2));
    dz.left_trigger_zone = static_cast<uint16_t>(r.u(2));
    dz.right_trigger_zone = static_cast<uint16_t>(r.u(2));
    pad::gamepad::ButtonMappingEntry buttons[12];
    pad::gamepad::AxisMappingEntry axes[10];
    for (auto& e : buttons) {
        e.native_button = r.u(4);
        e.pad_button = static_cast<uint16_t>(r.u(2));
        r.u(2);
    }
    for (auto& e : axes) {
        e.native_axis = r.u(4);
        e.sign = static_cast<int32_t>(r.u(4));
        e.native_button = r.u(4);
        e.pad_axis = r.u(2);
        r.u(2);
    }
    pad.dead_zones = dz;
    std::copy(buttons, buttons + 12, pad.button_mappings);
    std::copy(axes, axes + 10, pad.axis_mappings);
    if (!adapter) {
        pad.rumble_low = static_cast<uint16_t>(r.u(2));
        pad.rumble_high = static_cast<uint16_t>(r.u(2));
        // Version 3 has no such byte, so the pad keeps the value it had.
        if (version == 4) pad.rumble_option = r.u(1) != 0;
    }
    bool axes_ok = true, buttons_ok = true;
    for (uint32_t i = 0; i < 10; ++i) axes_ok &= pad.axis_mappings[i].pad_axis == i;
    // Axes must sit at the index they name, but buttons may name any non-zero identifier. A zeroed
    // section, which put() leaves for lower adapter ports not yet saved, fails both tests and gets
    // the default mappings.
    for (const auto& e : pad.button_mappings) buttons_ok &= e.pad_button != 0;
    if (!axes_ok) {
        log_report(kLog, kLogWarning, "__PADLoadMapping port={}: corrupt axis data in file, resetting axes to defaults",
                   player_index);
        pad::gamepad::default_axis_mapping(pad.axis_mappings);
    }
    if (!buttons_ok) {
        log_report(kLog, kLogWarning,
                   "__PADLoadMapping port={}: corrupt button data in file, resetting buttons to defaults",
                   player_index);
        pad::gamepad::default_button_mapping(pad.type, pad.product, pad.button_mappings);
    }
    return true;
}

bool write_controller_mapping(const std::string& path, const pad::gamepad::Gamepad& pad, int player_index) {
    std::vector<uint8_t> out;
    slurp(path, out);  // an adapter file keeps the other ports' sections
    if (out.size() < 32) out.resize(32, 0);
    std::memcpy(out.data(), "CTRL", 4);
    // Version 4. Adapter sections have the same layout in versions 3 and 4, so the other ports'
    // sections stay readable under the new header.
    put(out, 4, 4, 4);
    put(out, 8, pad.is_gamecube_adapter ? 1 : 0, 1);
    for (size_t i = 9; i < 32; ++i) out[i] = 0;
    size_t at = 32;
    if (pad.is_gamecube_adapter) {
        if (player_index < 0 || player_index > 3) {
            log_report(kLog, kLogWarning, "Unable to write controller bindings for invalid port {}! Path: \"{}\"",
                       player_index, path);
            return false;
        }
        at += kPadSection * static_cast<size_t>(player_index);
    } else {
        // A non-adapter file has just one section, so everything after the header is dropped and
        // rebuilt.
        out.resize(32);
    }
    const auto& dz = pad.dead_zones;
    put(out, at, dz.dead_zone_flag_1, 1);
    put(out, at + 1, dz.dead_zone_flag_2, 1);
    put(out, at + 2, dz.stick_dead_zone, 2);
    put(out, at + 4, dz.substick_dead_zone, 2);
    put(out, at + 6, dz.left_trigger_zone, 2);
    put(out, at + 8, dz.right_trigger_zone, 2);
    at += 10;
    for (const auto& e : pad.button_mappings) {
        put(out, at, e.native_button, 4);
        put(out, at + 4, e.pad_button, 2);
        put(out, at + 6, 0, 2);
        at += 8;
    }
    for (const auto& e : pad.axis_mappings) {
        put(out, at, e.native_axis, 4);
        put(out, at + 4, static_cast<uint32_t>(e.sign), 4);
        put(out, at + 8, e.native_button, 4);
        put(out, at + 12, e.pad_axis, 2);
        put(out, at + 14, 0, 2);
        at += 16;
    }
    if (!pad.is_gamecube_adapter) {
        put(out, at, pad.rumble_low, 2);
        put(out, at + 2, pad.rumble_high, 2);
        put(out, at + 4, pad.rumble_option ? 1 : 0, 1);
    }
    if (const support::Result<> r = replace_file(path, out); !r) {
        log_report(kLog, kLogWarning, "Unable to write controller bindings! Path: \"{}\": {}", path, r.error());
        return false;
    }
    return true;
}

// A negative index returns before the flag is set, so loading is only put off until the gamepad
// has a port. After that the flag is set first, and a missing or bad file is not tried again on
// each call.
void ensure_mapping_loaded(pad::gamepad::Gamepad& pad, int player_index) {
    if (pad.mapping_loaded || player_index < 0) return;
    pad.mapping_loaded = true;
    // Defaults go in before the file is tried, because a failed read leaves the mappings as they
    // are.
    pad::gamepad::default_button_mapping(pad.type, pad.product, pad.button_mappings);
    pad::gamepad::default_axis_mapping(pad.axis_mappings);
    if (dir().empty()) return;
    const std::filesystem::path path =
        std::filesystem::path(dir()) / controller_file_name(pad.name, pad.vendor, pad.product);
    read_controller_mapping(path.string(), pad, player_index);
}

}  // namespace prism::pad
