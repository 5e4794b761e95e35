/*
 * Reads typed members out of parsed JSON answers and remembers the first thing that was wrong. The
 * single-value readers look the member up, return a default when it is null, and on a wrong type
 * call fail and return that same default. A caller can therefore read a whole answer and ask
 * failed() once at the end. A later parse does not clear the fault, so a fresh reader is needed to
 * start without one.
 */
#include "port/mods/site_json.h"

#include <cmath>

namespace port::mods {

namespace {

bool absent(const update::JsonValue& v) { return v.kind == update::kJsonNull; }

}  // namespace

std::int32_t toInt32(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

void SiteJson::fail(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
}

bool SiteJson::parse(std::string_view document, update::JsonValue& out) {
    if (update::parseJson(document, out)) return true;
    fail("not valid JSON");
    return false;
}

std::string SiteJson::text(const update::JsonValue& object, const char* key, const std::string& where) {
    const update::JsonValue& v = object.member(key);
    if (absent(v)) return {};
    if (v.kind != update::kJsonText) {
        fail(std::string(key) + " of " + where + " is not a text");
        return {};
    }
    return v.string;
}

double SiteJson::number(const update::JsonValue& object, const char* key, const std::string& where) {
    const update::JsonValue& v = object.member(key);
    if (absent(v)) return 0;
    if (v.kind != update::kJsonNumber) {
        fail(std::string(key) + " of " + where + " is not a number");
        return 0;
    }
    return v.number;
}

std::int32_t SiteJson::integer(const update::JsonValue& object, const char* key, const std::string& where) {
    return toInt32(number(object, key, where));
}

const update::JsonValue* SiteJson::object(const update::JsonValue& object, const char* key, const std::string& where) {
    const update::JsonValue& v = object.member(key);
    if (absent(v)) return nullptr;
    if (v.kind != update::kJsonObject) {
        fail(std::string(key) + " of " + where + " is not an object");
        return nullptr;
    }
    return &v;
}

// The pointers lead into `object` and hold only while that parsed value lives unchanged. An empty
// list is no fault, even when the member is required.
std::vector<const update::JsonValue*> SiteJson::elements(const update::JsonValue& object, const char* key,
                                                         bool required) {
    std::vector<const update::JsonValue*> out;
    if (object.kind != update::kJsonObject) {
        fail("the answer is not a JSON object");
        return out;
    }
    const update::JsonValue& v = object.member(key);
    if (v.kind == update::kJsonList) {
        for (const update::JsonValue& e : v.items) out.push_back(&e);
    } else if (v.kind == update::kJsonObject) {
        for (const update::JsonValue& e : v.memberValues) out.push_back(&e);
    } else if (absent(v)) {
        if (required) fail(std::string("the answer has no ") + key);
    } else {
        fail(std::string(key) + " is neither a list nor an object");
    }
    return out;
}

}  // namespace port::mods
