// Golden bytes of the GX setters, one table per family. Every expected word
// is worked out by hand from the console's register layouts.
#include <functional>

#include "prism/gx/extension.h"
#include "prism/gx/tex_copy.h"
#include "tests/prism/gx/gx_test_fixture.h"

namespace prism::test {
namespace {

// Checks the exact bytes that GX and extension calls leave in the command stream. A table pairs a
// label with a deferred call and its expected bytes; the fixture replays GXInit, throws its output
// away, makes the call and compares what remains. A case therefore starts from the state GXInit
// leaves, which is why some expected words carry bits that the call never mentions. Nothing here
// draws, so state that is only marked for a later flush shows up as an empty stream. Extra lights,
// long labels and recording have their own tests because they need more than one fixed table row.
struct Case {
    const char* name;
    // Held as a callable because the table is built before run() starts: a direct call there would
    // write its bytes ahead of the GXInit meant to precede it.
    std::function<void()> call;
    Bytes expect;
};

class SetterTest : public GxTest {
protected:
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // Adds the case's label to any failure inside this iteration; without it a mismatch
            // would point at the shared comparison line and not say which row broke.
            SCOPED_TRACE(c.name);
            // Run per case, not per test, so register bits changed by one row cannot leak into the
            // expected words of the next.
            GXInit(nullptr, 0);
            // The returned bytes are dropped on purpose: this empties the buffer of GXInit's own
            // writes, which would otherwise come before every expected sequence.
            take_stream();
            c.call();
            EXPECT_STREAM(c.expect);
        }
    }
};

// The IEEE 754 single-precision bits of 1.0f, as they appear in the light words below.
constexpr uint32_t kOne = 0x3F800000;

TEST_F(SetterTest, ViewportScissorAndClip) {
    // Viewport centres carry an offset of 340 and scissor edges one of 342. For 640x480 the centre
    // is 320 + 340 = 660 (0x44250000), and field 0 lowers y from 580 to 579.5. The scissor's far
    // edge is inclusive: left 10 becomes 352 (0x160), and width 100 ends at 352 + 99 = 451
    // (0x1C3).
    run({
        {"viewport 640x480", [] { GXSetViewport(0, 0, 640, 480, 0, 1); },
         Bytes().xf(0x101A, {0x43A00000, 0xC3700000, 0x4B7FFFFF, 0x44250000, 0x44110000, 0x4B7FFFFF})},
        {"viewport field 0 moves y by -0.5", [] { GXSetViewportJitter(0, 0, 640, 480, 0, 1, 0); },
         Bytes().xf(0x101A, {0x43A00000, 0xC3700000, 0x4B7FFFFF, 0x44250000, 0x4410E000, 0x4B7FFFFF})},
        {"scissor 640x480", [] { GXSetScissor(0, 0, 640, 480); }, Bytes().bp(0x20156156).bp(0x213D5335)},
        {"scissor offset", [] { GXSetScissor(10, 20, 100, 50); }, Bytes().bp(0x2016016A).bp(0x211C319B)},
        {"clip off", [] { GXSetClipMode(1); }, Bytes().xf(0x1005, {1})},
    });
}

