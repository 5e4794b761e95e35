// The command processor over hand-assembled blocks: framing of every
// command, a corpus of malformed blocks (each cut at every byte, unknown
// opcodes, resynchronisation, the error limit), sync points, and draws.
// Blocks sit right before an inaccessible page, so any read past the
// published range crashes the test.
#include "prism/command_processor/command_processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guarded_block.h"
#include "prism/command_processor/register_loads.h"
#include "prism/gx/fifo.h"
#include "stream_builder.h"

namespace prism::command_processor {
namespace {

using test::GuardedBlock;
using test::Stream;

// Feeds hand-built byte streams to process(), frame_command() and payload_size() and compares the
// bytes consumed, the register state in gx(), the draws collected in out.draws and the error
// reports collected here. The fixture installs capture() as the reporter and takes it out again
// afterwards. Most streams go through run_guarded(), which places them before the inaccessible
// page. Errors are counted across calls, so loops that provoke many of them reset the count and
// clear the reports before each case; otherwise the cap on detailed reports would hide later ones.
std::vector<command_processor::ErrorReport> g_reports;
void capture(const command_processor::ErrorReport& r) { g_reports.push_back(r); }

class CommandProcessor : public ::testing::Test, public test::GxTest {
protected:
    CommandProcessor() {
        g_reports.clear();
        command_processor::set_error_reporter(capture);
    }
    ~CommandProcessor() override { command_processor::set_error_reporter(nullptr); }

    // Processes s as the block that starts at the given stream position. The block exists only
    // during the call. The result holds the number of consumed bytes in its low 32 bits and can
    // also carry gx::fifo::kSyncPoint, so a caller whose stream may hit a sync point has to mask
    // the result or expect the flag.
    uint64_t run_guarded(const Stream& s, uint64_t position = 0) {
        GuardedBlock b(s.bytes);
        // Extension commands are accepted by their place in the stream, so they are marked before
        // process() runs and with the same position it is given.
        mark_host_commands(s, position);
        return command_processor::process(b.data(), b.size(), position);
    }

