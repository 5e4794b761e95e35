// The GX traces with their switches on (set before anything reads them):
// each line exactly once, repeats counted or kept quiet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/traces.h"
#include "tests/prism/gx/stream_bytes.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;

// One folder per test process: the cases run as processes side by side, and
// each empties the file when it first opens it.
const test_support::TempDir kDlTraceDir("gx-dl-trace");
const std::string kDlTrace = (kDlTraceDir / "trace.txt").string();
// Runs as a static initialiser, so the variables are set before main starts. It must stay below
// kDlTrace: within one source file such objects are built in order of definition, and above it
// c_str() would be called on a string not yet constructed.
const bool kSwitches = [] {
    setenv("QV_GX_AUDIT", "1", 1);
    setenv("QV_WS_TRACE", "", 1);
    setenv("QV_COPY_LOG", "", 1);
    setenv("QV_TEXGEN_LOG", "1", 1);
    setenv("QV_DL_TRACE", kDlTrace.c_str(), 1);
    setenv("QV_DL_TRACE_FRAMES", "1,2", 1);
    setenv("QV_ACCURACY", "0x1F", 1);
    setenv("QV_IND_PATTERN", "1", 1);
    setenv("QV_IND_OFF", "1", 1);
    setenv("QV_IND_LOG", "1", 1);
    return true;
}();

// Calls the bridge's functions by name through one guest context and captures standard output,
// where every trace but the display list file is printed.
class Traces : public ::testing::Test {
protected:
    // The host FIFO is up before GXInit writes to it, and capture starts last, so nothing printed
    // during set-up gets into the compared text. The value in lr is the caller that the traces
    // print as 80003344.
    void SetUp() override {
        ASSERT_TRUE(kSwitches);
        th::freshMemory();
        prism::gx::fifo::set_processor({});
        prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
        GXInit(nullptr, 0);
        gx::detail::resetForTest();
        c = Ctx{};
        c.r[1] = 0x80F00000;
        c.lr = 0x80003344;
        testing::internal::CaptureStdout();
    }
    // Ends the capture only if output() has not done so already, because a capture may be fetched
    // just once. A case that stops at a failed assertion is covered as well.
    void TearDown() override {
        if (!captured) testing::internal::GetCapturedStdout();
        prism::gx::fifo::shutdown();
    }
    // Places arguments as the PowerPC calling convention does: integers from r3 up, floats from f1
    // up, each counted separately. At most eight integers fit in registers; further ones must be
    // on the guest stack. The context is kept between calls, so registers not named here hold
    // their earlier values.
    void call(const char* name, std::initializer_list<u32> args, std::initializer_list<double> fargs = {}) {
        int i = 3;
        for (u32 a : args) c.r[i++] = a;
        i = 1;
        for (double f : fargs) c.f[i++] = f;
        th::hle(name, c);
    }
    // Ends the capture, so a case can call it once, after its last traced call.
    std::string output() {
        captured = true;
        return testing::internal::GetCapturedStdout();
    }
    Ctx c;
    bool captured = false;
};

TEST_F(Traces, AuditLinesAreLoggedOncePerText) {
    call("GXSetDither", {1});
    call("GXSetDither", {1});
    call("GXSetDither", {0});
    call("GXSetPixelFmt", {2, 0});
    call("GXSetDispCopyYScale", {}, {1.0});
    EXPECT_EQ(output(),
              "[gx-audit] GXSetDither 1\n[gx-audit] GXSetDither 0\n[gx-audit] GXSetPixelFmt 2 z=0\n"
              "[gx-audit] GXSetDispCopyYScale 1.0000\n");
}

// Frame 1 repeats frame 0 and prints nothing; the extra copy source makes frame 2 differ, so it is
// printed whole, including the projection line it shares with frame 0.
TEST_F(Traces, WidescreenTraceCountsRepeatsAndStaysQuietOnEqualFrames) {
    wr32(0x80001000, 0x3F800000);
    for (int frame = 0; frame < 3; ++frame) {
        call("GXSetProjection", {0x80001000, 1});
        call("GXSetProjection", {0x80001000, 1});
        if (frame == 2) call("GXSetTexCopySrc", {0, 0, 320, 240});
        gx::endGameFrameBody();
    }
    EXPECT_EQ(output(),
              "[ws] frame 0 (factor 1.000):\n  projection ortho from 80003344 x2\n"
              "[ws] frame 2 (factor 1.000):\n  projection ortho from 80003344 x2\n  copy src (0,0 320x240)\n");
}