TEST_F(SetterTest, Fog) {
    // The second fog coefficient is stored as a mantissa plus a shift. With near 1 and far 1000 it
    // is 1000/999 = 1.001, halved once to 0.5005, which gives mantissa 0x401075 and 2 in register
    // 0xF0. Equal near and far must avoid the division by far - near, hence the fixed 0.5 there.
    // Type 10 splits into type 2 and the orthographic bit 20, so 0xF1 starts with 0x5. The
    // colour's alpha byte is dropped.
    run({
        {"GXInit's fog", [] { GXSetFog(0, 0, 1, 0.1f, 1, 0); },
         Bytes().bp(0xEE03CE38).bp(0xEF471C82).bp(0xF0000002).bp(0xF1000000).bp(0xF2000000)},
        {"perspective linear", [] { GXSetFog(2, 10, 100, 1, 1000, 0x11223344); },
         Bytes().bp(0xEE03B363).bp(0xEF401075).bp(0xF0000002).bp(0xF143DE38).bp(0xF2112233)},
        {"near = far", [] { GXSetFog(2, 0, 1, 5, 5, 0); },
         Bytes().bp(0xEE000000).bp(0xEF40000F).bp(0xF0000001).bp(0xF1400000).bp(0xF2000000)},
        {"b below one half", [] { GXSetFog(4, 50, 60, 0.5f, 2, 0); },
         Bytes().bp(0xEE03C888).bp(0xEF555569).bp(0xF0000002).bp(0xF1840A00).bp(0xF2000000)},
        {"orthographic", [] { GXSetFog(10, 10, 100, 1, 1000, 0); },
         Bytes().bp(0xEE041319).bp(0xEF000000).bp(0xF0000000).bp(0xF153DCCC).bp(0xF2000000)},
        {"range adjustment on",
         [] {
             // Ten distinct values, packed two to a register with the later one in the upper half:
             // 1 and 2 become 0x002001. The final 0xFFF fills its 12-bit field, so a spill into
             // the neighbour would show.
             const uint16_t table[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFF};
             // The centre is offset by 342 as well: 320 + 342 = 0x296, and the enable bit 0x400
             // makes 0x696. It is written after the five table registers. When disabled, the table
             // is not written, so null is accepted there.
             GXSetFogRangeAdj(1, 320, table);
         },
         Bytes().bp(0xE9002001).bp(0xEA004003).bp(0xEB006005).bp(0xEC008007).bp(0xEDFFF009).bp(0xE8000696)},
        {"range adjustment off", [] { GXSetFogRangeAdj(0, 0, nullptr); }, Bytes().bp(0xE8000156)},
    });
}

TEST_F(SetterTest, TevCombinersAndCompares) {
    // Stage n owns registers 0xC0 + 2n for colour and the next one for alpha, so stage 5 uses 0xCA
    // and 0xCB. Compare operations reuse the add fields: bias becomes 3, and the scale field takes
    // bits of the operation. For 13 that is 6 & 3 = 2, with the low bit in the subtract position.
    // The caller's bias and scale are ignored, as compare 8 shows. GXSetTevOp on stage 0 reads the
    // rasterised colour, later stages the previous result.
    run({
        {"colour inputs", [] { GXSetTevColorIn(5, 1, 2, 3, 4); }, Bytes().bp(0xCA001234)},
        {"alpha inputs keep the swap bits",
         [] {
             // Swap selections live in the low four bits of the alpha input register: 2 | 1 << 2 =
             // 6. The second write must repeat that 6, otherwise setting the inputs would reset
             // the swap.
             GXSetTevSwapMode(5, 2, 1);
             GXSetTevAlphaIn(5, 1, 2, 3, 4);
         },
         Bytes().bp(0xCB000006).bp(0xCB0029C6)},
        {"colour add with bias and scale", [] { GXSetTevColorOp(5, 0, 1, 2, 0, 3); }, Bytes().bp(0xCAE10000)},
        {"alpha subtract", [] { GXSetTevAlphaOp(5, 1, 2, 1, 1, 1); }, Bytes().bp(0xCB5E0000)},
        {"compare 13", [] { GXSetTevColorOp(5, 13, 0, 0, 1, 2); }, Bytes().bp(0xCAAF0000)},
        {"compare 8", [] { GXSetTevAlphaOp(5, 8, 1, 1, 0, 0); }, Bytes().bp(0xCB030000)},
        {"tev op modulate on stage 3", [] { GXSetTevOp(3, 0); },
         Bytes().bp(0xC600F80F).bp(0xC700F070).bp(0xC608F80F).bp(0xC708F070)},
        {"tev op modulate on stage 0", [] { GXSetTevOp(0, 0); },
         Bytes().bp(0xC008F8AF).bp(0xC108F2F0).bp(0xC008F8AF).bp(0xC108F2F0)},
        {"tev op decal on stage 0", [] { GXSetTevOp(0, 1); },
         Bytes().bp(0xC008A89F).bp(0xC108FFD0).bp(0xC008A89F).bp(0xC108FFD0)},
        {"tev op pass colour on stage 2", [] { GXSetTevOp(2, 4); },
         Bytes().bp(0xC400FFF0).bp(0xC500FF80).bp(0xC408FFF0).bp(0xC508FF80)},
        {"alpha compare", [] { GXSetAlphaCompare(4, 0x80, 1, 2, 0x10); }, Bytes().bp(0xF3541080)},
        {"z texture", [] { GXSetZTexture(2, 0x16, 0x123456); }, Bytes().bp(0xF4123456).bp(0xF500000A)},
        {"z texture format 0x13", [] { GXSetZTexture(1, 0x13, 7); }, Bytes().bp(0xF4000007).bp(0xF5000005)},
    });
}

