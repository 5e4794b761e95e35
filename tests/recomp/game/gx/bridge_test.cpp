// The GX bridge called the way recompiled code calls it: by name through the
// replacement registry, with the arguments in a guest context and the data in
// guest memory; what reaches the host GX FIFO is compared with bytes encoded
// here by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "prism/gx/tex_copy.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "tests/prism/gx/stream_bytes.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/game/gx/bridge_harness.h"

namespace {

using namespace recomp;
using prism::test::Bytes;
using prism::test::hex;
using prism::test::take_stream;

// Read once, at the first frame end of the run.
const bool kCorruptPlan = setenv("QV_FIFO_CORRUPT", "120:xf,121,122:junk,123:draw,x7", 1) == 0;

u32 g_thread = 0x80400000;
u32 currentThread() { return g_thread; }

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        th::freshMemory();
        bridge_harness::startBridge();
        g_thread = 0x80400000;
        SchedHooks hooks;
        hooks.currentThreadAddress = &currentThread;
        setSchedHooks(hooks);
        c = Ctx{};
        c.r[1] = 0x80F00000;
        c.lr = 0x80003344;
    }
    void TearDown() override {
        setSchedHooks({});
        prism::gx::fifo::shutdown();
    }

public:
    u32 call(const char* name, std::initializer_list<u32> args = {}, std::initializer_list<double> fargs = {}) {
        return bridge_harness::call(c, name, args, fargs);
    }
    std::string stream() { return hex(take_stream()); }
    static std::string expect(const Bytes& b) { return hex(b.v); }
    void putColour(u32 a, u32 rgba) { wr32(a, rgba); }

    Ctx c;
};

// ---- registry -------------------------------------------------------------------

// clang-format off
const char* const kHooked[] = {
    "GXInit", "GXFlush", "GXDrawDone", "GXSetDrawDone", "GXWaitDrawDone", "GXPixModeSync", "GXSetMisc",
    "GXInvalidateVtxCache", "GXInvalidateTexAll", "GXClearVtxDesc", "GXSetVtxDesc", "GXSetVtxDescv",
    "GXGetVtxDesc", "GXSetVtxAttrFmt", "GXSetVtxAttrFmtv", "GXSetArray", "GXBegin", "GXCallDisplayList",
    "GXBeginDisplayList", "GXEndDisplayList", "GXDrawSphere1", "GXDrawCube", "GXDrawCylinder", "GXSetNumTexGens",
    "GXSetTexCoordGen2", "GXSetProjection", "GXLoadPosMtxImm", "GXLoadNrmMtxImm", "GXLoadNrmMtxImm3x3",
    "GXLoadTexMtxImm", "GXSetCurrentMtx", "GXSetViewport", "GXSetViewportJitter", "GXSetScissor", "GXSetClipMode",
    "GXSetCullMode", "GXSetCoPlanar", "GXSetLineWidth", "GXSetPointSize", "GXEnableTexOffsets", "GXSetNumChans",
    "GXSetChanCtrl", "GXSetChanMatColor", "GXSetChanAmbColor", "GXLoadLightObjImm", "GXLoadTexObj", "GXLoadTlut",
    "GXSetNumTevStages", "GXSetTevOp", "GXSetTevOrder", "GXSetTevColorIn", "GXSetTevAlphaIn", "GXSetTevColorOp",
    "GXSetTevAlphaOp", "GXSetTevColor", "GXSetTevColorS10", "GXSetTevKColor", "GXSetTevKColorSel",
    "GXSetTevKAlphaSel", "GXSetTevSwapMode", "GXSetTevSwapModeTable", "GXSetAlphaCompare", "GXSetZTexture",
    "GXSetNumIndStages", "GXSetIndTexOrder", "GXSetIndTexCoordScale", "GXSetIndTexMtx", "GXSetTevDirect",
    "GXSetTevIndWarp", "GXSetTevIndirect", "GXSetColorUpdate", "GXSetAlphaUpdate", "GXSetZMode", "GXSetPixelFmt",
    "GXSetDither", "GXSetZCompLoc", "GXSetBlendMode", "GXSetDstAlpha", "GXSetFog", "GXSetFogRangeAdj",
    "GXSetCopyClear", "GXSetDispCopySrc", "GXSetDispCopyDst", "GXSetDispCopyYScale", "GXSetDispCopyGamma",
    "GXSetCopyClamp", "GXSetCopyFilter", "GXCopyDisp", "GXSetTexCopySrc", "GXSetTexCopyDst", "GXCopyTex",
};
const char* const kWithoutHook[] = {
    "GXInitLightPos", "GXInitLightDir", "GXInitSpecularDir", "GXInitLightColor", "GXInitLightSpot",
    "GXInitLightDistAttn", "GXInitLightAttn", "GXInitTexObj", "GXInitTexObjCI", "GXInitTexObjLOD",
    "GXGetTexBufferSize", "GXInitTexCacheRegion", "GXInitTlutObj", "GXInitFogAdjTable",
};
// clang-format on

TEST_F(Bridge, RegistersEveryGxNameWithItsHookFlag) {
    std::size_t n = 0;
    const gx::EntryInfo* table = gx::entryTable(n);
    ASSERT_EQ(n, std::size(kHooked) + std::size(kWithoutHook));
    ASSERT_EQ(n, 105u);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(seen.insert(table[i].name).second) << "twice: " << table[i].name;
        EXPECT_EQ(hleLookup(table[i].name), table[i].entry) << table[i].name;
    }
    auto flagOf = [&](const char* name) -> int {
        for (std::size_t i = 0; i < n; ++i)
            if (std::strcmp(table[i].name, name) == 0) return table[i].hook ? 1 : 0;
        return -1;
    };
    for (const char* name : kHooked) EXPECT_EQ(flagOf(name), 1) << name;
    for (const char* name : kWithoutHook) EXPECT_EQ(flagOf(name), 0) << name;
}

