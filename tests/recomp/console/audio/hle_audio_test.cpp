// The sound replacements on guest threads: ARQ transfers and their callbacks
// as interrupts, ranges refused before any copy, DspSync only for an active
// frame, and the audio DMA thread raising the AI interrupt until it is
// stopped and joined.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "src/recomp/console/audio/dma_thread.h"
#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/audio/dsp/jaudio.h"
#include "src/recomp/console/audio/dsp/jaudio_map.h"
#include "src/recomp/console/audio/output/output.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace th;

constexpr u32 kReq = 0x80200000, kReq2 = 0x80200040;
constexpr u32 kSrc = 0x80210000, kDst = 0x80220000;
constexpr u32 kArqCallback = 0x80010000, kDspSync = 0x80010100, kAiCallback = 0x80010200, kMixCopy = 0x80010300;

std::vector<u32> g_arq;  // r3 of each ARQ callback
bool g_arqInInterrupt = false;
std::atomic<int> g_syncs{0}, g_aiCalls{0};
bool g_aiInInterrupt = true;

void fnArq(Ctx& c) {
    g_arq.push_back(c.r[3]);
    g_arqInInterrupt = sched::inInterrupt();
}
void fnSync(Ctx&) { ++g_syncs; }
// The game's AI callback mixes the next block through Jac_imixcopy.
void fnAi(Ctx& c) {
    g_aiInInterrupt = g_aiInInterrupt && sched::inInterrupt();
    ++g_aiCalls;
    call(c, "Jac_imixcopy__FPsPsPsl", 0, 0x80300000, 0x80400000, 560);
}
void fnMixCopy(Ctx&) {}

// The game's set-sound-mode and the saved-options loader that calls it.
constexpr u32 kSetMode = 0x80010400, kSavedOptions = 0x80010500, kModeByte = 0x80280000;
constexpr u32 kSeLists = 0x80010900;
int g_seListsRan = 0;
void fnSeLists(Ctx&) { ++g_seListsRan; }
constexpr u32 kAlloc = 0x80010600, kPlay = 0x80010700, kBreak = 0x80010800;
constexpr u32 kTable = 0x80290000, kTrack = 0x802B0000, kSeSeq = 0x802C0000;
std::vector<s32> g_modes;
int g_saves = 0, g_breaks = 0;
void fnSetModeEntry(Ctx& c) { hle("fn_8018A70C", c); }  // the module's hook forwarder
void fnSetModeBody(Ctx& c) { g_modes.push_back(s32(c.r[3])); }
void fnSavedOptions(Ctx& c) {
    c.r[3] = 1;  // the saved file says stereo
    c.call(kSetMode);
}
void fnAlloc(Ctx& c) { c.r[3] = kTable + 16 * 5; }
void fnPlay(Ctx& c) { c.r[3] = 0x802D0000; }
void fnBreak(Ctx& c) {
    ++g_breaks;
    c.r[3] = 1;
}

Module& module() {
    static Module m = [] {
        Module m({{kArqCallback, fnArq, nullptr},
                  {kDspSync, fnSync, "DspSync__Fv"},
                  {kAiCallback, fnAi, nullptr},
                  {kSetMode, fnSetModeEntry, nullptr}});
        m.addOriginal("Jac_imixcopy__FPsPsPsl", kMixCopy, fnMixCopy);
        m.addOriginal("fn_8018A70C", kSetMode, fnSetModeBody);
        m.addOriginal("fn_8005582C", kSavedOptions, fnSavedOptions);
        m.addOriginal("AllocDSPchannel__FUlUl", kAlloc, fnAlloc);
        m.addOriginal("Play_1shot__FP4jcs_8SOUNDID_Ul", kPlay, fnPlay);
        m.addOriginal("BreakLowerActiveDSPchannel__FUc", kBreak, fnBreak);
        m.addOriginal("fn_80191A1C", kSeLists, fnSeLists);
        return m;
    }();
    return m;
}

// ARQPostRequest takes eight arguments, r3 to r10.
void arq(Ctx& c, u32 req, u32 owner, u32 type, u32 prio, u32 src, u32 dst, u32 length, u32 callback) {
    const u32 a[8] = {req, owner, type, prio, src, dst, length, callback};
    for (int i = 0; i < 8; ++i) c.r[3 + i] = a[i];
    hle("ARQPostRequest", c);
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class HleAudio : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        module().install();
        audio::aram::resetAllocator();
        audio::dsp::resetForTest();
        g_arq.clear();
        g_syncs = 0;
        g_aiCalls = 0;
    }
};

