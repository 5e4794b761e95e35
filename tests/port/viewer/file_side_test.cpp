// What the viewer reads of a file without the disc: the decoders against hand
// vectors, the model and animation recognisers, the bounds of crafted model
// files, the unused-action mark, and the start-up options (each case in a
// child process, as the program reads them once).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "port/viewer/archive_entries.h"
#include "port/viewer/viewer_frame.h"
#include "src/recomp/game/viewer/bounds.h"
#include "src/recomp/game/viewer/model_files.h"
#include "src/recomp/game/viewer/unused_tag.h"
#include "src/recomp/game/viewer/viewer.h"

namespace {

using namespace recomp::viewer;

// Takes ints so character literals and hex values can share one list without narrowing errors;
// each is cut to its low 8 bits.
Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(std::uint8_t(x));
    return b;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Stores big-endian and grows the buffer when the word would not fit, so passing b.size() as the
// position appends.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    b[at] = std::uint8_t(v >> 24), b[at + 1] = std::uint8_t(v >> 16), b[at + 2] = std::uint8_t(v >> 8),
    b[at + 3] = std::uint8_t(v);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = std::uint8_t(v >> 8), b[at + 1] = std::uint8_t(v);
}
void putFloat(Bytes& b, std::size_t at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(b, at, bits);
}
Bytes header(const char* magic, std::uint32_t size) {
    Bytes b(16, 0);
    std::memcpy(b.data(), magic, 4);
    put32(b, 4, size);
    return b;
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- decoders --------------------------------------------------------------

TEST(Decoders, HandVectors) {
    // Yay0: mask words from 16, then the link table, then the literal table.
    auto yay0 = [](std::uint32_t size, std::uint32_t mask, Bytes links, Bytes literals) {
        // The link table begins at 20, after a single mask word, so a vector has at most 32
        // operations. The literal table follows it: with two link bytes it starts at 22. In the
        // first Yay0 case mask 0xE0000000 gives three literals, then link 0x1002 copies 1 + 2 = 3
        // bytes from 2 + 1 = 3 back.
        Bytes b = header("Yay0", size);
        put32(b, 8, 20);
        put32(b, 12, std::uint32_t(20 + links.size()));
        put32(b, 16, mask);
        return concat(concat(b, links), literals);
    };
    // One literal plus a long copy. A zero length nibble takes another byte and adds 18: 0x02
    // gives 20, so 21 in all, and 0xFF gives 273, so 274.
    const std::string longRun(21, 'x'), maxRun(274, 'y');
    struct Case {
        const char* what;
        Bytes in, out;
    } cases[] = {
        {"yaz0 literals and a copy", concat(header("Yaz0", 6), bytesOf({0xE0, 'a', 'b', 'c', 0x10, 0x02})),
         text("abcabc")},
        {"yaz0 copy overlapping what it writes", concat(header("Yaz0", 6), bytesOf({0x80, 'a', 0x30, 0x00})),
         text("aaaaaa")},
        {"yaz0 copy of 18 and more (third byte)", concat(header("Yaz0", 21), bytesOf({0x80, 'x', 0x00, 0x00, 0x02})),
         text(longRun)},
        {"yaz0 longest copy (273)", concat(header("Yaz0", 274), bytesOf({0x80, 'y', 0x00, 0x00, 0xFF})), text(maxRun)},
        {"yaz0 stops at the stated size", concat(header("Yaz0", 4), bytesOf({0xE0, 'a', 'b', 'c', 0x10, 0x02})),
         text("abca")},
        {"yaz0 truncated input gives what it decoded", concat(header("Yaz0", 10), bytesOf({0xFF, 'a', 'b', 'c'})),
         text("abc")},
        {"yaz0 distance past the output", concat(header("Yaz0", 6), bytesOf({0x80, 'a', 0x10, 0x01})), {}},
        {"yaz0 distance equal to the output", concat(header("Yaz0", 3), bytesOf({0x80, 'a', 0x00, 0x00, 0x00})),
         text("aaa")},
        {"yay0 literals and a copy", yay0(6, 0xE0000000, bytesOf({0x10, 0x02}), text("abc")), text("abcabc")},
        {"yay0 copy of 18 and more (literal-table byte)",
         yay0(21, 0x80000000, bytesOf({0x00, 0x00}), bytesOf({'x', 2})), text(longRun)},
        {"yay0 overlapping copy", yay0(5, 0x80000000, bytesOf({0x20, 0x00}), text("q")), text("qqqqq")},
        {"yay0 distance past the output", yay0(4, 0x00000000, bytesOf({0x10, 0x00}), {}), {}},
        {"plain data as it is", text("RARC and more than sixteen bytes"), text("RARC and more than sixteen bytes")},
        {"a magic in fewer than 16 bytes is plain", text("Yaz0short"), text("Yaz0short")},
    };
    // In the Yaz0 cases a set bit of the code byte is a literal: 0xE0 takes a, b, c, then 0x10
    // 0x02 copies three bytes from three back. A distance past the start must yield an empty
    // result, while input that ends early keeps what was decoded.
    for (const Case& c : cases) EXPECT_EQ(decompress(c.in), c.out) << c.what;

    // A stated size past the cap is refused before anything is decoded.
    EXPECT_TRUE(decompress(concat(header("Yaz0", 0xFFFFFFFF), bytesOf({0xFF, 'a', 'b'}))).empty());
    // isRarc: 64 bytes at least.
    Bytes rarc = text("RARC");
    rarc.resize(63);
    EXPECT_FALSE(isRarc(rarc));
    rarc.resize(64);
    EXPECT_TRUE(isRarc(rarc));
}

// ---- recognisers -------------------------------------------------------------

Bytes mdlHeader(std::size_t size) {
    // All zero after the first four bytes, so recognition can rest only on those and the size;
    // tests that need offsets and counts fill them in.
    Bytes b(size, 0);
    put32(b, 0, 0x04B40000);
    return b;
}
Bytes j3d(const char* magic, std::size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), magic, 8);
    return b;
}
// A bin model: byte 0 is 2, the 15 section words below the size, 20 and 60 set.
Bytes binHeader(std::size_t size, std::uint32_t sections = 76) {
    // With the default offset 76, a 76-byte file is refused, because an offset must lie strictly
    // below the size; binHeader(76, 72) gets past that check.
    Bytes b(size, 0);
    b[0] = 2;
    put32(b, 20, sections);
    put32(b, 60, sections);
    return b;
}