    // Format 0: position XYZ F32 direct, colour 0 RGBA8 direct: 16 bytes.
    void setup_format0() {
        Stream s;
        s.cp(0x50, 1u << 9 | 1u << 13);
        // Count 1 and type 4 give XYZ F32, 12 bytes; colour count 1 and type 5 give RGBA8, 4
        // bytes. Together that is 16, which the draw lengths in the tests rely on.
        s.cp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14);
        run(s);
    }
};

// A BP load none of whose bytes after the opcode could start a command.
Stream& inert_bp(Stream& s, uint8_t reg) { return s.u8(0x61).u8(reg).u8(0x18).u8(0x18).u8(0x18); }
// Nine different registers, so each load that ran or was skipped can be told apart afterwards.
// Chains use the first seven or eight, and index 8 is kept for the load after a rejected chain.
// 0x45 must stay out of the list: a load of it is a sync point and makes process() return early.
constexpr uint8_t kInertRegs[] = {0x41, 0x42, 0x43, 0x4F, 0x51, 0xF3, 0xF4, 0xF2, 0xE9};

TEST_F(CommandProcessor, FramesEveryCommand) {
    setup_format0();
    std::vector<uint8_t> vertices(3 * 16);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = uint8_t(i);
    Stream s;
    s.raw({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});  // all NOPs
    // 0x08 is the CP load opcode and its low three bits are ignored. Register 0xB2 is the stride
    // of array 11, which becomes 12.
    s.u8(0x0B).u8(0xB2).u32(12);                              // CP with the low bits set
    // The upper half of the header word is the word count less one, so 0x00001009 announces a
    // single word for address 0x1009.
    s.u8(0x13).u32(0x1009).u32(1);                            // XF numColors
    s.u8(0x40).u32(0x80001000).u32(0x20);                     // display list call: skipped
    // Drops the cached vertex uploads: upload_cache, set to 5 before the run, must come back as 0.
    s.u8(0x48);
    s.u8(0x66).u32(0xF4000123);  // BP with the low bits set
    s.draw(0x90, 3, vertices);
    // Two vertices make no triangle, so no draw comes out, yet the 32 bytes must be consumed. Each
    // is 0x61, a BP load opcode, so stopping short would run them as commands.
    s.draw(0x98, 2, std::vector<uint8_t>(32, 0x61));  // short strip: consumed, not drawn
    s.draw(0xA0, 0, {});
    // Comes last, so ztex_format is 3 only if every length before it was right.
    s.bp(0xF5, 3);
    gx().arrays[9].upload_cache = 5;
    gx().dirty = 0;
    EXPECT_EQ(run_guarded(s), s.size());
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(gx().arrays[11].stride, 12);
    EXPECT_EQ(gx().num_chans, 1);
    EXPECT_EQ(gx().ztex_bias, 0x123u);
    EXPECT_EQ(gx().ztex_format, 3);
    EXPECT_EQ(gx().arrays[9].upload_cache, 0u);
    EXPECT_TRUE(gx().dirty & kDirtyArrays);
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_EQ(out.draws[0].opcode, 0x90);
    EXPECT_EQ(out.draws[0].count, 3u);
    EXPECT_EQ(out.draws[0].vertex_size, 16u);
    EXPECT_EQ(out.draws[0].vertices, vertices);
    // An empty block is valid even with a null pointer: nothing is read and 0 is returned.
    EXPECT_EQ(command_processor::process(nullptr, 0, 0), 0u);
}

TEST_F(CommandProcessor, VertexSizes) {
    // Values for the two vertex descriptor and three format registers, with the expected size. In
    // the third row a 16-bit position index takes 2 bytes, and bit 31 of vat_a turns the 8-bit
    // normal index into three, one each for normal, binormal and tangent: 2 + 3 = 5.
    const struct {
        uint32_t vcd_lo, vcd_hi, vat_a, vat_b, vat_c;
        int32_t size;
    } cases[] = {
        {1u << 9, 0, 0, 0, 0, 2},                                   // XY U8
        {1u << 9, 0, 1u | 4u << 1, 0, 0, 12},                       // XYZ F32
        {3u << 9 | 2u << 11, 0, 1u << 9 | 1u << 31, 0, 0, 2 + 3},   // index16 position, index8 NBT3 normal
        {3u << 9 | 3u << 11, 0, 1u << 9 | 1u << 31, 0, 0, 2 + 6},   // index16 NBT3 normal
        {1u << 9 | 1u << 11, 0, 1u << 9 | 3u << 10, 0, 0, 2 + 18},  // direct NBT S16
        {1u | 1u << 3 | 1u << 9 | 1u << 13 | 1u << 15, 0, 0 | 0u << 14 | 1u << 17 | 4u << 18, 0, 0, 1 + 1 + 2 + 2 + 3},
        {1u << 9, 1u | 2u << 2 | 3u << 14, 1u << 21 | 4u << 22, 0, 0,
         2 + 8 + 1 + 2},                                      // tex0 ST F32, tex1 idx8, tex7 idx16
        {1u << 9, 1u << 10, 0, 0, 1u << 5 | 3u << 6, 2 + 4},  // tex5: cnt/type in C
    };
    for (const auto& c : cases) {
        reset_register_state();
        command_processor::write_cp_register(0x50, c.vcd_lo);
        command_processor::write_cp_register(0x60, c.vcd_hi);
        // The low digit selects the vertex format, so 0x72, 0x82 and 0x92 describe format 2, the
        // one vertex_size() is asked about.
        command_processor::write_cp_register(0x72, c.vat_a);
        command_processor::write_cp_register(0x82, c.vat_b);
        command_processor::write_cp_register(0x92, c.vat_c);
        EXPECT_EQ(command_processor::vertex_size(2), c.size) << c.vcd_lo << " " << c.vat_a;
    }
    // A component type no attribute has: no size, and a draw of it is an error.
    reset_register_state();
    command_processor::write_cp_register(0x50, 1u << 9);
    // Type 7 in the position field of format 0 has no byte size, so -1 is returned instead of a
    // length a draw could advance by.
    command_processor::write_cp_register(0x70, 7u << 1);
    EXPECT_EQ(command_processor::vertex_size(0), -1);
}

// Each command cut at every byte: one error naming the cut, nothing applied,
// the whole block consumed, nothing read past it.
TEST_F(CommandProcessor, TruncationAtEveryByte) {
    setup_format0();
    // A copy taken before any cut command; the comparisons after the loop show that none of the
    // cuts changed a BP, CP or XF register.
    const RegisterState before = gx();
    struct Case {
        Stream command;
        std::string message;
        // False when the command's own bytes may read as commands (the 0x40 of
        // subcommand 0x0040 is a display-list call): the scan may then resume
        // inside the cut command, and the state check below must still hold.
        bool inert = true;
    };
    auto make = [](auto fn) {
        Stream s;
        fn(s);
        return s;
    };
    const std::vector<Case> cases = {
        {make([](Stream& s) { s.cp(0x50, 0x12345678); }), "truncated CP register load"},
        {make([](Stream& s) {
             // Three words make 1 + 4 + 12 = 17 bytes, so the cuts fall in the header and in each
             // word.
             s.xf(0x1009, {1, 2, 3});
         }),
         "XF load of"},
        {make([](Stream& s) { s.u8(0x20).u16(3).u16(0x200C); }), "truncated indexed XF load"},
        {make([](Stream& s) { s.u8(0x40).u32(1).u32(2); }), "truncated display list call"},
        {make([](Stream& s) { s.bp(0x41, 0x18); }), "truncated BP register load"},
        {make([](Stream& s) { s.draw(0x90, 2, std::vector<uint8_t>(32, 7)); }), "draw"},
        // Payload bytes that cannot start a command, so a cut leaves nothing to
        // resynchronise on.
        {make([](Stream& s) { s.prism(0x0036).u32(0x18181818).u32(0x18181818).u32(0x18181818).u8(0x18); }),
         "Prism command"},
        {make([](Stream& s) {
             s.prism(0x0022).u16(4).raw({0x18, 0x18, 0x18, 0x18});
         }),
         "Prism command"},
        {make([](Stream& s) {
             s.prism(0x0040).u8(0x90).u32(16);
             for (int i = 0; i < 16; ++i) s.u8(0x18);
         }),
         "Prism command", false},
        {make([](Stream& s) {
             s.prism(0x0053).u8(1);
             for (int i = 0; i < 22; ++i) s.u32(0x18181818);
         }),
         "Prism command"},
    };
    for (const Case& c : cases) {
        // Runs from 1 to size - 1: an empty block is no error, and the whole command would be
        // accepted.
        for (size_t cut = 1; cut < c.command.size(); ++cut) {
            // Needed on each pass, since the cuts add up to far more than the ten errors that are
            // reported in full within a short time.
            command_processor::detail::reset_errors();
            g_reports.clear();
            Stream s;
            s.bytes.assign(c.command.bytes.begin(), c.command.bytes.begin() + cut);
            EXPECT_EQ(run_guarded(s) & 0xFFFFFFFF, cut);
            ASSERT_FALSE(g_reports.empty()) << c.message << " cut " << cut;
            EXPECT_NE(g_reports[0].message.find(c.message), std::string::npos) << g_reports[0].message;
            EXPECT_EQ(g_reports[0].offset, 0u);
            if (c.inert) {
                EXPECT_EQ(g_reports.size(), 1u) << c.message << " cut " << cut;
                EXPECT_EQ(g_reports[0].skipped, cut);
                EXPECT_EQ(g_reports[0].resynchronized, 0);
            }
            EXPECT_TRUE(out.draws.empty());
        }
    }
    EXPECT_EQ(std::memcmp(gx().bp_regs, before.bp_regs, sizeof before.bp_regs), 0);
    EXPECT_EQ(std::memcmp(gx().cp_regs, before.cp_regs, sizeof before.cp_regs), 0);
    EXPECT_EQ(std::memcmp(gx().xf_regs, before.xf_regs, sizeof before.xf_regs), 0);
    // The XF message gives the word count, or 0 when the header itself is cut.
    g_reports.clear();
    Stream xf_head;
    // Three of the five header bytes: the count cannot be relied on yet, so the report says 0.
    xf_head.raw({0x10, 0x00, 0x02});
    run_guarded(xf_head);
    Stream xf_words;
    // The upper half is 2, meaning three words, and only one follows.
    xf_words.u8(0x10).u32(0x00021009).u32(1);
    run_guarded(xf_words);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].message, "XF load of 0 words past the end of the block");
    EXPECT_EQ(g_reports[1].message, "XF load of 3 words past the end of the block");
}

