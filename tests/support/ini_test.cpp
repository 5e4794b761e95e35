// The INI reader's line rules, on one text that holds each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ini.h"

namespace {

struct Seen {
    std::string section, key, value;
    std::size_t line;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> read(std::string_view text) {
    std::vector<Seen> out;
    support::readIni(text, [&out](const support::IniEntry& e) {
        out.push_back({std::string(e.section), std::string(e.key), std::string(e.value), e.line});
    });
    return out;
}

TEST(Ini, LineRules) {
    const std::string text =
        "top=1\r\n"              // 1: before any section
        "; a=comment\n"          // 2
        "# b=comment\n"          // 3
        "\xEF\xBB\xBF[video]\n"  // 4: a byte order mark, then a section
        "fullscreen=true\n"      // 5
        "no equals sign\n"       // 6
        "\n"                     // 7
        "path=C:\\a=b.iso\r\n"   // 8: the value keeps later '='
        " spaced = kept \n"      // 9: no trimming
        "[unclosed=1\n"          // 10: a section to the end of the line
        "empty=\n"               // 11
        "last=no newline";       // 12
    const std::vector<Seen> want = {
        {"", "top", "1", 1},
        {"video", "fullscreen", "true", 5},
        {"video", "path", "C:\\a=b.iso", 8},
        {"video", " spaced ", " kept ", 9},
        {"unclosed=1", "empty", "", 11},
        {"unclosed=1", "last", "no newline", 12},
    };
    EXPECT_EQ(read(text), want);
    EXPECT_TRUE(read("").empty());
    EXPECT_FALSE(support::readIniFile("/nonexistent/settings.ini", [](const support::IniEntry&) { FAIL(); }));
}

}  // namespace
