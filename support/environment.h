#pragma once
// The program's environment switches (QV_..., and prism's PRISM_...): one
// table of what each is, read through one helper. docs/ENVIRONMENT.md lists the same table.

#include <cstddef>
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

// The value of a switch of the table, or null while it is unset.
const char* environment(const char* name);

}  // namespace support