TEST(Recognisers, ModelKinds) {
    // Each variant starts from a 100-byte file that would be recognised and spoils one thing, so a
    // refusal points at one check: an offset at 44 equal to the size, a zero offset at 20 or 60,
    // or a wrong first byte.
    Bytes binWordAtSize = binHeader(100);
    put32(binWordAtSize, 44, 100);
    Bytes binNoPositions = binHeader(100);
    put32(binNoPositions, 20, 0);
    Bytes binNoNodes = binHeader(100);
    put32(binNoNodes, 60, 0);
    Bytes binFirstByte = binHeader(100);
    binFirstByte[0] = 3;
    const std::optional<std::uint8_t> none;
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::uint8_t> kind;
    } cases[] = {
        {"a.mdl", mdlHeader(128), kMdl},
        {"a.mdl", mdlHeader(127), none},
        {"any name", mdlHeader(200), kMdl},
        {"a.bmd", j3d("J3D2bmd3", 64), kBmd},
        {"a.bdl", j3d("J3D2bdl4", 64), kBmd},
        {"a.bmd", j3d("J3D2bmd3", 63), none},
        {"a.bck", j3d("J3D1bck1", 64), none},
        {"a.bmd", j3d("J3D2bxx3", 64), none},
        {"room.bin", binHeader(76, 72), kBin},
        {"room.BIN", binHeader(76, 72), none},
        {"room.bin", binHeader(75, 72), none},
        {"room.bin", binHeader(76), none},  // a section word at the file's size
        {"room.bin", binWordAtSize, none},
        {"room.bin", binNoPositions, none},
        {"room.bin", binNoNodes, none},
        {"room.bin", binFirstByte, none},
        {"/Disc/path.bin", binHeader(80), kBin},
    };
    // The ending matters for bin, and in lower case, while an mdl is known by its content under
    // any name. A J3D2bdl4 file is reported as kBmd too.
    for (const Case& c : cases) EXPECT_EQ(modelKind(c.name, c.bytes), c.kind) << c.name << " " << c.bytes.size();
    EXPECT_STREQ(kindName(kMdl), "mdl");
    EXPECT_STREQ(kindName(kBin), "bin");
    EXPECT_STREQ(kindName(7), "bmd");
}

