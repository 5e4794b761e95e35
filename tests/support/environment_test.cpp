// The table of environment switches against the sources that read them and
// against docs/ENVIRONMENT.md, so a switch is never added, dropped or changed
// in one place only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/environment.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;

// Holds the switch table to its own rules, then to the quoted names found in the source folders,
// then to the rows of the document. The comparisons with sources and document run in both
// directions, so a name missing on either side fails. The remaining tests set variables in the
// test process's own environment and read them back through the typed readers and the plain
// helper.
bool isSource(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".h" || e == ".inc" || e == ".c";
}

TEST(Environment, TableIsSortedUniqueAndFilledIn) {
    // Empty text sorts before every name, so the first entry passes; after that the strict
    // comparison refuses a repeated name as well as a wrong order.
    std::string previous;
    for (const support::Switch& s : support::switches()) {
        EXPECT_TRUE(std::strncmp(s.name, "QV_", 3) == 0 || std::strncmp(s.name, "PRISM_", 6) == 0) << s.name;
        EXPECT_LT(previous, s.name) << "out of order or twice";
        previous = s.name;
        static const std::set<std::string> kTypes = {"flag", "0/1", "number", "text", "path"};
        EXPECT_TRUE(kTypes.count(s.type)) << s.name << ": " << s.type;
        // A switch that has no default still needs some text here, because an empty one fails.
        EXPECT_GT(std::strlen(s.defaultValue), 0u) << s.name;
        EXPECT_GT(std::strlen(s.purpose), 10u) << s.name;
    }
}

TEST(Environment, SourcesReadOnlySwitchesOfTheTableAndOnlyThroughTheReaders) {
    // The quotes belong to the match, so a name counts only as a whole string literal: "QV_A"
    // does, "QV_A=1" or a bare mention in a comment does not. Group 1 is the name without its
    // quotes.
    const std::regex name("\"((?:QV|PRISM)_[A-Z0-9_]+)\"");
    // Refuses getenv on a literal with either prefix, and any call spelled support::environment(.
    // A getenv of some other variable passes.
    const std::regex direct("getenv\\(\\s*\"(QV|PRISM)_|support::environment\\(");
    std::set<std::string> used;
    for (const char* top : {"src", "port", "prism", "tools"}) {
        for (auto& e : fs::recursive_directory_iterator(fs::path(TANDRY_SOURCE_DIR) / top)) {
            if (!e.is_regular_file() || !isSource(e.path())) continue;
            const std::string text = readText(e.path());
            const std::string where = fs::relative(e.path(), TANDRY_SOURCE_DIR).string();
            if (where == "support/environment.cpp") continue;
            EXPECT_FALSE(std::regex_search(text, direct)) << where << " reads a switch past the typed readers";
            // The iterator refers to the text and the expression instead of copying them, so both
            // must be named objects that outlive the loop. The default-made `end` marks the end of
            // the matches.
            for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m) {
                used.insert((*m)[1]);
                EXPECT_NE(support::findSwitch((*m)[1].str().c_str()), nullptr) << (*m)[1] << " in " << where;
            }
        }
    }
    // The opposite direction, possible only after all folders were walked: an entry whose quoted
    // name turned up in no scanned file fails.
    for (const support::Switch& s : support::switches())
        EXPECT_TRUE(used.count(s.name)) << s.name << " is read nowhere";
}

TEST(Environment, DocumentListsTheTable) {
    const std::string doc = readText(fs::path(TANDRY_SOURCE_DIR) / "docs" / "ENVIRONMENT.md");
    std::map<std::string, std::string> rows;
    // The columns are name, type, default and purpose. Type and default stop at the next bar,
    // while the purpose runs to the last bar of its line and may contain others. The final row
    // needs a line end too.
    const std::regex row("\\| `((?:QV|PRISM)_[A-Z0-9_]+)` \\| ([^|]*) \\| ([^|]*) \\| ([^\\n]*) \\|\\n");
    for (std::sregex_iterator m(doc.begin(), doc.end(), row), end; m != end; ++m)
        rows[(*m)[1]] = (*m)[2].str() + " | " + (*m)[3].str() + " | " + (*m)[4].str();
    // Compared before the loop below, because looking up a missing name in the map adds an empty
    // row. Equal counts, with every switch found, leave no room for a document row without a
    // switch.
    EXPECT_EQ(rows.size(), support::switches().size());
    for (const support::Switch& s : support::switches())
        EXPECT_EQ(rows[s.name], std::string(s.type) + " | " + s.defaultValue + " | " + s.purpose) << s.name;
}

