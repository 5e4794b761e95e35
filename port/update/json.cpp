/*
 * Turns a JSON text into a JsonValue tree by recursive descent over one JsonReader, whose
 * position, depth and ok flag the reading helpers share. parseJson starts readValue, which picks a
 * reader by the first character; readList and readObject call readValue again for their contents.
 * A failure goes through fail, which clears ok for the rest of the document, and the list and
 * object readers then return at once. Texts come out as UTF-8 with their escapes resolved.
 */
#include "port/update/json.h"

#include <locale.h>

#include <cstdlib>
#include <string>

namespace port::update {

namespace {

// member() returns a reference, so a miss needs an object that outlives the call. As it has no
// members itself, lookups can be chained without a test after each one.
const JsonValue kNullValue{};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(JsonReader& r) {
    while (r.pos < r.end && isSpace(*r.pos)) ++r.pos;
}

// Returns false so that a reader can record the failure and leave in one statement.
bool fail(JsonReader& r) {
    r.ok = false;
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p, or -1.
long hex4(const char* p) {
    // The caller must have made sure that four characters remain. For "00e9" v runs 0, 0, 14, 233.
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The lead byte holds the length mark and the top bits, each later byte six more bits: 0xE9 gives
// C3 A9, and 0x20AC gives E2 82 AC.
void putUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// At the opening quote; reads through the closing one.
bool readText(JsonReader& r, std::string& out) {
    if (r.pos >= r.end || *r.pos != '"') return fail(r);
    ++r.pos;
    for (;;) {
        if (r.pos >= r.end) return fail(r);
        const char c = *r.pos++;
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (r.pos >= r.end) return fail(r);
        const char e = *r.pos++;
        switch (e) {
            case '"':
            case '/':
            case '\\':
                out += e;
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                break;
            default:
                return fail(r);
        }
        if (r.end - r.pos < 4) return fail(r);
        const long first = hex4(r.pos);
        if (first < 0) return fail(r);
        r.pos += 4;
        // Characters above U+FFFF come as two escapes. D83D then DE00 gives 0x10000 + 0x3D * 0x400
        // + 0x200 = 0x1F600.
        if (first >= 0xD800 && first <= 0xDBFF && r.end - r.pos >= 6 && r.pos[0] == '\\' && r.pos[1] == 'u') {
            const long second = hex4(r.pos + 2);
            if (second < 0) return fail(r);
            r.pos += 6;
            if (second >= 0xDC00 && second <= 0xDFFF)
                putUtf8(out, 0x10000 + (static_cast<unsigned long>(first) - 0xD800) * 0x400 +
                                 (static_cast<unsigned long>(second) - 0xDC00));
            else putUtf8(out, 0xFFFD);
        } else if (first >= 0xD800 && first <= 0xDFFF) {
            putUtf8(out, 0xFFFD);
        } else {
            putUtf8(out, static_cast<unsigned long>(first));
        }
    }
}

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// strtod in the C locale whatever the process's locale is.
double cLocaleStrtod(const char* text) {
#if defined(_WIN32)
    // Made once, on first use, and kept. Under a locale with a decimal comma, plain strtod would
    // read "1.5" as 1.
    static const _locale_t c = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(text, nullptr, c);
#else
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, c);
#endif
}

bool readWord(JsonReader& r, std::string_view word) {
    // The length test comes first so that the view stays inside the document.
    if (static_cast<size_t>(r.end - r.pos) < word.size() || std::string_view(r.pos, word.size()) != word)
        return fail(r);
    r.pos += word.size();
    return true;
}

bool readValue(JsonReader& r, JsonValue& out);

bool readList(JsonReader& r, JsonValue& out) {
    out.kind = kJsonList;
    ++r.pos;
    skipSpace(r);
    // The empty list is handled apart because the loop wants a value on each round, which is also
    // why "[1,]" fails.
    if (r.pos < r.end && *r.pos == ']') {
        ++r.pos;
        return true;
    }
    for (;;) {
        // The element is read in place. Deeper reads grow only the element's own vectors, so the
        // reference from back() stays valid.
        out.items.emplace_back();
        if (!readValue(r, out.items.back())) return false;
        skipSpace(r);
        if (r.pos >= r.end) return fail(r);
        const char c = *r.pos++;
        if (c == ']') return true;
        if (c != ',') return fail(r);
    }
}

bool readObject(JsonReader& r, JsonValue& out) {
    out.kind = kJsonObject;
    ++r.pos;
    skipSpace(r);
    if (r.pos < r.end && *r.pos == '}') {
        ++r.pos;
        return true;
    }
    for (;;) {
        // readText expects the quote at once, unlike readValue, which skips space itself.
        skipSpace(r);
        std::string name;
        if (!readText(r, name)) return false;
        skipSpace(r);
        if (r.pos >= r.end || *r.pos != ':') return fail(r);
        ++r.pos;
        JsonValue value;
        const bool read = readValue(r, value);
        // Stored before the failure test, so both vectors have the same length even when the value
        // was cut short.
        out.memberNames.push_back(std::move(name));
        out.memberValues.push_back(std::move(value));
        if (!read) return false;
        skipSpace(r);
        if (r.pos >= r.end) return fail(r);
        const char c = *r.pos++;
        if (c == '}') return true;
        if (c != ',') return fail(r);
    }
}

bool readValue(JsonReader& r, JsonValue& out) {
    skipSpace(r);
    // depth counts the open values, the top one included: the 64th nested value is read, one
    // inside it is refused. This bounds the stack the recursion can use.
    if (r.pos >= r.end || r.depth >= kJsonMaxDepth) return fail(r);
    ++r.depth;
    bool read = false;
    switch (*r.pos) {
        case '"':
            out.kind = kJsonText;
            read = readText(r, out.string);
            break;
        case '[':
            read = readList(r, out);
            break;
        case '{':
            read = readObject(r, out);
            break;
        case 't':
            out.kind = kJsonBoolean;
            out.boolean = true;
            read = readWord(r, "true");
            break;
        case 'f':
            // boolean is left alone, as each caller passes a fresh value in which it is false.
            out.kind = kJsonBoolean;
            read = readWord(r, "false");
            break;
        case 'n':
            out.kind = kJsonNull;
            read = readWord(r, "null");
            break;
        default: {
            const char* start = r.pos;
            while (r.pos < r.end && isNumberChar(*r.pos)) ++r.pos;
            // Nothing consumed means that this character cannot begin a value, such as the ']'
            // after a trailing comma.
            if (r.pos == start) {
                read = fail(r);
                break;
            }
            out.kind = kJsonNumber;
            // The copy supplies the terminating zero that strtod needs and a string_view does not
            // promise.
            out.number = cLocaleStrtod(std::string(start, r.pos).c_str());
            read = true;
            break;
        }
    }
    --r.depth;
    return read;
}

}  // namespace

const JsonValue& JsonValue::member(std::string_view name) const {
    if (kind != kJsonObject) return kNullValue;
    for (size_t i = 0; i < memberNames.size() && i < memberValues.size(); ++i)
        if (memberNames[i] == name) return memberValues[i];
    return kNullValue;
}

std::string JsonValue::text() const { return kind == kJsonText ? string : std::string(); }

bool parseJson(std::string_view document, JsonValue& out) {
    out = JsonValue{};
    JsonReader r;
    r.pos = document.data();
    r.end = document.data() + document.size();
    // The result can be dropped, since each failure has also cleared ok.
    readValue(r, out);
    skipSpace(r);
    return r.ok && r.pos == r.end;
}

}  // namespace port::update