// The framing table itself: each command's type and length, every cut of it
// truncated (or, for an extension payload, malformed), and nothing read past
// the bytes given.
TEST_F(CommandProcessor, FrameCommandGivesTypeAndLength) {
    setup_format0();
    using T = command_processor::CommandType;
    using F = command_processor::CommandFrame;
    struct Case {
        Stream command;
        T type;
        F::Status cut;  // status of every shorter prefix
    };
    auto make = [](auto fn) {
        Stream s;
        fn(s);
        return s;
    };
    const Case cases[] = {
        {make([](Stream& s) { s.u8(0x07); }), T::kNop, F::kTruncated},
        {make([](Stream& s) { s.cp(0x50, 1); }), T::kLoadCp, F::kTruncated},
        {make([](Stream& s) {
             s.xf(0x1009, {1, 2, 3});
         }),
         T::kLoadXf, F::kTruncated},
        {make([](Stream& s) { s.u8(0x38).u16(3).u16(0x200C); }), T::kLoadIndexed, F::kTruncated},
        {make([](Stream& s) { s.u8(0x40).u32(1).u32(2); }), T::kCallDisplayList, F::kTruncated},
        {make([](Stream& s) { s.u8(0x4F); }), T::kInvalidateVtxCache, F::kTruncated},
        {make([](Stream& s) { s.prism(0x0002).u32(1).u32(2).u32(3).u32(4); }), T::kPrismExtension, F::kMalformed},
        {make([](Stream& s) { s.bp(0xF4, 1); }), T::kLoadBp, F::kTruncated},
        {make([](Stream& s) { s.draw(0xB8, 2, std::vector<uint8_t>(32, 7)); }), T::kDraw, F::kTruncated},
    };
    for (const Case& c : cases) {
        GuardedBlock whole(c.command.bytes);
        const F f = command_processor::frame_command(whole.data(), whole.size());
        EXPECT_EQ(f.status, F::kComplete) << int(c.type);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.length, c.command.size()) << int(c.type);
        for (size_t cut = 1; cut < c.command.size(); ++cut) {
            GuardedBlock b(std::vector<uint8_t>(c.command.bytes.begin(), c.command.bytes.begin() + cut));
            const F g = command_processor::frame_command(b.data(), b.size());
            // The extension head itself is cut before its payload is.
            EXPECT_EQ(g.status, cut < 3 && c.type == T::kPrismExtension ? F::kTruncated : c.cut)
                << int(c.type) << " cut " << cut;
            EXPECT_EQ(g.type, c.type);
        }
    }
    // What framing reports beyond a plain length.
    Stream xf;
    xf.xf(0x1009, {1, 2, 3});
    F f = command_processor::frame_command(xf.bytes.data(), 7);
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(f.length, 17u);  // known from the header although cut
    Stream draw;
    draw.draw(0x90, 3, std::vector<uint8_t>(48, 1));
    f = command_processor::frame_command(draw.bytes.data(), draw.size());
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(f.vertex_size, 16u);
    EXPECT_EQ(f.opcode, 0x90);
    command_processor::write_cp_register(0x71, 6u << 1);  // format 1: position type 6, no vertex has it
    const uint8_t bad_format[] = {0x91, 0x00, 0x01};
    // 0x91 is 0x90 with format 1 in its low three bits. That format gives a vertex no size, so the
    // length stays unknown however many bytes follow.
    EXPECT_EQ(command_processor::frame_command(bad_format, 3).status, F::kMalformed);
    Stream unknown_sub;
    unknown_sub.prism(0x7777).u32(0);
    f = command_processor::frame_command(unknown_sub.bytes.data(), unknown_sub.size());
    EXPECT_EQ(f.status, F::kUnknown);
    EXPECT_EQ(f.subcommand, 0x7777);
    // Without a known payload size the length covers just the opcode and the 16-bit subcommand.
    EXPECT_EQ(f.length, 3u);
    for (uint8_t op : {0x18, 0x5F, 0x6A, 0x8C, 0xC0, 0xFF}) {
        const uint8_t bytes[3] = {op, 0, 0};
        f = command_processor::frame_command(bytes, 1);
        EXPECT_EQ(f.status, F::kUnknown) << int(op);
        EXPECT_EQ(f.type, T::kUnknown);
        // 0 means there is no length to advance by, so the next command has to be searched for.
        EXPECT_EQ(f.length, 0u);
    }
}

