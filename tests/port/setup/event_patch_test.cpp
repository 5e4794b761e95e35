// The lab's variant question: the event08 case rewrite on golden CR LF
// files, the message tables' labels (Shift-JIS included), and the rewrite
// of a whole archive from the independent Python writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "port/setup/event_patch.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using setup::Bytes;
using setup::Pieces;

namespace {

// Built from the source folder's path, so the tests find the golden files from any working
// directory.
const fs::path kFixtures = fs::path(TANDRY_SOURCE_DIR) / "tests" / "port" / "setup" / "umbravale";

// Copies byte for byte, as its counterpart below does, so CR LF and Shift-JIS text pass through
// unchanged.
Bytes b(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string s(const Bytes& v) { return std::string(v.begin(), v.end()); }
Pieces pieces(std::initializer_list<const char*> list) {
    Pieces p;
    for (const char* x : list) p.push_back(b(x));
    return p;
}
// The last line gets its CR LF too: {"a", "b"} gives "a\r\nb\r\n". A text without a final line end
// has to be written as a plain literal.
std::string lines(std::initializer_list<const char*> list) {
    std::string out;
    for (const char* x : list) out += std::string(x) + "\r\n";
    return out;
}
// An empty result means that nothing was thrown, so comparing with "" is how a test asks for
// success.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A table of `count` lines; line 38 is `label`.
std::string table(int count, const std::string& label) {
    std::string t;
    for (int i = 0; i < count; ++i) t += (i == 38 ? label : "line " + std::to_string(i)) + "\r\n";
    return t;
}

// Member bytes travel to the Python writer inside JSON, which cannot carry arbitrary binary, so
// each byte becomes two digits: 0xA9 gives "a9".
std::string hex(const Bytes& v) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (uint8_t x : v) out += {d[x >> 4], d[x & 15]};
    return out;
}

// An archive with these members, written by tests/port/archive/rarc_writer.py.
Bytes archive(const std::map<std::string, std::string>& members) {
    // Members are grouped by the text before their first slash. Those without a slash go straight
    // into the top folder.
    std::map<std::string, std::map<std::string, std::string>> dirs;
    std::string top;
    for (const auto& [path, data] : members) {
        const size_t slash = path.find('/');
        if (slash == std::string::npos) top += R"({"name": ")" + path + R"(", "hex": ")" + hex(b(data)) + R"("},)";
        else dirs[path.substr(0, slash)][path.substr(slash + 1)] = data;
    }
    std::string spec = R"({"name": "event08", "children": [)" + top;
    for (const auto& [dir, files] : dirs) {
        spec += R"({"name": ")" + dir + R"(", "children": [)";
        for (const auto& [name, data] : files)
            spec += R"({"name": ")" + name + R"(", "hex": ")" + hex(b(data)) + R"("},)";
        // Each entry was written with a comma behind it, which JSON does not allow before a
        // closing bracket, so the bracket replaces the last comma. A folder gets into the map only
        // together with a file, so there is always a comma to replace.
        spec.back() = ']';
        spec += "},";
    }
    // The same replacement for the top folder, which relies on `members` holding at least one
    // entry.
    spec.back() = ']';
    spec += "}";
    test_support::TempDir tmp;
    // The stream is a temporary that closes at the end of this statement, so the whole spec is on
    // disk before Python opens it.
    std::ofstream(tmp / "spec.json") << spec;
    const auto r = test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/archive/rarc_writer.py' '" +
                                            (tmp / "spec.json").string() + "' '" + (tmp / "a.arc").string() + "'");
    EXPECT_EQ(r.code, 0);
    return test_support::readBytes(tmp / "a.arc");
}

// Turns an archive into paths and contents, so tests compare what it holds and not how its bytes
// are laid out.
std::map<std::string, Bytes> membersOf(const Bytes& arc) {
    std::map<std::string, Bytes> out;
    for (const auto& [path, entry] : setup::parseRarc(arc)) out[path] = setup::rarcMember(arc, entry);
    return out;
}

