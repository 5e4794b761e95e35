// The viewers of content left in the game, headless: the game-font text on a
// synthetic font in guest memory (layout, colour tags, the cache, hostile
// fonts), the text archive's parser on synthetic scripts and its reading
// six archives a frame with the tab QV_TEXT_ARCHIVE pins, and the gallery's
// rows decoded lazily from disc files.
#include <algorithm>
#include <cstring>
#include <map>

#include "port/archive/rarc.h"
#include "port/menu/gallery_window.h"
#include "port/menu/game_text.h"
#include "port/menu/text_archive.h"
#include "port/menu/viewer_windows.h"
#include "src/recomp/console/core/memory.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/port/menu/viewer_fixtures.h"

namespace {

using namespace menu_test;
using namespace viewer_fixtures;
namespace u2 = recomp::unused2;
namespace gal = recomp::gallery;

constexpr uint32_t kFontAt = 0x80306560;

std::string captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// ---- the game font -------------------------------------------------------------------

struct Uploads {
    int count = 0;
    Bytes last;
    uint32_t w = 0, h = 0;
};
Uploads& uploads() {
    static Uploads u;
    return u;
}
void* recordUpload(uint32_t w, uint32_t h, const uint8_t* px) {
    Uploads& u = uploads();
    ++u.count;
    u.w = w, u.h = h;
    u.last.assign(px, px + size_t(w) * h * 4);
    return reinterpret_cast<void*>(uintptr_t(0x1000 + u.count));
}

class GameText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(recomp::allocGuestMemory(), nullptr);
        std::memset(recomp::hostp(0x80200000), 0, 0x200000);
        u2::resetGameTextForTest();
        u2::setTextureMaker(recordUpload);
        uploads() = Uploads();
    }
    void TearDown() override {
        u2::setTextureMaker(nullptr);
        u2::resetGameTextForTest();
    }
    static void place(const Bytes& f, uint32_t at = kFontAt) { std::memcpy(recomp::hostp(at), f.data(), f.size()); }
    static uint32_t px(const u2::TextPixels& t, uint32_t x, uint32_t y) {
        const uint8_t* p = t.rgba.data() + (size_t(y) * t.width + x) * 4;
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
};

TEST_F(GameText, LayoutColoursAndTags) {
    place(font());
    const u2::GameFont& f = u2::loadGameFont();
    ASSERT_TRUE(f.available);
    EXPECT_EQ(f.glyphCount, 3u);
    EXPECT_EQ(f.lineHeight, 30u);

    struct Case {
        const char* text;
        uint32_t width, height;
        uint32_t at4, at24;  // pixels at (4, 4) and (24, 4)
    } cases[] = {
        // Two advances of 20 and the 4-pixel margins; 'B' at half coverage.
        {"AB", 48, 38, 0xFFFFFFFF, 0x88FFFFFF},
        {"<COLOR>(2)A", 28, 38, 0xFF78E678, 0},  // green
        {"<COLOR>(9)A", 28, 38, 0xFF3CAAFF, 0},  // clamped to 3: orange
        {"<WAIT>(2)A", 28, 38, 0xFFFFFFFF, 0},   // other tags draw nothing of themselves
        {"A<", 48, 38, 0xFFFFFFFF, 0xFFFFFFFF},  // a lone "<" is the full-width one
        {"\x82", 32, 38, 0, 0},                  // a lead byte at the end: 0x8200, no glyph
        {"A\r\nA", 28, 68, 0xFFFFFFFF, 0},       // a second line
        {"", 8, 38, 0, 0},
    };
    for (const Case& c : cases) {
        const u2::TextPixels t = u2::layoutGameText(f, c.text);
        EXPECT_EQ(t.width, c.width) << c.text;
        EXPECT_EQ(t.height, c.height) << c.text;
        if (t.width > 4 && t.height > 4) {
            EXPECT_EQ(px(t, 4, 4), c.at4) << c.text;
        }
        if (t.width > 24 && t.height > 4) {
            EXPECT_EQ(px(t, 24, 4), c.at24) << c.text;
        }
    }
    EXPECT_EQ(u2::fontCodeOf('<'), 0x8183);
    EXPECT_EQ(u2::fontCodeOf('0'), 0x824F);
    EXPECT_EQ(u2::fontCodeOf('a'), 0x8281);
    EXPECT_EQ(u2::fontCodeOf(0x01), 0x8140);
    // A text far wider than a texture may be is cut at the device's limit.
    EXPECT_EQ(u2::layoutGameText(f, std::string(1000, 'A')).width, u2::kMaxTextSide);
}