// The copy is 320 x 240 texels of 4 bytes, 307200 or 4B000 bytes, so it covers 00100000 up to
// 0014B000. The texture at 00110000 starts within that range; the one at 00200000 lies past its
// end.
TEST_F(Traces, CopyLogComparesTexturesWithCopyDestinations) {
    call("GXSetTexCopySrc", {0, 0, 640, 480});
    call("GXSetTexCopyDst", {320, 240, 6, 0});
    call("GXCopyTex", {0x80100000, 1});
    call("GXInitTexObj", {0x80020000, 0x80100000, 320, 240, 6, 0, 0, 0});
    call("GXInitTexObj", {0x80020020, 0x80110000, 64, 64, 4, 0, 0, 0});  // inside the copy, other size
    call("GXInitTexObj", {0x80020040, 0x80200000, 64, 64, 4, 0, 0, 0});  // elsewhere: no line
    EXPECT_EQ(output(),
              "[copydiag] f0 COPY dest=80100000 src=(0,0 640x480) dst=320x240 fmt=6 mip=0 clear=1 size=4B000 "
              "lr=80003344\n"
              "[copydiag] f0 INIT obj=80020000 img=00100000 320x240 fmt=6 size=4B000 lr=80003344  overlaps copy "
              "00100000 320x240 fmt=6 (f0) [same]\n"
              "[copydiag] f0 INIT obj=80020020 img=00110000 64x64 fmt=4 size=2000 lr=80003344  overlaps copy "
              "00100000 320x240 fmt=6 (f0) [DIFFERENT]\n");
}

// Only stage 1 is listed: stage 0 uses coordinate 0, which the single generator supplies. The
// three identical draws give one line.
TEST_F(Traces, TexgenLineOncePerDistinctDraw) {
    call("GXSetNumTexGens", {1});
    call("GXSetNumTevStages", {2});
    call("GXSetTevOrder", {0, 0, 0, 4});
    call("GXSetTevOrder", {1, 3, 1, 4});  // coordinate 3 of 1 generated
    for (int i = 0; i < 3; ++i) {
        call("GXBegin", {0x90, 0, 3});
        call("GXSetMisc", {0, 0});
    }
    EXPECT_EQ(output(), "[texgen] f0 begin 80003344 | nTexGen=1 nTev=2 nInd=0 tev1{tc3 map1}\n");
}

TEST_F(Traces, DisplayListTraceFileCoversItsWindow) {
    // A guest stack for the trace to walk: the word at r1 points to the caller's frame, and the
    // word 4 bytes into that frame is a return address. So 80F00000 leads to 80F00100 and
    // 80001111, then to 90000000 and 80002222.
    wr32(0x80F00000, 0x80F00100);
    wr32(0x80F00104, 0x80001111);
    wr32(0x80F00100, 0x90000000);
    wr32(0x90000004, 0x80002222);
    // Other tests' frame ends may have written to the file already.
    gx::dlTraceFile();  // opened (and emptied) on first use
    std::error_code ec;
    // Where this case's text starts; the comparison skips everything before it.
    const auto before = std::filesystem::exists(kDlTrace) ? std::filesystem::file_size(kDlTrace, ec) : 0;
    for (int frame = 0; frame < 4; ++frame) {
        call("GXCallDisplayList", {0x80001000 + 0x100 * u32(frame), 0x20});
        gx::endGameFrameBody();
    }
    output();
    std::ifstream f(kDlTrace);
    std::stringstream text;
    text << f.rdbuf();
    // Frames 1 and 2 only; the chain follows two frames, the second read
    // from outside MEM1 ends it.
    EXPECT_EQ(text.str().substr(before),
              " 80001100:20@80003344<80001111<80002222\nF1 80001200:20@80003344<80001111<80002222\nF2");
}

// What the host GX layer writes for a call, made directly.
template <typename Fn>
std::vector<u8> hostBytes(Fn fn) {
    // Drops bytes already waiting, so that the result holds those of fn alone.
    prism::test::take_stream();
    fn();
    return prism::test::take_stream();
}

TEST_F(Traces, IndirectSwitchesSendDirectStagesAndPaintTheWarpedImage) {
    call("GXInitTexObj", {0x80020000, 0x80100000, 64, 64, 6, 0, 0, 0});
    call("GXLoadTexObj", {0x80020000, 2});
    call("GXSetIndTexOrder", {0, 0, 2});
    // Discards what the set-up calls wrote, leaving just the warp call's bytes to compare.
    prism::test::take_stream();
    call("GXSetTevIndWarp", {1, 0, 1, 0, 1});
    const std::vector<u8> sent = prism::test::take_stream();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent, hostBytes([] { GXSetTevDirect(1); }));
    // The image is painted in bands of 128 bytes: offset 7F holds 0F, 80 to FF hold 0, and 100
    // holds 0F again. Offset 1000 would begin another 0F band, so the zero expected there shows
    // that painting stopped.
    for (u32 k : {0u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0xFFFu})
        EXPECT_EQ(rd8(0x80100000 + k), (k & 0x80) ? 0u : 0x0Fu) << k;
    EXPECT_EQ(rd8(0x80101000), 0u);  // 4096 bytes and no more
    call("GXSetNumIndStages", {2});
    GXFlush();  // the generation mode goes out with the pending state
    const std::vector<u8> stages = prism::test::take_stream();
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages, hostBytes([] {
                  GXSetNumIndStages(0);
                  GXFlush();
              }));
    // The mirror keeps the count the game asked for, although the host was sent 0.
    EXPECT_EQ(gx::tevMirror().numIndStages, 2u);
}