TEST(Recognisers, AnimationKinds) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t kind;
    } cases[] = {
        {"w.key", {}, kKey},
        {"w.txp", Bytes(12), kTxp},
        {"w.txp", Bytes(11), kNotAnimation},
        {"w.clk", Bytes(12), kClk},
        {"w.clk", Bytes(11), kNotAnimation},
        {"w.anm", Bytes(24), kAnm},
        {"w.anm", Bytes(23), kNotAnimation},
        {"w.KEY", Bytes(40), kNotAnimation},
        {"any", j3d("J3D1bck1", 32), kBck},
        {"any", j3d("J3D1btk1", 32), kBtk},
        {"any", j3d("J3D1bpk1", 32), kBpk},
        {"any", j3d("J3D1brk1", 32), kBrk},
        {"any", j3d("J3D1bck1", 31), kNotAnimation},
        {"any", j3d("J3D1bxx1", 32), kNotAnimation},
        {"w.key.bak", Bytes(40), kNotAnimation},
    };
    // Two routes: key, txp, clk and anm go by the ending, in lower case, and the last three also
    // need a minimum size, while the J3D1 kinds go by their magic and need 32 bytes whatever the
    // name. An empty key file is still accepted.
    for (const Case& c : cases) EXPECT_EQ(animKind(c.name, c.bytes), c.kind) << c.name << " " << c.bytes.size();
    for (std::uint8_t k = 0; k < 8; ++k) EXPECT_EQ(std::strlen(animKindName(k)), 3u);
    EXPECT_STREQ(animKindName(7), "anm");
    EXPECT_STREQ(animKindName(8), "");
}

