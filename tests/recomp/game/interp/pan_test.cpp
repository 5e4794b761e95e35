// A PowerPC title whose camera pans over a scene, run on the frame road with
// interpolation on and the present clock choosing each display frame's pair
// and alpha: every in-between frame the replay hands prism keeps the
// standing objects on their world places under the blended camera and puts
// the moving quad on the line between its two game-frame positions at the
// clock's alpha. The expected places come from the title's own numbers.
// On the same real tapes: at alpha 1, without A and for a cut the bytes are
// B's, and the self-check finds no difference.
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "prism/gx/fifo.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/texwrap.h"
#include "tests/recomp/game/interp/frame_road.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;
namespace ip = recomp::interp;

constexpr u32 kObjects = 9;

void drawObjectHook(Ctx& c) {
    ip::pushTagScope(static_cast<u8>(ip::DrawCategory::Object), c.r[3], 0x4F424A00, 0);
    callOriginal(c, "draw_object");
    ip::popTagScope();
}

// What the replay handed prism at each present.
std::vector<u8> g_bytes;
void sinkRestore(u8) {}
void sinkEfb(u8) {}
void sinkReplay(const void* p, u32 n) { g_bytes.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + n); }
void sinkSave(u8) {}
const ip::ReplayOutput kSink{sinkRestore, sinkEfb, sinkReplay, sinkSave};

struct Shown {
    ip::PresentInfo info;
    std::vector<u8> bytes;
};

// The title's frame of a tape: its camera's eye is at 5 units a frame.
double titleFrame(const ip::Tape& t) { return -t.views.at(0)[3] / 5.0; }

// Eye-space x of object i's origin at (fractional) title frame f.
double expectedX(u32 i, double f) { return 40.0 * i + (i == 3 ? 7.0 * f : 0.0) - 5.0 * f; }

TEST(InterpPan, InBetweenFramesFollowTheBlendedCameraAndTheQuadsLine) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol, "draw_object us pal\n"));
    hleRegister("draw_object", drawObjectHook);
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    frameroad::freshGraphics();
    ip::detail::resetReplayForTest();
    ip::detail::resetPresentForTest();
    ip::detail::setSwitchesForTest(ip::Switches{});
    ip::detail::setReplayOutputForTest(&kSink);

    HostHooks hooks;
    hooks.videoPace = &frameroad::sixty;
    setHostHooks(hooks);
    initTimeBase();
    testing::internal::CaptureStdout();
    frame::start(port::boot::bootThreadMain);
    std::map<u64, ip::TapeRef> tapes;
    std::vector<Shown> shown;
    u32 lastCount = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frame::hostStep() && std::chrono::steady_clock::now() < deadline) {
        ip::withPublication([&](ip::Publication& p) {
            for (const ip::TapeRef& t : p.history) tapes[t->sequence] = t;
            if (p.previous) tapes[p.previous->sequence] = p.previous;
        });
        const ip::PresentInfo info = ip::lastPresentInfo();
        if (info.presentCount != lastCount) {
            lastCount = info.presentCount;
            shown.push_back({info, g_bytes});
        }
        if (frame::interpolating()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("frames70"), std::string::npos) << out;

    u32 between = 0;
    std::map<int, u32> alphaSeen;
    for (const Shown& s : shown) {
        const auto b = tapes.find(s.info.shownSequence);
        ASSERT_NE(b, tapes.end());
        const ip::Tape& tb = *b->second;
        ASSERT_EQ(s.bytes.size(), tb.bytes.size());
        const double fb = titleFrame(tb);
        // Alone (alpha 1): B as captured; in between: the pair before it.
        const double f = s.info.alpha < 1.0f ? fb - 1.0 + s.info.alpha : fb;
        if (s.info.alpha < 1.0f) {
            ++between;
            ++alphaSeen[static_cast<int>(s.info.alpha * 4)];
        } else {
            EXPECT_EQ(s.bytes, tb.bytes);
        }
        u32 objects = 0;
        for (const ip::MatrixRecord& r : tb.records) {
            if (r.kind == ip::kKindPosition) {
                const float x = ip::recordValue(s.bytes, r, 3);
                const u32 i = objects++;
                SCOPED_TRACE("present " + std::to_string(s.info.presentCount) + " object " + std::to_string(i) +
                             " alpha " + std::to_string(s.info.alpha));
                EXPECT_NEAR(x, expectedX(i, f), 2e-3);
                EXPECT_FLOAT_EQ(ip::recordValue(s.bytes, r, 11), -300.0f);
                EXPECT_NEAR(ip::recordValue(s.bytes, r, 0), 1.0f, 1e-5f);
            }
            if (r.kind == ip::kKindDraw) {
                // The quads' own vertices stand still in model space.
                EXPECT_FLOAT_EQ(ip::vertexValue(s.bytes, r, 2, 0), 10.0f);
            }
        }
        EXPECT_EQ(objects, kObjects);
    }
    EXPECT_GT(between, 4u) << "the clock showed frames in between";
    EXPECT_GE(alphaSeen.size(), 2u) << "at more than one alpha";

    // The real tapes once more, by hand: alpha 1, no A and a cut give B;
    // the self-check of the blend finds nothing.
    const ip::TapeRef b = tapes.rbegin()->second;
    const auto a = tapes.find(b->sequence - 1);
    ASSERT_NE(a, tapes.end());
    ASSERT_EQ(b->pairedWith, a->second.get());
    for (float alpha : {1.0f, 0.5f}) {
        ip::replayBlended(alpha < 1 ? nullptr : a->second.get(), *b, alpha, 0);
        EXPECT_EQ(g_bytes, b->bytes) << alpha;
    }
    b->cut = 1;
    ip::replayBlended(a->second.get(), *b, 0.5f, 0);
    EXPECT_EQ(g_bytes, b->bytes) << "cut";
    b->cut = 0;
    ip::setSelfCheck(true);
    testing::internal::CaptureStdout();
    ip::replayBlended(a->second.get(), *b, 0.5f, 0);
    const std::string check = testing::internal::GetCapturedStdout();
    ip::setSelfCheck(false);
    EXPECT_NE(check.find("self-check: 0 of 9 rebuilt values differ at alpha 1"), std::string::npos) << check;

    ip::detail::setReplayOutputForTest(nullptr);
    ip::detail::resetPresentForTest();
    ip::reset();
    resetWorld();
    setHostHooks({});
    prism::gx::fifo::shutdown();
}

}  // namespace