TEST_F(HleAudio, ArqCopiesAtOnceAndCallsBackAsAnInterrupt) {
    runBoot([](Ctx& c) {
        EXPECT_EQ(call(c, "ARInit"), 0x4000u);
        EXPECT_EQ(call(c, "ARGetBaseAddress"), 0x4000u);
        EXPECT_EQ(call(c, "ARGetSize"), 0x1000000u);
        EXPECT_EQ(call(c, "ARAlloc", 0x100), 0x4000u);
        EXPECT_EQ(call(c, "ARAlloc", 0x100), 0x4100u);
        for (u32 i = 0; i < 256; ++i) wr8(kSrc + i, i ^ 0x5A);
        arq(c, kReq, 7, 0, 1, kSrc, 0x4000, 256, kArqCallback);
        // ARAM to main RAM, ending exactly at ARAM's end, without a callback.
        std::memcpy(audio::aram::hostPtr(0xFFFF00, 0x100), hostp(kSrc), 0x100);
        arq(c, kReq2, 7, 1, 0, 0xFFFF00, kDst, 0x100, 0);
        // Length 0 copies nothing and still calls back.
        arq(c, kReq2 + 0x40, 7, 1, 0, 0x4000, kDst + 0x1000, 0, kArqCallback);
        EXPECT_TRUE(g_arq.empty()) << "callbacks wait for the interrupt";
        const auto t0 = std::chrono::steady_clock::now();
        while (g_arq.size() < 2 && since(t0) < 5) c.poll();
    });
    EXPECT_EQ(std::memcmp(audio::aram::hostPtr(0x4000, 256), hostp(kSrc), 256), 0);
    EXPECT_EQ(std::memcmp(hostp(kDst), hostp(kSrc), 256), 0);
    EXPECT_EQ(rd32(kDst + 0x1000), 0u);
    ASSERT_EQ(g_arq.size(), 2u);
    EXPECT_EQ(g_arq[0], kReq);
    EXPECT_EQ(g_arq[1], kReq2 + 0x40);
    EXPECT_TRUE(g_arqInInterrupt);
    const u32 want[8] = {0, 7, 0, 1, kSrc, 0x4000, 256, kArqCallback};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(kReq + 4 * i), want[i]) << "field " << i;
}

// A damaged request copies nothing and says so; the game's callback still
// comes, as it waits for it, and the run goes on.
TEST_F(HleAudio, RangesOutsideAramOrGuestMemoryCopyNothingAndCallBack) {
    struct Case {
        u32 type, src, dst, length;
        const char* message;
    };
    const Case cases[] = {
        {1, 0xFFFF01, kDst, 0x100, "[audio] ARQ request 00FFFF01+100 from ARAM leaves ARAM; nothing copied\n"},
        {0, kSrc, 0x1000000, 1, "[audio] ARQ request 01000000+1 to ARAM leaves ARAM; nothing copied\n"},
        {0, 0x83FFFF00, 0x4000, 0x200,
         "[audio] ARQ request 83FFFF00+200 from main memory leaves guest memory; nothing copied\n"},
        {1, 0x4000, 0x83FFFFF0, 0x20,
         "[audio] ARQ request 83FFFFF0+20 to main memory leaves guest memory; nothing copied\n"},
        {1, 0x4000, 0xE0003FF0, 0x20,
         "[audio] ARQ request E0003FF0+20 to main memory leaves guest memory; nothing copied\n"},
    };
    std::memset(audio::aram::hostPtr(0x4000, 0x100), 0xA5, 0x100);
    static const Case* current = nullptr;
    for (const Case& k : cases) {
        g_arq.clear();
        wr32(kDst, 0x11111111);
        current = &k;
        runBoot([](Ctx& c) {
            const Case& k = *current;
            testing::internal::CaptureStdout();
            arq(c, kReq, 0, k.type, 0, k.src, k.dst, k.length, kArqCallback);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
            const auto t0 = std::chrono::steady_clock::now();
            while (g_arq.empty() && since(t0) < 5) c.poll();
        });
        ASSERT_EQ(g_arq.size(), 1u) << k.message;
        EXPECT_EQ(rd32(kDst), 0x11111111u) << k.message;
        EXPECT_EQ(audio::aram::hostPtr(0x4000, 1)[0], 0xA5) << k.message;
    }
}