TEST_F(GameText, OneTextureForTheSameBytesAndTheBytesUploaded) {
    place(font(), 0x80200040);  // not at the resource: found by the search
    EXPECT_EQ(u2::findGameFont(), 0x80200040u);
    const u2::GameTextImage a = u2::renderGameText("AB");
    const u2::GameTextImage b = u2::renderGameText(std::string("AB"));
    EXPECT_EQ(uploads().count, 1);
    EXPECT_EQ(a.texture, b.texture);
    EXPECT_EQ(a.width, 48u);
    // What went up is the layout's RGBA, white 'A' then half-covered 'B'.
    ASSERT_EQ(uploads().last.size(), 48u * 38 * 4);
    const uint8_t* p = uploads().last.data() + (4 * 48 + 4) * 4;
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{255, 255, 255, 255}));
    p = uploads().last.data() + (4 * 48 + 24) * 4;
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{255, 255, 255, 136}));
    u2::renderGameText("A");
    EXPECT_EQ(uploads().count, 2);
}

TEST_F(GameText, WithoutAFontTextsArePlain) {
    const std::string log = captured([] { EXPECT_EQ(u2::renderGameText("AB").texture, nullptr); });
    EXPECT_NE(log.find("[text] game font not found"), std::string::npos) << log;
    EXPECT_EQ(uploads().count, 0);
}

// Damaged fonts: each refused as a whole or in its glyph block, none read
// past the file (the ASan run checks) or allocates without bound.
TEST_F(GameText, HostileFontsHold) {
    struct Case {
        const char* name;
        FontSpec spec;
        bool available;
    };
    std::vector<Case> cases;
    cases.push_back({"well formed", FontSpec(), true});
    FontSpec s;
    s.perRow = 0;
    cases.push_back({"zero cells a row", s, false});
    s = FontSpec();
    s.rows = 0;
    cases.push_back({"zero rows", s, false});
    s = FontSpec();
    s.sheetSize = 64;
    cases.push_back({"a sheet shorter than its cells", s, false});
    s = FontSpec();
    s.firstGlyph = 5, s.lastGlyph = 2;
    cases.push_back({"last glyph below the first", s, false});
    s = FontSpec();
    s.lastGlyph = 65535, s.cell = 255, s.perRow = 1, s.rows = 1, s.sheetWidth = 256, s.sheetSize = 0;
    cases.push_back({"a huge glyph set", s, false});
    s = FontSpec();
    s.sheetWidth = 8;
    cases.push_back({"a sheet narrower than its cells", s, false});
    s = FontSpec();
    s.sheetFormat = 2;
    cases.push_back({"another sheet format", s, false});
    for (const Case& c : cases) {
        const Bytes f = font(c.spec);
        u2::GameFont parsed;
        captured([&] { parsed = u2::parseGameFont(f.data(), f.size()); });
        EXPECT_EQ(parsed.available, c.available) << c.name;
        EXPECT_LE(parsed.coverage.size(), u2::kMaxGlyphBytes) << c.name;
    }
    // Every truncation, and block sizes bent, of the good font.
    const Bytes good = font();
    captured([&] {
        for (size_t n = 0; n < good.size(); ++n) {
            const Bytes cut(good.begin(), good.begin() + n);
            const u2::GameFont f = u2::parseGameFont(cut.data(), cut.size());
            u2::layoutGameText(f, "AB<");
        }
        for (uint32_t size : {0u, 1u, 7u, 0xFFFFFFF0u}) {
            Bytes bad = good;
            put32(bad, 32 + 4, size);
            const u2::GameFont f = u2::parseGameFont(bad.data(), bad.size());
            EXPECT_FALSE(f.available) << size;
        }
    });
}

// ---- the text archive ----------------------------------------------------------------

u2::EventFile eventOf(const std::string& script, const std::string& csv) {
    u2::EventFile e;
    u2::parseEvent(e, archive({{"text/event.txt", bytesOf(script)}, {"text/mes/msg.csv", bytesOf(csv)}}));
    return e;
}
std::vector<size_t> unusedOf(const u2::EventFile& e) {
    std::vector<size_t> out;
    for (size_t m = 0; m < e.messages.size(); ++m)
        if (!e.used[m] && !u2::isPlaceholderMessage(e.messages[m])) out.push_back(m);
    return out;
}