TEST(Recognisers, NamesAndAnimationFit) {
    EXPECT_EQ(baseName("/Kinopio/kinopio.arc"), "kinopio.arc");
    EXPECT_EQ(baseName("plain"), "plain");
    EXPECT_EQ(fileStem("a.arc/b/walk.key"), "walk");
    EXPECT_EQ(fileStem("a.arc/b/walk"), "walk");
    EXPECT_EQ(fileStem("x.tar.gz"), "x.tar");

    // A model with 2 materials (1 slot each) and 3 textures.
    Bytes model(128 + 2 * 288, 0);
    // Texture count at 36, material count at 40 and the offset of the 288-byte material records at
    // 104. Byte 7 of a record is its slot count. The model is 128 + 576 = 704 bytes long.
    put32(model, 0, 0x04B40000);
    put16(model, 36, 3);
    put16(model, 40, 2);
    put32(model, 104, 128);
    model[128 + 7] = 1, model[128 + 288 + 7] = 1;
    auto txp = [](std::uint16_t material, std::uint16_t slot, std::uint16_t texture, std::uint32_t dataAt = 24) {
        Bytes a(28, 0);
        // A 12-byte header, one 12-byte entry and two 16-bit texture indices make 28 bytes. The
        // index under test sits in the second frame, so a check of the first frame alone would
        // miss it.
        put16(a, 4, 1), put16(a, 6, 2);  // one entry, two frames
        put16(a, 14, material), put16(a, 16, slot), put32(a, 20, dataAt);
        put16(a, 24, 0), put16(a, 26, texture);
        return a;
    };
    auto clk = [](std::uint16_t material) {
        Bytes a(44, 0);
        put16(a, 4, 1), put16(a, 6, 4);
        put16(a, 14, material);
        return a;
    };
    Bytes noFrames = txp(0, 0, 1);
    put16(noFrames, 6, 0);
    Bytes shortTable = txp(0, 0, 1);
    // Three entries would need 12 + 3 * 12 = 48 bytes, and the file has 28.
    put16(shortTable, 4, 3);
    struct Case {
        const char* what;
        std::uint8_t kind;
        Bytes anim;
        bool fits;
    } cases[] = {
        {"txp within the model", kTxp, txp(1, 0, 2), true},
        {"txp material out of range", kTxp, txp(2, 0, 0), false},
        {"txp slot out of range", kTxp, txp(0, 1, 0), false},
        {"txp texture out of range", kTxp, txp(0, 0, 3), false},
        {"txp data inside the table", kTxp, txp(0, 0, 1, 12), false},
        {"txp data past the end", kTxp, txp(0, 0, 1, 26), false},
        {"no frames", kTxp, noFrames, false},
        {"table longer than the file", kTxp, shortTable, false},
        {"clk within the model", kClk, clk(1), true},
        {"clk material out of range", kClk, clk(2), false},
        {"animation under 12 bytes", kClk, Bytes(11), false},
    };
    // Indices must be below the model's counts: material 1 of 2 fits, 2 does not. The frame data
    // must not start inside the entry table, which ends at 24, and two indices from 26 would end
    // at 30, beyond the 28 bytes.
    for (const Case& c : cases) EXPECT_EQ(animFitsModel(c.kind, c.anim, model), c.fits) << c.what;
    Bytes recordsPastEnd = model;
    // Record 1 would now run from 400 + 288 = 688 to 976, past the model's 704 bytes, so the
    // record range has to be checked, not just the material number.
    put32(recordsPastEnd, 104, 400);
    EXPECT_FALSE(animFitsModel(kClk, clk(1), recordsPastEnd));
    EXPECT_FALSE(animFitsModel(kTxp, txp(1, 0, 2), Bytes(model.begin(), model.begin() + 127)));
}

// ---- bounds ------------------------------------------------------------------

struct Extent {
    float min[3], max[3];
};
void expectBox(const Box& b, const Extent& e, const char* what) {
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(b.min[a], e.min[a]) << what << " axis " << a;
        EXPECT_FLOAT_EQ(b.max[a], e.max[a]) << what << " axis " << a;
    }
}

// A J3D file with one VTX1 block: positions of `type` and `components`
// (0: two) with a fraction shift, data from +64 of the block.
Bytes bmdFile(std::uint32_t components, std::uint32_t type, std::uint8_t shift, const Bytes& data,
              std::uint32_t nextSection = 0) {
    // Offsets inside the block count from its start: the format list at 64, the positions at 96,
    // since the list takes 32 bytes.
    Bytes block(64, 0);
    std::memcpy(block.data(), "VTX1", 4);
    put32(block, 8, 64);  // format list right after the offsets
    Bytes fmt(32, 0);
    // The one described attribute is 9, with the shift in byte 12; the 255 at 16 ends the list.
    put32(fmt, 0, 9), put32(fmt, 4, components), put32(fmt, 8, type), fmt[12] = shift;
    put32(fmt, 16, 255);
    block = concat(block, fmt);
    put32(block, 12, 96);
    // Left 0 when no other section follows; the positions then run to the end of the block, which
    // is also the end of the file.
    if (nextSection) put32(block, 20, nextSection);
    block = concat(block, data);
    // Written last, because the block's length is only known once the positions are in.
    put32(block, 4, std::uint32_t(block.size()));
    Bytes file(32, 0);
    std::memcpy(file.data(), "J3D2bmd3", 8);
    // An unrelated block first, stepped over.
    Bytes other(16, 0);
    std::memcpy(other.data(), "INF1", 4);
    put32(other, 4, 16);
    return concat(concat(file, other), block);
}