TEST_F(HleAudio, DspSyncIsPostedOnlyForAnActiveFrame) {
    runBoot([](Ctx& c) {
        const u32 cmds = 0x80250000;
        const u32 list[5] = {0x81000000u, 0x80260000, 0, 0, 0};
        for (u32 i = 0; i < 5; ++i) wr32(cmds + 4 * i, list[i]);
        EXPECT_EQ(call(c, "DSPSendCommands__FPUlUl", cmds, 5), 0u);
        const u32 frame[3] = {0x82011000u, 0x80270000, 0x80271000};
        for (u32 i = 0; i < 3; ++i) wr32(cmds + 4 * i, frame[i]);
        call(c, "DSPSendCommands__FPUlUl", cmds, 3);
        call(c, "DSPReleaseHalt__Fv");  // mixes the one sub-frame
        call(c, "DSPReleaseHalt__Fv");  // nothing active: no DspSync
        const auto t0 = std::chrono::steady_clock::now();
        while (since(t0) < 0.3) c.poll();
    });
    EXPECT_EQ(g_syncs.load(), 1);
    EXPECT_EQ(s16(rd16(0x80271000)), -1) << "the sub-frame was written";
}

TEST_F(HleAudio, DmaThreadRaisesTheAiInterruptUntilStoppedAndJoined) {
    setenv("QV_AUDIO", "0", 1);  // no device: the thread keeps its own clock
    audio::resetOutputForTest();
    runBoot([](Ctx& c) {
        call(c, "AIInitDMA", 0x80400000, 560 * 4);
        EXPECT_EQ(call(c, "AIRegisterDMACallback", kAiCallback), 0u);
        call(c, "AIStartDMA");
        const auto t0 = std::chrono::steady_clock::now();
        while (g_aiCalls.load() < 10 && since(t0) < 5) c.poll();
        EXPECT_EQ(call(c, "AIRegisterDMACallback", 0), kAiCallback);
        call(c, "AIStopDMA");
        // Joined while this guest thread still holds the turn, so no block
        // posted in between is drained once the guest world is gone.
        audio::stopDmaThread();
    });
    EXPECT_GE(g_aiCalls.load(), 10);
    EXPECT_TRUE(g_aiInInterrupt) << "the callback runs as an interrupt on a guest thread";
    EXPECT_GE(audio::framesSubmitted(), 9u * 560u);
    EXPECT_FALSE(audio::dmaThreadRunning());
    audio::resetOutputForTest();
}

TEST_F(HleAudio, SoundModeFollowsTheSettingAndTheGamesMenu) {
    audio::Settings s;
    s.output = 3;  // 5.1
    audio::setSettings(s);
    audio::setSettingsSaver([](const audio::Settings&) { ++g_saves; });
    g_modes.clear();
    runBoot([](Ctx& c) {
        // Before the game applied a mode, a release changes nothing.
        call(c, "DSPReleaseHalt__Fv");
        EXPECT_TRUE(g_modes.empty());
        // Saved options ask stereo; the setting (5.1) wins and the game is told surround.
        call(c, "fn_8005582C", kModeByte);
        EXPECT_EQ(rd8(kModeByte), 2u);
        // The game's own menu picks mono: the setting follows and is saved.
        call(c, "fn_8018A70C", 0);
        EXPECT_EQ(audio::settings().output, 1);
        EXPECT_EQ(g_saves, 1);
        // Stereo chosen on the host: the next release tells the game.
        audio::Settings st = audio::settings();
        st.output = 0;
        audio::setSettings(st);
        call(c, "DSPReleaseHalt__Fv");
        EXPECT_EQ(rd8(kModeByte), 1u);
        call(c, "DSPReleaseHalt__Fv");  // already applied: no further call
    });
    EXPECT_EQ(g_modes, (std::vector<s32>{2, 0, 1}));
    EXPECT_EQ(audio::settings().output, 0) << "a host switch is not written back";
    EXPECT_EQ(g_saves, 1);
    audio::setSettingsSaver(nullptr);
    audio::setSettings(audio::Settings{});
}