TEST_F(SetterTest, TevColoursSelectionsAndSwaps) {
    // Registers shared by two stages or tables must keep the other half. Setting stage 5's
    // konstant colour leaves 0x60, the even stage's selection, in place. Signed colours are cut to
    // 11 bits, so -1 is 0x7FF and -1024 is 0x400. In the order words, map 0xFF or the flag 0x100
    // clears the enable bit 0x40, yet 0x102 still stores map 2.
    run({
        {"register colour", [] { GXSetTevColor(1, 0x11223344); }, Bytes().bp(0xE2044011).bp(0xE3022033)},
        {"signed 10-bit colour", [] { GXSetTevColorS10(2, -1, 0x3FF, -1024, 5); },
         Bytes().bp(0xE40057FF).bp(0xE53FF400)},
        {"konstant colour", [] { GXSetTevKColor(1, 0x11223344); }, Bytes().bp(0xE2844011).bp(0xE3822033)},
        {"konstant selection, odd stage", [] { GXSetTevKColorSel(5, 0x1F); }, Bytes().bp(0xF807C060)},
        {"konstant alpha selection, even stage", [] { GXSetTevKAlphaSel(4, 0x1C); }, Bytes().bp(0xF801B860)},
        {"swap table", [] { GXSetTevSwapModeTable(1, 3, 2, 1, 0); }, Bytes().bp(0xF801806B).bp(0xF9018061)},
        {"order stage 1", [] { GXSetTevOrder(1, 2, 3, 4); }, Bytes().bp(0x28053040)},
        {"order colour 1", [] { GXSetTevOrder(1, 2, 3, 5); }, Bytes().bp(0x280D3040)},
        {"order without a map", [] { GXSetTevOrder(0, 1, 0xFF, 0xFF); }, Bytes().bp(0x28049388)},
        {"order with the map flag", [] { GXSetTevOrder(2, 3, 0x102, 6); }, Bytes().bp(0x2905B39A)},
        {"order bump alpha channels",
         [] {
             // Channels 7 and 8 are not stored as given: they encode as 5 and 6. Stages 6 and 7
             // share register 0x2B, so the second word must still hold the 0x2C0 written by the
             // first.
             GXSetTevOrder(6, 0, 0, 7);
             GXSetTevOrder(7, 0, 0, 8);
         },
         Bytes().bp(0x2B07F2C0).bp(0x2B3402C0)},
    });
}