TEST_F(Traces, IndirectTraceDescribesEachFrameThatDiffers) {
    // A 4x4 RGB5A3 texture: 6 opaque texels, 3 with alpha 0, 7 translucent.
    const u16 texels[16] = {0x8000, 0xFFFF, 0x8001, 0x8002, 0x8003, 0x8004, 0x0F00, 0x0000,
                            0x0A12, 0x1000, 0x3456, 0x7FFF, 0x2000, 0x4000, 0x5000, 0x6000};
    // In RGB5A3 a set top bit means opaque; otherwise the next three bits are alpha. So 0A12
    // counts as alpha 0 and 1000 as translucent, as does 7FFF, whose alpha is the highest those
    // three bits can hold.
    for (u32 i = 0; i < 16; ++i) wr16(0x80100000 + 2 * i, texels[i]);
    call("GXInitTexObj", {0x80020000, 0x80100000, 4, 4, 5, 0, 0, 0});
    call("GXLoadTexObj", {0x80020000, 1});
    const float tm[8] = {1, 0, 0, 0.5f, 0, 2, 0, 0.25f};
    for (u32 i = 0; i < 8; ++i) wrf32(0x80001000 + 4 * i, tm[i]);
    // Texture matrix ids start at 30 and go up in threes, so 33 is printed as texmtx1. The
    // generator below names the same id, which ties the matrix to coordinate 0.
    call("GXLoadTexMtxImm", {0x80001000, 33, 1});
    call("GXSetTexCoordGen2", {0, 1, 4, 33, 0, 125});
    call("GXSetNumTexGens", {1});
    call("GXSetNumIndStages", {1});
    call("GXSetIndTexOrder", {0, 0, 1});
    call("GXSetIndTexCoordScale", {0, 1, 2});
    const float im[6] = {0.5f, 0, 0, 0, 0.5f, 0};
    for (u32 i = 0; i < 6; ++i) wrf32(0x80001100 + 4 * i, im[i]);
    // Indirect matrix ids start at 1, so id 1 is printed as mtx0, while the stage's own entry
    // shows the raw selector as mtx1. The exponent -3 travels as an unsigned register value and is
    // printed as e-3.
    call("GXSetIndTexMtx", {1, 0x80001100, u32(-3)});
    call("GXSetNumTevStages", {2});
    call("GXSetTevOrder", {1, 0, 1, 4});
    // GXSetTevIndirect takes ten arguments. Eight go in r3 to r10; the ninth and tenth are read
    // from the caller's stack at r1 + 8 and r1 + 12, so they must be written before the call.
    wr32(c.r[1] + 8, 0);
    wr32(c.r[1] + 12, 0);
    call("GXSetTevIndirect", {1, 0, 0, 7, 1, 0, 0, 0});
    // Three equal frames of two equal draws: the first is printed with x2, the others add no text.
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 2; ++i) {
            call("GXBegin", {0x90, 0, 3});
            call("GXSetMisc", {0, 0});
        }
        gx::endGameFrameBody();
    }
    // A frame without draws differs from the three before it, so it is printed as "none" with
    // their count.
    gx::endGameFrameBody();  // no draw
    const std::string label = "00100000(4x4 f5)";
    EXPECT_EQ(output(),
              "[ind] frame 0 (same as previous for 0 frames):\n  begin 80003344 | nInd=1 nTev=2 nTexGen=1 "
              "ind0{tc0 map1 " +
                  label +
                  " scale1,2} bytes[80 00 FF FF 80 01 80 02] "
                  "texmtx1[1.0000 0.0000 0.0000 0.5000; 0.0000 2.0000 0.0000 0.2500] "
                  "tev1{ind0 fmt0 bias7 alpha0 mtx1 wrap0,0 lod0 prev0 map1 " +
                  label +
                  "} [5A3 opaque 6, alpha0 3, translucent 7] mtx0[0.5000 0.0000 0.0000; 0.0000 0.5000 0.0000]e-3 x2\n"
                  // The view adjustment's decision for each draw, in the WS trace.
                  "[ws] frame 0 (factor 1.000):\n  begin persp vp(0,+640) -> plain x2\n"
                  "[ind] frame 0 (same as previous for 3 frames): none\n"
                  "[ws] frame 3 (factor 1.000):\n");
}

TEST_F(Traces, AccuracySwitchReplacesTheSettings) {
    gx::applyAccuracy();  // every setting off
    EXPECT_EQ(prism_get_accuracy_flags(), 0x1Fu);
    // The flags belong to the host layer, not to the fixture, so they are put back for whatever
    // runs next in this process.
    prism_set_accuracy_flags(0);
}

}  // namespace