TEST_F(CommandProcessor, UnknownOpcodesAreReportedAndResynchronised) {
    std::vector<uint8_t> invalid;
    for (int op = 0x18; op <= 0x1F; ++op) invalid.push_back(uint8_t(op));
    for (int op = 0x58; op <= 0x5F; ++op) invalid.push_back(uint8_t(op));
    for (int op = 0x68; op <= 0x7F; ++op) invalid.push_back(uint8_t(op));
    for (int op = 0x88; op <= 0x8F; ++op) invalid.push_back(uint8_t(op));
    for (int op = 0xC0; op <= 0xFF; ++op) invalid.push_back(uint8_t(op));
    for (uint8_t op : invalid) {
        reset_register_state();
        command_processor::detail::reset_errors();
        g_reports.clear();
        Stream s;
        s.u8(op);
        // One command that runs exactly to the block end is enough to resynchronise on.
        inert_bp(s, 0xF4);
        EXPECT_EQ(run_guarded(s, 1000), s.size());
        ASSERT_EQ(g_reports.size(), 1u);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", op);
        EXPECT_EQ(g_reports[0].message, std::string("unknown opcode ") + hex);
        EXPECT_EQ(g_reports[0].stream_position, 1000u);
        EXPECT_EQ(g_reports[0].skipped, 1u);
        EXPECT_EQ(g_reports[0].resynchronized, 1);
        // The value is the load's three 0x18 bytes, so the command after the bad byte did run.
        EXPECT_EQ(gx().ztex_bias, 0x181818u) << int(op);
    }
}

