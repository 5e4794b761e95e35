/*
 * Checks loading, clamping, reporting and saving of settings by putting text on disk, calling the
 * port functions and reading back the file, the values in memory or stderr. The values live in one
 * object behind port::settings() that outlasts a test, so the fixture resets it before each test
 * and gives the test a temporary folder of its own. A table of expected keys drives the default
 * and clamping tests, while the others write their input by hand. The last test feeds altered INI
 * text to the fuzz entry point and checks only that it comes back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/base/recovery.h"
#include "port/base/settings.h"
#include "tests/port/base/temp_dir.h"
#include "tests/support/hostile_files.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

// Defined outside this file and called here like any function; the C linkage has to match the
// definition for the link to succeed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

enum Kind { K_int, K_float, K_flag, K_enum, K_rgb, K_str, K_msaa, K_menu_scale, K_vrr };
// One key's expected behaviour, kept as text because it is compared with the text of the saved
// file. For K_int and K_float an empty lo or hi means no limit on that side. The fallback is read
// only for K_enum, where a number out of range does not go to the nearest end.
struct Expect {
    const char* section;
    const char* key;
    Kind kind;
    const char* def;
    const char* lo;
    const char* hi;
    const char* fallback;
};
// Row order is part of the expectation: DefaultsWriteEveryKeyInOrder compares row i with the i-th
// key line of the saved file, so a new setting needs its row in the place where it is written.
const Expect kTable[] = {
#include "tests/port/base/settings_expect.inc"
};

std::string readAll(const fs::path& p) { return test_support::readText(p); }
void writeAll(const fs::path& p, const std::string& text) { test_support::writeText(p, text); }

// key lines of a written file, by "section.key"
std::map<std::string, std::string> parse(const std::string& text, std::vector<std::string>* order = nullptr,
                                         int* sections = nullptr) {
    // A repeated key overwrites its entry in the map but is appended to the order list again, so
    // the size check on that list also catches a key written twice.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, sec;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // The count is the position of the bracket less one, as the text starts at index 1: in
            // "[video]" the bracket is at 6, giving 5 characters. With no bracket the count is
            // huge and substr stops at the end of the line.
            sec = line.substr(1, line.find(']') - 1);
            if (sections) ++*sections;
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string id = sec + "." + line.substr(0, eq);
        // Splitting at the first equals sign leaves later ones in the value, which the string
        // probe "a=b c" depends on.
        out[id] = line.substr(eq + 1);
        if (order) order->push_back(id);
    }
    return out;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        port::settings() = port::Settings{};
        file = dir.path() / "settings.ini";
    }
    // Saves over the file it has just loaded, so the result shows what the program made of the
    // content. The settings are not reset first: what an earlier call left in memory is still
    // there when the load starts.
    std::map<std::string, std::string> roundTrip(const std::string& content) {
        writeAll(file, content);
        port::loadSettings(file);
        port::saveSettings(file);
        return parse(readAll(file));
    }
    TempDir dir;
    fs::path file;
};

TEST_F(SettingsFile, DefaultsWriteEveryKeyInOrder) {
    port::saveSettings(file);
    std::string text = readAll(file);
    std::vector<std::string> order;
    int sections = 0;
    auto values = parse(text, &order, &sections);
    EXPECT_EQ(sections, 16);
    // Has to be an ASSERT: the loop below indexes order by table row and would run past its end if
    // keys were missing.
    ASSERT_EQ(order.size(), std::size(kTable));
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        std::string id = std::string(kTable[i].section) + "." + kTable[i].key;
        EXPECT_EQ(order[i], id);
        EXPECT_EQ(values[id], kTable[i].def) << id;
    }
    // Holds for the whole file, so neither padding around the equals sign nor a default containing
    // a space can get in.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "settings.ini.tmp"));
}

// Below, above and inside the range for every key of the table; each result
// must also survive a second save and load unchanged.
TEST_F(SettingsFile, EveryKeyClampsAndRoundTrips) {
    // The names fit the numeric kinds; for flags, colours and strings they are just three slots
    // for three different inputs.
    enum Probe { kBelow, kAbove, kEdges };
    // What is written for a key under each probe, and what must be read back.
    struct Written {
        std::string value, expected;
    };
    const auto written = [](Probe p, const Expect& e) -> Written {
        const std::string lo = e.lo, hi = e.hi;
        switch (e.kind) {
            // With an upper limit of 320 the probes write 327, which must come back as 320, and
            // "320fps", which must leave the default.
            case K_int:
                if (p == kBelow)
                    return lo.empty() ? Written{"-123456", "-123456"}
                                      : Written{std::to_string(std::atoi(e.lo) - 7), lo};
                if (p == kAbove)
                    return hi.empty() ? Written{"654321", "654321"} : Written{std::to_string(std::atoi(e.hi) + 7), hi};
                // Trailing text makes the value unreadable: the default stays.
                return Written{(hi.empty() ? std::string("17") : hi) + "fps", e.def};
            // The fixed -1000 and 1000 work only while they lie outside the limits in the table.
            // Binary floating point cannot hold 0.12 exactly, so that probe also checks that the
            // saved text is not a longer expansion of the stored value.
            case K_float:
                if (p == kBelow) return lo.empty() ? Written{"-12.5", "-12.5"} : Written{"-1000", lo};
                if (p == kAbove) return hi.empty() ? Written{"3.25", "3.25"} : Written{"1000", hi};
                return hi.empty() ? Written{"0.12", "0.12"} : Written{hi, hi};
            // Case does not matter for the words and 0 counts as false, but "yes" is not
            // understood and leaves the default.
            case K_flag:
                if (p == kBelow) return {"TRUE", "true"};
                if (p == kAbove) return {"0", "false"};
                return {"yes", e.def};
            // Here hi is the last valid number. If it is 3, then both 4 and -1 must give the
            // fallback.
            case K_enum:
                if (p == kBelow) return {"-1", e.fallback};
                if (p == kAbove) return {std::to_string(std::atoi(e.hi) + 1), e.fallback};
                return {hi, hi};
            // A 0x prefix and lower-case digits are accepted on reading; writing uses upper case
            // with no prefix.
            case K_rgb:
                if (p == kBelow) return {"0x00ff00", "00FF00"};
                if (p == kAbove) return {"d82020", "D82020"};
                return {"zz", e.def};
            case K_str:
                if (p == kBelow) return {"a=b c", "a=b c"};
                if (p == kAbove) return {"", ""};
                return {"1.2.3", "1.2.3"};
            // Sample counts go down to a power of two, with 8 as the largest: 3 becomes 2, 5
            // becomes 4 and 100 becomes 8.
            case K_msaa:
                if (p == kBelow) return {"3", "2"};
                if (p == kAbove) return {"100", "8"};
                return {"5", "4"};
            case K_vrr:
                // 0 automatic, 1 on, 2 off: any other number is stored as off.
                if (p == kBelow) return {"-1", "2"};
                if (p == kAbove) return {"7", "2"};
                return {"1", "1"};
            // The range is 75 to 300, but 0 is a value of its own and must not be raised to 75.
            case K_menu_scale:
                if (p == kBelow) return {"50", "75"};
                if (p == kAbove) return {"301", "300"};
                return {"0", "0"};
        }
        return {};
    };
    const std::pair<Probe, const char*> cases[] = {{kBelow, "below"}, {kAbove, "above"}, {kEdges, "edges"}};
    for (const auto& [probe, name] : cases) {
        // Needed for each probe, since an unreadable value keeps what is in memory. Without the
        // reset, a flag set to false by the "above" probe would still be false when "yes" is
        // expected to leave the default.
        port::settings() = port::Settings{};
        std::string content, sec;
        for (const Expect& e : kTable) {
            // The content uses CRLF line ends while the saved file is split at LF alone, so a
            // carriage return kept in a string value would show up as a mismatch.
            if (sec != e.section) content += "[" + std::string(e.section) + "]\r\n";
            sec = e.section;
            content += std::string(e.key) + "=" + written(probe, e).value + "\r\n";
        }
        auto got = roundTrip(content);
        std::string first = readAll(file);
        for (const Expect& e : kTable) {
            std::string id = std::string(e.section) + "." + e.key;
            const Written w = written(probe, e);
            EXPECT_EQ(got[id], w.expected) << name << " " << id << " from " << w.value;
        }
        // Back to defaults, so that the second save can match the first only through what the load
        // took from the file.
        port::settings() = port::Settings{};
        port::loadSettings(file);
        port::saveSettings(file);
        EXPECT_EQ(readAll(file), first) << name;
    }
}

// Something other than a settings file where settings.ini is read: a named
// pipe (an open for reading would wait for a writer for ever), a link to
// /dev/zero (a read that never ends, growing memory), a file past any size a
// settings file has. The load ends at once with the defaults; the state
// file and install.ini read the same way.
TEST_F(SettingsFile, APipeADeviceOrAHugeFileInPlaceOfTheFilesIsRefusedAtOnce) {
    using test_support::Bounded;
    const fs::path huge = dir.path() / "huge.ini";
    {
        std::ofstream out(huge, std::ios::binary);
        // Valid lines come first on purpose: a loader that used just the start of the file would
        // set msaa to 4 and miss the expected 1.
        out << "[video]\nmsaa=4\n";
        out << std::string(2u << 20, '#');
    }
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {"a named pipe", [](const fs::path& p) { return test_support::makeFifo(p); }},
        {"a link to /dev/zero", [](const fs::path& p) { return test_support::linkTo(p, "/dev/zero"); }},
        {"a file of 2 MiB", [&](const fs::path& p) { return test_support::linkTo(p, huge); }},
    };
    for (const Case& c : cases) {
        for (const char* name : {"settings.ini", "last_run_state.ini", "install.ini"}) {
            const fs::path p = dir.path() / name;
            // Removing a link deletes the link and not its target, so huge.ini is still there for
            // the next file name.
            fs::remove(p);
            ASSERT_TRUE(c.make(p)) << c.what;
            const Bounded end = test_support::boundedRun([&] {
                if (std::string(name) == "settings.ini") {
                    port::loadSettings(p);
                    // A wrong value ends the run with exit code 3 instead of a gtest failure; the
                    // check after the run accepts only kReturned. For install.ini only the return
                    // itself is checked.
                    if (port::settings().video.msaa != 1) std::_Exit(3);
                } else if (std::string(name) == "last_run_state.ini") {
                    if (!port::recovery::readState(p).state.empty()) std::_Exit(3);
                } else {
                    port::InstallRecord r;
                    port::readInstallIni(p, r, port::DataLocation{});
                }
            });
            EXPECT_EQ(end, Bounded::kReturned) << name << " as " << c.what << ": " << test_support::boundedText(end);
            fs::remove(p);
        }
    }
}

TEST_F(SettingsFile, LineRules) {
    // The second byte order mark is a literal of its own because the f of fullscreen would
    // otherwise be read as one more hex digit of the escape. Both marks are skipped and "[video"
    // counts without its bracket. Spaces are not trimmed, so " vsync" and "msaa " match no key,
    // and "[Video]" is a different section because case matters.
    auto got = roundTrip(
        "\xEF\xBB\xBF[video\n"
        "\xEF\xBB\xBF"
        "fullscreen=1\n"
        " vsync=false\n"
        "msaa = 4\n"
        "; target_fps=60\n"
        "frame_rate=2\n"
        "[Video]\n"
        "pal60=true\n"
        "[updates]\n"
        "skip_version=\n"
        "[nowhere]\n"
        "key=value\n"
        "no equals sign\n");
    EXPECT_EQ(got["video.fullscreen"], "true");
    EXPECT_EQ(got["video.vsync"], "true");
    EXPECT_EQ(got["video.msaa"], "1");
    EXPECT_EQ(got["video.target_fps"], "30");
    EXPECT_EQ(got["video.match_display_refresh"], "true");
    EXPECT_EQ(got["video.pal60"], "false");
    EXPECT_EQ(got["updates.skip_version"], "");
    EXPECT_EQ(got.count("nowhere.key"), 0u);

    // frame_rate acts on two other settings: 2 turned match_display_refresh on above, while 1
    // turns it off and sets target_fps to 60. The unreadable "abc" then leaves that 60 in place.
    got = roundTrip("[video]\nframe_rate=1\ntarget_fps=abc\n");
    EXPECT_EQ(got["video.target_fps"], "60");
    EXPECT_EQ(got["video.match_display_refresh"], "false");

    writeAll(file, "");
    port::settings().video.msaa = 6;
    port::loadSettings(file);
    EXPECT_EQ(port::settings().video.msaa, 4);  // an empty file is parsed, so clamping runs
}

// Shared by the three callbacks registered below, which capture nothing and so need a list that
// outlives them.
std::vector<std::string>& componentLines() {
    static std::vector<std::string> lines;
    return lines;
}

TEST_F(SettingsFile, ComponentSectionsSeeUnknownKeysAndFollowBuiltIns) {
    // The first callback empties the list, the second is offered a line and answers whether it
    // took it, and the third writes the section on a save.
    port::registerSettingsSection({[] { componentLines().clear(); },
                                   [](const std::string& s, const std::string& k, const std::string& v) {
                                       if (s != "controls") return port::SettingsLine::NotMine;
                                       componentLines().push_back(k + "=" + v);
                                       return port::SettingsLine::Taken;
                                   },
                                   [](std::ostream& out) {
                                       out << "[controls]\n";
                                       for (auto& l : componentLines()) out << l << "\n";
                                   }});
    // The two [controls] blocks must come out as one, in reading order. The unknown video key is
    // refused by the callback as well, so nobody writes it back.
    roundTrip("[controls]\njump=A\n[video]\nunknown=1\n[controls]\nrun=B\n");
    std::string text = readAll(file);
    EXPECT_NE(text.find("[updates]\ncheck_at_startup=true\nskip_version=\n[controls]\njump=A\nrun=B\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    // The registry outlives this test. A section left in it would add a header to later saves,
    // giving 17 instead of the 16 that the defaults test expects.
    port::sectionRegistry().clear();
}

TEST_F(SettingsFile, DamagedFileIsKeptAsideAndDefaultsStay) {
    // The explicit length carries the text past its NUL bytes: 24 bytes of good lines, three NULs
    // and six bytes of junk.
    std::string damaged = std::string("[video]\nfullscreen=true\n\0\0\0garbage", 33);
    writeAll(dir.path() / "settings.ini.corrupt", "older");
    writeAll(file, damaged);
    // Out of range in memory before the load: the damaged file contributes nothing, not even its
    // good fullscreen line, yet the range check still runs and brings 500 down to 320.
    port::settings().video.target_fps = 500;
    port::loadSettings(file);
    EXPECT_EQ(port::settings().video.fullscreen, false);
    EXPECT_EQ(port::settings().video.target_fps, 320);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readAll(dir.path() / "settings.ini.corrupt"), damaged);
    // The copy that was there moves to number 1, leaving the plain name to the newest damage.
    EXPECT_EQ(readAll(dir.path() / "settings.ini.corrupt.1"), "older");
    port::saveSettings(file);
    EXPECT_NE(readAll(file).find("fullscreen=false"), std::string::npos);
}

// Damage is more than a NUL byte: junk with control bytes is put aside like
// any damaged file, and text lines that say nothing are reported by number
// instead of being passed over silently.
TEST_F(SettingsFile, JunkIsDamageAndUnreadLinesAreReported) {
    std::string junk;
    // A fixed seed gives the same junk on every run. The bytes are taken from bit 16 upwards, as
    // the low bits of such a generator repeat after short cycles.
    std::uint32_t x = 12345;
    for (int i = 0; i < 65536; ++i) {
        x = x * 1103515245u + 12345u;
        junk += char(0x01 + (x >> 16) % 0xFE);  // no NUL anywhere
    }
    writeAll(file, "[video]\nfullscreen=true\n" + junk);
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("settings.ini is damaged (binary data); moved to"), std::string::npos) << err.substr(0, 300);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(port::settings().video.fullscreen, false);

    writeAll(file, "[video]\nfullscreen=true\nthis is not a setting\n\n; a comment\nneither is this\ttab\n");
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[settings] " + file.string() + ": 2 lines not understood and passed over (lines 3, 6)\n");
    EXPECT_TRUE(port::settings().video.fullscreen);
    EXPECT_TRUE(fs::exists(file));
}

// Settings nobody knows, values that cannot be read (nan, inf, numbers past
// the type) and values the range check changes are reported by line, each
// kind once; the settings keep their values or take the nearest allowed.
TEST_F(SettingsFile, UnknownSettingsAndBadValuesAreReportedByLine) {
    writeAll(file,
             "[video]\n"
             "fov_scale=nan\n"      // 2: not a number
             "msaa=999999999999\n"  // 3: past 32 bits
             "target_fps=1000\n"    // 4: clamped to 320
             "no_such_key=1\n"      // 5: unknown
             "[nowhere]\n"
             "key=1\n"  // 7: unknown section
             "[ghost_lights]\n"
             "intensity=inf\n"        // 9
             "radius_scale=-1e308\n"  // 10
             "enabled=maybe\n"        // 11
             "max_lights_64=7\n"      // 12: fine
             "[video]\n"
             "aspect=99\n");  // 14: clamped to the fallback
    // Differs from the default of 1, so finding 2 afterwards shows that an unreadable number
    // leaves the current value alone and does not restore the default.
    port::settings().video.msaa = 2;
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string name = "[settings] " + file.string() + ": ";
    // The comparison is exact, so it fixes the order of the three messages too. A number too large
    // for its type counts as not understood, while 1000 for target_fps can be read and is clamped.
    EXPECT_EQ(err, name + "2 unknown settings passed over (lines 5, 7)\n" + name +
                       "5 values not understood; the setting keeps its value (lines 2, 3, 9, 10, 11)\n" + name +
                       "2 values outside the allowed range; set to the nearest allowed value (lines 4, 14)\n");
    const port::Settings& s = port::settings();
    EXPECT_EQ(s.video.fov_scale, 1.0f);
    EXPECT_EQ(s.video.target_fps, 320);
    EXPECT_EQ(s.video.msaa, 2);
    EXPECT_EQ(s.ghost_lights.intensity, 1.0f);
    EXPECT_EQ(s.ghost_lights.radius_scale, 1.0f);
    EXPECT_EQ(s.ghost_lights.max_lights_64, 7);
    EXPECT_EQ(s.video.aspect, port::AspectMode::Fill);

    // A file of good lines says nothing.
    port::saveSettings(file);
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every damage keeps its copy, newest first, up to a few; the oldest go.
TEST_F(SettingsFile, RepeatedDamageKeepsTheLatestCopiesNumbered) {
    // Two rounds more than there are copies. With N copies kept, the plain name ends up with
    // damage N+1 and the last number with damage 2, while 0 and 1 are gone.
    const int rounds = port::kCorruptCopies + 2;
    for (int i = 0; i < rounds; ++i) {
        writeAll(file, std::string("[video]\0damage ", 15) + std::to_string(i));
        testing::internal::CaptureStderr();
        port::loadSettings(file);
        testing::internal::GetCapturedStderr();
    }
    const auto copy = [&](int n) {
        return dir.path() /
               (n == 0 ? std::string("settings.ini.corrupt") : "settings.ini.corrupt." + std::to_string(n));
    };
    for (int n = 0; n < port::kCorruptCopies; ++n)
        EXPECT_EQ(readAll(copy(n)), std::string("[video]\0damage ", 15) + std::to_string(rounds - 1 - n)) << n;
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
        files += e.path().filename().string().rfind("settings.ini", 0) == 0;
    // The last load moved settings.ini itself away, so the files counted here are copies only.
    EXPECT_EQ(files, port::kCorruptCopies);
}

// A damaged file that cannot be put aside is not claimed to be: the line
// says so and why.
TEST_F(SettingsFile, DamagedFileThatCannotBeMovedIsReported) {
    // Ten bytes take in the literal's own terminating NUL after the x.
    std::string damaged = std::string("[video]\0x", 10);
    writeAll(file, damaged);
    // A file cannot be renamed onto a folder, and a folder with content cannot simply be removed
    // or replaced. The numbered names are blocked as well, so that shifting the older copies along
    // cannot free the first one.
    fs::create_directories(dir.path() / "settings.ini.corrupt" / "in the way");
    for (int n = 1; n < port::kCorruptCopies; ++n)
        fs::create_directories(dir.path() / ("settings.ini.corrupt." + std::to_string(n)) / "in the way");
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[settings] settings.ini is damaged (binary data) and could not be moved to " + file.string() +
                       ".corrupt: "),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("; moved to"), std::string::npos) << err;
    EXPECT_EQ(readAll(file), damaged);
}

TEST_F(SettingsFile, UnwritableTemporaryIsReportedAndKeepsTheFile) {
    writeAll(file, "[video]\nfullscreen=true\n");
    blockTemporaries(file);
    testing::internal::CaptureStderr();
    port::saveSettings(file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[settings] could not write " + file.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(readAll(file), "[video]\nfullscreen=true\n");
}

TEST_F(SettingsFile, FailedReplaceKeepsThePreviousFile) {
    // A folder with content stands where the file should go, so the temporary can be written but
    // the final replace fails.
    fs::create_directory(file);
    writeAll(file / "keep", "x");
    port::saveSettings(file);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(readAll(file / "keep"), "x");
    // The folder must be the only entry left, which means the failed save removed its temporary.
    for (auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path(), file);
}

// A save never touches a temporary another writer may be filling.
TEST_F(SettingsFile, SaveLeavesAnotherWritersTemporaryAlone) {
    writeAll(dir.path() / "settings.ini.tmp", "another writer");
    writeAll(dir.path() / "settings.ini.tmp-0", "another writer");
    port::settings().video.target_fps = 144;
    port::saveSettings(file);
    EXPECT_EQ(readAll(dir.path() / "settings.ini.tmp"), "another writer");
    EXPECT_EQ(readAll(dir.path() / "settings.ini.tmp-0"), "another writer");
    EXPECT_NE(readAll(file).find("target_fps=144\n"), std::string::npos);
}

TEST(SettingsStore, SetValueMatchesExactlyAndClamps) {
    port::settings() = port::Settings{};
    // The return value says whether the name was found, not whether the value was kept as given: 9
    // is stored as 5 and the call still returns true.
    EXPECT_TRUE(port::setSettingValue("enhanced_lighting", "extra_shadow_lights", "9"));
    EXPECT_EQ(port::settings().enhanced_lighting.extra_shadow_lights, 5);
    EXPECT_FALSE(port::setSettingValue("Video", "msaa", "2"));
    EXPECT_FALSE(port::setSettingValue("video", "nope", "2"));
    EXPECT_TRUE(port::setSettingValue("silly_ollo", "hat_color", "d82020"));
    EXPECT_EQ(port::settings().silly_ollo.hat_color, 0xD82020u);
    // An exact count, so adding or removing a setting means changing this number as well.
    EXPECT_EQ(port::settingsFields().size(), 225u);
}

// The INI fuzz entry over mutations of a real settings file, a state file and
// an install file, then a libFuzzer corpus when INI_FUZZ_CORPUS names one.
TEST(IniFuzz, ReplaysMutatedInputs) {
    const std::string seeds[] = {
        "[video]\nfullscreen=true\ntarget_fps=60\n[audio]\nmaster_volume=80\n[controls]\njump=A\n",
        "state=crashed\nphase=play\nreason=x\nfailed_starts=2147483647\ncrashes_in_row=-3\n",
        "[install]\nus_disc=../discs/usa.iso\npal_disc=\nbase=1\n",
    };
    // The fixed start value makes the mutations the same on every run, so a failing input can be
    // reproduced.
    std::uint32_t x = 7;
    const auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    testing::internal::CaptureStderr();
    for (const std::string& seed : seeds)
        for (int i = 0; i < 300; ++i) {
            std::string m = seed;
            // Overwrites one to six bytes, a position possibly more than once. This has to come
            // before the cut below, which can leave the text empty and the remainder by its size
            // undefined.
            for (int k = 0; k < 1 + i % 6; ++k) m[next() % m.size()] = char(next() >> 24);
            if (i % 7 == 0) m.resize(next() % m.size());
            // The result is not looked at: this test fails only if the call crashes, hangs or
            // trips a sanitizer.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        }
    if (const char* dir = std::getenv("INI_FUZZ_CORPUS"); dir && fs::is_directory(dir))
        for (auto& e : fs::directory_iterator(dir)) {
            const std::string b = readAll(e.path());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
        }
    testing::internal::GetCapturedStderr();
}

}  // namespace