TEST_F(Bridge, OnlyHookedCallsEnterTheCallLogAndCloseADraw) {
    const u32 light = 0x80010000;
    call("GXBegin", {0xB8, 0, 1});
    ASSERT_TRUE(gx::drawOpen());
    const u32 before = gx::callLogCount();
    // The light, texture-object and palette initialisers touch no GX state.
    call("GXInitLightPos", {light}, {1, 2, 3});
    call("GXInitLightColor", {light, 0x80010100});
    call("GXGetTexBufferSize", {4, 4, 6, 0, 0});
    EXPECT_EQ(c.r[3], 64u);
    EXPECT_TRUE(gx::drawOpen());
    EXPECT_EQ(gx::callLogCount(), before);
    call("GXSetCullMode", {2});
    EXPECT_FALSE(gx::drawOpen());
    EXPECT_EQ(gx::callLogCount(), before + 1);
}

TEST_F(Bridge, CallLogWrapsAfter1024Calls) {
    for (u32 i = 1; i <= 1025; ++i) {
        c.lr = 0x80100000 + 4 * i;
        prism::gx::fifo::append_u8(0);  // each call at its own stream position
        call("GXSetMisc", {0, 0});
    }
    EXPECT_EQ(gx::callLogCount(), 1025u);
    const gx::CallLogEntry* log = gx::callLog();
    // Slot 0 held the first call and now the 1025th; slot 1 still the second.
    EXPECT_EQ(log[0].lr.load(), 0x80100000u + 4 * 1025);
    EXPECT_EQ(log[0].position.load(), 1025u + 1);
    EXPECT_EQ(log[1].lr.load(), 0x80100000u + 4 * 2);
    EXPECT_EQ(log[1023].lr.load(), 0x80100000u + 4 * 1024);
}

// ---- FIFO error report ------------------------------------------------------------

TEST_F(Bridge, FifoErrorReportNamesTheNearestCallsFirst) {
    gx::FifoError e{"unknown opcode 0x18", 0, false, 3};
    EXPECT_EQ(gx::fifoErrorText(e),
              "[fifo] malformed GX command (unknown opcode 0x18), error 3, rest of the block dropped; no GX call "
              "recorded before it");

    // Calls at stream positions 0, 5, 8, 9 and 20; the error at 12.
    const u32 gaps[] = {5, 3, 1, 11};
    const u32 lrs[] = {0x80003100, 0x80003200, 0x80003300, 0x80003400, 0x80003500};
    for (int i = 0; i < 5; ++i) {
        c.lr = lrs[i];
        call("GXSetMisc", {0, 0});
        if (i < 4)
            for (u32 k = 0; k < gaps[i]; ++k) prism::gx::fifo::append_u8(0);
    }
    call("GXCopyDisp", {0, 0});  // frame 1 for what follows
    e.position = 12;
    e.resynchronized = true;
    EXPECT_EQ(gx::fifoErrorText(e),
              "[fifo] malformed GX command (unknown opcode 0x18), error 3, resynchronized; GX calls before it (bytes "
              "before the bad one): -3 B: 80003400 (game frame 0); -4 B: 80003300; -7 B: 80003200; -12 B: 80003100");
}

// ---- the pipe and immediate draws ------------------------------------------------

TEST_F(Bridge, PipeStoresReachTheFifoBigEndianAtTheirWidth) {
    wr8(0xCC008000, 0x61);
    wr16(0xCC008000, 0x2016);
    wr16(0xCC008000, 0x016A);
    wr8(0xCC008000, 0x61);
    wr32(0xCC008000, 0x211C319B);
    wrf32(0xCC008000, 1.5f);
    EXPECT_EQ(stream(), expect(Bytes().bp(0x2016016A).bp(0x211C319B).f32(1.5f)));

    // Inside a draw: the command, then the vertex bytes as stored.
    call("GXBegin", {0xB8, 0, 2});
    wrf32(0xCC008000, 1.0f);
    wr32(0xCC008000, 0xDEADBEEF);
    call("GXSetMisc", {0, 0});
    EXPECT_EQ(stream(), expect(Bytes().raw({0xB8, 0x00, 0x02}).f32(1.0f).u32(0xDEADBEEF)));
}

// After a pipe write the bridge has checked, or a draw's begin, the stores
// that follow append in place until the next GX call or frame end; never while a list is
// recorded or a filter is set; a buffer without room for the store sends it
// through the bridge, which grows it. The bytes stay what the bridge writes.
TEST_F(Bridge, ThePipesDirectPathOpensOnlyAfterACheckedWriteAndClosesAtEveryCall) {
    const PipeDirect& direct = *g_pipeDirect;
    EXPECT_EQ(direct.open, 0);
    wr8(0xCC008000, 0x61);
    EXPECT_EQ(direct.open, 1);
    wr32(0xCC008000, 0x2016016A);
    EXPECT_EQ(stream(), expect(Bytes().bp(0x2016016A)));
    call("GXSetCullMode", {0});
    EXPECT_EQ(direct.open, 0);
    stream();
    wr8(0xCC008000, 0x61);
    wr16(0xCC008000, 0x211C);
    wr16(0xCC008000, 0x319B);
    EXPECT_EQ(stream(), expect(Bytes().bp(0x211C319B)));
    // A draw's begin opens it for the draw's first vertex.
    call("GXBegin", {0xB8, 0, 1});
    EXPECT_EQ(direct.open, 1);
    wr32(0xCC008000, 0x3F800000);
    wr8(0xCC008000, 0x44);
    const std::string drawn = stream(), vertex = expect(Bytes().raw({0xB8, 0x00, 0x01}).u32(0x3F800000).raw({0x44}));
    EXPECT_EQ(drawn.substr(drawn.size() - std::min(drawn.size(), vertex.size())), vertex);  // after the pending state
    gx::endGameFrameBody();
    EXPECT_EQ(direct.open, 0);
    stream();  // the frame end's own bytes

    // A list recorded: its bytes go to the list, and the path stays closed.
    wr8(0xCC008000, 0x61);
    EXPECT_EQ(direct.open, 1);
    call("GXBeginDisplayList", {0x80100000, 0x40});
    wr32(0xCC008000, 0x11223344);
    EXPECT_EQ(direct.open, 0);
    call("GXBegin", {0xB8, 0, 1});
    EXPECT_EQ(direct.open, 0);
    call("GXEndDisplayList");
    EXPECT_EQ(rd32(0x80100000), 0x11223344u);

    // A filter set around a game call sees every store.
    pipeWriteFilter = [](u32 v, int) { return v ^ 0xFFu; };
    wr8(0xCC008000, 0x00);
    wr8(0xCC008000, 0x00);
    EXPECT_EQ(direct.open, 0);
    pipeWriteFilter = nullptr;
}