TEST_F(CommandProcessor, ResynchronisationRules) {
    // Taken together, the cases show the rule: after a bad byte the scan accepts the first place
    // where eight plausible commands follow one another, or where a shorter run reaches the block
    // end exactly and is not all NOPs. Everything before that place is skipped under one error
    // report.
    struct Case {
        const char* name;
        Stream block;
        uint32_t first_skipped;  // bytes skipped by the first error
        std::vector<uint8_t> applied, not_applied;
        size_t errors;
    };
    std::vector<Case> cases;
    {
        // The first error skips the single 0xFF. The two at the end offer nothing to resynchronise
        // on and together make the second error.
        Case c{"eight real commands", {}, 1, {}, {}, 2};
        c.block.u8(0xFF);
        for (int i = 0; i < 8; ++i) inert_bp(c.block, kInertRegs[i]), c.applied.push_back(kInertRegs[i]);
        // These keep the chain from reaching the block end, so the count of eight alone has to
        // suffice.
        c.block.raw({0xFF, 0xFF});
        cases.push_back(std::move(c));
    }
    {
        Case c{"seven real commands then garbage", {}, 0, {}, {}, 1};
        c.block.u8(0xFF);
        for (int i = 0; i < 7; ++i) inert_bp(c.block, kInertRegs[i]), c.not_applied.push_back(kInertRegs[i]);
        c.block.raw({0xFF, 0xFF});
        // One command fewer than eight and nothing is accepted: all 1 + 7 * 5 + 2 = 38 bytes are
        // skipped.
        c.first_skipped = uint32_t(c.block.size());
        cases.push_back(std::move(c));
    }
    {
        Case c{"three commands up to the block end", {}, 1, {}, {}, 1};
        c.block.u8(0xFF);
        for (int i = 0; i < 3; ++i) inert_bp(c.block, kInertRegs[i]), c.applied.push_back(kInertRegs[i]);
        cases.push_back(std::move(c));
    }
    {
        Case c{"only NOPs to the block end", {}, 0, {}, {}, 1};
        c.block.raw({0xFF, 0x00, 0x00, 0x00});
        c.first_skipped = 4;
        cases.push_back(std::move(c));
    }
    {
        Case c{"a short chain is passed over", {}, 0, {}, {}, 1};
        c.block.u8(0xFF);
        for (int i = 0; i < 7; ++i) inert_bp(c.block, kInertRegs[i]), c.not_applied.push_back(kInertRegs[i]);
        c.block.u8(0xFF);
        // Taken before the last load is added: 1 + 35 + 1 = 37 bytes are skipped, and the single
        // load after them ends the block and is accepted.
        c.first_skipped = uint32_t(c.block.size());
        inert_bp(c.block, kInertRegs[8]);
        c.applied.push_back(kInertRegs[8]);
        cases.push_back(std::move(c));
    }
    {
        // An XF load of more than 64 words never counts as plausible.
        Case c{"implausible XF load", {}, 0, {}, {}, 1};
        c.block.u8(0xFF).u8(0x10).u32(64u << 16 | 0x0000);
        // The count field 64 means 65 words, and all of them are present. The load would reach the
        // block end exactly, so its size is the only reason to reject it.
        for (int i = 0; i < 65; ++i) c.block.u32(0x18181818);
        c.first_skipped = uint32_t(c.block.size());
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        reset_register_state();
        command_processor::detail::reset_errors();
        g_reports.clear();
        EXPECT_EQ(run_guarded(c.block), c.block.size()) << c.name;
        ASSERT_EQ(g_reports.size(), c.errors) << c.name;
        EXPECT_EQ(g_reports[0].skipped, c.first_skipped) << c.name;
        for (uint8_t r : c.applied) EXPECT_EQ(gx().bp_regs[r], 0x181818u) << c.name << " reg " << int(r);
        // Tests the written mark rather than the value, which could not tell a skipped load from
        // one that stored what was already there.
        for (uint8_t r : c.not_applied) EXPECT_FALSE(gx().bp_written.test(r)) << c.name << " reg " << int(r);
    }
}

TEST_F(CommandProcessor, ErrorReportCarriesTextPositionAndDump) {
    Stream s;
    // Six more than the 64 bytes a dump shows before the failing one, so the cap on the dump is
    // visible.
    for (int i = 0; i < 70; ++i) s.u8(0x00);
    s.u8(0xC3);
    inert_bp(s, 0xF4);
    run_guarded(s, 5000);
    ASSERT_EQ(g_reports.size(), 1u);
    const command_processor::ErrorReport& r = g_reports[0];
    EXPECT_EQ(r.message, "unknown opcode 0xC3");
    EXPECT_EQ(r.stream_position, 5070u);
    EXPECT_EQ(r.offset, 70u);
    EXPECT_EQ(r.block_size, s.size());
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(r.error_count, 1u);
    EXPECT_EQ(r.dump_before, 64u);
    EXPECT_EQ(r.dump_after, 6u);  // the failing byte and the 5 after it: the block ends there
    // Subtracts the pointers without reading through them: run_guarded() has already destroyed its
    // block.
    EXPECT_EQ(r.failing - r.dump_start, 64);
}

TEST_F(CommandProcessor, DetailedReportsAreRateLimited) {
    // Each bad byte followed by eight good commands: every error resynchronises
    // on its own.
    Stream s;
    for (int i = 0; i < 25; ++i) {
        s.u8(0xFF);
        for (int k = 0; k < 8; ++k) inert_bp(s, kInertRegs[k]);
    }
    // Register 0xF4 is also in each chain, with the value 0x181818. Reading 1 at the end shows
    // that the last command ran.
    s.bp(0xF4, 1);
    run_guarded(s);
    // 25 errors in well under a second: the first 10 are reported in full.
    EXPECT_EQ(command_processor::error_count(), 25u);
    ASSERT_EQ(g_reports.size(), 10u);
    EXPECT_EQ(g_reports[9].error_count, 10u);
    EXPECT_EQ(gx().ztex_bias, 1u);
}

