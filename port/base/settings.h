#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "src/recomp/game/gx/aspect_modes.h"

namespace port {

using AspectMode = recomp::widescreen::AspectMode;
enum class EnhancedPreset : std::int32_t { Low = 0, Medium = 1, High = 2, Ultra = 3, Custom = 4 };
enum class CrtPreset : std::int32_t { ApertureGrille = 0, SlotMask = 1, ShadowMask = 2, ConsumerTv = 3, Custom = 4 };
enum class CrtScanlines : std::int32_t { Progressive480 = 0, DoubleStrike240 = 1, Interlaced480 = 2 };
enum class CrtMask : std::int32_t { ApertureGrille = 0, SlotMask = 1, ShadowMask = 2, None = 3 };
enum class CrtSignal : std::int32_t { Rgb = 0, SVideo = 1, Composite = 2, Rf = 3 };
enum class CrtSeparation : std::int32_t { Notch = 0, Comb2Line = 1, Comb3Line = 2 };
enum class AudioOutput : std::int32_t { Stereo = 0, Mono = 1, MatrixSurround = 2, Discrete51 = 3, Discrete71 = 4 };

// Every user option; one instance for the whole run (port::settings()).
// Members are grouped by the section of settings.ini ([interface] is `ui`).
struct Settings {
#define SETTINGS_SECTION_BEGIN(group, name) struct group##_t {
#define SETTINGS_SECTION_END(group) \
    }                               \
    group;
#define SETTING_INT(g, key, def, clamp) std::int32_t key = def;
#define SETTING_FLOAT(g, key, def, clamp) float key = def;
#define SETTING_FLAG(g, key, def) bool key = def;
#define SETTING_ENUM(g, key, type, def, count, fallback) type key = static_cast<type>(def);
#define SETTING_RGB(g, key, def) std::uint32_t key = def;
#define SETTING_STR(g, key, def) std::string key = def;
#include "port/base/settings_table.inc"
};

Settings& settings();

// One key of settings.ini bound to one member of the record.
struct Field {
    const char* section;
    const char* key;
    std::function<std::string()> get;
    // False when the text is not a value of the field's kind (a number out
    // of the type's range, nan, inf, a flag other than true/false/1/0): the
    // member keeps what it had.
    std::function<bool(const std::string&)> set;
};

Field num(const char* section, const char* key, std::int32_t& member);
Field num(const char* section, const char* key, float& member);
Field flag(const char* section, const char* key, bool& member);
template <class E>
Field enm(const char* section, const char* key, E& member);
Field rgb(const char* section, const char* key, std::uint32_t& member);
Field str(const char* section, const char* key, std::string& member);

// The field table of the one record, in file order (built on every call).
std::vector<Field> settingsFields();

// A component's own sections ([controls], [online], ...).
// What a component made of one key=value line of settings.ini; the loader
// reports every line that was not simply taken, with its number.
enum class SettingsLine {
    NotMine,     // not a section of this component
    UnknownKey,  // its section, but no such key
    Taken,
    BadValue,  // the value cannot be read: the setting keeps its value
    Clamped,   // read, but outside its range: set to the nearest allowed value
};

struct SettingsSection {
    void (*reset)();
    SettingsLine (*parseLine)(const std::string& section, const std::string& key, const std::string& value);
    void (*write)(std::ostream& out);
};
std::vector<SettingsSection>& sectionRegistry();
void registerSettingsSection(const SettingsSection& section);

std::filesystem::path settingsPath();
std::string settingsDisplayPath();

void loadSettings();
// False when the file could not be written (the previous one is kept).
bool saveSettings();
void resetSettings();
void clampSettings();
bool setSettingValue(const std::string& section, const std::string& key, const std::string& value);

// The same operations on a given file (the program uses settingsPath()).
// How many damaged copies of the file are kept beside it (.corrupt, .corrupt.1, ...).
inline constexpr int kCorruptCopies = 5;
void loadSettings(const std::filesystem::path& file);
bool saveSettings(const std::filesystem::path& file);
void writeSettings(std::ostream& out);

}  // namespace port