// Each type's reading, on switches of the table (the readers take no other).
TEST(Environment, TypedReaders) {
    // Each row gives one raw value and what every reader makes of it. The flag asks only whether
    // the variable is set, so empty and "0" both count. `on` is false for the values that start
    // with 0, even "010", true for other text such as "no", and has no value when the variable is
    // empty or unset.
    struct Case {
        const char* value;  // null: unset
        bool flag;
        std::optional<bool> on;
        std::optional<std::int64_t> integer, cStyle;
        std::optional<double> number;
        const char* text;
    } cases[] = {
        {nullptr, false, {}, {}, {}, {}, nullptr},
        {"", true, {}, {}, {}, {}, nullptr},
        {"0", true, false, 0, 0, 0.0, "0"},
        {"0ff", true, false, 0, 0, 0.0, "0ff"},
        {"1", true, true, 1, 1, 1.0, "1"},
        {"no", true, true, {}, {}, {}, "no"},
        {"010", true, false, 10, 8, 10.0, "010"},
        {"0x1F", true, false, 0, 31, 31.0, "0x1F"},
        {" -12.5 s", true, true, -12, -12, -12.5, " -12.5 s"},
        {"4294967295", true, true, 4294967295, 4294967295, 4294967295.0, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The rows share one variable, so the null row has to remove it; a value inherited from
        // outside would be read otherwise.
        if (c.value) setenv("QV_WATCH_RING", c.value, 1);
        else unsetenv("QV_WATCH_RING");
        EXPECT_EQ(support::envFlag("QV_WATCH_RING"), c.flag);
        EXPECT_EQ(support::envSwitch("QV_WATCH_RING"), c.on);
        EXPECT_EQ(support::envInteger("QV_WATCH_RING"), c.integer);
        // Base 0 lets the prefix choose the base: "010" is octal 8 and "0x1F" is 31, where the
        // decimal reading above gives 10 and stops at the x with 0.
        EXPECT_EQ(support::envInteger("QV_WATCH_RING", 0), c.cStyle);
        EXPECT_EQ(support::envNumber("QV_WATCH_RING"), c.number);
        // An empty value reads as null, the same as an unset one, and the path reader gives an
        // empty path for both.
        EXPECT_STREQ(support::envText("QV_WATCH_RING"), c.text);
        EXPECT_EQ(support::envPath("QV_WATCH_RING"), fs::path(c.text ? c.text : ""));
    }
    unsetenv("QV_WATCH_RING");
    setenv("QV_NOT_A_SWITCH", "1", 1);
    // The variable is set at this point, yet each reader answers as if it were not, since the name
    // is not in the table.
    EXPECT_FALSE(support::envFlag("QV_NOT_A_SWITCH"));
    EXPECT_EQ(support::envSwitch("QV_NOT_A_SWITCH"), std::nullopt);
    EXPECT_EQ(support::envText("QV_NOT_A_SWITCH"), nullptr);
    unsetenv("QV_NOT_A_SWITCH");
}

TEST(Environment, HelperReadsOnlyTableSwitches) {
    setenv("QV_KEEP_BUILD", "1", 1);
    setenv("QV_NOT_A_SWITCH", "1", 1);
    ASSERT_NE(support::environment("QV_KEEP_BUILD"), nullptr);
    EXPECT_STREQ(support::environment("QV_KEEP_BUILD"), "1");
    EXPECT_EQ(support::environment("QV_NOT_A_SWITCH"), nullptr);
    unsetenv("QV_KEEP_BUILD");
    // The same name gave "1" a moment ago, so the helper must look at the environment on each call
    // and not keep an earlier answer.
    EXPECT_EQ(support::environment("QV_KEEP_BUILD"), nullptr);
}

}  // namespace