TEST_F(CommandProcessor, ErrorLimitIsFatal) {
    // The threadsafe style runs the test binary afresh for each death check, so environment
    // changes made inside a check stay in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto errors = [](int n) {
        setenv("PRISM_FIFO_ERROR_LIMIT", "5", 1);
        command_processor::detail::reset_errors();
        Stream s;
        for (int i = 0; i < n; ++i) {
            s.u8(0xFF);
            for (int k = 0; k < 8; ++k) inert_bp(s, kInertRegs[k]);
        }
        command_processor::process(s.bytes.data(), uint32_t(s.size()), 0);
    };
    EXPECT_DEATH(errors(5),
                 "stays corrupted \\(5 malformed commands within 10 seconds, the last: unknown opcode 0xFF\\)");
    // One error below the limit processing returns, and the chosen exit code 7 proves that the
    // child came to its end by itself.
    EXPECT_EXIT((errors(4), std::exit(7)), ::testing::ExitedWithCode(7), "");
    EXPECT_DEATH(
        {
            setenv("PRISM_FIFO_ERROR_LIMIT", "1", 1);
            command_processor::detail::reset_errors();
            const uint8_t bad = 0x18;
            command_processor::process(&bad, 1, 0);
        },
        "stays corrupted \\(1 malformed");
    // Out of range values are clamped: 0 means 1.
    EXPECT_DEATH(
        {
            setenv("PRISM_FIFO_ERROR_LIMIT", "0", 1);
            command_processor::detail::reset_errors();
            const uint8_t bad = 0x18;
            command_processor::process(&bad, 1, 0);
        },
        "stays corrupted \\(1 malformed");
}

TEST_F(CommandProcessor, SyncPointReturnsEarly) {
    Stream s;
    s.bp(0xF4, 1).bp(0x45, 2).bp(0xF4, 3);
    const uint64_t r = run_guarded(s);
    // Two commands of five bytes each: the sync command is applied and counted before process()
    // returns.
    EXPECT_EQ(r, 10u | gx::fifo::kSyncPoint);
    EXPECT_EQ(gx().ztex_bias, 1u);
    EXPECT_EQ(gx().bp_regs[0x45], 2u);
    Stream rest;
    rest.bytes.assign(s.bytes.begin() + 10, s.bytes.end());
    EXPECT_EQ(run_guarded(rest, 10), 5u);
    EXPECT_EQ(gx().ztex_bias, 3u);
}

TEST_F(CommandProcessor, DrawOverrunAndInvalidFormat) {
    setup_format0();
    Stream s;
    s.draw(0x90, 3, std::vector<uint8_t>(47, 0));
    run_guarded(s);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "draw vertex data overrun (0x90: 3 vertices of 16 bytes, 47 left)");
    EXPECT_TRUE(out.draws.empty());

    g_reports.clear();
    command_processor::write_cp_register(0x71, 6u << 1);  // format 1: position type 6
    Stream bad;
    bad.draw(0x91, 1, std::vector<uint8_t>(16, 0));
    run_guarded(bad);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "draw 0x91 with an invalid vertex format");
}

TEST_F(CommandProcessor, IndexedXfLoadsStayInsideTheirArray) {
    // Position-matrix array (attribute 21) of two 12-word matrices, big-endian.
    std::vector<uint8_t> matrices;
    // The values 1 to 24 as big-endian words fill 96 bytes, with the second matrix starting at 13.
    for (uint32_t i = 0; i < 24; ++i) {
        const float f = float(i + 1);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int k = 3; k >= 0; --k) matrices.push_back(uint8_t(w >> (8 * k)));
    }
    Stream set;
    // Subcommand 0x0010 + 12 sets array 9 + 12 = 21. The payload carries a host pointer, not the
    // data, so matrices must outlive the loads.
    set.prism(0x0010 + 12).u64(reinterpret_cast<uintptr_t>(matrices.data())).u32(uint32_t(matrices.size())).u8(0);
    set.cp(0xBC, 48);  // stride of array 12 (attribute 21)
    run(set);
    ASSERT_EQ(gx().arrays[21].data, matrices.data());
    ASSERT_EQ(gx().arrays[21].stride, 48);

    Stream load;
    // The top four bits are the word count less one, so 11 means 12 words. The low twelve are the
    // target address, 24 = 2 * 12 words.
    load.u8(0x20).u16(1).u16(11u << 12 | 24);  // matrix 1 of the array into position matrix 2
    run_guarded(load);
    EXPECT_TRUE(g_reports.empty());
    for (int i = 0; i < 12; ++i) EXPECT_EQ(gx().pos_nrm_mtx[2].pos[i / 4][i % 4], float(13 + i));

    // Index 2 lies past the 96 bytes; the next command still runs.
    Stream outside;
    outside.u8(0x20).u16(2).u16(11u << 12 | 0);
    outside.bp(0xF4, 9);
    run_guarded(outside);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "indexed XF load outside array 21 (offset 96, size 48, array 96 bytes)");
    // The command's length is known though its source is not usable, so exactly its 5 bytes are
    // passed over without a search.
    EXPECT_EQ(g_reports[0].skipped, 5u);
    EXPECT_EQ(gx().ztex_bias, 9u);
    EXPECT_EQ(gx().pos_nrm_mtx[0].pos[0][0], 0.0f);

    g_reports.clear();
    Stream unmapped;
    // The count field 8 means 9 words, hence size 36. Even offset 0 lies outside an array of 0
    // bytes.
    unmapped.u8(0x28).u16(0).u16(8u << 12 | 0x400);  // normal matrices: no array set
    run_guarded(unmapped);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "indexed XF load outside array 22 (offset 0, size 36, array 0 bytes, unmapped)");
}

