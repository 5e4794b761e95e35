#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "port/update/release_notes.h"

namespace {

using port::update::cleanInline;
using port::update::findSha256InNotes;
using port::update::isSha256Hex;
using port::update::NoteLine;
using port::update::renderReleaseNotes;

std::string readFile(const std::string& name) {
    std::ifstream in(std::string(TANDRY_SOURCE_DIR) + "/tests/port/update/data/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string describe(const std::vector<NoteLine>& lines) {
    std::string out;
    for (const NoteLine& l : lines)
        out += std::to_string(l.kind) + " " + std::to_string(l.indent) + " " + l.text + "\n";
    return out;
}

// notes.md holds comments, headings, blank runs, nested items, markers that
// are no items, rules, a table with an alignment row, typographic characters
// and CR LF; notes.golden and notes.txt are the lines and the plain text.
TEST(ReleaseNotes, Golden) {
    std::vector<NoteLine> lines;
    const std::string plain = renderReleaseNotes(readFile("notes.md"), lines);
    EXPECT_EQ(describe(lines), readFile("notes.golden"));
    EXPECT_EQ(plain, readFile("notes.txt"));
}

TEST(ReleaseNotes, BlankLinesAndComments) {
    struct Case {
        const char* notes;
        const char* lines;
    };
    const Case cases[] = {
        {"", ""},
        {"\n\n\n", ""},
        {"a\n\n\n\nb\n\n", "0 0 a\n3 0 \n0 0 b\n"},
        {"<!--\nhidden\n-->\nshown", "0 0 shown\n"},
        {"<!-- x -->\nshown", "0 0 shown\n"},
        {"<!-- open\nhidden\n--> lost\nshown", "0 0 shown\n"},
        // A line of three characters cannot hold a comment start.
        {"<!-\nshown", "0 0 <!-\n0 0 shown\n"},
        {"<!--\n-->\n\nafter", "0 0 after\n"},
    };
    for (const Case& c : cases) {
        std::vector<NoteLine> lines;
        renderReleaseNotes(c.notes, lines);
        EXPECT_EQ(describe(lines), c.lines) << c.notes;
    }
}

TEST(ReleaseNotes, InlineCleaning) {
    const std::pair<const char*, const char*> cases[] = {
        {"**bold** and __strong__", "bold and strong"},
        {"a * b _ c", "a * b _ c"},
        {"`code` stays plain", "code stays plain"},
        {"see [the page](https://x.invalid/a) now", "see the page now"},
        {"[**marked** text](u)", "**marked** text"},  // the link text is copied as it is
        {"[no link] here", "[no link] here"},
        {"[open](never closed", "[open](never closed"},
        {"trailing \t \t", "trailing"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\xA6", "\"q\" -> ..."},
        {"\xC3\xBF kept, \xC4\x80 dropped", "\xC3\xBF kept,  dropped"},
        {"cut \xE2\x80", "cut"},  // a sequence cut by the end: its bytes go one by one
        {"\xBF\xBFok", "ok"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(cleanInline(in), want) << in;
}

TEST(ReleaseNotes, DigestLookup) {
    const std::string good(64, 'a');
    const std::string upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    const std::string lower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const std::string pkg = "QuellhavenRecompiled-1.7.5-windows-x64.zip";
    EXPECT_TRUE(isSha256Hex(good));
    EXPECT_TRUE(isSha256Hex(upper));
    EXPECT_FALSE(isSha256Hex(good + "a"));
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "g"));
    EXPECT_FALSE(isSha256Hex(""));

    EXPECT_EQ(findSha256InNotes("`" + pkg + "` " + upper, pkg), lower);
    EXPECT_EQ(findSha256InNotes("| " + pkg + " | " + upper + " |", pkg), lower);
    // A line that names another package, or none, gives nothing.
    EXPECT_EQ(findSha256InNotes("`other.zip` " + upper, pkg), "");
    EXPECT_EQ(findSha256InNotes(pkg + " " + upper, pkg), "");
    // 65 digits are no digest; the search goes on to the next line naming it.
    EXPECT_EQ(findSha256InNotes("`" + pkg + "` " + upper + "0\n`" + pkg + "` sha256:" + good, pkg), good);
    EXPECT_EQ(findSha256InNotes("`" + pkg + "` " + upper + "0", pkg), "");
    // The first 64-digit run of the line wins.
    EXPECT_EQ(findSha256InNotes("`" + pkg + "` " + good + " " + lower, pkg), good);
    // The golden notes carry one in their table.
    std::ifstream in(std::string(TANDRY_SOURCE_DIR) + "/tests/port/update/data/notes.md");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(findSha256InNotes(ss.str(), pkg), lower);
}

}  // namespace