TEST_F(SetterTest, IndirectStages) {
    // The bump helper spreads over three stages: matrix 2 is encoded as 6 on stage 0 and as 10 on
    // stage 1, while stage 2 only adds the previous result. The tile case derives its matrix from
    // spacing / 1024, that is 0.5 and 1.0, with exponent 10, and must write it before the stage
    // word that uses it.
    run({
        {"indirect matrix, 1.0 clamped",
         [] {
             // Entries are 11-bit signed values scaled by 1024: 0.5 is 0x200, -0.5 is 0x600. 1.0
             // would be 1024, one past the largest positive value, so it is held at 0x3FF, while
             // -1.0 fits exactly as 0x400.
             const float m[2][3] = {{0.5f, -0.5f, 1.0f}, {0.25f, 0.0f, -1.0f}};
             GXSetIndTexMtx(1, m, 0);
         },
         Bytes().bp(0x06480200).bp(0x07000600).bp(0x086003FF)},
        {"indirect matrix 3, exponent -17",
         [] {
             // The exponent is stored with 17 added and split two bits per register. -17 is the
             // lowest value and gives all zeros; exponent 0 gives 17, whose bits land as 1, 0 and
             // 1 in the previous case.
             const float m[2][3] = {{0, 0, 0}, {0, 0, 0}};
             GXSetIndTexMtx(3, m, -17);
         },
         Bytes().bp(0x0C000000).bp(0x0D000000).bp(0x0E000000)},
        {"tev indirect, every field", [] { GXSetTevIndirect(3, 1, 2, 3, 5, 6, 4, 1, 1, 2); }, Bytes().bp(0x131CCB39)},
        {"bump ST", [] { GXSetTevIndBumpST(0, 1, 2); }, Bytes().bp(0x1006CC71).bp(0x1116D471).bp(0x12100001)},
        {"warp", [] { GXSetTevIndWarp(4, 2, 1, 1, 3); }, Bytes().bp(0x1406C672)},
        {"repeat", [] { GXSetTevIndRepeat(2); }, Bytes().bp(0x1216C000)},
        {"bump XYZ", [] { GXSetTevIndBumpXYZ(1, 3, 1); }, Bytes().bp(0x11000273)},
        {"tile", [] { GXSetTevIndTile(0, 1, 64, 256, 512, 1024, 0, 2, 0, 0); },
         Bytes().bp(0x09C00200).bp(0x0A9FF800).bp(0x0B400000).bp(0x10016401)},
        {"coordinate scale, odd stages",
         [] {
             // Stages 1 and 3 sit in the upper halves of two different registers, so 3 and 4
             // become 0x4300 in 0x25, and 9 and 8 become 0x8900 in 0x26.
             GXSetIndTexCoordScale(1, 3, 4);
             GXSetIndTexCoordScale(3, 9, 8);
         },
         Bytes().bp(0x25004300).bp(0x26008900)},
        {"indirect order", [] { GXSetIndTexOrder(2, 5, 6); }, Bytes().bp(0x2702E000)},
    });
}

TEST_F(SetterTest, BlendDepthAndPixelEngine) {
    // After GXInit: CMODE0 0x0004BC, CMODE1 0, ZMODE 0x17, PE control 0x40.
    run({
        {"blend", [] { GXSetBlendMode(1, 4, 5, 0); }, Bytes().bp(0x410004BD)},
        {"subtract", [] { GXSetBlendMode(3, 1, 1, 0); }, Bytes().bp(0x4100093D)},
        {"logic", [] { GXSetBlendMode(2, 0, 0, 0xC); }, Bytes().bp(0x4100C01E)},
        {"updates and dither off",
         [] {
             // The three calls share one register, so each word builds on the one before: 0x4BC
             // loses 8, then 0x10, then 4. Each call still writes at once; they are not merged.
             GXSetColorUpdate(0);
             GXSetAlphaUpdate(0);
             GXSetDither(0);
         },
         Bytes().bp(0x410004B4).bp(0x410004A4).bp(0x410004A0)},
        {"destination alpha", [] { GXSetDstAlpha(1, 0x7F); }, Bytes().bp(0x4200017F)},
        {"z mode", [] { GXSetZMode(1, 6, 0); }, Bytes().bp(0x4000000D)},
        {"z after texturing", [] { GXSetZCompLoc(0); }, Bytes().bp(0x43000000)},
        {"pixel format RGBA6, z 16", [] { GXSetPixelFmt(1, 3); }, Bytes().bp(0x43000059)},
        {"pixel format 5 writes CMODE1", [] { GXSetPixelFmt(5, 0); }, Bytes().bp(0x43000044).bp(0x42000200)},
        {"same format twice writes once",
         [] {
             // Format 7 is stored as 5, z format 1 adds 8, and the existing 0x40 stays, giving
             // 0x4D. The repeat must be recognised as no change and write nothing.
             GXSetPixelFmt(7, 1);
             GXSetPixelFmt(7, 1);
         },
         Bytes().bp(0x4300004D)},
        {"field mask", [] { GXSetFieldMask(1, 0); }, Bytes().bp(0x44000002)},
        {"field mode", [] { GXSetFieldMode(1, 1); }, Bytes().bp(0x22400606).bp(0x68000001)},
        {"co-planar", [] { GXSetCoPlanar(1); }, Bytes().bp(0xFE080000).bp(0x00084001)},
        {"cull mode only marks the state", [] { GXSetCullMode(1); }, Bytes()},
        {"fog colour", [] { GXSetFogColor(0xAABBCCDD); }, Bytes().bp(0xF2AABBCC)},
    });
}

