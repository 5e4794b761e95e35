// Readers of the symbol map, splits list, version map and hooks list.
#include <gtest/gtest.h>

#include "src/recompiler/inputs.h"

namespace qvrc {
namespace {

// Pins the text readers by feeding them literal text and comparing what comes back. Splitting,
// trimming and hex reading come first, since the listings are made of lines and hex fields; the
// later tests hand whole listings to the loaders. A line that does not fit leaves no entry, and
// the symbol and version map loaders also add its 1-based number to a vector, which badLinesNote
// turns into one sentence. The two escapers, printable and cEscape, are tested on raw bytes. No
// state passes between tests.
TEST(Lines, SplitTrimAndHex) {
    using V = std::vector<std::string_view>;
    // Empty text has no lines at all, and a final newline ends its line without opening an empty
    // one.
    EXPECT_EQ(splitLines(""), V{});
    EXPECT_EQ(splitLines("a\n"), V{"a"});
    // One carriage return comes off the end of a line, so b keeps the first of its two. The blank
    // line is kept; dropping it would shift the number of every line after it.
    EXPECT_EQ(splitLines("a\r\n\nb\r\r"), (V{"a", "", "b\r"}));
    // Spaces and tabs are trimmed, carriage returns are not: the one here stops the trim from the
    // right, so the space before it survives too.
    EXPECT_EQ(trim(" \t x \r\t "), "x \r");

    struct Case {
        const char* text;
        bool ok;
        u32 value;
    };
    // One to eight digits of either case are read. A ninth digit is refused rather than
    // overflowing 32 bits, and a prefix, a sign or a stray letter refuses the whole text instead
    // of ending the number early.
    for (const Case& c : {Case{"0", true, 0}, Case{"8000ABcd", true, 0x8000ABCD}, Case{"FFFFFFFF", true, 0xFFFFFFFF},
                          Case{"", false, 7}, Case{"123456789", false, 7}, Case{"0x10", false, 7}, Case{"-1", false, 7},
                          Case{"1g", false, 7}}) {
        // No good case expects 7, so the refused ones also prove that the output is left
        // untouched.
        u32 v = 7;
        EXPECT_EQ(parseHex(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Long enough to outgrow a small fixed buffer: the formatted text must come back whole.
    EXPECT_EQ(fmt("%s", std::string(2000, 'x').c_str()).size(), 2000u);
}

// The form is exact: one space before the equals sign, none before the name, a lower-case 0x,
// eight address digits, a dot before the section and a semicolon after the address. A missing size
// is allowed and reads as 0, but a size with no digits or with more than eight makes the line bad.
TEST(SymbolMap, LinesGoodAndMalformed) {
    // bad: the line is not in the map's form and is reported; a well-formed
    // line that names no function (a function in .data) is not.
    struct Case {
        const char* line;
        bool func;
        u32 addr;
        u32 size;
        bool bad;
    };
    const Case cases[] = {
        {"main = .text:0x80003100; // type:function size:0x48 scope:global", true, 0x80003100, 0x48, false},
        {"boot = .init:0x80003000; // type:function size:0x10", true, 0x80003000, 0x10, false},
        {"nosize = .text:0x80004000; // type:function scope:local", true, 0x80004000, 0, false},
        {"bigsize = .text:0x80004100; // type:function size:0x123456789", false, 0, 0, true},
        {"nodigits = .text:0x80004180; // type:function size:0x", false, 0, 0, true},
        {"two  = .text:0x80004200; // type:function size:0x4", false, 0, 0, true},
        {" lead = .text:0x80004300; // type:function size:0x4", false, 0, 0, true},
        {"nine = .text:0x800043000; // type:function size:0x4", false, 0, 0, true},
        {"upperx = .text:0X80004400; // type:function size:0x4", false, 0, 0, true},
        {"data = .data:0x80004500; // type:function size:0x4", false, 0, 0, false},
        {"nodot = text:0x80004600; // type:function size:0x4", false, 0, 0, true},
        {"badsec = .te-xt:0x80004700; // type:function size:0x4", false, 0, 0, true},
        {"notype = .text:0x80004800; // type: size:0x4", false, 0, 0, true},
        {"semi = .text:0x80004900 // type:function size:0x4", false, 0, 0, true},
        {"// a comment", false, 0, 0, false},
        {"   ", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        FuncMap funcs;
        ObjectMap objects;
        std::vector<size_t> bad;
        loadSymbols(c.line, funcs, objects, &bad);
        // Stops the test here on a mismatch, because begin() is dereferenced below and an empty
        // map has nothing there.
        ASSERT_EQ(funcs.size(), c.func ? 1u : 0u) << c.line;
        EXPECT_EQ(bad, c.bad ? std::vector<size_t>{1} : std::vector<size_t>{}) << c.line;
        if (c.func) {
            EXPECT_EQ(funcs.begin()->first, c.addr) << c.line;
            EXPECT_EQ(funcs.begin()->second.size, c.size) << c.line;
        }
    }
}

// A garbage line where main was is not silent: its number is reported.
TEST(SymbolMap, SkippedLinesAreCountedAndNamed) {
    std::string text = "main = .text:0x80003100; // type:function size:0x48\n";
    // The g is not a hex digit, so the escape ends at FF and each line opens with two raw bytes.
    // The good line is number 1, which makes these 2 to 8.
    for (int i = 0; i < 7; ++i) text += std::string("\x01\xFFgarbage line\n");
    FuncMap funcs;
    ObjectMap objects;
    std::vector<size_t> bad;
    loadSymbols(text, funcs, objects, &bad);
    EXPECT_EQ(bad, (std::vector<size_t>{2, 3, 4, 5, 6, 7, 8}));
    // The count covers all seven lines, but five numbers are listed before the dots, so a badly
    // damaged file still gives a short note.
    EXPECT_EQ(badLinesNote("symbol map", bad), "symbol map: 7 lines not understood (lines 2, 3, 4, 5, 6, ...)");
    EXPECT_EQ(badLinesNote("version map", {9}), "version map: 1 line not understood (line 9)");
    EXPECT_EQ(badLinesNote("version map", {}), "");
}

TEST(Escape, EchoedInputIsPrintableAndCut) {
    EXPECT_EQ(printable("plain_name"), "plain_name");
    // The backslash is escaped as well; otherwise input that spells out an escape would print the
    // same as the raw byte.
    EXPECT_EQ(printable(std::string("a\x1b[2Jb\xFF\\", 8)), "a\\x1B[2Jb\\xFF\\x5C");
    const std::string huge(10u << 20, 'n');
    const std::string cut = printable(huge);
    // 120 characters are kept and three dots follow, so 123 whatever the input's length.
    EXPECT_EQ(cut.size(), 123u);
    EXPECT_EQ(cut.substr(117), "nnn...");
}

// A label becomes a function only strictly inside a sized one. After its duplicate, the first
// function spans 0x80003100 up to but not including 0x80003140: lbl_in falls inside, lbl_start is
// the function's own address, lbl_past is the excluded end and lbl_gap lies beyond it. A function
// of size 0 contains nothing, so lbl_zero adds no entry.
TEST(SymbolMap, ObjectsLabelsAndDuplicates) {
    const std::string text =
        "a = .text:0x80003100; // type:function size:0x20\n"
        "a2 = .text:0x80003100; // type:function size:0x40\r\n"  // later line wins
        "lbl_in = .text:0x80003110; // type:label scope:local\n"
        "lbl_start = .text:0x80003100; // type:label\n"
        "lbl_gap = .text:0x80003200; // type:label\n"
        "lbl_past = .text:0x80003140; // type:label\n"
        "zero = .text:0x80003300; // type:function\n"
        "lbl_zero = .text:0x80003300; // type:label\n"
        "jumptable_80005000 = .data:0x80005000; // type:object size:0x34 scope:local\n"
        "obj = .bss:0x80006000; // type:object size:0x8\n"
        "obj = .bss:0x80006010; // type:object size:0xC\n";
    FuncMap funcs;
    ObjectMap objects;
    loadSymbols(text, funcs, objects);
    ASSERT_EQ(funcs.size(), 3u);
    EXPECT_EQ(funcs[0x80003100].name, "a2");
    EXPECT_EQ(funcs[0x80003100].size, 0x40u);
    EXPECT_EQ(funcs[0x80003110].name, "lbl_in");
    // 0x80003140 - 0x80003110 = 0x30. The end comes from the later duplicate's size 0x40; the
    // first line's 0x20 would have given 0x10.
    EXPECT_EQ(funcs[0x80003110].size, 0x30u);  // runs to the containing function's end
    EXPECT_EQ(funcs[0x80003300].size, 0u);
    // Objects are keyed by name where functions are keyed by address, so the second obj line
    // replaces the first although the addresses differ.
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects["jumptable_80005000"].size, 0x34u);
    EXPECT_EQ(objects["obj"].addr, 0x80006010u);
}

// A range needs an indented .text or .init line under a unit that isHleTu accepts. The blank line
// does not end the unit, so .init still belongs to gx/GXInit.c. The .data line, the one with no
// space before end: and the unindented last line give nothing, nor do the two refused units.
TEST(Splits, HleRanges) {
    const std::string text =
        "Sections:\n"
        "\t.text       type:code align:4\n"
        "gx/GXInit.c:\n"
        "\t.text       start:0x80010000 end:0x80010100\n"
        "\t.data       start:0x80200000 end:0x80200100\n"
        "\n"
        "\t.init  start:0x80003000 end:0x80003010\n"
        "\t.text       start:0x80010200end:0x80010300\n"
        "os/OSAlloc.c:\n"
        "\t.text       start:0x80011000 end:0x80011100\n"
        "game/main.c:\n"
        "\t.text       start:0x80012000 end:0x80012100\n"
        "vi/VI.c:\n"
        "  .text start:0x80013000 end:0x80013040\n"
        ".text start:0x80014000 end:0x80014040\n";
    const auto r = loadHleRanges(text);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].lo, 0x80010000u);
    EXPECT_EQ(r[0].hi, 0x80010100u);
    // Ranges come in the order of the text, not sorted: this one lies below the range before it.
    EXPECT_EQ(r[1].lo, 0x80003000u);
    EXPECT_EQ(r[2].lo, 0x80013000u);
    EXPECT_EQ(r[2].hi, 0x80013040u);
}

// The directory has to start the path and match in case, so OS/OSAlarm.c and game/os/x.c fail.
// Some files are refused by name even under an accepted directory: os/OSAlarm.c passes while
// os/OSAlloc.c and os/OSArena.c do not.
TEST(Splits, TranslationUnitRule) {
    for (const char* u : {"os/OSAlarm.c", "gx/GXInit.c", "TRK_MINNOW_DOLPHIN/x.c", "odenotstub/a.c"})
        EXPECT_TRUE(isHleTu(u)) << u;
    for (const char* u :
         {"os/OSAlloc.c", "os/OSArena.c", "pad/Padclamp.c", "OS/OSAlarm.c", "game/os/x.c", "-", "hook", ""})
        EXPECT_FALSE(isHleTu(u)) << u;
}

TEST(VersionMapText, Lines) {
    const std::string text =
        "# <PAL address> <canonical name> <translation unit | - | hook>\n"
        "8000CA14 fn_8000BB98 -\n"
        "  800A0000 OSInit os/OSInit.c  \n"
        "800A0100 onlytwo\n"
        "0x800A0200 bad -\n"
        "800A0300  empty name\n"
        "800A0400 spaced unit with spaces\n"
        "8000CA14 replaced hook\n";
    std::vector<size_t> bad;
    const VersionMap m = loadVersionMap(text, &bad);
    EXPECT_EQ(bad, (std::vector<size_t>{4, 5}));
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m.at(0x8000CA14).name, "replaced");
    EXPECT_EQ(m.at(0x8000CA14).unit, "hook");
    EXPECT_EQ(m.at(0x800A0000).unit, "os/OSInit.c");
    // A single space ends each of the first two fields. Of the two spaces after the address, the
    // second ends an empty name, and all that is left becomes the unit, spaces included.
    EXPECT_EQ(m.at(0x800A0300).name, "");
    EXPECT_EQ(m.at(0x800A0300).unit, "empty name");
    EXPECT_EQ(m.at(0x800A0400).unit, "unit with spaces");
}

TEST(HooksList, TagsAndPatches) {
    const std::string text =
        "# comment\n"
        "UsOnly\n"
        "PalOnly pal\n"
        "Both us pal\n"
        "  Tabbed\tus  \n"
        "patch\n"
        "patch 1 8004472C\n"
        "patch 2 0x80044730 38000001\n"
        "patch 3 80044734 38000001 pal\n"
        "patch x 80044738 38000002 us pal\n"
        "patch 5 80044738 38000003\n"
        "patch 12abc 8004473C 60000000\n";
    // The flag selects the release: false for US, true for PAL. An entry without a tag counts as
    // US, so PAL entries must say so.
    const HookList us = loadHooks(text, false);
    EXPECT_EQ(us.names, (std::set<std::string>{"UsOnly", "Both", "Tabbed"}));
    // Patches 1 and 2 are dropped, one for its missing word and one for the 0x prefix, and patch 3
    // is PAL. The bare patch line becomes neither a patch nor a hook name.
    ASSERT_EQ(us.patches.size(), 2u);
    const auto& at38 = us.patches.at(0x80044738);
    // Patches at one address are all kept, in the order of the text.
    ASSERT_EQ(at38.size(), 2u);
    EXPECT_EQ(at38[0].id, 0u);  // no leading digit
    EXPECT_EQ(at38[0].word, 0x38000002u);
    EXPECT_EQ(at38[1].id, 5u);
    EXPECT_EQ(us.patches.at(0x8004473C)[0].id, 12u);

    const HookList pal = loadHooks(text, true);
    EXPECT_EQ(pal.names, (std::set<std::string>{"PalOnly", "Both"}));
    ASSERT_EQ(pal.patches.size(), 2u);
    EXPECT_EQ(pal.patches.at(0x80044734)[0].id, 3u);
    // Patch 5 has no tag, so only the one tagged for both releases remains here.
    EXPECT_EQ(pal.patches.at(0x80044738).size(), 1u);
}

TEST(Escape, NamesSafeInLiteralsAndComments) {
    EXPECT_EQ(cEscape("plain_name$1"), "plain_name$1");
    EXPECT_EQ(cEscape("a\"b"), "a\\042b");
    // A raw backslash at the end would escape a literal's closing quote, or join a line comment to
    // the next line.
    EXPECT_EQ(cEscape("trail\\"), "trail\\134");
    // Octal escapes are written with three digits, the most that C reads, so the 7 stays a
    // character of its own; \17 would be read as one byte. The 7 is appended separately here
    // because a hex escape would swallow it.
    EXPECT_EQ(cEscape(std::string("n\nl\x01") + "7"), "n\\012l\\0017");
    EXPECT_EQ(cEscape("\xC3\xA9"), "\\303\\251");
}

}  // namespace
}  // namespace qvrc
