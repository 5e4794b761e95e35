// The FIFO decoder reports malformed commands on its own thread while a
// guest thread goes on logging GX calls through the bridge: the report reads
// the call log as it is being written (ThreadSanitizer checks the accesses).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/dispatch.h"
#include "src/recomp/gx/bridge/bridge.h"
#include "src/recomp/memory.h"

namespace {

using namespace recomp;
namespace fifo = prism::gx::fifo;

TEST(FifoReport, DecoderThreadReportsWhileGuestCallsAreLogged) {
    allocGuestMemory();
    fifo::detail::reinit(fifo::Mode::Threaded);
    fifo::install_command_processor();
    fifo::detail::reset_errors();
    gx::detail::resetForTest();
    gx::installFifoErrorReporter();
    GXInit(nullptr, 0);
    fifo::begin_frame();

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
    fifo::uninstall_command_processor();
    fifo::shutdown();
    prism::gx::fifo::set_error_reporter(nullptr);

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

}  // namespace