TEST_F(SetterTest, LightsAndChannels) {
    // The light mask is split: for 0x85 the low four bits go to 0x14 and the high four to 0x4000.
    // Attenuation mode 0 forces the diffuse function to 0, so 1 does not appear in 0x201, whereas
    // mode 2 keeps it. Channels 4 and 5 address a colour and alpha pair and produce two writes.
    run({
        {"channel control, every field", [] { GXSetChanCtrl(0, 1, 1, 0, 0x85, 2, 1); }, Bytes().xf(0x100E, {0x4756})},
        {"colour 1 with alpha, spec attenuation", [] { GXSetChanCtrl(5, 0, 0, 1, 0, 1, 0); },
         Bytes().xf(0x100F, {0x201}).xf(0x1011, {0x201})},
        {"no attenuation keeps diffuse", [] { GXSetChanCtrl(2, 0, 0, 0, 0, 2, 2); }, Bytes().xf(0x1010, {0x500})},
        {"ambient of colour 0 and alpha 0", [] { GXSetChanAmbColor(4, 0x11223344); },
         Bytes().xf(0x100A, {0x11223344}).xf(0x100A, {0x11223344})},
        {"material of alpha 1", [] { GXSetChanMatColor(3, 0x55667788); }, Bytes().xf(0x100D, {0x55667788})},
        {"number of channels", [] { GXSetNumChans(2); }, Bytes().xf(0x1009, {2})},
        {"light 7",
         [] {
             GXLightObj l{};
             GXInitLightColor(&l, 0x11223344);
             GXInitLightAttn(&l, 1, 0.5f, 0.25f, -1, 0, 1);
             GXInitLightPos(&l, 0.5f, 0.25f, 1);
             // The direction is stored negated, so (1, -1, 0.5) ends the block as -1, 1, -0.5.
             GXInitLightDir(&l, 1, -1, 0.5f);
             // The light id is a bit mask: 0x80 is bit 7, and each light takes 16 words, so the
             // block starts at 0x600 + 7 * 0x10 = 0x670.
             GXLoadLightObjImm(&l, 0x80);
         },
         Bytes().xf(0x670, {0, 0, 0, 0x11223344, kOne, 0x3F000000, 0x3E800000, 0xBF800000, 0, kOne, 0x3F000000,
                            0x3E800000, kOne, 0xBF800000, kOne, 0xBF000000})},
        {"light id 0 and several bits",
         [] {
             GXLightObj l{};
             // An id without a bit still loads light 0. With several bits set the lowest wins:
             // 0x06 goes to 0x610 only.
             GXLoadLightObjImm(&l, 0);
             GXLoadLightObjImm(&l, 0x06);
         },
         Bytes()
             .xf(0x600, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
             .xf(0x610, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    });
}

TEST_F(SetterTest, MatricesAndProjection) {
    // Twelve distinct numbers, so a swapped row or column changes the expected words. The normal
    // matrix must skip 4, 8 and 12, and the 2x4 texture matrix must stop at 8.
    const float m34[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    auto words = [](std::initializer_list<float> fs) {
        std::vector<uint32_t> w;
        for (float f : fs) w.push_back(gx::f32_bits(f));
        return w;
    };
    const std::vector<uint32_t> all12 = words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Matrix ids are rows of four words: id 3 starts at 12, id 30 at 120. Normal matrices use
    // three words a row from 0x400, so id 2 starts at 0x406. Ids from 64 up select the
    // post-transform area: 125 gives 0x500 + 61 * 4 = 0x5F4. Capturing m34 by reference is fine
    // because run() makes each call before it returns.
    run({
        {"position matrix 3", [&] { GXLoadPosMtxImm(m34, 3); }, Bytes().xf_words(12, all12)},
        {"position matrix by index", [] { GXLoadPosMtxIndx(7, 3); }, Bytes().raw({0x20, 0x00, 0x07, 0xB0, 0x0C})},
        {"normal matrix 2", [&] { GXLoadNrmMtxImm(m34, 2); },
         Bytes().xf_words(0x406, words({1, 2, 3, 5, 6, 7, 9, 10, 11}))},
        {"texture matrix 2x4", [&] { GXLoadTexMtxImm(&m34[0][0], 30, 1); },
         Bytes().xf_words(120, words({1, 2, 3, 4, 5, 6, 7, 8}))},
        {"post-transform matrix 64", [&] { GXLoadTexMtxImm(&m34[0][0], 64, 0); }, Bytes().xf_words(0x500, all12)},
        {"post-transform identity", [&] { GXLoadTexMtxImm(&m34[0][0], 125, 0); }, Bytes().xf_words(0x5F4, all12)},
        {"current matrix", [] { GXSetCurrentMtx(6); }, Bytes().xf(0x1018, {0x3CF3CF06}).xf(0x1019, {0x00F3CF3C})},
        {"perspective",
         [] {
             const float p[4][4] = {{2, 0, 0.5f, 0}, {0, 3, 0.25f, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}};
             GXSetProjection(p, 0);
         },
         Bytes().xf_words(0x1020, {0x40000000, 0x3F000000, 0x40400000, 0x3E800000, 0xBF800000, 0xC0000000, 0})},
        {"orthographic",
         [] {
             // The 9s are bait: an orthographic projection takes its offsets from the last column,
             // so reading the third one, as perspective does, would put a 9 in the stream.
             const float p[4][4] = {{2, 0, 9, 0.5f}, {0, 3, 9, 0.25f}, {0, 0, -1, -2}, {0, 0, 0, 1}};
             GXSetProjection(p, 1);
         },
         Bytes().xf_words(0x1020, {0x40000000, 0x3F000000, 0x40400000, 0x3E800000, 0xBF800000, 0xC0000000, 1})},
        {"projection from values",
         [] {
             // The type comes first in this array but last in the register block, so the leading 1
             // moves to the end.
             const float v[7] = {1, 2, 0.5f, 3, 0.25f, -1, -2};
             GXSetProjectionv(v);
         },
         Bytes().xf_words(0x1020, {0x40000000, 0x3F000000, 0x40400000, 0x3E800000, 0xBF800000, 0xC0000000, 1})},
    });
}

TEST_F(SetterTest, VertexSetupWrittenAtOnce) {
    // Static, so the captureless lambdas can name it. Its address is written into the stream as 64
    // bits and must match ptr.
    static const uint8_t array[16] = {};
    const uint64_t ptr = reinterpret_cast<uintptr_t>(array);
    run({
        {"array of colour 0", [] { GXSetArray(11, array, 16, 4); },
         Bytes().ext(0x0012).u64(ptr).u32(16).u8(0).cp(0xB2, 4)},
        {"binormal array uses the normal's", [] { GXSetArray(25, array, 16, 36); },
         Bytes().ext(0x0011).u64(ptr).u32(16).u8(0).cp(0xB1, 36)},
        {"invalidate vertex cache", [] { GXInvalidateVtxCache(); }, Bytes().u8(0x48)},
        {"line width and point size",
         [] {
             // Both setters share register 0x22. The first word still has the initial point size
             // 6; the second must keep line width 12 and its offset 3 while adding size 9 and
             // offset 5 << 19.
             GXSetLineWidth(12, 3);
             GXSetPointSize(9, 5);
         },
         Bytes().bp(0x2203060C).bp(0x222B090C)},
        {"texture offsets", [] { GXEnableTexOffsets(2, 1, 1); }, Bytes().bp(0x340C0000)},
        {"texgen from position, 3x4, normalised", [] { GXSetTexCoordGen2(1, 0, 0, 30, 1, 70); },
         Bytes().xf(0x1041, {0x6}).xf(0x1051, {0x106}).xf(0x1018, {0x3CF1EF00}).xf(0x1019, {0x00F3CF3C})},
        {"texgen of coordinate 5 from colour 1", [] { GXSetTexCoordGen2(5, 10, 20, 60, 0, 125); },
         Bytes().xf(0x1045, {0x130}).xf(0x1055, {0x3D}).xf(0x1018, {0x3CF3CF00}).xf(0x1019, {0x00F3CF3C})},
        {"emboss texgen", [] { GXSetTexCoordGen2(2, 4, 13, 60, 0, 125); },
         Bytes().xf(0x1042, {0x11310}).xf(0x1052, {0x3D}).xf(0x1018, {0x3CF3CF00}).xf(0x1019, {0x00F3CF3C})},
        {"texgen count", [] { GXSetNumTexGens(3); }, Bytes().xf(0x103F, {3})},
    });
}

TEST_F(SetterTest, ExtensionCommands) {
    run({
        {"debug group", [] { gx::push_debug_group("abc"); }, Bytes().ext(0x20).u16(3).raw({'a', 'b', 'c'})},
        {"pop and marker",
         [] {
             // An empty label is still a full command: the length 0 is written and no characters
             // follow. Labels carry no terminating zero.
             gx::pop_debug_group();
             gx::insert_debug_marker("");
         },
         Bytes().ext(0x21).ext(0x22).u16(0)},
        {"render viewport", [] { gx::set_render_viewport(1, 2, 3, 4, 0, 1); },
         Bytes().ext(1).f32(1).f32(2).f32(3).f32(4).f32(0).f32(1)},
        {"render scissor", [] { gx::set_render_scissor(1, 2, 3, 4); }, Bytes().ext(2).u32(1).u32(2).u32(3).u32(4)},
        {"wireframe", [] { gx::set_wireframe(true, 0xFF00FFFF); }, Bytes().ext(0x50).u8(1).u32(0xFF00FFFF)},
        {"state slots and tag",
         [] {
             gx::save_state(3);
             gx::restore_state(3);
             gx::set_efb_copy_mode(0xC1);
             gx::set_draw_tag(0xDEADBEEF);
         },
         Bytes().ext(0x60).u8(3).ext(0x61).u8(3).ext(0x62).u8(0xC1).ext(0x68).u32(0xDEADBEEF)},
        {"depth bias", [] { gx::set_depth_bias(1, 2, 3, 4, 0.5f); },
         Bytes().ext(0x1000).f32(1).f32(2).f32(3).f32(4).f32(0.5f)},
        {"offscreen",
         [] {
             gx::begin_offscreen(320, 240);
             gx::end_offscreen();
         },
         Bytes().ext(0x39).u32(320).u32(240).ext(0x3A)},
        {"enhanced",
         [] {
             gx::set_cull_disabled(true);
             gx::set_enhanced_variant(2);
             gx::end_scene();
             gx::set_enhanced_override(1);
             gx::set_state_0063(4);
             gx::set_suppress_draws(1);
         },
         Bytes().ext(0x51).u8(1).ext(0x52).u8(2).ext(0x54).ext(0x55).u8(1).ext(0x63).u8(4).ext(0x64).u8(1)},
    });
}

TEST_F(SetterTest, ExtraLightsAreBoundedAndBigEndian) {
    uint32_t records[2][22];
    // Every word differs by record and index, for example 0x01000015 for the last one, so a wrong
    // stride or byte order cannot pass.
    for (int i = 0; i < 2; ++i)
        for (int w = 0; w < 22; ++w) records[i][w] = 0x01000000u * i + w;
    ASSERT_TRUE(gx::set_enhanced_lights(records, 2));
    Bytes expect;
    expect.ext(0x53).u8(2);
    for (int i = 0; i < 2; ++i)
        for (int w = 0; w < 22; ++w) expect.u32(0x01000000u * i + w);
    EXPECT_STREAM(expect);
    // Storage for all 65 records, so the rejection is tested on the count and not on a short
    // buffer.
    std::vector<uint32_t> many(65 * 22);
    // 65 is refused whole: the call returns false and must not leave a header or part of the
    // records in the stream.
    EXPECT_FALSE(gx::set_enhanced_lights(many.data(), 65));
    EXPECT_STREAM(Bytes());
}

TEST_F(SetterTest, LongDebugLabelsAreCut) {
    // 0x10005 characters do not fit the 16-bit length. Unless cut, the length would wrap to 5 and
    // the remaining characters would be read as commands.
    const std::string label(0x10005, 'x');
    gx::insert_debug_marker(label);
    const std::vector<uint8_t> bytes = take_stream();
    // Three bytes of command, two of length, then 0xFFFF characters. The stored length must agree
    // with the number of characters sent.
    ASSERT_EQ(bytes.size(), 3u + 2u + 0xFFFFu);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 0xFF);
}

TEST_F(SetterTest, TextureCopies) {
    static uint8_t dest[64];
    const uint64_t p = reinterpret_cast<uintptr_t>(dest);
    run({
        {"copy source", [] { GXSetTexCopySrc(8, 16, 320, 240); }, Bytes().ext(0x35).u32(8).u32(16).u32(320).u32(240)},
        {"copy destination", [] { GXSetTexCopyDst(160, 120, 6, 1); }, Bytes().ext(0x36).u32(160).u32(120).u32(6).u8(1)},
        // Clamp top and bottom after GXInit; bit 11 clears the EFB.
        {"copy with clear", [] { GXCopyTex(dest, 1); }, Bytes().ext(0x37).u64(p).bp(0x52000803)},
        {"copy, clamp top only",
         [] {
             // Only the low two bits reach the copy word, so 5 leaves just bit 0. With clear off,
             // bit 11 is absent too.
             GXSetCopyClamp(5);
             GXCopyTex(dest, 0);
         },
         Bytes().ext(0x37).u64(p).bp(0x52000001)},
        {"display copy: the host presents", [] { GXCopyDisp(dest, 1); }, Bytes()},
        {"pixel-mode sync with nothing pending", [] { GXPixModeSync(); }, Bytes()},
    });
}

TEST_F(SetterTest, CEntryPointsReachTheFifo) {
    uint8_t tape[64];
    // While recording, writes go to the caller's buffer instead of the stream, which is why the
    // stream is expected to be empty afterwards.
    prism_fifo_begin_recording(tape, sizeof tape);
    GXSetTevColorIn(1, 1, 2, 3, 4);
    EXPECT_EQ(prism_fifo_recording_size(), 5u);
    // The 5 bytes recorded are padded to a multiple of 32 when recording ends, so the buffer needs
    // room for the padding as well.
    EXPECT_EQ(prism_fifo_end_recording(), 32u);
    EXPECT_STREAM(Bytes());
    // Taken before the cull mode is set, since the check is on the distance moved. The setter
    // itself writes nothing, and the flush emits one register write of 5 bytes.
    const uint64_t before = prism_fifo_stream_position();
    GXSetCullMode(1);
    prism_fifo_flush_and_drain();  // the pending generation mode goes first
    EXPECT_EQ(gx::fifo::processed_position(), before + 5);
    prism_set_accuracy_flags(0x90);
    EXPECT_EQ(prism_get_accuracy_flags(), 0x90u);
    // The flags outlive this call, so they go back to 0 to keep them from reaching later tests.
    prism_set_accuracy_flags(0);
}

}  // namespace
}  // namespace prism::test
