// A PowerPC title built with the cross compiler drives the GX bridge: its GX
// calls and its write-gather pipe stores must leave exactly the bytes of a
// hand-made table in the host FIFO, its malformed last byte must be reported
// with the calls before it, and on PAL timing its display copies end frames.
#include <gtest/gtest.h>

#include <regex>

#include "prism/command_processor/command_processor.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/gx/bridge.h"
#include "tests/prism/gx/stream_bytes.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;
using prism::test::Bytes;
using prism::test::hex;

u32 g_frameEnds = 0;
void countFrameEnd() { ++g_frameEnds; }

// What the host GX API itself writes for the title's set-up calls.
std::vector<u8> setUpBytes() {
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    static u8 area[32];
    GXInit(area, 0x10000);
    GXInit(area, 0x10000);
    GXSetVtxDesc(9, 1);
    GXSetVtxAttrFmt(0, 9, 1, 4, 0);
    GXFlush();
    return prism::test::take_stream();
}

// The title's own bytes, encoded here from the GX register layouts.
Bytes titleBytes() {
    Bytes b;
    b.bp(0x2016016A).bp(0x211C319B);  // scissor 10, 20, 100 x 50
    b.u8(0x10).u32(0x000B000C);       // 12 XF words at position matrix 3
    for (int i = 1; i <= 12; ++i) b.f32(float(i));
    b.bp(0xE2044011).bp(0xE3022033);  // TEV register 1 = 11 22 33 44
    b.bp(0x2016016A);                 // the pipe's BP load, 1 + 2 + 2 bytes
    b.bp(0x211C319B);                 // and 1 + 4
    b.raw({0xB8, 0x00, 0x01}).f32(1).f32(2).f32(3);
    // The list begun outside guest memory recorded nothing, and its TEV
    // colour 55 66 77 88 was dropped, not run in the list's place.
    for (int call = 0; call < 2; ++call) {  // the list, from MEM1 and from the locked cache
        b.bp(0xE2044011).bp(0xE3022033);
        for (int i = 0; i < 22; ++i) b.u8(0x00);
    }
    b.bp(0x20156156).bp(0x213D5335);  // scissor 0, 0, 640 x 480
    b.bp(0xE2044011).bp(0xE3022033);
    b.u8(0x1D);
    return b;
}

std::string g_report;
void captureReport(const prism::command_processor::ErrorReport& r) {
    recomp::gx::FifoError e{r.message, r.stream_position, r.resynchronized != 0, r.error_count};
    g_report += recomp::gx::fifoErrorText(e) + "\n";
}

TEST(PpcGxBridge, TitleDrivesTheFifoThroughTheBridge) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    std::vector<u8> want = setUpBytes();
    const Bytes own = titleBytes();
    want.insert(want.end(), own.v.begin(), own.v.end());

    recomp::HostHooks hooks;
    hooks.guestFrameEnded = &countFrameEnd;
    recomp::setHostHooks(hooks);

    // NTSC timing: the bytes, the title's view of its lists, the refusals.
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    prism::gx::fifo::set_processor({});
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    recomp::gx::detail::resetForTest();
    g_frameEnds = 0;
    const std::string out = bootAndRun();
    EXPECT_NE(out.find("same1 list32 outside0 "), std::string::npos) << out;
    EXPECT_NE(out.find("[boot] main returned 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[gx] GXBeginDisplayList: guest range 83FFFFF0+100 lies outside guest memory; refused"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[gx] GXCallDisplayList(83FFFFF0, 20) outside guest memory, skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("[gx] GXCallDisplayList(E0003FF0, 20) outside guest memory, skipped"), std::string::npos) << out;
    EXPECT_EQ(g_frameEnds, 0u);
    EXPECT_EQ(recomp::gx::copyDispCount(), 3u);
    const std::vector<u8> got(prism::gx::fifo::buffer_data(),
                              prism::gx::fifo::buffer_data() + prism::gx::fifo::buffer_size());
    ASSERT_EQ(hex(got), hex(want));

    // The decoder meets the last byte; the report names the calls before it,
    // nearest first: the TEV colour 10 bytes before, then the scissor and the
    // display copies (which write nothing) 20 bytes before.
    prism::command_processor::detail::reset_errors();
    const auto previous = prism::command_processor::set_error_reporter(&captureReport);
    g_report.clear();
    for (u32 at = 0; at < got.size();) {
        const u64 r = prism::command_processor::process(got.data() + at, static_cast<u32>(got.size() - at), at);
        at += static_cast<u32>(r);
    }
    prism::command_processor::set_error_reporter(previous);
    const std::regex line(
        R"(\[fifo\] malformed GX command \(.+\), error 1, (resynchronized|rest of the block dropped); GX calls )"
        R"(before it \(bytes before the bad one\): -10 B: main\+0x[0-9A-F]+ \(8[0-9A-F]{7}\) \(game frame 3\); )"
        R"(-20 B: main\+0x[0-9A-F]+ \(8[0-9A-F]{7}\); -20 B: main\+0x[0-9A-F]+ \(8[0-9A-F]{7}\); -20 B: )"
        R"(main\+0x[0-9A-F]+ \(8[0-9A-F]{7}\)\n)");
    EXPECT_TRUE(std::regex_match(g_report, line)) << g_report;

    // PAL timing: every display copy ends a game frame.
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    recomp::ver::current().release = recomp::ver::Release::Europe;
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    recomp::gx::detail::resetForTest();
    g_frameEnds = 0;
    const std::string pal = bootAndRun();
    recomp::ver::current().release = recomp::ver::Release::Usa;
    EXPECT_NE(pal.find("[boot] main returned 7\n"), std::string::npos) << pal;
    EXPECT_EQ(g_frameEnds, 3u);
    recomp::setHostHooks({});
    prism::gx::fifo::shutdown();
}

}  // namespace