TEST(Bounds, CraftedFiles) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // s16 with shift 8: a 256th of the stored integers.
    Bytes s16;
    // The position is the current size, so put16 appends. First vertex: 256 / 256 = 1, -512 / 256
    // = -2, 1024 / 256 = 4; the second is -1, 3, 0.
    for (int v : {256, -512, 1024, -256, 768, 0}) put16(s16, s16.size(), std::uint16_t(std::int16_t(v)));
    expectBox(bmdBox(bmdFile(1, 3, 8, s16)), {{-1, -2, 0}, {1, 3, 4}}, "s16 shift 8");
    // Unsigned and signed bytes with shift 1.
    expectBox(bmdBox(bmdFile(1, 1, 1, bytesOf({0xFE, 4, 8}))), {{-1, 2, 4}, {-1, 2, 4}}, "s8 shift 1");
    // The same bytes read unsigned: 0xFE is 254, halved 127; as a signed byte it was -2, halved
    // -1.
    expectBox(bmdBox(bmdFile(1, 0, 1, bytesOf({0xFE, 4, 8}))), {{127, 2, 4}, {127, 2, 4}}, "u8 shift 1");
    // Two float components: z is 0.
    Bytes two;
    for (float v : {1.0f, 2.0f, -3.0f, 4.0f}) putFloat(two, two.size(), v);
    expectBox(bmdBox(bmdFile(0, 4, 0, two)), {{-3, 2, 0}, {1, 4, 0}}, "two components");
    // The data ends at the next section's offset (the third vertex lies past it).
    Bytes three;
    for (float v : {1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 50.0f, 50.0f, 50.0f}) putFloat(three, three.size(), v);
    // The offset 96 + 24 = 120 leaves room for two vertices of 12 bytes, so the 50s must not show
    // up in the box.
    expectBox(bmdBox(bmdFile(1, 4, 0, three, 96 + 24)), {{1, 1, 1}, {2, 2, 2}}, "next section");
    EXPECT_TRUE(bmdBox(bmdFile(1, 5, 0, three)).empty()) << "an unknown component type";
    EXPECT_TRUE(bmdBox(j3d("J3D2bmd3", 64)).empty()) << "no VTX1 block";

    // mdl: floats from the offset at 72 to the next of the six offsets; one
    // coordinate that is infinite, NaN or huge leaves the others in use.
    Bytes mdl = mdlHeader(128);
    put32(mdl, 72, 128);
    for (float v : {inf, 1.0f, 2.0f, 5.0f, -1.0f, 3.0f, nan, 9.0f, 2e7f, 100.0f, 100.0f, 100.0f})
        putFloat(mdl, mdl.size(), v);
    put32(mdl, 84, 128 + 36);  // the fourth vertex is past the end of the positions
    put32(mdl, 80, 5000);      // past the file: not an end
    // x keeps only 5, since the others are infinite and NaN; y has 1, -1 and 9; z has 2 and 3, as
    // 2e7 is taken for too large.
    expectBox(mdlBox(mdl), {{5, -1, 2}, {5, 9, 3}}, "mdl");

    // bin: s16 positions, grown by the largest node offset (500).
    Bytes bin = binHeader(76);
    for (int v : {0, 0, 0, 10, 20, 30}) put16(bin, bin.size(), std::uint16_t(std::int16_t(v)));
    // Two vertices of 6 bytes from 76, so the file now ends at 88 and the node records begin
    // there.
    const std::uint32_t nodes = std::uint32_t(bin.size());
    // Doubles as the end of the positions, as the check on binSectionEnd below shows; the word at
    // 20 still holds 76 from binHeader.
    put32(bin, 60, nodes);
    bin.resize(nodes + 2 * 140, 0);
    putFloat(bin, nodes + 36, -120.0f);
    putFloat(bin, nodes + 140 + 44, 500.0f);
    putFloat(bin, nodes + 140 + 40, inf);  // not a usable offset
    // The largest offset, 500, widens all three axes both ways, whichever axis it came from: 0 -
    // 500 below, and 10, 20, 30 + 500 above.
    expectBox(binBox(bin), {{-500, -500, -500}, {510, 520, 530}}, "bin with nodes");
    EXPECT_EQ(binSectionEnd(bin, 76), nodes);
    // bin with float positions (bit 2 of the word at 72).
    Bytes binFloat = binHeader(76);
    put32(binFloat, 72, 2);
    for (float v : {1.5f, -2.5f, 3.0f}) putFloat(binFloat, binFloat.size(), v);
    // Set after the positions are in, so it points at the file's end: they stop there and no node
    // offset widens the box.
    put32(binFloat, 60, std::uint32_t(binFloat.size()));  // no whole node record
    expectBox(binBox(binFloat), {{1.5f, -2.5f, 3}, {1.5f, -2.5f, 3}}, "bin floats");

    // Nothing usable: the empty box, whatever the kind.
    for (std::uint8_t kind : {0, 1, 2}) {
        const Box b = modelBox(kind, Bytes(40, 0));
        EXPECT_TRUE(b.empty());
        // An empty box is inverted, min far above max, so it must not be measured without asking
        // empty() first.
        EXPECT_EQ(b.min[0], 1e30f);
        EXPECT_EQ(b.max[2], -1e30f);
    }
    expectBox(modelBox(2, bmdFile(0, 4, 0, two)), {{-3, 2, 0}, {1, 4, 0}}, "by kind");
}