TEST_F(CommandProcessor, SizedDrawsSkipExactlyTheirBytes) {
    setup_format0();
    // Vertex bytes that would read as register loads if scanned for commands.
    Stream fake;
    for (int i = 0; i < 4; ++i) fake.bp(0xF4, 0x777);
    ASSERT_EQ(fake.size(), 20u);

    Stream bad;
    bad.prism(0x0040).u8(0x90).u32(20);
    bad.bytes.insert(bad.bytes.end(), fake.bytes.begin(), fake.bytes.end());
    bad.bp(0xF5, 1);
    EXPECT_EQ(run_guarded(bad), bad.size());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "GX_PRISM_DRAW_SIZED: 20 bytes is not a whole number of size-16 vertices");
    // 3 bytes of head, 5 of opcode and size, 20 of vertices: the stated size is used to step over
    // the command even though the draw is refused.
    EXPECT_EQ(g_reports[0].skipped, 3u + 5 + 20);
    EXPECT_EQ(gx().ztex_bias, 0u);  // nothing inside the vertex bytes ran
    EXPECT_EQ(gx().ztex_format, 1);
    EXPECT_TRUE(out.draws.empty());

    g_reports.clear();
    Stream good;
    good.prism(0x0040).u8(0x90).u32(48);
    for (int i = 0; i < 48; ++i) good.u8(uint8_t(i));
    good.prism(0x0040).u8(0x90).u32(0);  // nothing to draw
    // Reported although the size is 0, so an empty draw does not excuse a wrong opcode.
    good.prism(0x0040).u8(0x18).u32(0);  // not a draw opcode
    EXPECT_EQ(run_guarded(good), good.size());
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_EQ(out.draws[0].count, 3u);
    EXPECT_EQ(out.draws[0].vertices[47], 47);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].message, "GX_PRISM_DRAW_SIZED: invalid draw opcode 0x18");
}

TEST_F(CommandProcessor, IndexedDrawsUseHostOrderIndices) {
    setup_format0();
    auto indexed = [](uint8_t op, std::vector<uint16_t> indices, uint16_t vertices) {
        Stream s;
        // The opcode, vertex count and index count come first, then the indices and the vertices.
        // Unlike the counts, the indices are in host order, hence the memcpy below.
        s.prism(0x0041).u8(op).u16(vertices).u32(uint32_t(indices.size()));
        for (uint16_t i : indices) {
            uint8_t b[2];
            std::memcpy(b, &i, 2);  // host order
            s.u8(b[0]).u8(b[1]);
        }
        for (int i = 0; i < 16 * vertices; ++i) s.u8(uint8_t(i));
        s.bp(0xF4, 0x55);
        return s;
    };
    Stream ok = indexed(0x90, {0, 2, 1, 2, 3, 1}, 4);
    EXPECT_EQ(run_guarded(ok), ok.size());
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_EQ(out.draws[0].indices, (std::vector<uint16_t>{0, 2, 1, 2, 3, 1}));
    EXPECT_EQ(out.draws[0].count, 4u);
    EXPECT_EQ(gx().ztex_bias, 0x55u);
    EXPECT_TRUE(g_reports.empty());

    // The index 0x0100 catches a wrong byte order: swapped, it would read as 1, which is below the
    // vertex count 4, and pass.
    const struct {
        uint8_t op;
        std::vector<uint16_t> indices;
        const char* message;
    } bad[] = {
        {0x90, {0, 1, 4}, "GX_PRISM_DRAW_INDEXED: index 4 at 2 is not below the vertex count 4"},
        {0x90, {0x0100, 0, 1}, "GX_PRISM_DRAW_INDEXED: index 256 at 0 is not below the vertex count 4"},
        {0x98, {0, 1, 2}, "GX_PRISM_DRAW_INDEXED: primitive must be GX_TRIANGLES, got 0x98"},
    };
    for (const auto& c : bad) {
        g_reports.clear();
        out.draws.clear();
        // Clears the value and the written mark left by the previous stream, so the 0x55 checked
        // below can only come from this one.
        gx().ztex_bias = 0;
        gx().bp_written.reset(0xF4);
        Stream s = indexed(c.op, c.indices, 4);
        EXPECT_EQ(run_guarded(s), s.size());
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].message, c.message);
        // Everything but the trailing five-byte BP load, which still runs.
        EXPECT_EQ(g_reports[0].skipped, s.size() - 5);
        EXPECT_TRUE(out.draws.empty());
        EXPECT_EQ(gx().ztex_bias, 0x55u);
    }
}

