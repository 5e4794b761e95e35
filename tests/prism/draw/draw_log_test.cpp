// Draw-log parsers, and the log and skip rules on a scripted frame.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/draw/draw_log.h"
#include "prism/draw/draw_path.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/recording.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "tests/prism/command_processor/fresh_processor.h"
#include "tests/support/temp_dir.h"

namespace prism::draw {
namespace {

// Each row pairs a skip text with the ranges it must give, both ends inclusive, so a lone 3
// becomes {3, 3}. Comma, semicolon and space separate entries. The last row has a range without an
// end, which gives nothing.
TEST(DrawSkipList, Parsing) {
    const struct {
        const char* text;
        std::vector<DrawRange> want;
    } cases[] = {
        {"3", {{3, 3}}},
        {"3,5-7;10", {{3, 3}, {5, 7}, {10, 10}}},
        {"9-4,2", {{2, 2}}},  // a backwards range adds nothing
        {"1,x,4", {{1, 1}}},  // stops at the first non-number
        {"1 2", {{1, 1}, {2, 2}}},
        {"", {}},
        {"5-", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_draw_skip(c.text), c.want) << c.text;
}

// The bar splits the text into alternatives and the ampersand splits an alternative into its
// terms. Empty pieces vanish: the last case has a leading and a trailing bar and a doubled
// ampersand, yet gives one alternative of two terms.
TEST(DrawSkipMatch, Parsing) {
    using Alts = std::vector<std::vector<std::string>>;
    EXPECT_EQ(parse_skip_match("prim=lines"), (Alts{{"prim=lines"}}));
    EXPECT_EQ(parse_skip_match("a&b|c"), (Alts{{"a", "b"}, {"c"}}));
    EXPECT_EQ(parse_skip_match("|a&&b|"), (Alts{{"a", "b"}}));
}

// Puts the draw path on an inline processor and records into packet. SetUp leaves vertex format 0
// as two signed bytes of position, which is what points() writes.
class DrawLogFrame : public ::testing::Test {
protected:
    void SetUp() override {
        command_processor::fresh_inline_processor();
        install_draw_path();
        reset_draw_caches();
        prism_set_accuracy_flags(0);
        path = (dir / "draw_log.txt").string();
        gfx::reset_recording();
        // The number is fixed because the expected log lines start with F7.
        gfx::debug_set_current_frame(7);
        gfx::begin_recording(&packet, 0);
        gx::fifo::begin_frame();
        GXInit(nullptr, 0);
        GXClearVtxDesc();
        GXSetVtxDesc(9, 1);
        GXSetVtxAttrFmt(0, 9, 0 /* xy */, 1 /* s8 */, 0);
        GXSetCullMode(0);
        GXFlush();
        gx::fifo::drain();
    }
    void TearDown() override {
        gx::fifo::end_frame();
        command_processor::set_consumer(nullptr);
        command_processor::uninstall_command_processor();
        gx::fifo::shutdown();
        // The log options live outside the fixture, so the defaults go back while the folder still
        // exists.
        configure_draw_log({});
        gfx::reset_recording();
    }
    // Draws n points and drains, so the draw has gone through the draw path when this returns.
    void points(uint16_t n) {
        GXBegin(0xB8, 0, n);
        for (uint16_t i = 0; i < n; ++i) GXWritePosition2S8(1, 2);
        GXEnd();
        GXFlush();
        gx::fifo::drain();
    }
    size_t draws() {
        size_t n = 0;
        for (auto& p : packet.passes)
            for (auto& c : p.commands) n += c.kind == gfx::CommandKind::Draw;
        return n;
    }
    std::string contents() {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    gfx::detail::FramePacket packet;
    // A folder per test process: the cases run side by side.
    test_support::TempDir dir{"draw-log-test"};
    std::string path;
};

// Draws count from 0, so the four calls are D0 to D3, told apart in the log by their vertex
// counts. A skipped draw is missing from the recording but keeps its log line and its place in the
// total of 4.
TEST_F(DrawLogFrame, LogsEveryDrawSkipsTheChosenOnesAndClosesTheFrame) {
    DrawLogOptions o;
    o.path = path;
    o.skip = {{1, 1}};
    o.match = {{"n=5"}};
    configure_draw_log(o);
    points(2);
    points(3);
    points(4);
    points(5);
    EXPECT_EQ(draws(), 2u);  // D1 by number, D3 by its text
    gfx::finish();
    gfx::end_recording(nullptr);
    const std::string log = contents();
    EXPECT_NE(log.find("F7 D0 prim=points n=2 vp=(0,0 640x480) sc=(0,0 640x480)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("F7 D1 prim=points n=3"), std::string::npos);
    EXPECT_NE(log.find("F7 D3 prim=points n=5"), std::string::npos);
    EXPECT_NE(log.find("---- end of frame 7 (4 draws)\n"), std::string::npos) << log;
    size_t skipped = 0;
    for (size_t at = log.find("skipped"); at != std::string::npos; at = log.find("skipped", at + 1)) ++skipped;
    EXPECT_EQ(skipped, 2u);
}

// The registers are written directly, with no draw. Expected values that are not set here, such as
// src=4 dst=5, are what SetUp left in the state.
TEST_F(DrawLogFrame, AuditText) {
    command_processor::g_register_state.num_tev_stages = 1;
    command_processor::g_register_state.blend_mode = 1;
    command_processor::g_register_state.line_width = 3;
    command_processor::g_register_state.point_size = 4;
    const std::string t = gx_audit_text(0xA8, command_processor::g_register_state);
    EXPECT_NE(t.find("pixfmt=0 zfmt=0 dither=1"), std::string::npos) << t;
    EXPECT_NE(t.find("blend mode=1 src=4 dst=5 logic=0"), std::string::npos) << t;
    EXPECT_NE(t.find("prim=lines lineWidth=3 pointSize=4"), std::string::npos) << t;
    EXPECT_NE(t.find("tevstages=1"), std::string::npos) << t;
    gfx::finish();
    gfx::end_recording(nullptr);
}

}  // namespace
}  // namespace prism::draw