// ---- unused mark -------------------------------------------------------------

TEST(UnusedMark, Names) {
    struct Case {
        const char* name;
        bool marked;
    } cases[] = {
        {"olloe/ldr_cl_e.key", true},
        {"chara.arc/olloe_set/ldr_cl_s_x.key", true},
        {"bbrann.arc/anm/cow1wait.key", true},
        {"olloe/cart.key", true},
        {"olloe/carts.key", false},
        {"olloe/cart_ed.key", true},
        {"olloe/xcart_ed.key", false},
        {"olloe/flip.txp", true},
        {"olloe/flipper.key", false},
        {"ldr_cl_e.key", false},
        {"other/ldr_cl_e.key", false},
        {"OLLOE/ldr_cl_e.key", false},
        {"bbran/ldr_cl_e.key", false},
        {"olloe", false},
    };
    // Both parts must match: a folder such as olloe, olloe_set or bbrann.arc, in exact case, and a
    // listed name. That name must end there or go on with an underscore: cart and cart_ed are
    // marked, carts and xcart_ed are not.
    for (const Case& c : cases) EXPECT_EQ(unusedTag(c.name) != nullptr, c.marked) << c.name;
    EXPECT_STREQ(unusedTag("olloe/kaiten.key"), "[unused] ");
}

// ---- start-up options ----------------------------------------------------------