TEST_F(Bridge, APipeStoreWithoutRoomInTheBufferGoesThroughTheBridge) {
    stream();
    wr8(0xCC008000, 0x00);  // a NOP opens the path
    ASSERT_EQ(g_pipeDirect->open, 1);
    // Fill the buffer to 2 bytes short of its capacity with NOPs.
    const PipeCursor& cur = *g_pipeDirect->cursor;
    while (cur.capacity - cur.size > 2) wr8(0xCC008000, 0x00);
    const u32 capacity = cur.capacity;
    wr32(0xCC008000, 0x61211C31);
    wr8(0xCC008000, 0x9B);
    EXPECT_GT(cur.capacity, capacity);
    const std::vector<u8> got(prism::gx::fifo::buffer_data(),
                              prism::gx::fifo::buffer_data() + prism::gx::fifo::buffer_size());
    ASSERT_EQ(got.size(), capacity + 3u);
    EXPECT_EQ(std::vector<u8>(got.end() - 5, got.end()), (std::vector<u8>{0x61, 0x21, 0x1C, 0x31, 0x9B}));
    for (size_t i = 0; i + 5 < got.size(); ++i) ASSERT_EQ(got[i], 0u) << i;
}

TEST_F(Bridge, ADrawOpenedByAnotherThreadStaysOpenWithEightWarnings) {
    call("GXBegin", {0x90, 0, 3});
    g_thread = 0x80500000;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) call("GXSetCullMode", {0});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(gx::drawOpen());
    const std::string line =
        "[gx] GX call (lr 80003344) from guest thread 80500000 while thread 80400000 has a draw open; left open\n";
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += line;
    EXPECT_EQ(out, eight);
    // The frame end closes it whoever owns it.
    gx::endGameFrameBody();
    EXPECT_FALSE(gx::drawOpen());
}

TEST_F(Bridge, CallerChainFollowsTheBackChainInMem1Only) {
    // Frames at 0x80F00000 -> 0x80F00100 -> 0x80F00200 -> 0x90000000 (stop).
    wr32(0x80F00000, 0x80F00100);
    wr32(0x80F00104, 0x80001111);
    wr32(0x80F00100, 0x80F00200);
    wr32(0x80F00204, 0x80002222);
    wr32(0x80F00200, 0x90000000);
    EXPECT_EQ(gx::callerChain(c), "80003344<80001111<80002222");
    // A chain that loops stops after 12 callers.
    wr32(0x80F00000, 0x80F00000);
    wr32(0x80F00004, 0x80005555);
    std::string twelve = "80003344";
    for (int i = 0; i < 12; ++i) twelve += "<80005555";
    EXPECT_EQ(gx::callerChain(c), twelve);
}

// ---- display lists --------------------------------------------------------------------

