// libFuzzer: the release JSON reader on any bytes. A document it accepts must
// read the same again, and lookups on what it built must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "port/update/json.h"

namespace {

size_t countValues(const port::update::JsonValue& v) {
    size_t n = 1;
    for (const auto& item : v.items) n += countValues(item);
    for (const auto& member : v.memberValues) n += countValues(member);
    if (v.memberNames.size() != v.memberValues.size()) std::abort();
    for (const auto& name : v.memberNames)
        if (v.member(name).kind < 0) std::abort();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    port::update::JsonValue first;
    if (!port::update::parseJson(text, first)) return 0;
    port::update::JsonValue again;
    if (!port::update::parseJson(text, again) || countValues(first) != countValues(again)) std::abort();
    return 0;
}