TEST(TextArchive, ReferencesAndPlaceholders) {
    struct Case {
        const char* name;
        std::string script, csv;
        std::vector<size_t> unused;
    } cases[] = {
        {"only message 2 spoken", "<SPEAK>(2)\n", "a\r\nb\r\nc\r\n", {0, 1}},
        {"a choice's items up to the list end",
         "<CHOICE>\"q\"(4)(5)<LISTEND>(6)\n",
         "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6",
         {0, 1, 2, 3, 6}},
        {"a space before the parenthesis", "<SPEAK> (1)\n", "a\r\nb", {0, 1}},
        {"numbers outside the list", "<SPEAK>(-1)<SPEAK>(99)<SPEAK>(x)\n", "a\r\nb", {1}},  // atoi("x") is 0
        {"a choice without its end", "<CHOICE>(1)\n<SPEAK>(0)(2)", "a\r\nb\r\nc", {}},
    };
    for (const Case& c : cases) {
        const u2::EventFile e = eventOf(c.script, c.csv);
        EXPECT_EQ(unusedOf(e), c.unused) << c.name;
    }
    const u2::EventFile e = eventOf("<SPEAK>(2)\n", "a\r\nb\r\nc\r\n");
    ASSERT_EQ(e.messages.size(), 4u);  // the empty piece after the last CR LF
    EXPECT_TRUE(u2::isPlaceholderMessage(e.messages[3]));
    for (const char* m : {"", "msg", "dummy", " \x81\x40 \t", "\x81\x40msg"})
        EXPECT_TRUE(u2::isPlaceholderMessage(m)) << m;
    for (const char* m : {"dummy2", "a", "\x82\x60"}) EXPECT_FALSE(u2::isPlaceholderMessage(m)) << m;
    EXPECT_FALSE(u2::noteTranslation("\x88\xea").has_value()) << "the phrase tables ship empty";
}

TEST(TextArchive, NotesOutsideTagsOnOtherLines) {
    const std::string script =
        "// an ASCII comment\r\n"
        "<FLAG>(1,2)\"x\"\x8a\xbf\x8e\x9a test\r\n"  // a kanji note after a tag and its groups
        "<SPEAK>(0)\x8a\xbf\n"                       // a dialogue line: never a note
        "<WINDOW>\x8a\xbf\n"
        "<OPEN(unterminated \x8a\xbf\n"  // a tag without ">" ends the line
        "<A>(open \x8a\xbf\n"            // an unterminated group ends the line
        "\x8a\x3c<B>x";                  // a lead byte takes its trail byte with it
    const std::vector<std::string> notes = u2::scriptNotes(script);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "\x8a\xbf\x8e\x9a test");
    EXPECT_EQ(notes[1], "\x8a\x3cx");
}

std::map<std::string, Bytes>& discFiles() {
    static std::map<std::string, Bytes> files;
    return files;
}
Bytes readFixture(const std::string& path) {
    const auto it = discFiles().find(path);
    return it == discFiles().end() ? Bytes() : it->second;
}

class Viewers : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        unsetenv("QV_TEXT_ARCHIVE");
        unsetenv("QV_GALLERY");
        discFiles().clear();
        u2::setEventReader(readFixture);
        u2::resetTextArchiveForTest();
        u2::resetGameTextForTest();
        gal::resetGalleryForTest();
        startImGui();
    }
    void TearDown() override {
        unsetenv("QV_TEXT_ARCHIVE");
        unsetenv("QV_GALLERY");
        u2::setEventReader(nullptr);
        u2::resetTextArchiveForTest();
        gal::setGalleryTextureMaker(nullptr);
        gal::resetGalleryForTest();
        port::archive::setDiscFileCalls({});
        MenuRig::TearDown();
    }
};

