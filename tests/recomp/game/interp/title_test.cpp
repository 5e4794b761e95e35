// A PowerPC title drawing through GX, recompiled and run on the frame road
// with interpolation switched on: its frames become tapes whose keys repeat
// from frame to frame, an object reborn in its slot gets new keys, every
// draw pairs with the frame before, and only the object that moves differs
// from its partner.
#include <cmath>

#include "prism/gx/fifo.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/texwrap.h"
#include "tests/recomp/game/interp/frame_road.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;
namespace ip = recomp::interp;

constexpr u32 kObjectBytes = 64;
constexpr u32 kObjects = 9;

// The draw hook a game's draw routine gets: a tag scope around it.
void drawObjectHook(Ctx& c) {
    ip::pushTagScope(static_cast<u8>(ip::DrawCategory::Object), c.r[3], 0x4F424A00, 0);
    callOriginal(c, "draw_object");
    ip::popTagScope();
}

// The allocator's hook: the slot holds a new object from now on.
void rebornHook(Ctx& c) {
    ip::bumpObjectGeneration(c.r[3]);
    callOriginal(c, "object_reborn");
}

// A data symbol's address from the program's symbol list ("name = .bss:0x...;").
u32 dataSymbol(const std::string& name) {
    const std::string text = readFile(std::string(PPC_GUEST_DIR) + "/symbols.txt");
    const size_t at = text.find("\n" + name + " = ");
    if (at == std::string::npos) return 0;
    const size_t hex = text.find("0x", at);
    return hex == std::string::npos ? 0 : static_cast<u32>(std::stoul(text.substr(hex + 2, 8), nullptr, 16));
}

float value(const ip::Tape& t, const ip::MatrixRecord& r, u32 i) { return ip::recordValue(t.bytes, r, i); }

// The camera's x in a tape: which game frame of the title it holds.
int titleFrame(const ip::Tape& t) { return static_cast<int>(std::lround(-t.views.at(0)[3] / 5.0f)); }

TEST(InterpTitle, FramesOfATitleBecomeTapesThatPairDrawByDraw) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol, "draw_object us pal\nobject_reborn us pal\n"));
    hleRegister("draw_object", drawObjectHook);
    hleRegister("object_reborn", rebornHook);
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    frameroad::freshGraphics();
    frameroad::keepTheNewestTapes();
    const std::string out = frameroad::runInterpolated();
    EXPECT_NE(out.find("frames70"), std::string::npos) << out;
    const u32 objects = dataSymbol("gObjects");
    ASSERT_NE(objects, 0u);

    std::vector<ip::TapeRef> tapes;
    ip::withPublication([&](ip::Publication& p) { tapes.assign(p.history.begin(), p.history.end()); });
    // Interpolation starts after 60 presents: the title's last frames are
    // taped, and history keeps the newest eight.
    ASSERT_EQ(tapes.size(), ip::kHistorySize) << out;
    EXPECT_EQ(titleFrame(*tapes.back()), 70);
    for (size_t k = 0; k < tapes.size(); ++k) {
        const ip::Tape& t = *tapes[k];
        SCOPED_TRACE("title frame " + std::to_string(titleFrame(t)));
        if (k) {
            EXPECT_EQ(t.sequence, tapes[k - 1]->sequence + 1);
            EXPECT_EQ(t.pairedWith, tapes[k - 1].get());
            EXPECT_EQ(titleFrame(t), titleFrame(*tapes[k - 1]) + 1);
        }
        u32 kinds[7] = {};
        for (const ip::MatrixRecord& r : t.records) {
            ++kinds[r.kind];
            if (r.kind == ip::kKindPosition || r.kind == ip::kKindDraw) {
                EXPECT_NE(r.key, 0u);
            }
        }
        EXPECT_EQ(kinds[ip::kKindPosition], kObjects);
        EXPECT_EQ(kinds[ip::kKindProjection], 1u);
        EXPECT_EQ(kinds[ip::kKindColor], 2 * kObjects);
        EXPECT_EQ(kinds[ip::kKindDraw], kObjects);
        ASSERT_EQ(t.views.size(), 1u) << "one camera, noted once";
        EXPECT_EQ(t.mainView, 0);
        EXPECT_EQ(t.untaggedCount, 0u);
        if (!k) continue;
        EXPECT_EQ(t.cut, 0);
        EXPECT_NEAR(t.eyeMoved, 5.0f, 1e-3f);
    }

    // Frame to frame the same scope tree gives the same keys, except for
    // object 5 in the frame its slot was reborn (title frame 66).
    u32 rebornSeen = 0;
    for (size_t k = 1; k < tapes.size(); ++k) {
        const ip::Tape& a = *tapes[k - 1];
        const ip::Tape& b = *tapes[k];
        SCOPED_TRACE("title frame " + std::to_string(titleFrame(b)));
        const bool reborn = titleFrame(b) == 66;
        rebornSeen += reborn;
        ASSERT_EQ(a.records.size(), b.records.size());
        s32 fifthDraw = -1;
        for (const ip::MatrixRecord& p : b.records)
            if (p.kind == ip::kKindPosition && p.source == objects + 5 * kObjectBytes) fifthDraw = p.drawIndex;
        ASSERT_GE(fifthDraw, 0);
        u32 unpaired = 0, moved = 0;
        for (size_t i = 0; i < b.records.size(); ++i) {
            const ip::MatrixRecord& r = b.records[i];
            const bool fifth = r.drawIndex == fifthDraw;
            if (reborn && fifth) {
                EXPECT_NE(r.key, a.records[i].key) << i;
                EXPECT_EQ(b.partners[i], -1) << i;
                ++unpaired;
                continue;
            }
            EXPECT_EQ(r.key, a.records[i].key) << i;
            ASSERT_EQ(b.partners[i], static_cast<s32>(i)) << i;
            if (r.kind != ip::kKindPosition) continue;
            const ip::MatrixRecord& p = a.records[i];
            float va[12], vb[12];
            for (u32 v = 0; v < 12; ++v) {
                va[v] = value(a, p, v);
                vb[v] = value(b, r, v);
            }
            EXPECT_TRUE(ip::mayBlend(ip::kKindPosition, va, vb, 12, 0)) << i;
            if (va[3] == vb[3]) continue;
            ++moved;
            EXPECT_EQ(r.source, objects + 3 * kObjectBytes) << "only object 3 moves";
            EXPECT_FLOAT_EQ(vb[3] - va[3], 7.0f);
        }
        EXPECT_EQ(moved, 1u);
        EXPECT_EQ(unpaired, reborn ? 4u : 0u) << "object 5's matrix, two colours and vertices";
        EXPECT_EQ(b.unpairedCount, unpaired);
        EXPECT_EQ(b.pairedCount, static_cast<u32>(b.records.size()) - unpaired);
    }
    EXPECT_EQ(rebornSeen, 1u);
    // Going back to lockstep shows the newest tape alone, whether or not a
    // present of the run reached it before the game ended.
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    EXPECT_TRUE(ip::present(true));
    EXPECT_EQ(tapes.back()->replayed.load(), 1);
    const ip::PresentInfo info = ip::lastPresentInfo();
    EXPECT_EQ(info.shownSequence, tapes.back()->sequence);
    EXPECT_EQ(info.alpha, 1.0f);
    ip::reset();
    ip::detail::setSwitchesForTest(ip::Switches{});
    prism::gx::fifo::shutdown();
}

}  // namespace
