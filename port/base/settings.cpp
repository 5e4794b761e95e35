/*
 * Holds the program's settings in one object and moves them between memory and settings.ini. A
 * table, included twice with different macros, yields a Field with get and set functions for each
 * built-in setting as well as the range checks. loadSettings() parses lines into fields, then
 * clamps and reports what was changed; saveSettings() writes the fields and the registered
 * sections to a temporary that replaces the file. Other code adds sections through
 * registerSettingsSection(), which has to happen before loading for their lines to be recognised.
 */
#include "port/base/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "src/recomp/console/core/log.h"
#include "support/atomic_file.h"
#include "support/ini.h"
#include "support/regular_file.h"

namespace port {

Settings& settings() {
    static Settings s_settings;
    return s_settings;
}

namespace {

// No settings file is near this: a larger one is damaged, never read whole.
constexpr std::uint64_t kSettingsFileLimit = 1u << 20;

bool onlyBlanks(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    return *s == '\0';
}

// The whole text as a number of T's range: no trailing text, nothing
// infinite or NaN, nothing a conversion would have to cut.
bool readNumber(const std::string& text, std::int32_t& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    // end == s means no digits at all, as with an empty value. "12 " passes, "12abc" and
    // "3000000000" do not.
    if (end == s || !onlyBlanks(end) || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool readNumber(const std::string& text, float& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod accepts "inf" and "nan", hence the isfinite test. The FLT_MAX test comes before the
    // conversion, which is undefined for a double outside float's range.
    if (end == s || !onlyBlanks(end) || !std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    out = static_cast<float>(v);
    return true;
}

template <class T>
Field numberField(const char* section, const char* key, T& member) {
    // The functions capture the address, not the value, so member has to outlive the Field.
    // Parsing goes into a local first: refused text leaves the member untouched.
    T* m = &member;
    return {section, key,
            [m] {
                std::ostringstream out;
                // Default stream precision applies: a float is written with six significant
                // digits, 0.123456789 as 0.123457.
                out << *m;
                return out.str();
            },
            [m](const std::string& text) {
                T v = 0;
                if (!readNumber(text, v)) return false;
                *m = v;
                return true;
            }};
}

}  // namespace

Field num(const char* section, const char* key, std::int32_t& member) { return numberField(section, key, member); }
Field num(const char* section, const char* key, float& member) { return numberField(section, key, member); }

Field flag(const char* section, const char* key, bool& member) {
    bool* m = &member;
    return {section, key, [m] { return std::string(*m ? "true" : "false"); },
            [m](const std::string& text) {
                std::string word;
                for (char ch : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // Checked before the assignment, so that other words such as "yes" are refused
                // instead of read as false. Case does not matter, as "TRUE" has been lowered by
                // now.
                if (word != "1" && word != "true" && word != "0" && word != "false") return false;
                *m = word == "1" || word == "true";
                return true;
            }};
}

// An enum is stored as its number. Any 32-bit number is taken here; clampEnum() replaces those
// outside the list afterwards.
template <class E>
Field enm(const char* section, const char* key, E& member) {
    E* m = &member;
    return {section, key, [m] { return std::to_string(static_cast<std::int32_t>(*m)); },
            [m](const std::string& text) {
                std::int32_t v = 0;
                if (!readNumber(text, v)) return false;
                *m = static_cast<E>(v);
                return true;
            }};
}

// Written as six hex digits, read with or without 0x. Up to eight digits are taken and the mask
// drops the top byte, so "FF336699" is stored as 336699. A bare "0x" is too short to count as a
// prefix and fails on the x.
Field rgb(const char* section, const char* key, std::uint32_t& member) {
    std::uint32_t* m = &member;
    return {section, key,
            [m] {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%06X", *m & 0xFFFFFFu);
                return std::string(buf);
            },
            [m](const std::string& full) {
                const bool prefixed = full.size() > 2 && full[0] == '0' && (full[1] == 'x' || full[1] == 'X');
                const std::string text = prefixed ? full.substr(2) : full;
                if (text.empty() || text.size() > 8) return false;
                for (char ch : text)
                    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
                *m = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16)) & 0xFFFFFFu;
                return true;
            }};
}

Field str(const char* section, const char* key, std::string& member) {
    std::string* m = &member;
    return {section, key, [m] { return *m; },
            [m](const std::string& text) {
                *m = text;
                return true;
            }};
}

// These instantiations let other translation units link to enm(), whose body is in this file; a
// new enum used that way needs its own line.
template Field enm<AspectMode>(const char*, const char*, AspectMode&);
template Field enm<EnhancedPreset>(const char*, const char*, EnhancedPreset&);
template Field enm<CrtPreset>(const char*, const char*, CrtPreset&);
template Field enm<CrtScanlines>(const char*, const char*, CrtScanlines&);
template Field enm<CrtMask>(const char*, const char*, CrtMask&);
template Field enm<CrtSignal>(const char*, const char*, CrtSignal&);
template Field enm<CrtSeparation>(const char*, const char*, CrtSeparation&);
template Field enm<AudioOutput>(const char*, const char*, AudioOutput&);

// Builds a fresh list on each call, in table order. The order matters to writeSettings(), which
// starts a new header whenever the section changes.
std::vector<Field> settingsFields() {
    Settings& s = settings();
    std::vector<Field> fields;
    fields.reserve(222);
// Each table section becomes a block with its own sec and g, which the setting macros below use;
// #key makes the member's name the key in the file. clampSettings() defines the same macro names
// with other bodies, which the language allows only after an #undef.
#define SETTINGS_SECTION_BEGIN(group, name) \
    {                                       \
        const char* sec = name;             \
        [[maybe_unused]] auto& g = s.group;
#define SETTINGS_SECTION_END(group) }
#define SETTING_INT(grp, key, def, clamp) fields.push_back(num(sec, #key, g.key));
#define SETTING_FLOAT(grp, key, def, clamp) fields.push_back(num(sec, #key, g.key));
#define SETTING_FLAG(grp, key, def) fields.push_back(flag(sec, #key, g.key));
#define SETTING_ENUM(grp, key, type, def, count, fallback) fields.push_back(enm<type>(sec, #key, g.key));
#define SETTING_RGB(grp, key, def) fields.push_back(rgb(sec, #key, g.key));
#define SETTING_STR(grp, key, def) fields.push_back(str(sec, #key, g.key));
#include "port/base/settings_table.inc"
    return fields;
}

namespace {

template <class T>
void clampRange(T& v, T lo, T hi) {
    if constexpr (std::is_floating_point_v<T>) {
        // Both comparisons below are false for NaN, so it would pass through unchanged.
        if (std::isnan(v)) {
            v = lo;
            return;
        }
    }
    if (v < lo) v = lo;
    if (v > hi) v = hi;
}

void clampMenuScale(std::int32_t& v) {
    // 0 is a value of its own and is left alone; otherwise 50 becomes 75 and 400 becomes 300.
    if (v != 0) clampRange<std::int32_t>(v, 75, 300);
}

void clampMsaa(std::int32_t& v) {
    // Rounds down to 1, 2, 4 or 8: 3 gives 2, 7 gives 4, and 0 or a negative number gives 1.
    if (v > 7) v = 8;
    else if (v >= 4) v = 4;
    else if (v >= 2) v = 2;
    else v = 1;
}

// 0 automatic, 1 on, 2 off: any other number means off, and is stored so.
void clampVrr(std::int32_t& v) {
    if (v != 0 && v != 1) v = 2;
}

template <class E>
void clampEnum(E& v, std::uint32_t count, std::int32_t fallback) {
    // The cast turns negative numbers into very large ones, so one comparison catches both ends:
    // -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(v) >= count) v = static_cast<E>(fallback);
}

std::string errorText(const std::error_code& ec) { return ec.message(); }

}  // namespace

// Applies the table's clamp argument to each number and the fallback to each enum out of range;
// flags, colours and strings have no range to check.
void clampSettings() {
    Settings& s = settings();
#define CLAMP_NONE() (void)0
// The clamp arguments in the table expand inside a block where m is the current member, so these
// macros work only there. m is a reference, which decltype would keep and the template argument
// must not have.
#define CLAMP_RANGE(lo, hi) clampRange<std::remove_reference_t<decltype(m)>>(m, lo, hi)
#define CLAMP_MENU_SCALE() clampMenuScale(m)
#define CLAMP_MSAA() clampMsaa(m)
#define CLAMP_VRR() clampVrr(m)
#define SETTINGS_SECTION_BEGIN(group, name) \
    {                                       \
        [[maybe_unused]] auto& g = s.group;
#define SETTINGS_SECTION_END(group) }
#define SETTING_INT(grp, key, def, clamp) \
    {                                     \
        [[maybe_unused]] auto& m = g.key; \
        clamp;                            \
    }
#define SETTING_FLOAT(grp, key, def, clamp) \
    {                                       \
        [[maybe_unused]] auto& m = g.key;   \
        clamp;                              \
    }
#define SETTING_FLAG(grp, key, def)
#define SETTING_ENUM(grp, key, type, def, count, fallback) clampEnum(g.key, count, fallback);
#define SETTING_RGB(grp, key, def)
#define SETTING_STR(grp, key, def)
#include "port/base/settings_table.inc"
#undef CLAMP_NONE
#undef CLAMP_RANGE
#undef CLAMP_MENU_SCALE
#undef CLAMP_MSAA
#undef CLAMP_VRR
}

// A static inside the function, so sections can be registered from static initialisers in other
// files, whatever order those run in.
std::vector<SettingsSection>& sectionRegistry() {
    static std::vector<SettingsSection> s_registry;
    return s_registry;
}

void registerSettingsSection(const SettingsSection& section) { sectionRegistry().push_back(section); }

std::filesystem::path settingsPath() { return longPath(configDir() / "settings.ini"); }
std::string settingsDisplayPath() { return pathText(settingsPath()); }

void writeSettings(std::ostream& out) {
    const char* previous = nullptr;
    for (const Field& f : settingsFields()) {
        if (!previous || std::strcmp(previous, f.section) != 0) out << '[' << f.section << "]\n";
        previous = f.section;
        out << f.key << '=' << f.get() << '\n';
    }
    for (const SettingsSection& c : sectionRegistry())
        if (c.write) c.write(out);
}

bool saveSettings(const std::filesystem::path& file) {
    std::ostringstream text;
    writeSettings(text);
    const std::string bytes = text.str();
    // A temporary of this writer's own: two processes saving at once each
    // replace the whole file, and a cut-off write never reaches it.
    support::AtomicFile out;
    if (!out.open(file, support::AtomicFile::kEmpty)) {
        recomp::errorf("[settings] could not write %s: %s; the settings were not saved", pathText(file).c_str(),
                       out.error().c_str());
        return false;
    }
    if (!out.write_at(0, bytes.data(), bytes.size())) {
        recomp::errorf("[settings] could not write %s: %s; the settings were not saved",
                       pathText(out.temp_path()).c_str(), out.error().c_str());
        return false;
    }
    if (!out.commit()) {
        // Never rewrite the old file in place: a cut-off write would lose it.
        recomp::errorf("[settings] could not replace %s: %s; the previous file is kept", pathText(file).c_str(),
                       out.error().c_str());
        return false;
    }
    return true;
}

bool saveSettings() { return saveSettings(settingsPath()); }

namespace {

// A settings file is text: control bytes other than tab and line ends mean
// the file was damaged (a cut write, another file written over it).
bool holdsBinaryData(std::string_view content) {
    for (unsigned char ch : content)
        if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7F) return true;
    return false;
}

}  // namespace

// Registered sections are reset first, so they hold their defaults even when the file is missing.
// Built-in settings are not reset: a key absent from the file keeps the value it had on entry.
void loadSettings(const std::filesystem::path& file) {
    for (const SettingsSection& c : sectionRegistry())
        if (c.reset) c.reset();

    std::string content;
    bool tooLarge = false;
    {
        support::FileRead read = support::readRegularFile(file, kSettingsFileLimit);
        if (read.outcome == support::FileRead::kMissing) return;
        if (read.outcome == support::FileRead::kNotRegular || read.outcome == support::FileRead::kFailed) {
            // Nothing is moved: the next save puts a settings file in its place.
            recomp::errorf("[settings] %s; using the defaults", read.error.c_str());
            clampSettings();
            return;
        }
        tooLarge = read.outcome == support::FileRead::kTooLarge;
        content = std::move(read.bytes);
    }
    // Larger than any settings file can be: damaged, like one with binary data.
    if (tooLarge || holdsBinaryData(content)) {
        // The newest damaged copy is always .corrupt; older ones move up to
        // .corrupt.1 ... so a second damage never overwrites the first.
        const auto copyName = [&file](int n) {
            std::filesystem::path p = file;
            p += n == 0 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
            return p;
        };
        std::error_code ec;
        // Makes room from the oldest end: with three copies, .corrupt.2 is deleted, .corrupt.1
        // becomes .corrupt.2 and .corrupt becomes .corrupt.1. In the other order each rename would
        // land on a copy not yet moved.
        std::filesystem::remove(copyName(kCorruptCopies - 1), ec);
        for (int n = kCorruptCopies - 2; n >= 0; --n) {
            std::error_code moved;
            if (!std::filesystem::exists(copyName(n), moved)) continue;
            std::filesystem::rename(copyName(n), copyName(n + 1), moved);
            // Stops here, because the next rename would overwrite the copy that could not move.
            if (moved) break;
        }
        ec.clear();
        const std::filesystem::path aside = copyName(0);
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            // A copy still keeps the damaged file from the next save.
            std::error_code copied;
            std::filesystem::copy_file(file, aside, std::filesystem::copy_options::overwrite_existing, copied);
            if (!copied) ec.clear();
        }
        const char* why = tooLarge ? "larger than 1 MiB" : "binary data";
        if (ec) {
            recomp::errorf(
                "[settings] settings.ini is damaged (%s) and could not be moved to %s.corrupt: %s; "
                "using the defaults",
                why, pathText(file).c_str(), errorText(ec).c_str());
        } else {
            recomp::errorf("[settings] settings.ini is damaged (%s); moved to %s.corrupt, using the defaults", why,
                           pathText(file).c_str());
        }
        clampSettings();
        return;
    }

    std::vector<Field> fields = settingsFields();
    std::vector<std::size_t> unread, unknown, badValues, clamped;
    // The last line that set each field and the field's text after it, to
    // find the values the range checks change.
    std::map<std::size_t, std::pair<std::size_t, std::string>> lastSet;
    support::readIni(
        content,
        [&](const support::IniEntry& e) {
            const std::string section(e.section), key(e.key), value(e.value);
            // One number sets two members, so it does not go through a single field: 0 is 30 fps,
            // 1 is 60, and 2 follows the display, with target_fps set to 30.
            if (section == "video" && key == "frame_rate") {
                std::int32_t v = 0;
                if (!readNumber(value, v) || v < 0 || v > 2) {
                    badValues.push_back(e.line);
                    return;
                }
                settings().video.target_fps = v == 1 ? 60 : 30;
                settings().video.match_display_refresh = v == 2;
                return;
            }
            bool matched = false;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                Field& f = fields[i];
                if (section != f.section || key != f.key) continue;
                matched = true;
                if (f.set(value)) {
                    // Keeps the text as the field writes it, not as the file had it. "0.50" reads
                    // back as "0.5", which must not look like a changed value later.
                    lastSet[i] = {e.line, f.get()};
                } else {
                    badValues.push_back(e.line);
                }
            }
            if (matched) return;
            SettingsLine use = SettingsLine::NotMine;
            for (const SettingsSection& c : sectionRegistry()) {
                if (!c.parseLine) continue;
                use = c.parseLine(section, key, value);
                // The first section that claims the line ends the search. UnknownKey ends it too,
                // and the line is then listed as unknown, just as with NotMine.
                if (use != SettingsLine::NotMine) break;
            }
            if (use == SettingsLine::NotMine || use == SettingsLine::UnknownKey) unknown.push_back(e.line);
            if (use == SettingsLine::BadValue) badValues.push_back(e.line);
            if (use == SettingsLine::Clamped) clamped.push_back(e.line);
        },
        &unread);
    clampSettings();
    // With a range of 75 to 300, a value of 400 is remembered as "400" and reads "300" after
    // clamping, so its line is listed. Where a key is repeated, only the last accepted line can be
    // listed, since lastSet holds one entry per field.
    for (const auto& [index, set] : lastSet)
        if (fields[index].get() != set.second) clamped.push_back(set.first);
    // Text that is not settings, or settings that cannot be taken as written,
    // are passed over or changed, but never silently.
    const std::string name = pathText(file);
    auto report = [&name](std::vector<std::size_t>& lines, const char* one, const char* many, const char* what) {
        if (lines.empty()) return;
        // Sorted because clamped gets the section parsers' lines first and then those found in
        // field order.
        std::sort(lines.begin(), lines.end());
        std::string numbers;
        for (std::size_t i = 0; i < lines.size() && i < 5; ++i) numbers += (i ? ", " : "") + std::to_string(lines[i]);
        if (lines.size() > 5) numbers += ", ...";
        recomp::errorf("[settings] %s: %zu %s %s (line%s %s)", name.c_str(), lines.size(),
                       lines.size() == 1 ? one : many, what, lines.size() == 1 ? "" : "s", numbers.c_str());
    };
    report(unread, "line", "lines", "not understood and passed over");
    report(unknown, "unknown setting", "unknown settings", "passed over");
    report(badValues, "value", "values", "not understood; the setting keeps its value");
    report(clamped, "value", "values", "outside the allowed range; set to the nearest allowed value");
}

void loadSettings() { loadSettings(settingsPath()); }

void resetSettings() {
    // Assigned in place, so that pointers held by existing Field objects stay valid.
    settings() = Settings{};
    for (const SettingsSection& c : sectionRegistry())
        if (c.reset) c.reset();
    clampSettings();
    saveSettings();
}

// Covers the built-in settings only and does not save. True means the text was accepted, even if
// clamping then changed the value.
bool setSettingValue(const std::string& section, const std::string& key, const std::string& value) {
    bool matched = false;
    for (Field& f : settingsFields()) {
        if (section == f.section && key == f.key) {
            // set() stands first because || would skip it once matched is true, and later fields
            // with the same key would be missed.
            matched = f.set(value) || matched;
        }
    }
    if (matched) clampSettings();
    return matched;
}

}  // namespace port