TEST(StartupRequest, Split) {
    struct Case {
        const char* text;
        const char* path;
        const char* model;  // null: none
        const char* anim;
    } cases[] = {
        {"/a/b.arc", "/a/b.arc", nullptr, nullptr},         {"/a/b.arc#hero", "/a/b.arc", "hero", nullptr},
        {"/a/b.arc#hero|walk", "/a/b.arc", "hero", "walk"}, {"/a/b.arc|-", "/a/b.arc", nullptr, "-"},
        {"/a/b.arc|walk#x", "/a/b.arc", "x", "walk#x"},     {"/a/b.arc#|", "/a/b.arc", "", ""},
    };
    // Null in the table means the part was not given, an empty string that its mark was there with
    // nothing after it. The marks are looked for separately: in |walk#x the animation is all of
    // walk#x and the model is x.
    for (const Case& c : cases) {
        const ModelRequest r = splitModelRequest(c.text);
        EXPECT_EQ(r.path, c.path) << c.text;
        EXPECT_EQ(r.model.has_value(), c.model != nullptr) << c.text;
        if (c.model && r.model) {
            EXPECT_EQ(*r.model, c.model) << c.text;
        }
        EXPECT_EQ(r.animation.has_value(), c.anim != nullptr) << c.text;
        if (c.anim && r.animation) {
            EXPECT_EQ(*r.animation, c.anim) << c.text;
        }
    }
}

// What readOptions leaves, as one text for comparing.
std::string optionsSummary() {
    return withState([](ViewerState& s) {
        char line[512];
        std::snprintf(
            line, sizeof line,
            "open=%d model=%s map=%s cam=%.2f,%.2f,%.2f spin=%d tex=%d fx=%d/%d bg=%.0f,%.0f,%.0f furn=%d fit=%d",
            isOpen(), s.modelRequestText ? s.modelRequestText->c_str() : "-",
            s.mapRequestText ? s.mapRequestText->c_str() : "-", s.yaw, s.pitch, s.zoom, s.spin, s.texturesOn,
            s.ghostEffects, s.ghostEffectsDefault, s.backdrop[0] * 255, s.backdrop[1] * 255, s.backdrop[2] * 255,
            s.furnitureAnims, s.autoFit);
        return std::string(line);
    });
}

