// The FIFO decoder reports malformed commands on its own thread while a
// guest thread goes on logging GX calls through the bridge: the report reads
// the call log as it is being written (ThreadSanitizer checks the accesses).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"

namespace {

using namespace recomp;
namespace fifo = prism::gx::fifo;

// The processor on its own thread behind the bridge, its reports installed.
void startDecoderThread() {
    allocGuestMemory();
    fifo::detail::reinit(fifo::Mode::Threaded);
    prism::command_processor::install_command_processor();
    prism::command_processor::detail::reset_errors();
    gx::detail::resetForTest();
    gx::installFifoErrorReporter();
    GXInit(nullptr, 0);
    fifo::begin_frame();
}

TEST(FifoReport, DecoderThreadReportsWhileGuestCallsAreLogged) {
    startDecoderThread();

    // The scissor's two BP loads (10 bytes) go out at once.
    const HleFn scissor = hleLookup("GXSetScissor");
    const HleFn begin = hleLookup("GXBegin");
    Ctx c;
    c.r[1] = 0x80F00000;
    testing::internal::CaptureStdout();
    for (u32 i = 0; i < 3000; ++i) {
        c.lr = 0x80004000 + 4 * (i % 64);
        c.r[3] = i & 255;
        c.r[4] = 0;
        c.r[5] = 640;
        c.r[6] = 480;
        scissor(c);
        if (i % 500 == 250) wr8(0xCC008000, 0x1D);  // no such command
        if (i % 50 == 49) {
            // A draw of no vertices, closed by the next call: the FIFO publishes.
            c.r[3] = 0xB8;
            c.r[4] = 0;
            c.r[5] = 0;
            begin(c);
        }
    }
    scissor(c);
    fifo::drain();
    // Once more with the guest waiting: the calls before it are still in the log.
    c.r[3] = 0;
    c.lr = 0x800040F0;
    scissor(c);
    c.lr = 0x800040F4;
    scissor(c);
    wr8(0xCC008000, 0x1D);
    c.r[3] = 0xB8;
    c.r[4] = 0;
    c.r[5] = 0;
    begin(c);
    fifo::drain();
    fifo::end_frame();
    const std::string out = testing::internal::GetCapturedStdout();
    prism::command_processor::uninstall_command_processor();
    fifo::shutdown();
    prism::command_processor::set_error_reporter(nullptr);

    // Before each bad byte: its scissor (10 bytes), the draw of the iteration
    // before (3 bytes) and that iteration's scissor, then the one before it.
    // While the decoder lags more than 1024 calls behind, the log has moved on.
    const std::regex lagging(
        R"(\[fifo\] malformed GX command \(.*\), error [0-9]+, .*; no GX call recorded before it$)");
    const std::regex line(R"(\[fifo\] malformed GX command \(.*\), error [0-9]+, .*; GX calls before it )"
                          R"(\(bytes before the bad one\): -10 B: 800040[0-9A-F]{2} \(game frame 0\); -13 B: )"
                          R"(800040[0-9A-F]{2}; -23 B: 800040[0-9A-F]{2}; -33 B: 800040[0-9A-F]{2}$)");
    const std::regex last(R"(GX calls before it \(bytes before the bad one\): -10 B: 800040F4 \(game frame 0\); )"
                          R"(-20 B: 800040F0; -30 B: 800040[0-9A-F]{2}; -33 B: 800040[0-9A-F]{2}$)");
    std::vector<std::string> reports;
    for (size_t at = 0; (at = out.find("[fifo] malformed", at)) != std::string::npos; ++at)
        reports.push_back(out.substr(at, out.find('\n', at) - at));
    ASSERT_EQ(reports.size(), 7u) << out;
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        const std::string& one = reports[i];
        EXPECT_TRUE(std::regex_search(one, line) || std::regex_search(one, lagging)) << one;
    }
    EXPECT_TRUE(std::regex_search(reports.back(), last)) << reports.back();
}

// A guest list holding host-only commands (an array base with a made-up
// pointer and an indexed load from that array, a texture load with a made-up
// image): refused on the decoder's thread, said once for the list however
// often it is called, the console commands around them still run.
TEST(FifoReport, HostOnlyCommandsInAGuestListAreRefusedOncePerList) {
    startDecoderThread();
    const u8 list[] = {0x53, 0x00, 0x1C, 0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0xF0, 0x0D, 0xFF, 0xFF, 0xFF,
                       0xFF, 0x00, 0x50, 0x00, 0x30, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0xF0, 0x0D,
                       0,    0,    4,    0,    0,    0,    4,    0,    0,    0,    0,    6,    0,    0,
                       0,    0,    1,    0,    0,    0,    7,    0,    0,    0,    9,    0,    0,    0,
                       0,    0,    0,    0,    0,    0x61, 0xE2, 0x04, 0x40, 0x11, 0,    0,    0,    0};
    for (u32 i = 0; i < 96; ++i) wr8(0x80001000 + i, i < sizeof list ? list[i] : 0);
    const HleFn call = hleLookup("GXCallDisplayList");
    Ctx c;
    c.r[1] = 0x80F00000;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        c.r[3] = 0x80001000;
        c.r[4] = 96;
        call(c);
    }
    fifo::drain();
    fifo::end_frame();
    const std::string out = testing::internal::GetCapturedStdout();
    const uint32_t refusals = prism::command_processor::refusal_count();
    const float red = prism::command_processor::g_register_state.tev_colors[1].r * 255.0f;
    prism::command_processor::uninstall_command_processor();
    fifo::shutdown();
    prism::command_processor::set_error_reporter(nullptr);
    EXPECT_EQ(out,
              "[gx] display list 80001000 (96 bytes): host-only command 53 001C at offset 0 refused; the list is read "
              "as the console reads it\n");
    EXPECT_EQ(refusals, 6u);
    EXPECT_EQ(prism::command_processor::error_count(), 0u);
    EXPECT_NEAR(red, 17.0f, 1e-3);  // the BP load behind them
}

}  // namespace