TEST_F(HleAudio, ChannelMapTellsMusicFromEffectsAndTheOverloadCheckStaysOff) {
    audio::resetChannelMapForTest();
    runBoot([](Ctx& c) {
        wr8(kTable + 16 * 5, 5);
        wr32(kTable + 16 * 5 + 8, 0x802D0000);  // the owning handle
        call(c, "AllocDSPchannel__FUlUl", 0, 0);
        EXPECT_EQ(audio::channelTable(), kTable);
        wr16(0x802E0000, 0x0312);
        call(c, "Play_1shot__FP4jcs_8SOUNDID_Ul", 0, 0x802E0000);
        testing::internal::CaptureStdout();
        EXPECT_EQ(call(c, "BreakLowerActiveDSPchannel__FUc", 7), 0u);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("would stop a voice (priority limit 7, 1 since start)"),
                  std::string::npos);
    });
    EXPECT_EQ(g_breaks, 0) << "without QV_DSP_OVERLOAD_CHECK no voice is stopped";
    EXPECT_EQ(audio::voiceSoundId(5), 0x0312);
    EXPECT_EQ(audio::voiceSoundId(6), -1);
    // Kind: the owner's track data, 216 bytes before its pointer, names the
    // sound-effect sequence or not.
    EXPECT_EQ(audio::voiceKind(5), 0) << "unknown until the sequence is known";
    wr32(0x802D0000 + 4, kTrack + 216);
    wr32(kTrack, kSeSeq);
    audio::setSequenceSizeSource([]() -> u32 { return 0x40; });
    audio::noteSeqData(kSeSeq, 0x30);  // not the sound-effect sequence's size
    EXPECT_EQ(audio::voiceKind(5), 0);
    audio::noteSeqData(kSeSeq, 0x40);
    EXPECT_EQ(audio::voiceKind(5), 2);
    EXPECT_EQ(audio::voiceTrack(5), kTrack);
    wr32(kTrack, kSeSeq + 0x100);
    EXPECT_EQ(audio::voiceKind(5), 1);
    EXPECT_EQ(audio::voiceKind(64), 0);
}

TEST_F(HleAudio, SoundEffectListLoopIsReportedOnceAndTheGameStillRuns) {
    setenv("QV_JAI_CHECK", "1", 1);
    g_seListsRan = 0;
    std::string out;
    runBoot([](Ctx& c) {
        constexpr u32 kSda = 0x80500000, kMgr = 0x80510000, kInner = 0x80520000, kBase = 0x80530000;
        constexpr u32 kA = 0x80540000, kB = 0x80540100, kC = 0x80540200, kD = 0x80540300;
        c.r[13] = kSda;
        wr32(kSda - 1716, 2);  // two categories
        wr32(kMgr, kInner);
        wr32(kInner + 488, kBase);
        wr32(kBase + 4, kD);       // category 0: one node, no loop
        wr32(kBase + 4 + 12, kA);  // category 1: A B C B C ...
        wr32(kA + 44, kB);
        wr32(kB + 44, kC);
        wr32(kC + 44, kB);
        testing::internal::CaptureStdout();
        call(c, "fn_80191A1C", kMgr);
        call(c, "fn_80191A1C", kMgr);  // reported once only
        const std::string log = testing::internal::GetCapturedStdout();
        std::string want = "[jai] SE category 1 list loops (mgr 80510000, list base 80530000): 80540000";
        for (int i = 0; i < 23; ++i) want += i % 2 ? " 80540200" : " 80540100";
        EXPECT_NE(log.find(want + " ...\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("[jai]", log.find("[jai]") + 1), std::string::npos) << log;
    });
    EXPECT_EQ(g_seListsRan, 2);
    unsetenv("QV_JAI_CHECK");
}

TEST_F(HleAudio, CountsFromTheGameAreBoundedAndTheThreadStopsAtOnce) {
    setenv("QV_AUDIO", "0", 1);
    audio::resetOutputForTest();
    runBoot([](Ctx& c) {
        // A mix copy claiming four billion frames copies what there is.
        call(c, "Jac_imixcopy__FPsPsPsl", 0, 0x80300000, 0x80400000, 0xFFFFFFFFu);
        // A DMA length past the AI's limit: one block is at most 0xFFFE0
        // bytes, eight seconds of audio; the thread sleeps towards it.
        call(c, "AIInitDMA", 0x80400000, 0xFFFFFFF0u);
        call(c, "AIStartDMA");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    audio::stopDmaThread();
    EXPECT_LT(since(t0), 1.0) << "a stop does not wait out the period";
    EXPECT_FALSE(audio::dmaThreadRunning());
    audio::ai().running.store(false);
    audio::ai().dmaLength.store(0);
    audio::resetOutputForTest();
}

}  // namespace