// split keeps every empty piece, so n separators give n + 1 pieces. splitLines drops the empty
// pieces at the end but keeps those in the middle: "a\r\n\r\nb\r\n\r\n" has four separators, hence
// five pieces but only three lines. A lone CR or LF separates nothing.
TEST(EventPatch, SplitJoinAndStartsWith) {
    struct Case {
        const char* text;
        Pieces split, lines;
    } cases[] = {
        {"", pieces({""}), {}},
        {"a", pieces({"a"}), pieces({"a"})},
        {"a\r\n", pieces({"a", ""}), pieces({"a"})},
        {"a\r\n\r\nb\r\n\r\n", pieces({"a", "", "b", "", ""}), pieces({"a", "", "b"})},
        {"a\rb\nc", pieces({"a\rb\nc"}), pieces({"a\rb\nc"})},
        {"\r\n\r\n\r", pieces({"", "", "\r"}), pieces({"", "", "\r"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup::split(b(c.text), "\r\n"), c.split) << c.text;
        EXPECT_EQ(setup::splitLines(b(c.text)), c.lines) << c.text;
        EXPECT_EQ(setup::join(setup::split(b(c.text), "\r\n"), "\r\n"), b(c.text)) << "join undoes split";
    }
    EXPECT_EQ(setup::join({}, "\r\n"), Bytes{});
    // Four dashes are two separators with an empty piece between them.
    EXPECT_EQ(setup::split(b("x--y----z"), "--"), pieces({"x", "y", "", "z"}));
    EXPECT_TRUE(setup::startsWith(b("<END><EXIT>"), "<END>"));
    EXPECT_TRUE(setup::startsWith(b("<END>"), "<END>"));
    // A text shorter than the prefix must give false.
    EXPECT_FALSE(setup::startsWith(b("<EN"), "<END>"));
    EXPECT_TRUE(setup::startsWith(b(""), ""));
}

// A decoy case with a trailing blank and flag lines outside the case stay as
// they are; inside it flag 8 is set only by the new lines; <FLAGOFF>(8) with
// more tags behind it goes whole, <FLAGON>(80) stays; the end line may carry
// more tags.
TEST(EventPatch, GoldenChoice) {
    const Bytes in = test_support::readBytes(kFixtures / "event08_pal.txt");
    const Bytes want = test_support::readBytes(kFixtures / "event08_patched.txt");
    ASSERT_FALSE(in.empty());
    // The line found at byte 10 is the decoy with its trailing blank. Were the files checked out
    // with bare LF line ends, nothing would be found, and this would stop the test before a
    // confusing mismatch below.
    ASSERT_EQ(s(in).find("\r\n<CASE>\"kagemori\" \r\n"), 10u) << "the golden files keep their CR LF";
    EXPECT_EQ(setup::patchEvent08Choice(in, 50), want);
    // Without the final line end, the result has none either.
    const Bytes cut(in.begin(), in.end() - 2), wantCut(want.begin(), want.end() - 2);
    EXPECT_EQ(setup::patchEvent08Choice(cut, 50), wantCut);
    // N written in decimal without leading zeros.
    const std::string small = s(setup::patchEvent08Choice(in, 0));
    EXPECT_NE(small.find("\r\n<CHOICE>\"kage_us\"(0)\"kage_pal\"(1)<LISTEND>\r\n"), std::string::npos) << small;
}

// With N = 7 the choice offers messages 7 and 8, and the body is copied under two new cases that
// differ only in name and flag line. The 8 in <FLAGOFF>(8) and <FLAGON>(8) is the flag's number:
// it does not follow N and equals N + 1 here by coincidence.
TEST(EventPatch, ChoiceShapes) {
    // <KAGEOLLO> first in the body: each branch starts with its flag line.
    EXPECT_EQ(
        s(setup::patchEvent08Choice(b(lines({"<CASE>\"kagemori\"", "<KAGEOLLO>", "<END>"})), 7)),
        lines({"<CASE>\"kagemori\"", "<CHOICE>\"kage_us\"(7)\"kage_pal\"(8)<LISTEND>", "<ANYKEY>", "<CASE>\"kage_us\"",
               "<FLAGOFF>(8)", "<KAGEOLLO>", "<END>", "<CASE>\"kage_pal\"", "<FLAGON>(8)", "<KAGEOLLO>", "<END>"}));
    // The case line must match exactly, so a trailing blank or capitals mean no case. An <END>
    // before the case does not close it, and a <KAGEOLLO> counts only as a whole line between the
    // case and its end.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {lines({"<CASE>\"kagemori\" ", "<KAGEOLLO>", "<END>"}), "event08 has no Umbravale case"},
        {lines({"<CASE>\"KAGEMORI\"", "<KAGEOLLO>", "<END>"}), "event08 has no Umbravale case"},
        {lines({"<END>", "<CASE>\"kagemori\"", "<KAGEOLLO>"}), "event08 Umbravale case has no end"},
        {"<CASE>\"kagemori\"", "event08 Umbravale case has no end"},
        {lines({"<CASE>\"kagemori\"", "<KAGEOLLO> ", "<END>", "<KAGEOLLO>"}), "event08 Umbravale case has no KAGEOLLO"},
        {lines({"<CASE>\"kagemori\"", "<END>", "<KAGEOLLO>"}), "event08 Umbravale case has no KAGEOLLO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { (void)setup::patchEvent08Choice(b(c.text), 1); }), c.error) << c.text;
}

TEST(EventPatch, LabMessageTables) {
    struct Case {
        std::string table;
        // The table is padded to this many lines, so the two labels always land at n and n + 1,
        // the two numbers the choice in the event text refers to.
        size_t n;
        bool japanese;
        std::string base;  // line 38 as the labels start; "!" for a refusal
    } cases[] = {
        {table(40, "Into the shadows..."), 50, false, "Into the shadows"},
        {table(50, "Go on . . ."), 50, false, "Go on"},
        {table(39, ". . ."), 39, false, ""},
        {table(39, "\x82\xa9\x82\xb0..."), 45, true, "\x82\xa9\x82\xb0"},
        {table(38, "short"), 50, false, "!"},
        {table(51, "long"), 50, false, "!"},
    };
    for (const Case& c : cases) {
        std::string got;
        const std::string error = errorOf([&] { got = s(setup::patchLabMessageTable(b(c.table), c.n, c.japanese)); });
        if (c.base == "!") {
            EXPECT_EQ(error, "unexpected lab message table") << c.table.size();
            continue;
        }
        ASSERT_EQ(error, "");
        const Pieces out = setup::split(b(got), "\r\n");
        ASSERT_EQ(out.size(), c.n + 4) << "n lines, two labels, an empty line, the final piece";
        // The Japanese suffixes are spelled as bytes, so they do not depend on the encoding of
        // this source file.
        const std::string usa = c.japanese ? "\x81\x69\x82\x74\x82\x72\x82\x60\x81\x6A" : " (USA)";
        const std::string pal = c.japanese ? "\x81\x69\x82\x6F\x82\x60\x82\x6B\x81\x6A" : " (PAL)";
        EXPECT_EQ(s(out[c.n]), c.base + usa);
        EXPECT_EQ(s(out[c.n + 1]), c.base + pal);
        EXPECT_TRUE(out[c.n + 2].empty() && out[c.n + 3].empty());
        EXPECT_EQ(got.substr(0, c.table.size()), c.table) << "the table's own lines stay";
        // Padding starts where the table's own lines end. splitLines leaves out the empty piece
        // after the final CR LF, so a table of 40 lines with n = 50 is checked from 40 to 49.
        for (size_t i = c.table.size() ? setup::splitLines(b(c.table)).size() : 0; i < c.n; ++i)
            EXPECT_TRUE(out[i].empty()) << "padding line " << i;
    }
}

// Three tables of 40, 45 and 50 lines: N is 50 for all. The Japanese test is
// a substring of the path.
TEST(EventPatch, WholeArchive) {
    const std::string text = s(test_support::readBytes(kFixtures / "event08_pal.txt"));
    const std::map<std::string, std::string> members = {
        {"text/event08.txt", "the disc's own text\r\n"},
        {"message/english.txt", table(40, "Shall we...")},
        {"message/nonjapanesequiz.txt", table(45, "\x82\xa9...")},
        {"message/french.txt", table(50, "On y va . .")},
        {"model/lab.bmd", std::string(3000, '\x5A')},
        {"readme.txt", "kept"},
    };
    const Bytes arc = archive(members);
    // The caller's text takes the place of the disc's own event text before the choice is written,
    // so nothing of the member's old content may remain.
    const std::map<std::string, Bytes> out = membersOf(setup::patchEvent08Archive(arc, b(text)));
    ASSERT_EQ(out.size(), members.size());
    // The longest table makes N 50, the number GoldenChoice uses, so the same golden file applies.
    EXPECT_EQ(out.at("text/event08.txt"), test_support::readBytes(kFixtures / "event08_patched.txt"));
    EXPECT_EQ(s(out.at("model/lab.bmd")), members.at("model/lab.bmd"));
    EXPECT_EQ(s(out.at("readme.txt")), "kept");
    // The first label stands at index 50 in each table, even in the English one with its 40 lines.
    // A shared N is what lets one event text serve all languages.
    const std::pair<const char*, const char*> labels[] = {
        {"message/english.txt", "Shall we (USA)"},
        {"message/nonjapanesequiz.txt", "\x82\xa9\x81\x69\x82\x74\x82\x72\x82\x60\x81\x6A"},
        {"message/french.txt", "On y va (USA)"},
    };
    for (const auto& [path, usa] : labels) {
        const Pieces l = setup::split(out.at(path), "\r\n");
        ASSERT_EQ(l.size(), 54u) << path;
        EXPECT_EQ(s(l[50]), usa) << path;
        EXPECT_TRUE(l[52].empty() && l[53].empty()) << path;
    }

    // No message tables: only the text, its choice on messages 0 and 1.
    const Bytes plain = archive({{"text/event08.txt", "x"}, {"model/a.bmd", "abc"}});
    const std::map<std::string, Bytes> p = membersOf(setup::patchEvent08Archive(plain, b(text)));
    EXPECT_NE(s(p.at("text/event08.txt")).find("<CHOICE>\"kage_us\"(0)\"kage_pal\"(1)<LISTEND>"), std::string::npos);
    EXPECT_EQ(s(p.at("model/a.bmd")), "abc");

    // The failures pass through: a table too short, no event text.
    EXPECT_EQ(errorOf([&] {
                  (void)setup::patchEvent08Archive(archive({{"text/event08.txt", "x"}, {"message/a.txt", "one\r\n"}}),
                                                   b(text));
              }),
              "unexpected lab message table");
    // The message of this exception belongs to the standard library and varies, so only its type
    // is checked.
    EXPECT_THROW((void)setup::patchEvent08Archive(archive({{"text/other.txt", "x"}}), b(text)), std::out_of_range);
    // 80 bytes are more than a RARC header needs, so the refusal is about content and not length.
    EXPECT_EQ(errorOf([&] { (void)setup::patchEvent08Archive(b(std::string(80, 'x')), b(text)); }),
              "not a RARC archive");
}

}  // namespace
