#pragma once
// The updater's own JSON reader: a document becomes a tree of values that
// keeps member order and duplicate names. Nesting stops at 64 levels, and
// nothing but whitespace may follow the top value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port::update {

enum JsonKind : int32_t {
    kJsonNull = 0,
    kJsonBoolean = 1,
    kJsonNumber = 2,
    kJsonText = 3,
    kJsonList = 4,
    kJsonObject = 5,
};

struct JsonValue {
    int32_t kind = kJsonNull;
    bool boolean = false;
    double number = 0.0;
    std::string string;  // kind 3, UTF-8
    std::vector<JsonValue> items;
    // Kind 5: names and values in document order, duplicates kept.
    std::vector<std::string> memberNames;
    std::vector<JsonValue> memberValues;

    // The first member of that name; a shared null value when this is no
    // object or has no such member.
    const JsonValue& member(std::string_view name) const;
    // The text of a kind-3 value; empty for every other kind.
    std::string text() const;
};

// The reading state of one document.
struct JsonReader {
    const char* pos = nullptr;
    const char* end = nullptr;
    int32_t depth = 0;
    bool ok = true;
};

inline constexpr int32_t kJsonMaxDepth = 64;

// True when the whole text is one valid value with only whitespace around it.
// On false `out` holds what was read so far, which callers discard.
bool parseJson(std::string_view document, JsonValue& out);

}  // namespace port::update
