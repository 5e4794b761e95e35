#pragma once
// Typed reads of the mod site's JSON answers: a member that is missing (or
// null) gives the default, one of another type is a fault the reader keeps
// (the first one) for the user's message.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/update/json.h"

namespace port::mods {

class SiteJson {
public:
    // Parses the document; a fault when it is not JSON.
    bool parse(std::string_view document, update::JsonValue& out);

    std::string text(const update::JsonValue& object, const char* key, const std::string& where);
    // A number as i32 (cut toward zero, held to the i32 range).
    std::int32_t integer(const update::JsonValue& object, const char* key, const std::string& where);
    double number(const update::JsonValue& object, const char* key, const std::string& where);
    // An object member: null when missing; a fault when of another type.
    const update::JsonValue* object(const update::JsonValue& object, const char* key, const std::string& where);
    // A list, or an object's values in order; a fault for any other type
    // (also when missing, if required).
    std::vector<const update::JsonValue*> elements(const update::JsonValue& object, const char* key, bool required);

    bool failed() const { return !fault_.empty(); }
    const std::string& fault() const { return fault_; }
    void fail(std::string why);

private:
    std::string fault_;
};

// A JSON number as i32, cut toward zero and held to the i32 range.
std::int32_t toInt32(double value);

}  // namespace port::mods