// Payload sizes: each subcommand framed by its payload, so the BP load
// after it runs; malformed ones are reported.
TEST_F(CommandProcessor, ExtensionPayloadFraming) {
    setup_format0();
    // Some payloads have a fixed size, others state it themselves: for 0x0020 the first two bytes
    // give a length of 3, so the payload is 5 bytes.
    const struct {
        uint16_t sub;
        std::vector<uint8_t> payload;
        bool malformed;
    } cases[] = {
        {0x0001, std::vector<uint8_t>(24), false},
        {0x0002, std::vector<uint8_t>(16), false},
        {0x0003, std::vector<uint8_t>(64), false},
        {0x0010, std::vector<uint8_t>(13), false},
        {0x001F, std::vector<uint8_t>(13), false},
        {0x0020, {0, 3, 'a', 'b', 'c'}, false},
        {0x0021, {}, false},
        {0x0022, {0, 0}, false},
        {0x0030, std::vector<uint8_t>(42), false},
        {0x0031, std::vector<uint8_t>(23), false},
        {0x0032, std::vector<uint8_t>(4), false},
        {0x0033, std::vector<uint8_t>(4), false},
        {0x0034, std::vector<uint8_t>(8), false},
        {0x0035, std::vector<uint8_t>(16), false},
        {0x0036, std::vector<uint8_t>(13), false},
        {0x0037, std::vector<uint8_t>(8), false},
        {0x0038, {}, false},
        {0x0039, std::vector<uint8_t>(8), false},
        {0x003A, {}, false},
        {0x0050, std::vector<uint8_t>(5), false},
        {0x0051, {1}, false},
        {0x0052, {0}, false},
        {0x0053, {0}, false},
        {0x0054, {}, false},
        {0x0055, {0}, false},
        {0x0060, {0}, false},
        {0x0061, {0}, false},
        {0x0062, {0}, false},
        {0x0063, {0}, false},
        {0x0064, {0}, false},
        {0x0068, std::vector<uint8_t>(4), false},
        {0x1000, std::vector<uint8_t>(20), false},
        {0x7777, {}, false},  // unknown: only the subcommand is consumed
        {0x0030,
         [] {
             std::vector<uint8_t> p(42);
             // The same 42 bytes as the accepted case above; the first byte alone makes it
             // malformed.
             p[0] = 8;
             return p;
         }(),
         true},
        {0x0031,
         [] {
             std::vector<uint8_t> p(23);
             p[0] = 20;
             return p;
         }(),
         true},
        {0x0053,
         [] {
             // All 65 records of 88 bytes are present, so the count is refused for its value and
             // not for missing bytes.
             std::vector<uint8_t> p(1 + 88 * 65);
             p[0] = 65;
             return p;
         }(),
         true},
    };
    for (const auto& c : cases) {
        reset_recorded_viewport();
        gx().ztex_bias = 0;
        gx().bp_written.reset(0xF4);
        gx().draws_suppressed = 0;
        command_processor::detail::reset_errors();
        g_reports.clear();
        Stream s;
        s.prism(c.sub);
        s.bytes.insert(s.bytes.end(), c.payload.begin(), c.payload.end());
        // If the payload were framed a byte too short or too long, this load would not be read as
        // written.
        s.bp(0xF4, 0x42);
        EXPECT_EQ(run_guarded(s), s.size()) << std::hex << c.sub;
        // A malformed command may resynchronise inside its own payload, so only
        // its own report is checked.
        ASSERT_EQ(g_reports.empty(), !c.malformed) << std::hex << c.sub;
        if (c.malformed) {
            char text[40];
            std::snprintf(text, sizeof text, "malformed Prism command %04X", c.sub);
            EXPECT_EQ(g_reports[0].message, text);
        } else {
            EXPECT_EQ(gx().ztex_bias, 0x42u) << std::hex << c.sub;
        }
    }
    // The fixed part is 7 bytes (1 + 2 + 4); with 6 the answer has to come before the null pointer
    // is read.
    EXPECT_EQ(command_processor::payload_size(0x0041, nullptr, 6), -1);
    // Sizes that do not fit 32 bits are cut, not wrapped.
    const uint8_t huge[7] = {0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // 0xFFFFFFFF indices of 2 bytes alone are about 8.6 billion bytes. Only 7 bytes really exist
    // here, so the decision has to come from the header.
    EXPECT_EQ(command_processor::payload_size(0x0041, huge, 0xFFFFFFFFu), -1);
    // The result -2 keeps an unknown subcommand apart from a payload that is cut or malformed,
    // which gives -1.
    EXPECT_EQ(command_processor::payload_size(0x7777, nullptr, 0), -2);
}

}  // namespace
}  // namespace prism::command_processor
