#pragma once
// The program's environment switches (QV_..., and prism's PRISM_...): one
// table of what each is (docs/ENVIRONMENT.md lists the same table), read
// through the typed readers below, the one way to read a switch:
//
//     static const bool on = support::envSwitch("QV_IND_LOG").value_or(false);
//     const double speed = support::envNumber("QV_DVD_SPEED").value_or(10);
//     if (const char* path = support::envText("QV_DL_TRACE")) ...
//
// Each reader reads the process environment when it is called (tests change
// it between calls): a caller reads its switch once, where it matters, and
// keeps the value. A name that is not in the table always reads as unset.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace support {

struct Switch {
    const char* name;
    const char* type;          // "flag" (set is on), "0/1", "number", "text" or "path"
    const char* defaultValue;  // what holds while the switch is unset
    const char* purpose;
};

std::span<const Switch> switches();
const Switch* findSwitch(const char* name);

// ---- typed readers, by the table's types --------------------------------------
// Except for flags, an empty value counts as unset.

// "flag": on when set, even to nothing.
bool envFlag(const char* name);
// "0/1": off for a value starting with 0, on for any other value; none while
// unset.
std::optional<bool> envSwitch(const char* name);
// "number": the number at the start of the value as C reads it (leading
// blanks skipped, reading stops where the number does); base 10, or 0 for
// C-style numbers (0x hex, leading 0 octal). None while unset or when the
// value does not start with a number.
std::optional<std::int64_t> envInteger(const char* name, int base = 10);
std::optional<double> envNumber(const char* name);
// "text" and "path": the value, or null while unset.
const char* envText(const char* name);
// "path" as a path; empty while unset.
std::filesystem::path envPath(const char* name);

// The raw value the readers are made of: null while unset, the empty text
// included. Code outside this file reads through the readers above.
const char* environment(const char* name);

}  // namespace support