// readOptions in a child with exactly these switches; the summary it leaves.
std::string optionsInChild(const std::map<std::string, std::string>& env, const CommandLineTargets& line) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        // A child inherits the environment of the test run, so switches set there would leak into
        // cases that leave them out.
        for (const char* name : {"QV_DEV_VIEWER", "QV_DEV_VIEWER_MAP", "QV_DEV_VIEWER_SWEEP", "QV_DEV_VIEWER_TOGGLE",
                                 "QV_DEV_VIEWER_CAM", "QV_DEV_VIEWER_NOTEX", "QV_DEV_VIEWER_GHOSTFX",
                                 "QV_DEV_VIEWER_BG", "QV_DEV_VIEWER_FURNANIM", "QV_DEV_VIEWER_NOFIT"})
            unsetenv(name);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        readOptions(line);
        const std::string s = optionsSummary();
        if (write(fds[1], s.data(), s.size()) < 0) _exit(2);
        // _exit and not a return or exit: the copy of the test program must not run the remaining
        // tests, flush output buffered before the fork a second time, or run exit handlers.
        _exit(0);
    }
    // Must come before the reading loop: read reports the end only when every write end is closed,
    // so with this one open the loop would wait for ever.
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(Options, EachCaseInAFreshProcess) {
    // The tail of a summary with no display switch set; cases that change one of these values
    // spell it out in full.
    const std::string rest = "cam=0.60,0.25,1.00 spin=1 tex=1 fx=1/1 bg=48,52,60 furn=0 fit=1";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        CommandLineTargets line;
        std::string expected;
    } cases[] = {
        {"nothing set", {}, {}, "open=0 model=- map=- " + rest},
        {"a model opens the viewer", {{"QV_DEV_VIEWER", "/a.arc#m|w"}}, {}, "open=1 model=/a.arc#m|w map=- " + rest},
        {"a map opens it", {{"QV_DEV_VIEWER_MAP", "3:1"}}, {}, "open=1 model=- map=3:1 " + rest},
        {"the sweep opens it, even empty", {{"QV_DEV_VIEWER_SWEEP", ""}}, {}, "open=1 model=- map=- " + rest},
        {"toggle keeps it closed",
         {{"QV_DEV_VIEWER_MAP", "7"}, {"QV_DEV_VIEWER_TOGGLE", "10"}},
         {},
         "open=0 model=- map=7 " + rest},
        {"camera: one number",
         {{"QV_DEV_VIEWER_CAM", "1.0"}},
         {},
         "open=0 model=- map=- cam=1.00,0.25,1.00 spin=0 tex=1 fx=1/1 bg=48,52,60 furn=0 fit=1"},
        {"camera: three numbers",
         {{"QV_DEV_VIEWER_CAM", "-1,0.5,3"}},
         {},
         "open=0 model=- map=- cam=-1.00,0.50,3.00 spin=0 tex=1 fx=1/1 bg=48,52,60 furn=0 fit=1"},
        {"camera: nothing parses, spin still off",
         {{"QV_DEV_VIEWER_CAM", "x"}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=0 tex=1 fx=1/1 bg=48,52,60 furn=0 fit=1"},
        {"backdrop FF0000",
         {{"QV_DEV_VIEWER_BG", "FF0000"}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=1 tex=1 fx=1/1 bg=255,0,0 furn=0 fit=1"},
        {"backdrop 0x203040, higher bits ignored",
         {{"QV_DEV_VIEWER_BG", "0x7F203040"}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=1 tex=1 fx=1/1 bg=32,48,64 furn=0 fit=1"},
        {"ghost effects 0",
         {{"QV_DEV_VIEWER_GHOSTFX", "0"}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=1 tex=1 fx=0/0 bg=48,52,60 furn=0 fit=1"},
        {"ghost effects: no number",
         {{"QV_DEV_VIEWER_GHOSTFX", "off"}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=1 tex=1 fx=0/0 bg=48,52,60 furn=0 fit=1"},
        {"ghost effects 2", {{"QV_DEV_VIEWER_GHOSTFX", "2"}}, {}, "open=0 model=- map=- " + rest},
        {"flags set to nothing",
         {{"QV_DEV_VIEWER_NOTEX", ""}, {"QV_DEV_VIEWER_FURNANIM", ""}, {"QV_DEV_VIEWER_NOFIT", ""}},
         {},
         "open=0 model=- map=- cam=0.60,0.25,1.00 spin=1 tex=0 fx=1/1 bg=48,52,60 furn=1 fit=0"},
        {"--model-viewer goes before the switch",
         {{"QV_DEV_VIEWER", "/a.arc"}},
         {"/b.arc#x", "", "", false},
         "open=1 model=/b.arc#x map=- " + rest},
        {"--viewer-rest: the model in its rest pose",
         {},
         {"/b.arc#x|walk", "", "", true},
         "open=1 model=/b.arc#x|- map=- " + rest},
        {"--viewer-rest with the switch's model",
         {{"QV_DEV_VIEWER", "/a.arc#m"}},
         {"", "", "", true},
         "open=1 model=/a.arc#m|- map=- " + rest},
        {"--map-viewer", {}, {"(map)", "4", "", false}, "open=1 model=- map=4 " + rest},
        {"--room-viewer", {{"QV_DEV_VIEWER_MAP", "2"}}, {"(room)", "", "2:5", false}, "open=1 model=- map=2:5 " + rest},
        {"toggle holds the command line too",
         {{"QV_DEV_VIEWER_TOGGLE", ""}},
         {"/b.arc", "", "", false},
         "open=0 model=/b.arc map=- " + rest},
    };
    // A model, map or sweep opens the viewer unless the toggle switch is set, even to nothing; the
    // requests are then still kept. Setting the camera stops the spin even if no number parses,
    // and numbers left out keep their defaults. Command-line targets win over the switches: room
    // 2:5 replaces map 2. The rest option puts |- in place of the animation, so /b.arc#x|walk
    // becomes /b.arc#x|-.
    for (const Case& c : cases) EXPECT_EQ(optionsInChild(c.env, c.line), c.expected) << c.what;
}

}  // namespace