TEST_F(Viewers, TheTextArchiveReadsSixAFrameAndPinsItsTab) {
    discFiles()["/Event/event03.szp"] =
        archive({{"e3/s.txt", bytesOf("<SPEAK>(0)\n\x8a\xbf")}, {"e3/m.csv", bytesOf("used\r\nunused line")}});
    discFiles()["/Event/event26.szp"] = archive({{"m.csv", bytesOf("early\r\ndummy")}});
    discFiles()["/Event/event04.szp"] = bytesOf("Yay0\x00\x00\x10\x00garbage");  // does not decompress
    Bytes cut = archive({{"a.txt", bytesOf("x")}});
    cut.resize(20);
    discFiles()["/Event/event05.szp"] = cut;  // cut short
    setenv("QV_TEXT_ARCHIVE", "notes", 1);
    frames(1, [] { port::menu::drawRestoredViewerWindows(); });
    EXPECT_EQ(u2::nextEventNumber(), 6);
    EXPECT_EQ(u2::eventFiles().size(), 1u) << "the damaged archives leave no entry";
    frames(1, [] { port::menu::drawRestoredViewerWindows(); });  // a tab bar selects at its next frame
    EXPECT_EQ(selectedTab(barWithTab("Developer notes")), "Developer notes");
    // Another tab asked for: the switch keeps its tab on the next frames.
    ImGuiTabBar* bar = barWithTab("Unused lines");
    ASSERT_NE(bar, nullptr);
    bar->NextSelectedTabId = bar->Tabs[0].ID;
    frames(20, [] { port::menu::drawRestoredViewerWindows(); });
    EXPECT_EQ(selectedTab(barWithTab("Developer notes")), "Developer notes");
    EXPECT_EQ(u2::nextEventNumber(), 131) << "131 numbers in 22 frames";
    ASSERT_EQ(u2::eventFiles().size(), 2u);
    EXPECT_EQ(u2::eventFiles()[0].notes, std::vector<std::string>{"\x8a\xbf"});
    // Without a font the lines are plain text.
    std::string text;
    unsetenv("QV_TEXT_ARCHIVE");
    frames(1, [&] { text = textOf([] { u2::drawTextArchiveButton(); }); });
    EXPECT_NE(text.find("Close text archive"), std::string::npos) << text;
}

// Disc files from a map through the disc's file calls.
port::archive::DiscFileCalls fixtureDisc() {
    port::archive::DiscFileCalls calls;
    calls.open = [](void*, const char* path, void** file, uint32_t* length) {
        const auto it = discFiles().find(path);
        if (it == discFiles().end()) return false;
        *file = &it->second;
        *length = uint32_t(it->second.size());
        return true;
    };
    calls.read = [](void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
        const Bytes& b = *static_cast<Bytes*>(file);
        // The disc reads whole 32-byte units: a read may ask past the end.
        const size_t n = std::min(size_t(length), b.size() - std::min(b.size(), size_t(offset)));
        std::memcpy(dst, b.data() + offset, n);
        return int32_t(n);
    };
    calls.close = [](void*, void*) {};
    return calls;
}

TEST_F(Viewers, TheGalleryDecodesItsRowsOnceAndLogsAMissingMemberOnce) {
    discFiles()["/Ending/ollo_g.bti"] = solidBti(64, 64, 0xFC1F);  // magenta
    discFiles()["/Game/game_usa.szp"] = archive({{"pennik/roomname/e_roof.bti", solidBti(8, 4, 0x83E0)}});
    discFiles()["/Sollen/up/bg_skar.bti"] = Bytes(40, 0xEE);  // damaged
    port::archive::setDiscFileCalls(fixtureDisc());
    gal::setGalleryTextureMaker(recordUpload);
    uploads() = Uploads();
    std::size_t n = 0;
    gal::GalleryEntry* rows = gal::galleryRows(&n);
    ASSERT_EQ(n, 17u);
    frames(1, [] { port::menu::drawRestoredViewerWindows(); });
    EXPECT_FALSE(rows[0].tried) << "nothing is read before the window opens";
    setenv("QV_GALLERY", "", 1);
    gal::resetGalleryForTest();
    rows = gal::galleryRows(&n);
    std::string log = logOf([&] { frames(3, [] { port::menu::drawRestoredViewerWindows(); }); });
    EXPECT_EQ(uploads().count, 2);
    EXPECT_EQ(rows[1].width, 64u);
    EXPECT_EQ(rows[6].width, 8u);
    EXPECT_EQ(rows[6].height, 4u);
    EXPECT_EQ(rows[0].texture, nullptr);
    EXPECT_EQ(linesWith(log, "[gallery]").size(), 15u) << log;
    EXPECT_EQ(
        linesWith(log, "[gallery] /Game/game_usa.szp#pennik/roomname/e_kyukei.bti: not found or not decodable").size(),
        1u)
        << log;
    EXPECT_EQ(linesWith(log, "[gallery] /Sollen/up/bg_skar.bti: not found").size(), 1u) << log;
    // The upload was the magenta picture.
    ASSERT_EQ(uploads().last.size(), 8u * 4 * 4);
    EXPECT_EQ(gal::readDiscTexture("/Game/game_usa.szp", "pennik").size(), 0u) << "a directory is no texture";
    EXPECT_EQ(gal::readDiscTexture("/Game/game_usa.szp", "pennik/roomname/e_roof.bti").size(), 32u + 2 * 32);
}

}  // namespace
