#pragma once
// The legacy mapping files in the configuration folder: keyboard_bindings.dat
// (four ports' keyboard mappings) and one ".controller" file per gamepad
// model. Little-endian, a 4-byte magic, a version, bindings from offset 32.
#include <cstdint>
#include <string>
#include <vector>

#include "prism/pad/gamepad.h"
#include "prism/pad/pad.h"
#include "support/result.h"

namespace prism::pad {

// Where the files live; empty (the default) reads and writes nothing.
void set_config_directory(const std::string& dir);
const std::string& config_directory();

// Replaces `path` with `bytes` through the atomic writer (flushed, renamed
// over it, folder flushed), so a failed write or a crash leaves the old
// file; a failure says why.
support::Result<> replace_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The device's name made safe as a file name: only [A-Za-z0-9 ._-] kept
// (others become '_'), no leading dot, at most 64 characters, never empty.
std::string sanitize_controller_name(const std::string& name);
// "{name}_{VID}_{PID}.controller" with the sanitised name.
std::string controller_file_name(const std::string& name, uint16_t vendor, uint16_t product);

// All or nothing: `live` changes only when the whole file is good.
bool read_keyboard_bindings(const std::string& path, const KeyboardMapping defaults[4], KeyboardMapping live[4]);
bool write_keyboard_bindings(const std::string& path, const KeyboardMapping live[4]);
// Reads the section of the gamepad's port (adapter files) or the only one.
bool read_controller_mapping(const std::string& path, pad::gamepad::Gamepad& pad, int player_index);
// Keeps the other ports' sections of an adapter file.
bool write_controller_mapping(const std::string& path, const pad::gamepad::Gamepad& pad, int player_index);

// The first use of a gamepad's mapping: type defaults, then its file.
void ensure_mapping_loaded(pad::gamepad::Gamepad& pad, int player_index);

}  // namespace prism::pad
