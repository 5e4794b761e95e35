// Held 2D draws: the classification from the draw's own vertices, the
// replay with the stores' own widths, the HUD trace, and the held draw in a
// captured frame's tape.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/records.h"
#include "src/recomp/game/interp/switches.h"
#include "tests/recomp/game/gx/wide_fixture.h"

namespace {

using namespace wide_test;
namespace ip = recomp::interp;

// Read once, at the first use in this program.
const bool kHudTrace = setenv("QV_HUD_TRACE", "5,7,1", 1) == 0;

// Each test starts from a wide view (factor 0.75) with an orthographic projection, the state in
// which a quad is held instead of written out. Tests that change the view or the projection put
// them back before they rely on a held draw again.
class Held : public Wide {
protected:
    void SetUp() override {
        Wide::SetUp();
        wide(0.75f);
        ortho();
    }
    // The class of the open held draw (it stays held), then its release.
    gx::ViewClass classify() {
        // The class is asked for while the draw is still open; next() then releases it, and the
        // bytes it writes are dropped so that they don't turn up in a later read of the stream.
        // Callers go on to read gx::heldDraw(), whose anchor and range still describe this draw
        // after its release.
        EXPECT_TRUE(gx::heldDrawOpen());
        const gx::ViewClass cls = gx::classifyHeldDraw();
        next();
        prism::gx::fifo::clear_buffer();
        return cls;
    }

public:
    void texture(u32 image) {
        // Map 0 gets the image and TEV stage 0 is pointed at it. Loading the object alone would
        // not do: the case with a texture on stage 1 shows that only a stage in use makes a draw
        // count as textured.
        call("GXInitTexObj", {0x80020000, image, 4, 4, 4, 0, 0, 0});
        call("GXLoadTexObj", {0x80020000, 0});
        call("GXSetTevOrder", {0, 0, 0, 0xFF});
    }
    // A texture copy of the frame into `dest` (64 x 64 RGB565).
    void copyTo(u32 dest) {
        call("GXSetTexCopySrc", {0, 0, 64, 64});
        call("GXSetTexCopyDst", {64, 64, 4, 0});
        call("GXCopyTex", {dest, 0});
    }
};

TEST_F(Held, TheClassComesFromTheDrawsOwnVertices) {
    struct Case {
        const char* what;
        std::function<void(Held&)> setUp;
        // The quad's left and right edges in the 640-wide space, before any position matrix.
        float x0, x1;
        gx::ViewClass cls;
        s32 anchor;  // after the classification
        // The expected rangeKnown. The x range is compared only when this is true.
        bool decoded;
        bool shifted = false;  // drawn through a matrix that moves it 400 to the right
    };
    using V = gx::ViewClass;
    const Case cases[] = {
        {"a full-screen fill is stretched", [](Held& t) { ws::pushHudAnchor(ws::kAnchorAuto); }, 0, 640, V::Plain, 0,
         true},
        {"a full-screen picture is pillarboxed",
         [](Held& t) {
             // Auto is asked for here too, yet the expected anchor is 0: a picture across the
             // whole width belongs to neither side. It reaches 4 units past both edges, so a range
             // of -1.0125 to 1.0125 must still count as full-screen.
             t.texture(0x80100000);
             ws::pushHudAnchor(ws::kAnchorAuto);
         },
         -4, 644, V::Scaled, 0, true},
        {"... or stretched",
         [](Held& t) {
             t.background(ws::Background::Stretch);
             t.texture(0x80100000);
         },
         0, 640, V::Plain, 0, true},
        {"... or zoomed",
         [](Held& t) {
             t.background(ws::Background::Zoom);
             t.texture(0x80100000);
         },
         0, 640, V::Zoom, 0, true},
        {"a full-screen copy of the frame is stretched",
         [](Held& t) {
             // The copy and the texture use the same address, 0x80200000. With a picture at
             // 0x80100000 the class depends on the background setting; here the draw is treated
             // like a plain fill.
             t.copyTo(0x80200000);
             t.texture(0x80200000);
         },
         0, 640, V::Plain, 0, true},
        {"a texture on a stage past the last counts for nothing",
         [](Held& t) {
             t.call("GXInitTexObj", {0x80020000, 0x80100000, 4, 4, 4, 0, 0, 0});
             t.call("GXLoadTexObj", {0x80020000, 1});
             t.call("GXSetTevOrder", {1, 0, 1, 0xFF});
         },
         0, 640, V::Plain, 0, true},
        {"left of the centre: at the left edge", [](Held&) { ws::pushHudAnchor(ws::kAnchorAuto); }, 40, 200, V::Scaled,
         ws::kAnchorLeft, true},
        {"right of the centre: at the right edge", [](Held&) { ws::pushHudAnchor(ws::kAnchorAuto); }, 440, 600,
         V::Scaled, ws::kAnchorRight, true},
        {"on the centre: at the right edge", [](Held&) { ws::pushHudAnchor(ws::kAnchorAuto); }, 300, 340, V::Scaled,
         ws::kAnchorRight, true},
        {"an anchor given is kept", [](Held&) { ws::pushHudAnchor(ws::kAnchorLeft); }, 440, 600, V::Scaled,
         ws::kAnchorLeft, true},
        {"nothing pushed: the centre", [](Held&) {}, 40, 200, V::Scaled, 0, true},
        {"a stretch region keeps even a full-screen fill at 4:3, widened by its boxes",
         [](Held&) { ws::enterStretchRegion(); }, 0, 640, V::Scaled, 0, false},
        {"position matrix 3 never loaded: not decoded, centred",
         [](Held& t) {
             // Keep this case ahead of the next one, which loads matrix 3. The loop below selects
             // matrix 0 again but makes no call that unloads matrix 3.
             ws::pushHudAnchor(ws::kAnchorAuto);
             t.call("GXSetCurrentMtx", {3});
         },
         0, 640, V::Scaled, 0, false},
        {"position matrix 3 loaded: decoded through it",
         [](Held& t) {
             // The matrix is three rows of four, so the fourth value is the x translation. The
             // quad's 0 to 200 becomes 400 to 600, a range of 0.25 to 0.875, and lands right of
             // the centre; read without the matrix it would be anchored left.
             ws::pushHudAnchor(ws::kAnchorAuto);
             const float shift[12] = {1, 0, 0, 400, 0, 1, 0, 0, 0, 0, 1, 0};
             for (int i = 0; i < 12; ++i) wrf32(0x80130300 + 4 * i, shift[i]);
             t.call("GXLoadPosMtxImm", {0x80130300, 3});
             t.call("GXSetCurrentMtx", {3});
         },
         0, 200, V::Scaled, ws::kAnchorRight, true, true},
        {"an attribute of no known size: not decoded",
         [](Held& t) {
             // Attribute 11 is the first colour and 7 is not one of its formats (0 to 5). Without
             // the colour's size the distance between vertices is unknown, so no range can be
             // found and the anchor falls back to the centre.
             ws::pushHudAnchor(ws::kAnchorAuto);
             t.call("GXSetVtxAttrFmt", {0, 11, 1, 7, 0});
         },
         0, 640, V::Scaled, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Undoes what the case before left behind: pushed anchors, which no case pops, the current
        // matrix, the colour format and the textures on stages 0 and 1. The case that pushes
        // nothing depends on this.
        ws::detail::resetForTest();
        wide(0.75f);
        call("GXSetCurrentMtx", {0});
        call("GXSetVtxAttrFmt", {0, 11, 1, 5, 0});
        call("GXSetTevOrder", {0, 0xFF, 0xFF, 4});
        call("GXSetTevOrder", {1, 0xFF, 0xFF, 4});
        k.setUp(*this);
        quad(k.x0, 100, k.x1, 200);
        // Must come before the checks below, since classifying is what settles the anchor and the
        // range.
        EXPECT_EQ(classify(), k.cls);
        EXPECT_EQ(gx::heldDraw().anchor, k.anchor);
        EXPECT_EQ(gx::heldDraw().rangeKnown, k.decoded);
        if (k.decoded) {
            const float shift = k.shifted ? 400 : 0;
            // Clip space runs from -1 to 1 over 640 units, so x / 320 - 1: an edge at 40 gives
            // -0.875 and one at 200 gives -0.375.
            EXPECT_FLOAT_EQ(gx::heldDraw().minX, (k.x0 + shift) / 320 - 1);
            EXPECT_FLOAT_EQ(gx::heldDraw().maxX, (k.x1 + shift) / 320 - 1);
        }
    }
}

TEST_F(Held, PositionsComeFromTheirArraysAnd16BitFixedPoint) {
    // XY positions, 16-bit with 4 fraction bits, by 8-bit index into an
    // array of 6-byte entries; colours direct.
    call("GXSetVtxDesc", {9, 2});
    // Four fraction bits mean the stored value is x * 16. The largest, 640 * 16 = 10240, still
    // fits in 16 signed bits.
    call("GXSetVtxAttrFmt", {0, 9, 0, 3, 4});
    const u32 array = 0x80140000;
    const s16 xs[4] = {0, 640, 640, 0}, ys[4] = {100, 100, 200, 200};
    for (u32 i = 0; i < 4; ++i) {
        // An entry holds 4 bytes of coordinates in a stride of 6, so the decoder has to step by
        // the array's stride and not by the size of a position.
        wr16(array + 6 * i, u16(s16(xs[i] * 16)));
        wr16(array + 6 * i + 2, u16(s16(ys[i] * 16)));
    }
    call("GXSetArray", {9, array, 6});
    call("GXBegin", {0x80, 0, 4});
    for (u32 i = 0; i < 4; ++i) {
        // A vertex is 5 bytes in the stream: a 1-byte index and a 4-byte colour.
        gx::pipeWriteBody(i, 1);
        gx::pipeWriteBody(0x102030FF, 4);
    }
    EXPECT_EQ(classify(), gx::ViewClass::Plain) << "a full-screen fill, found through the array";
    EXPECT_FLOAT_EQ(gx::heldDraw().minX, -1);
    EXPECT_FLOAT_EQ(gx::heldDraw().maxX, 1);
    // Without an array: not decoded.
    call("GXSetArray", {9, 0, 6});
    call("GXBegin", {0x80, 0, 4});
    for (u32 i = 0; i < 4; ++i) {
        gx::pipeWriteBody(i, 1);
        gx::pipeWriteBody(0x102030FF, 4);
    }
    EXPECT_EQ(classify(), gx::ViewClass::Scaled);
    EXPECT_FALSE(gx::heldDraw().rangeKnown);
    // Bytes that are not a whole number of vertices: not decoded.
    call("GXSetArray", {9, array, 6});
    call("GXBegin", {0x80, 0, 4});
    // GXBegin announced four vertices, 20 bytes, and only three are stored, 15 bytes.
    for (u32 i = 0; i < 3; ++i) {
        gx::pipeWriteBody(i, 1);
        gx::pipeWriteBody(0x102030FF, 4);
    }
    EXPECT_EQ(classify(), gx::ViewClass::Scaled);
    EXPECT_FALSE(gx::heldDraw().rangeKnown);
}

TEST_F(Held, ReplayedStoresAreTheGamesOwnInOrderAndWidth) {
    // XYZ 16-bit positions, a 16-bit RGB565 colour and an 8-bit index of
    // texture coordinates: stores of 2, 2, 2, 2 and 1 bytes; the third
    // vertex stores its z and colour as one 4-byte word.
    call("GXSetVtxDesc", {13, 2});
    call("GXSetVtxAttrFmt", {0, 9, 1, 3, 0});
    call("GXSetVtxAttrFmt", {0, 11, 0, 0, 0});
    call("GXSetVtxAttrFmt", {0, 13, 1, 4, 0});
    call("GXSetArray", {13, 0x80150000, 8});
    // Drops what the set-up calls wrote, so that the empty stream checked below speaks for the
    // held draw alone.
    prism::gx::fifo::clear_buffer();
    struct Store {
        u32 value;
        int size;
    };
    std::vector<Store> stores;
    const s16 corner[4][2] = {{40, 100}, {200, 100}, {200, 200}, {40, 200}};
    const u32 z = u16(s16(-50));
    for (int v = 0; v < 4; ++v) {
        stores.push_back({u32(u16(corner[v][0])), 2});
        stores.push_back({u32(u16(corner[v][1])), 2});
        if (v == 2) {
            // Big-endian, the word 0xFFCEF821 is the same four bytes as z (0xFFCE) followed by the
            // colour (0xF821). The stream can't tell the two ways of storing apart; the replay
            // must.
            stores.push_back({z << 16 | (0xF81Fu + u32(v)), 4});
        } else {
            stores.push_back({z, 2});
            stores.push_back({0xF81Fu + u32(v), 2});
        }
        stores.push_back({u32(v), 1});
    }
    ws::pushHudAnchor(ws::kAnchorAuto);
    call("GXBegin", {0x80, 0, 4});
    std::vector<u8> written;
    for (const Store& s : stores) {
        gx::pipeWriteBody(s.value, s.size);
        // Most significant byte first, as the stores land in the FIFO.
        for (int i = s.size - 1; i >= 0; --i) written.push_back(u8(s.value >> (8 * i)));
    }
    EXPECT_TRUE(prism::test::take_stream().empty()) << "held: nothing reaches the FIFO yet";
    next();
    // 9 bytes a vertex: 6 of position, 2 of colour, 1 of index. The reader needs the size to find
    // where the draw ends.
    const gx_loads::Loads l = loads(9);
    ASSERT_EQ(l.error, "");
    ASSERT_EQ(l.order, "PD");
    std::vector<u8> want = {0x80, 0x00, 0x04};
    want.insert(want.end(), written.begin(), written.end());
    EXPECT_EQ(prism::test::hex(l.draws[0].bytes), prism::test::hex(want));
    EXPECT_EQ(gx::heldDraw().anchor, ws::kAnchorLeft) << "decoded from its 16-bit positions";

    // The replay's stores: the same values with the same widths, in order.
    static std::vector<Store> replayed;
    // The list is static so that the lambda can reach it without a capture, and so it has to be
    // emptied in case the test runs more than once.
    replayed.clear();
    gx::replayHeldStores(gx::heldDraw(), [](u32 value, int size) { replayed.push_back({value, size}); });
    ASSERT_EQ(replayed.size(), stores.size());
    for (size_t i = 0; i < stores.size(); ++i) {
        EXPECT_EQ(replayed[i].value, stores[i].value) << i;
        EXPECT_EQ(replayed[i].size, stores[i].size) << i;
    }
    // The word of each store: its first byte's offset and its size minus one.
    EXPECT_EQ(gx::heldDraw().words[0], gx::heldWord(0, 2));
    // The first vertex's four 2-byte stores fill bytes 0 to 7, so its index, the fifth store,
    // starts at 8. The size minus one sits in the top two bits: 0 for one byte, 1 for two.
    EXPECT_EQ(gx::heldDraw().words[4], gx::heldWord(8, 1));
    EXPECT_EQ(gx::heldDraw().words[4] >> 30, 0u);
    EXPECT_EQ(gx::heldDraw().words[0] >> 30, 1u);
}

TEST_F(Held, FourByteStoresReplayAsFourByteStores) {
    ws::pushHudAnchor(ws::kAnchorAuto);
    quad(440, 10, 600, 50, 0x11223344);
    next();
    static std::vector<int> sizes;
    sizes.clear();
    gx::replayHeldStores(gx::heldDraw(), [](u32, int size) { sizes.push_back(size); });
    // The stores quad() makes for one vertex: three floats as whole words, then the colour a byte
    // at a time. The replay must not merge those four bytes into a word.
    const std::vector<int> vertex = {4, 4, 4, 1, 1, 1, 1};
    std::vector<int> want;
    for (int v = 0; v < 4; ++v) want.insert(want.end(), vertex.begin(), vertex.end());
    EXPECT_EQ(sizes, want);
}

TEST_F(Held, OnlyAWideOrthographicFullWidthDrawIsHeld) {
    quad(10, 10, 50, 50);
    EXPECT_TRUE(gx::heldDrawOpen());
    next();
    EXPECT_FALSE(gx::heldDrawOpen());
    call("GXSetViewport", {}, {0, 0, 320, 480, 0, 1});
    quad(10, 10, 50, 50);
    EXPECT_FALSE(gx::heldDrawOpen()) << "a partial viewport";
    next();
    // Each condition is put back before the next is broken, so that only one thing at a time can
    // be the reason a draw isn't held.
    call("GXSetViewport", {}, {0, 0, 640, 480, 0, 1});
    perspective();
    quad(10, 10, 50, 50);
    EXPECT_FALSE(gx::heldDrawOpen()) << "3D";
    next();
    ortho();
    wide(1.0f);
    quad(10, 10, 50, 50);
    EXPECT_FALSE(gx::heldDrawOpen()) << "a 4:3 view";
    next();
    // The frame's end releases a draw still held.
    wide(0.75f);
    quad(10, 10, 50, 50);
    EXPECT_TRUE(gx::heldDrawOpen());
    // Leaves in the stream only what the end of the frame writes.
    prism::gx::fifo::clear_buffer();
    gx::endGameFrameBody();
    EXPECT_FALSE(gx::heldDrawOpen());
    EXPECT_EQ(loads().order, "PD") << "placed for the wide view again";
}

TEST_F(Held, TheHudTraceCoversItsWindowOfFrames) {
    struct Case {
        const char* text;
        // The trailing underscore is needed because "not" is a C++ keyword.
        std::vector<u32> covered, not_;
    };
    // The text is first frame, last frame and step, both ends included. A step left out or 0 means
    // every frame; a lone number, other text or no text covers nothing.
    const Case cases[] = {
        {"100,200,10", {100, 110, 190, 200}, {99, 105, 201, 210}},
        {"5,9", {5, 6, 9}, {4, 10}},
        {"5,9,0", {5, 6, 9}, {4, 10}},
        {"5", {}, {0, 5, 6}},
        {nullptr, {}, {0, 1, 0xFFFFFFFFu}},
        {"all", {}, {0, 1}},
    };
    for (const Case& k : cases) {
        const gx::HudTraceWindow w = gx::parseHudTrace(k.text);
        for (u32 f : k.covered) EXPECT_TRUE(w.covers(f)) << (k.text ? k.text : "none") << " " << f;
        for (u32 f : k.not_) EXPECT_FALSE(w.covers(f)) << (k.text ? k.text : "none") << " " << f;
    }
    // This program's window, 5 to 7: a held draw of game frame 5 says what
    // became of it.
    ASSERT_TRUE(kHudTrace);
    // Five counts bring the game frame to 5, the first in the window.
    for (int i = 0; i < 5; ++i) gx::countCopyDisp();
    ws::pushHudAnchor(ws::kAnchorAuto);
    c.lr = 0x80012344;
    wr32(kStack, 0);
    testing::internal::CaptureStdout();
    quad(440, 10, 600, 50);
    next();
    call("GXSetScissor", {10, 20, 30, 40});
    const std::string out = testing::internal::GetCapturedStdout();
    // The x range is 440 / 320 - 1 and 600 / 320 - 1. The address at the end of both lines is the
    // one put in lr.
    EXPECT_EQ(out,
              "[hud] f5 held dec x[0.375,0.875] mode=2 anchor=1 tex - 80012344\n"
              "[hud] f5 scissor 10 20 30 40 80012344\n");
    for (int i = 0; i < 3; ++i) gx::countCopyDisp();
    testing::internal::CaptureStdout();
    quad(440, 10, 600, 50);
    next();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "frame 8 is past the window";
}

TEST_F(Held, AHeldDrawReachesTheTapeAfterItsProjectionWithItsVerticesWhereTheyLie) {
    ip::detail::resetCaptureForTest();
    ip::detail::setSwitchesForTest(ip::Switches{});
    ip::beginTape();
    ws::pushHudAnchor(ws::kAnchorRight);
    quad(500, 20, 620, 50, 0x2050E0FF);
    next();
    gx::endGameFrameBody();
    ip::endTape(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_TRUE(t);
    const ip::MatrixRecord* projection = nullptr;
    const ip::MatrixRecord* draw = nullptr;
    // Keeps the last record of each kind. The pointers go into the tape's own list, so t has to
    // outlive them.
    for (const ip::MatrixRecord& r : t->records) {
        if (r.kind == ip::kKindProjection) projection = &r;
        if (r.kind == ip::kKindDraw) draw = &r;
    }
    ASSERT_NE(projection, nullptr);
    ASSERT_NE(draw, nullptr);
    EXPECT_LT(projection->dataOffset, draw->dataOffset) << "the adjusted projection comes first";
    EXPECT_EQ(draw->count, 4u);
    EXPECT_EQ(draw->stride, kColourVertex);
    // The vertices lie where the record says: x 500, y 20, z -50, the colour.
    const std::vector<u8>& b = t->bytes;
    // Four vertices of 16 bytes have to fit before any of them is read.
    ASSERT_LE(draw->dataOffset + 16u * 4, b.size());
    EXPECT_EQ(gx_loads::f32(&b[draw->dataOffset]), 500.0f);
    EXPECT_EQ(gx_loads::f32(&b[draw->dataOffset + 4]), 20.0f);
    EXPECT_EQ(gx_loads::be32(&b[draw->dataOffset + 12]), 0x2050E0FFu);
    EXPECT_EQ(gx_loads::f32(&b[draw->dataOffset + 16]), 620.0f);
    // The command is three bytes, the opcode and a 16-bit count, so the opcode lies 3 before the
    // first vertex.
    EXPECT_EQ(b[draw->dataOffset - 3], 0x80) << "right after its draw command";
    // The projection the tape holds is the adjusted one (right edge).
    EXPECT_FLOAT_EQ(gx_loads::f32(&b[projection->dataOffset]), 0.75f * 2 / 640);
    ip::detail::resetCaptureForTest();
}

}  // namespace