TEST_F(Bridge, DisplayListsAreRecordedIntoGuestMemory) {
    putColour(0x80001000, 0x11223344);
    call("GXBeginDisplayList", {0x80002000, 64});
    call("GXSetTevColor", {1, 0x80001000});
    EXPECT_EQ(call("GXEndDisplayList"), 32u);
    EXPECT_EQ(stream(), "");
    std::vector<u8> list(32);
    for (u32 i = 0; i < 32; ++i) list[i] = static_cast<u8>(rd8(0x80002000 + i));
    Bytes want;
    want.bp(0xE2044011).bp(0xE3022033);
    want.v.resize(32, 0x00);  // padded with NOPs
    EXPECT_EQ(hex(list), expect(want));

    // Too small a buffer: size 0 and one warning naming the begin call.
    testing::internal::CaptureStdout();
    call("GXBeginDisplayList", {0x80003000, 8});
    call("GXSetTevColor", {1, 0x80001000});
    EXPECT_EQ(call("GXEndDisplayList"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[gx] display list overflowed its 8-byte buffer (begun at 80003344); size 0\n");
}

// A buffer in a segment the game cannot address as memory (0x9...) only
// aliases low memory in the host window: nothing is recorded there.
TEST_F(Bridge, AListBufferOutsideMainMemoryRecordsNothing) {
    putColour(0x80001000, 0x11223344);
    for (u32 i = 0; i < 0x100; i += 4) wr32(0x80000000 + i, 0xA5A5A5A5);
    for (u32 buffer : {0x90000000u, 0x84000000u, 0x00001000u, 0xD0000000u}) {
        testing::internal::CaptureStdout();
        call("GXBeginDisplayList", {buffer, 0x1000});
        call("GXSetTevColor", {1, 0x80001000});
        EXPECT_EQ(call("GXEndDisplayList"), 0u) << std::hex << buffer;
        char line[128];
        std::snprintf(
            line, sizeof line,
            "[gx] GXBeginDisplayList: guest range %08X+1000 lies outside guest memory; refused (lr 80003344)\n",
            buffer);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
        EXPECT_EQ(stream(), "") << std::hex << buffer;
    }
    for (u32 i = 0; i < 0x100; i += 4) ASSERT_EQ(rd32(0x80000000 + i), 0xA5A5A5A5u) << i;
    // The uncached mirror of main memory is a buffer like the cached one.
    call("GXBeginDisplayList", {0xC0002000, 64});
    call("GXSetTevColor", {1, 0x80001000});
    EXPECT_EQ(call("GXEndDisplayList"), 32u);
    EXPECT_EQ(rd32(0x80002000), 0x61E20440u);
}

TEST_F(Bridge, A65535VertexDrawIsRecordedAsTheConsoleWritesIt) {
    call("GXBeginDisplayList", {0x80002000, 64});
    call("GXBegin", {0x90, 1, 0xFFFF});
    wr32(0xCC008000, 0x11223344);
    EXPECT_EQ(call("GXEndDisplayList"), 32u);
    std::vector<u8> list(7);
    for (u32 i = 0; i < 7; ++i) list[i] = static_cast<u8>(rd8(0x80002000 + i));
    EXPECT_EQ(hex(list), "91 FF FF 11 22 33 44");
    EXPECT_FALSE(gx::drawOpen());
}

TEST_F(Bridge, CalledListsMustLieInsideGuestMemory) {
    struct Case {
        u32 address, size;
        bool drawn;
    } cases[] = {
        {0x80001000, 0x20, true},       {0xE0000000, 0x4000, true},  // the whole locked cache
        {0xE0003FE0, 0x20, true},                                    // ends with the cache
        {0xE0003FE0, 0x40, false},                                   // would read past the 16 KiB cache
        {0x83FFFFE0, 0x20, true},                                    // ends with the 64 MiB window
        {0x83FFFFE0, 0x21, false},                                   // one byte past it
        {0x80000000, 0x1000001, false},                              // over 16 MiB
        {0xFFFFFFE0, 0x40, false},
    };
    for (const Case& k : cases) {
        for (u32 i = 0; i < k.size && i < 0x4000; ++i) wr8(k.address + i, (i * 7 + 1) & 0xFF);
        testing::internal::CaptureStdout();
        call("GXCallDisplayList", {k.address, k.size});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<u8> got = take_stream();
        if (k.drawn) {
            ASSERT_EQ(got.size(), k.size) << std::hex << k.address;
            for (u32 i = 0; i < k.size; ++i) ASSERT_EQ(got[i], (i * 7 + 1) & 0xFF) << std::hex << k.address << " " << i;
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(got.empty()) << std::hex << k.address;
            char line[128];
            std::snprintf(line, sizeof line,
                          "[gx] GXCallDisplayList(%08X, %X) outside guest memory, skipped (lr 80003344)\n", k.address,
                          k.size);
            EXPECT_EQ(out, line);
        }
    }
    // Eight warnings in a run, then silence (four were used above).
    testing::internal::CaptureStdout();
    for (int i = 0; i < 6; ++i) call("GXCallDisplayList", {0x83FFFFF0, 0x20});
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (char ch : out) lines += ch == '\n';
    EXPECT_EQ(lines, 4u) << out;
}

// ---- hostile guest ranges ------------------------------------------------------------------

TEST_F(Bridge, RangesOutsideGuestMemoryAreRefusedWithAMessage) {
    wr32(0x80001000, 0x11223344);
    struct Case {
        const char* name;
        void (*run)(Bridge&);
        const char* message;
    } cases[] = {
        {"list buffer past the window",
         [](Bridge& t) {
             t.call("GXBeginDisplayList", {0x83FFFFF0, 0x100});
             t.call("GXSetTevColor", {1, 0x80001000});
             EXPECT_EQ(t.call("GXEndDisplayList"), 0u);
             // Nothing was recorded past the window, and the list's commands
             // were not run in its place.
             EXPECT_EQ(t.stream(), "");
         },
         "[gx] GXBeginDisplayList: guest range 83FFFFF0+100 lies outside guest memory; refused (lr 80003344)\n"},
        {"light object across the window end",
         [](Bridge& t) {
             t.call("GXInitLightPos", {0x83FFFFE0}, {1, 2, 3});
             t.call("GXLoadLightObjImm", {0x83FFFFE0, 1});
             EXPECT_EQ(t.stream(), "");
         },
         "[gx] GXInitLightPos: guest range 83FFFFE0+40 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXLoadLightObjImm: guest range 83FFFFE0+40 lies outside guest memory; refused (lr 80003344)\n"},
        {"light object past the locked cache",
         [](Bridge& t) {
             t.call("GXInitLightDir", {0xE0003FF0}, {0, 0, 1});
         },
         "[gx] GXInitLightDir: guest range E0003FF0+40 lies outside guest memory; refused (lr 80003344)\n"},
        {"texture image past the window",
         [](Bridge& t) {
             t.call("GXInitTexObj", {0x80020000, 0x83FFF000, 64, 64, 6, 0, 0, 0});
         },
         "[gx] GXInitTexObj: guest range 83FFF000+4000 lies outside guest memory; refused (lr 80003344)\n"},
        {"texture of nonsense size",
         [](Bridge& t) {
             t.call("GXInitTexObj", {0x80020000, 0x80000000, 0xFFFF, 0xFFFF, 6, 0, 0, 0});
         },
         "[gx] GXInitTexObj: guest range 80000000+FFFFFFFF lies outside guest memory; refused (lr 80003344)\n"},
        {"light object not word-aligned",
         [](Bridge& t) {
             t.call("GXInitLightPos", {0x80010002}, {1, 2, 3});
         },
         "[gx] GXInitLightPos: light object 80010002 is not word-aligned; refused (lr 80003344)\n"},
        {"palette past the window",
         [](Bridge& t) {
             t.call("GXInitTlutObj", {0x80020100, 0x83FFFF00, 2, 256});
         },
         "[gx] GXInitTlutObj: guest range 83FFFF00+200 lies outside guest memory; refused (lr 80003344)\n"},
        {"texture copy past the window",
         [](Bridge& t) {
             t.call("GXSetTexCopyDst", {640, 480, 6, 0});
             t.stream();
             t.call("GXCopyTex", {0x83FFF000, 0});
             EXPECT_EQ(t.stream(), "");
         },
         "[gx] GXCopyTex: guest range 83FFF000+12C000 lies outside guest memory; refused (lr 80003344)\n"},
        {"FIFO area past the window",
         [](Bridge& t) {
             t.call("GXInit", {0x83FFF000, 0x10000});
             EXPECT_NE(t.c.r[3], 0u);
         },
         "[gx] GXInit: guest range 83FFF000+10000 lies outside guest memory; refused (lr 80003344)\n"},
        // Outside main memory altogether: 0x9... and 0xD... only alias low
        // memory in the host window (a copy there wrote over the game's ID
        // at 0x80000000), 0xCC... is I/O, 0xE0010000 a far mirror of the
        // locked cache.
        {"texture copy to 0x90000000",
         [](Bridge& t) {
             t.call("GXSetTexCopyDst", {64, 64, 6, 0});
             t.stream();
             t.call("GXCopyTex", {0x90000000, 0});
             EXPECT_EQ(t.stream(), "");
             EXPECT_EQ(rd32(0x80001000), 0x11223344u);
         },
         "[gx] GXCopyTex: guest range 90000000+4000 lies outside guest memory; refused (lr 80003344)\n"},
        {"a display list at 0x90000000",
         [](Bridge& t) {
             t.call("GXCallDisplayList", {0x90000000, 0x20});
             EXPECT_EQ(t.stream(), "");
         },
         "[gx] GXCallDisplayList(90000000, 20) outside guest memory, skipped (lr 80003344)\n"},
        {"light objects, palettes and the FIFO outside main memory",
         [](Bridge& t) {
             t.call("GXInitLightPos", {0x90001000}, {1, 2, 3});
             t.call("GXLoadLightObjImm", {0xD0001000, 1});
             t.call("GXInitTlutObj", {0x80020100, 0xA0001000, 2, 16});
             t.call("GXInit", {0x90000000, 0x10000});
             t.call("GXInitTexObj", {0x80020000, 0xCC008000, 8, 8, 6, 0, 0, 0});
             t.call("GXInitLightDir", {0xE0010000}, {0, 0, 1});
             EXPECT_EQ(t.stream().find("XF"), std::string::npos);
         },
         "[gx] GXInitLightPos: guest range 90001000+40 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXLoadLightObjImm: guest range D0001000+40 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXInitTlutObj: guest range A0001000+20 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXInit: guest range 90000000+10000 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXInitTexObj: guest range CC008000+100 lies outside guest memory; refused (lr 80003344)\n"
         "[gx] GXInitLightDir: guest range E0010000+40 lies outside guest memory; refused (lr 80003344)\n"},
        {"ranges that fit pass quietly",
         [](Bridge& t) {
             t.call("GXInitLightPos", {0x83FFFFC0}, {1, 2, 3});
             t.call("GXInitLightPos", {0xE0003FC0}, {1, 2, 3});
             t.call("GXInitTlutObj", {0x80020100, 0x83FFFE00, 2, 256});
             t.call("GXInitLightPos", {0xC0010000}, {1, 2, 3});
             t.call("GXInitTlutObj", {0x80020100, 0xC3FFFE00, 2, 256});
         },
         ""},
    };
    for (const Case& k : cases) {
        take_stream();
        testing::internal::CaptureStdout();
        k.run(*this);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message) << k.name;
    }
}

TEST_F(Bridge, ArraysGoToTheHostWithoutALength) {
    // The host pointer of the base (null for 0) and size 0: the draw path reads
    // what the draws' indices need, within guest memory. A length to the end
    // of the region would have the whole 64 MiB uploaded for every array.
    for (u32 base : {0x83FFFFF0u, 0x80001000u, 0xE0003F00u, 0u}) {
        call("GXSetArray", {9, base, 12});
        const std::vector<u8> got = take_stream();
        // 0x50, u16 subcommand, u64 pointer, u32 size, u8 byte order, then the stride's CP load.
        ASSERT_EQ(got.size(), 22u);
        u64 pointer = 0;
        for (int i = 3; i < 11; ++i) pointer = pointer << 8 | got[i];
        EXPECT_EQ(pointer, base ? reinterpret_cast<uintptr_t>(hostp(base)) : 0u) << std::hex << base;
        const u32 size = u32(got[11]) << 24 | u32(got[12]) << 16 | u32(got[13]) << 8 | got[14];
        EXPECT_EQ(size, 0u) << std::hex << base;
        EXPECT_EQ(got[21], 12u);  // CP 0xB0: the position stride
    }
}

// ---- object tables ---------------------------------------------------------------------------

u32 stampedSlot(u32 record) {
    EXPECT_EQ(rd32(record), gx::kTexTag);
    return rd32(record + 4);
}

TEST_F(Bridge, TextureTableCollectsAtThe16385thAllocationLowestSlotFirst) {
    const u32 base = 0x80100000;
    auto init = [&](u32 record) { call("GXInitTexObj", {record, 0x80000000, 4, 4, 6, 0, 0, 0}); };
    for (u32 i = 0; i < 16384; ++i) init(base + 32 * i);
    EXPECT_EQ(stampedSlot(base + 32 * 16383), 16383u);
    gx::TableStats s = gx::textureTableStats();
    EXPECT_EQ(s.slots, 16384u);
    EXPECT_EQ(s.collections, 0u);  // the 16384th allocation does not collect

    // Re-initialising a record keeps its slot and is no allocation.
    init(base + 32 * 9);
    EXPECT_EQ(stampedSlot(base + 32 * 9), 9u);

    // Two records die (the game reused their memory).
    wr32(base + 32 * 3000, 0);
    wr32(base + 32 * 5, 0x12345678);
    init(0x80900000);  // the 16385th allocation collects
    s = gx::textureTableStats();
    EXPECT_EQ(s.collections, 1u);
    EXPECT_EQ(s.live, 16382u);
    EXPECT_EQ(stampedSlot(0x80900000), 5u);
    init(0x80900020);
    EXPECT_EQ(stampedSlot(0x80900020), 3000u);
    init(0x80900040);
    EXPECT_EQ(stampedSlot(0x80900040), 16384u);

    // A record copied by the game names a slot it does not own: a new slot.
    for (u32 i = 0; i < 32; i += 4) wr32(0x80900060 + i, rd32(base + 32 * 7 + i));
    init(0x80900060);
    EXPECT_EQ(stampedSlot(0x80900060), 16385u);
    EXPECT_EQ(stampedSlot(base + 32 * 7), 7u);
    u32 textures, freeTextures, tluts, freeTluts;
    gx::objectTableStats(textures, freeTextures, tluts, freeTluts);
    EXPECT_EQ(textures, 16386u);
    EXPECT_EQ(freeTextures, 0u);
}

TEST_F(Bridge, LoadingUnknownAndEmptyTextureRecords) {
    call("GXInitTexObj", {0x80020000, 0x80030000, 8, 8, 6, 0, 0, 0});
    call("GXLoadTexObj", {0x80020000, 2});
    EXPECT_EQ(gx::mapImageOffset(2), 0x30000u);
    EXPECT_NE(stream(), "");
    testing::internal::CaptureStdout();
    call("GXLoadTexObj", {0x80040000, 2});  // all zero: the empty texture
    EXPECT_EQ(gx::mapImageOffset(2), 0u);
    EXPECT_NE(stream(), "");
    wr32(0x80050000, 0xABCDEF01);
    call("GXLoadTexObj", {0x80050000, 3});  // neither: warned and ignored
    EXPECT_EQ(stream(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gx] GXLoadTexObj: unknown texture object 80050000\n");
}

// ---- vertex state ------------------------------------------------------------------------------

TEST_F(Bridge, VertexMirrorsAndAttributeSizes) {
    const u32 first = call("GXInit", {0x80200000, 0x10000});
    EXPECT_EQ(call("GXInit", {0x80200000, 0x10000}), first);
    call("GXSetVtxDesc", {25, 3});  // the normal-binormal-tangent lands in the normal's slot
    EXPECT_EQ(gx::vtxDescType(10), 3u);
    EXPECT_EQ(gx::vtxDescType(25), 0u);
    call("GXSetVtxAttrFmt", {1, 10, 2, 3, 0});
    EXPECT_EQ(gx::vtxAttrSize(1, 10), 6);  // three 16-bit indices
    // A list read from guest memory: position direct XYZ f32, colour 0 direct RGBA8.
    const u32 list = 0x80001000, fmts = 0x80001100;
    const u32 desc[] = {9, 1, 11, 1, 0xFF, 0};
    for (u32 i = 0; i < 6; ++i) wr32(list + 4 * i, desc[i]);
    call("GXSetVtxDescv", {list});
    const u32 fmt[] = {9, 1, 4, 0, 11, 1, 5, 0, 0xFF, 0, 0, 0};
    for (u32 i = 0; i < 12; ++i) wr32(fmts + 4 * i, fmt[i]);
    call("GXSetVtxAttrFmtv", {2, fmts});
    EXPECT_EQ(gx::vtxAttrSize(2, 9), 12);
    EXPECT_EQ(gx::vtxAttrSize(2, 11), 4);
    EXPECT_EQ(gx::vtxAttrSize(8, 9), -1);
    call("GXGetVtxDesc", {11, 0x80001200});
    EXPECT_EQ(rd32(0x80001200), 1u);
}

// ---- copies and the game frame ---------------------------------------------------------------

TEST_F(Bridge, DisplayCopiesCountGameFrames) {
    for (int i = 0; i < 3; ++i) call("GXCopyDisp", {0x80300000, 1});
    EXPECT_EQ(gx::copyDispCount(), 3u);
    call("GXSetMisc", {0, 0});
    EXPECT_EQ(gx::callLog()[3].frame.load(), 3u);
    EXPECT_EQ(stream(), "");  // the host presents the frame itself
}

TEST_F(Bridge, FrameEndInjectsThePlannedCorruptionOnce) {
    ASSERT_TRUE(kCorruptPlan);
    // "x7" reads as frame 0 with the default kind: one byte at frame 0.
    testing::internal::CaptureStdout();
    gx::endGameFrameBody();
    EXPECT_EQ(stream(), "1D");
    for (int i = 0; i < 119; ++i) call("GXCopyDisp", {0, 0});
    gx::endGameFrameBody();  // frame 119: nothing planned
    EXPECT_EQ(stream(), "");
    const char* const want[] = {
        "10 0F FF 00 00",  // an XF load announcing 4096 words
        "1D",
        // 96 bytes of the generator seeded with 122 ^ 0x12345678 (worked out in Python)
        "69 19 5A ED E0 A7 0D D7 9E BA 96 98 FE E3 C0 6F\n39 17 5D B0 E6 0C 68 7A F2 53 E0 09 8E D4 77 8D\n"
        "EC AB 81 8C B6 99 BE 27 9C 74 F2 DC 60 56 56 88\n48 73 68 D1 D2 D8 99 47 12 7A DB BB 29 4D 27 C8\n"
        "98 5E 56 78 84 1A 05 77 1B 39 57 5C B0 09 C0 D7\n40 FC 40 E7 74 C3 A7 5F 59 52 D7 4F 5E 99 14 2D",
        "90 7F FF",  // a triangle draw announcing 32767 vertices
    };
    for (const char* bytes : want) {
        call("GXCopyDisp", {0, 0});
        gx::endGameFrameBody();
        EXPECT_EQ(stream(), bytes) << gx::copyDispCount();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[fifo-test] frame 0: injecting malformed FIFO data (byte)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[fifo-test] frame 120: injecting malformed FIFO data (xf)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[fifo-test] frame 122: injecting malformed FIFO data (junk)\n"), std::string::npos) << out;
}

RenderingSettings g_settings;
VideoPace g_pace;
RenderingSettings settingsNow() { return g_settings; }
VideoPace paceNow() { return g_pace; }

TEST_F(Bridge, AccuracyBitsFromTheSettings) {
    struct Case {
        const char* name;
        RenderingSettings s;
        VideoPace pace;
        bool enhanced;
        int smooth;
        u32 bits;
    } cases[] = {
        {"nothing on", {}, {}, false, 0, 0x00},
        {"integer TEV", {.integerTev = true}, {}, false, 0, 0x01},
        {"colour depth, smooth banding 1", {.efbColorDepth = true}, {}, false, 1, 0x62},
        {"colour depth, smooth banding 2", {.efbColorDepth = true}, {}, false, 2, 0x22},
        {"6-bit blend needs colour depth", {.efbBlend6bit = true}, {}, false, 0, 0x00},
        {"6-bit blend with colour depth", {.efbColorDepth = true, .efbBlend6bit = true}, {}, false, 0, 0x0A},
        {"enhanced lighting clears depth and blend, no banding",
         {.efbColorDepth = true, .efbBlend6bit = true},
         {},
         true,
         1,
         0x00},
        {"copy filter", {.textureCopyFilter = true}, {}, false, 0, 0x04},
        {"early z at 30 fps", {.earlyZAlphaDepth = true}, {.targetFps = 30}, false, 0, 0x10},
        {"early z at 31 fps", {.earlyZAlphaDepth = true}, {.targetFps = 31}, false, 0, 0x90},
        {"early z matching the display",
         {.earlyZAlphaDepth = true},
         {.matchDisplayRefresh = true, .targetFps = 30},
         false,
         0,
         0x90},
    };
    for (const Case& k : cases) EXPECT_EQ(gx::accuracyBits(k.s, k.pace, k.enhanced, k.smooth), k.bits) << k.name;

    // Through the settings the shell supplies, to the host GX layer.
    HostHooks hooks;
    hooks.renderingSettings = &settingsNow;
    hooks.videoPace = &paceNow;
    setHostHooks(hooks);
    g_settings = RenderingSettings{.integerTev = true, .efbColorDepth = true, .smoothBanding = 2};
    g_pace = VideoPace{};
    gx::applyAccuracy();
    EXPECT_EQ(prism_get_accuracy_flags(), 0x23u);
    g_settings.integerTev = false;
    gx::applyAccuracy();
    EXPECT_EQ(prism_get_accuracy_flags(), 0x22u);
    setHostHooks({});
    prism_set_accuracy_flags(0);
}

u8 g_capture[16];
void* armSecondCopy(u32 displayCopy) { return displayCopy == 2 ? g_capture : nullptr; }
std::vector<u32> g_dumpFrames;
void dumpFrameEnd(u32 frame) { g_dumpFrames.push_back(frame); }
std::vector<u32> g_noted;
void noteRead(u32 address, u32 width, u32 height, u32 format) {
    g_noted.insert(g_noted.end(), {address, width, height, format});
}

TEST_F(Bridge, FrameDumpsCaptureTheArmedDisplayCopyAndHearOfCopies) {
    HostHooks hooks;
    hooks.frameDumpArmCapture = &armSecondCopy;
    hooks.frameDumpEndGuestFrame = &dumpFrameEnd;
    hooks.frameDumpNoteTextureRead = &noteRead;
    setHostHooks(hooks);
    g_dumpFrames.clear();
    g_noted.clear();
    call("GXSetTexCopySrc", {16, 8, 320, 240});
    call("GXSetTexCopyDst", {160, 120, 4, 1});
    take_stream();
    call("GXCopyDisp", {0x80300000, 1});
    EXPECT_EQ(stream(), "");  // copy 1 is not armed
    call("GXCopyDisp", {0x80300000, 1});
    const std::vector<u8> second = take_stream();
    // Copy 2: the whole EFB into the capture, then the guest's settings again.
    static const uint8_t kNoPattern[12][2] = {};
    static const uint8_t kVertical[7] = {0, 0, 21, 22, 21, 0, 0};
    GXSetCopyFilter(0, kNoPattern, 0, nullptr);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(640, 480, 6, 0);
    GXCopyTex(g_capture, 0);
    GXSetCopyFilter(0, kNoPattern, 1, kVertical);
    GXSetTexCopySrc(16, 8, 320, 240);
    GXSetTexCopyDst(160, 120, 4, 1);
    const std::vector<u8> want = take_stream();
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(hex(second), hex(want));
    call("GXCopyDisp", {0x80300000, 1});
    EXPECT_EQ(stream(), "");
    gx::endGameFrameBody();
    EXPECT_EQ(g_dumpFrames, std::vector<u32>{3});
    call("GXCopyTex", {0x80400000, 0});
    EXPECT_EQ(g_noted, (std::vector<u32>{0x80400000, 160, 120, 4}));
    setHostHooks({});
}

// The bridge's bytes (taken first), then what the host GX layer writes for
// the same call made directly.
template <typename Taken, typename Host>
void sameAsHost(Taken taken, Host host, const char* what = "") {
    const std::string got = taken();
    take_stream();
    host();
    EXPECT_EQ(got, hex(take_stream())) << what;
    EXPECT_NE(got, "") << what;
}

TEST_F(Bridge, ArgumentsReachTheHostInItsForm) {
    // A 4x4 matrix read big-endian from guest memory; 4:3 sends it at once.
    const float m[4][4] = {{1.5f, 0, 0.25f, 0}, {0, 2, -0.5f, 0}, {0, 0, -1.01f, -2.02f}, {0, 0, -1, 0}};
    for (u32 i = 0; i < 16; ++i) wrf32(0x80001000 + 4 * i, m[i / 4][i % 4]);
    call("GXSetProjection", {0x80001000, 0});
    sameAsHost([this] { return stream(); }, [&] { GXSetProjection(m, 0); });
    // A 3x3 normal matrix widens to 3x4 with a zero fourth column.
    const float n[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (u32 i = 0; i < 9; ++i) wrf32(0x80001100 + 4 * i, n[i / 3][i % 3]);
    call("GXLoadNrmMtxImm3x3", {0x80001100, 0});
    const float wide[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    sameAsHost([this] { return stream(); }, [&] { GXLoadNrmMtxImm(wide, 0); });
    // Floats from f1 on as single precision, the field in r3.
    call("GXSetViewportJitter", {1}, {0.0, 0.0, 640.0, 480.0, 0.0, 1.0});
    sameAsHost([this] { return stream(); }, [&] { GXSetViewportJitter(0, 0, 640, 480, 0, 1, 1); });
    // Signed 10-bit colours from four big-endian halves.
    const u16 s10[4] = {0xFFFF, 0x03FF, 0xFC00, 0x0005};
    for (u32 i = 0; i < 4; ++i) wr16(0x80001200 + 2 * i, s10[i]);
    call("GXSetTevColorS10", {2, 0x80001200});
    sameAsHost([this] { return stream(); }, [&] { GXSetTevColorS10(2, -1, 0x3FF, -1024, 5); });
    // The indirect LOD flag and alpha select come from the caller's stack.
    wr32(c.r[1] + 8, 1);
    wr32(c.r[1] + 12, 2);
    call("GXSetTevIndirect", {3, 1, 0, 7, 2, 1, 2, 1});
    sameAsHost([this] { return stream(); }, [&] { GXSetTevIndirect(3, 1, 0, 7, 2, 1, 2, 1, 1, 2); });
    EXPECT_EQ(gx::tevMirror().tevIndirect[3],
              1u | 0u << 2 | 7u << 4 | 2u << 7 | 2u << 9 | 1u << 13 | 2u << 16 | 1u << 19 | 1u << 20);
}

TEST_F(Bridge, TexturesOffRewritesTheTevReadsOfTextures) {
    struct Case {
        const char* name;
        std::initializer_list<u32> args;
        std::function<void()> host;
    } on[] = {
        {"GXSetTevOp", {0, 0}, [] { GXSetTevOp(0, 4); }},  // modulate: pass the colour
        {"GXSetTevOp", {0, 1}, [] { GXSetTevOp(0, 4); }},
        {"GXSetTevOp", {0, 2}, [] { GXSetTevOp(0, 2); }},  // blend stays
        {"GXSetTevOp", {0, 3}, [] { GXSetTevOp(0, 4); }},
        {"GXSetTevColorIn", {1, 8, 9, 10, 15}, [] { GXSetTevColorIn(1, 12, 12, 10, 15); }},
    };
    gx::setTexturesOff(true);
    for (const Case& k : on) {
        call(k.name, k.args);
        sameAsHost([this] { return stream(); }, k.host, k.name);
    }
    gx::setTexturesOff(false);
    call("GXSetTevColorIn", {1, 8, 9, 10, 15});
    sameAsHost([this] { return stream(); }, [&] { GXSetTevColorIn(1, 8, 9, 10, 15); });
}

TEST_F(Bridge, DisplayCopyLineCount) {
    struct Case {
        float scale;
        u32 height;
        u32 lines;
    } cases[] = {
        {1.0f, 480, 480},           // s = 256
        {0.5f, 480, 480},           // 512 & 0x1FF is 0: the source height
        {1.28f, 480, 614},          // s = 200 strips to 25, which does not divide 480
        {1.28f, 500, 640},          // ... and divides 500: one line more
        {1.6f, 480, 772},           // 256 / 1.6f is 159.99...: s = 159
        {2.0f, 480, 959},           // s = 128 is not stripped
        {1.0f / 3.0f, 1000, 1003},  // s = 767 & 0x1FF = 255
        {2.56f, 480, 1024},         // s = 100: 1227 lines, capped
        {0.25f, 480, 480},          // s = 1024 & 0x1FF = 0
        {0.0f, 480, 480},           // no finite quotient
    };
    for (const Case& k : cases) EXPECT_EQ(gx::dispCopyLines(k.scale, k.height), k.lines) << k.scale << " " << k.height;
    // Through the call: the source height comes from GXSetDispCopySrc.
    call("GXSetDispCopySrc", {0, 0, 640, 240});
    EXPECT_EQ(call("GXSetDispCopyYScale", {}, {1.0}), 240u);
    call("GXSetDispCopyGamma", {7});
    EXPECT_EQ(gx::dispCopyState().gamma, 2u);
}

TEST_F(Bridge, FogRangeTableGuardsItsDivisions) {
    const u32 table = 0x80001000, m = 0x80001100;
    // A perspective projection: m[0][0] = 1, m[2][2] = -1.5, m[2][3] = -2.5, m[3][3] = 0.
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.5f, -2.5f, 0, 0, -1, 0};
    for (u32 i = 0; i < 16; ++i) wrf32(m + 4 * i, proj[i]);
    call("GXInitFogAdjTable", {table, 640, m});
    // xi = -2.5 / -2.5 = 1, iw = 1; x = (2 / 640) * 32 i: entries sqrt(x^2 + 1) * 256.
    const u16 want[10] = {257, 261, 267, 275, 286, 298, 312, 327, 344, 362};
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd16(table + 2 * i), want[i]) << i;
    // Zero width, or m[0][0] = 0 with m[2][2] = 1: zeros, no undefined conversion.
    call("GXInitFogAdjTable", {table, 0, m});
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd16(table + 2 * i), 0u) << i;
    wrf32(m, 0);
    wrf32(m + 40, 1);
    call("GXInitFogAdjTable", {table, 640, m});
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd16(table + 2 * i), 0u) << i;
}

}  // namespace
