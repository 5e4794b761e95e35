// The restored-content switches on guest memory laid out as the game's
// tables: the guarded portrait and door patches, the Scryglass toggles with
// their patch switches and screen mode, and the bordered view's switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "src/recomp/module_abi.h"
#include "tests/support/test_files.h"

using namespace recomp;
namespace u2 = recomp::unused2;

namespace {

// Each test plants table rows and pointer chains at fixed guest addresses, sets plain bool flags,
// runs one update step and checks three things: the guest words, the patch switches and the exact
// text on stdout. The flags reach the code under test through callbacks connected in the fixture,
// so a test switches a feature in play by assigning a bool. The step tables run in order and each
// row starts from the state the previous row left, so rows can't be reordered or removed on their
// own.
constexpr u32 kPortraits = 0x8036E52C + 28, kHolder = 0x802FF218 + 8, kObject = 0x80500000, kRecord = 0x80501000;
constexpr u32 kScreenMode = 0x804D846C;
bool g_portraits = false, g_heart = false, g_star = false, g_cam = false, g_clock = false, g_tracker = false,
     g_bordered = false, g_pilz = false, g_ghostLighting = false;

class RestoredSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        // Tests share one block of guest RAM at the same addresses, so stale words from an earlier
        // test would otherwise pass for table contents.
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        // Some messages appear once per run. Without this reset, a test expecting such a line
        // would depend on which tests ran before it.
        u2::detail::resetSwitchesForTest();
        g_portraits = g_heart = g_star = g_cam = g_clock = g_tracker = g_bordered = g_pilz = false;
        u2::detail::resetGreenPilzForTest();
        u2::SwitchSettings s;
        s.portraits = [] { return g_portraits; };
        s.heartDoor = [] { return g_heart; };
        s.starDoor = [] { return g_star; };
        s.scgCamera = [] { return g_cam; };
        s.scgClock = [] { return g_clock; };
        s.scgTracker = [] { return g_tracker; };
        s.borderedView = [] { return g_bordered; };
        s.greenPilz = [] { return g_pilz; };
        s.earlyGhostLighting = [] { return g_ghostLighting; };
        u2::connectSwitchSettings(s);
        // 21 rows of 24 bytes, indexes 0 to 20, each starting with 96, the value the patch accepts
        // as the game's own.
        for (u32 i = 0; i < 21; ++i) wr32(kPortraits + 24 * i, 96);
        // The door bytes sit behind two pointers: the holder gives the object, and the object's
        // word at +24 gives the record. Both bytes start at 1, the value they return to when a
        // door is switched off.
        wr32(kHolder, kObject);
        wr32(kObject + 24, kRecord);
        wr8(kRecord + 1294, 1);
        wr8(kRecord + 1266, 1);
    }
    // Takes a plain function pointer, so it fits only steps without arguments. Tests of steps that
    // take buttons capture stdout themselves. Captures can't nest, so nothing passed here may
    // start its own.
    static std::string captured(void (*f)()) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(RestoredSwitches, ThePortraitTableIsPatchedOnlyOverItsOwnValues) {
    // Row 7 lies at 0x8036E548 + 168 = 0x8036E5F0, the address in the expected message.
    wr32(kPortraits + 24 * 7, 0x1234);  // a word the game holds for something else
    struct Step {
        bool on;
        u32 word0, word20;
        const char* log;
    } steps[] = {
        {true, 100, 365, "[unused] portrait table: unexpected value 1234 at 8036E5F0, not patching\n"},
        {true, 100, 365, ""},  // once per run
        {false, 96, 96, ""},   // switched off in play: 96 back into every word
        {true, 100, 365, ""},
    };
    for (const Step& s : steps) {
        g_portraits = s.on;
        EXPECT_EQ(captured(u2::applyPortraitTable), s.log);
        EXPECT_EQ(rd32(kPortraits), s.word0);
        EXPECT_EQ(rd32(kPortraits + 24 * 20), s.word20);
        EXPECT_EQ(rd32(kPortraits + 24 * 7), 0x1234u);
        // Row 8 follows the foreign row 7, so its change to 317 proves that one mismatch skips
        // only that row and doesn't end the pass.
        EXPECT_EQ(rd32(kPortraits + 24 * 8), s.on ? 317u : 96u);
    }
}

TEST_F(RestoredSwitches, TheDoorsFollowTheirSwitchesAndAnUnexpectedByteIsLeftAlone) {
    struct Step {
        bool heart, star;
        u8 heartByte, starByte;
        const char* log;
    } steps[] = {
        {true, false, 7, 1, ""},
        {true, true, 7, 8, ""},
        {false, true, 1, 8, ""},
        {false, false, 1, 1, ""},
    };
    for (const Step& s : steps) {
        // The four rows cover each combination of the two flags, so a door that followed the
        // other's switch would show up. Heart toggles between 1 and 7, star between 1 and 8.
        g_heart = s.heart, g_star = s.star;
        EXPECT_EQ(captured(u2::applyDoorTable), s.log);
        EXPECT_EQ(rd8(kRecord + 1294), s.heartByte);
        EXPECT_EQ(rd8(kRecord + 1266), s.starByte);
    }
    // Neither value: left alone, one line for both doors in the whole run.
    wr8(kRecord + 1294, 3);
    wr8(kRecord + 1266, 4);
    g_heart = g_star = true;
    // The address is the record plus 1294: 0x80501000 + 0x50E = 0x8050150E. The heart door's
    // message uses up the single line, so the star door's 4 goes unreported but is still left in
    // place.
    EXPECT_EQ(captured(u2::applyDoorTable), "[unused] heart door: unexpected value 3 at 8050150E, not patching\n");
    EXPECT_EQ(captured(u2::applyDoorTable), "");
    EXPECT_EQ(rd8(kRecord + 1294), 3u);
    EXPECT_EQ(rd8(kRecord + 1266), 4u);
    // A chain that leaves the guest: nothing is read past it or written.
    for (u32 bad : {0u, 0x7FFFFFF0u, 0x90000000u}) {
        // 0x7FFFFFF0 is the subtle case: adding 1294 gives 0x800004FE, which is back inside RAM,
        // so the pointer itself has to be checked and not just the final address.
        wr32(kObject + 24, bad);
        EXPECT_EQ(captured(u2::applyDoorTable), "");
    }
}

TEST_F(RestoredSwitches, TheScryglassTogglesDriveThePatchSwitchesAndTheScreenMode) {
    g_cam = g_clock = g_tracker = true;
    // Mode 4 is the resting value: the clock turns it to 1, the camera to 2, and it comes back
    // when both are off.
    wr32(kScreenMode, 4);
    // Bit 0x0001 toggles the clock, 0x0008 the camera, and 0x0004 steps the tracker 0, 1, 2, 0.
    // Only a newly pressed bit counts, hence the zero rows between presses. The last row presses
    // two at once: the camera goes off and the tracker wraps from 2 to 0 in the same step.
    struct Press {
        u16 buttons;
        bool camera, clock;
        int tracker;
        u32 screen;
        const char* log;
    } presses[] = {
        {0x0000, false, false, 0, 4, ""},
        {0x0001, false, true, 0, 1, "[unused] Scryglass clock on\n"},
        {0x0001, false, true, 0, 1, ""},  // held: no new press
        {0x0000, false, true, 0, 1, ""},
        {0x0008, true, false, 0, 2, "[unused] Scryglass camera on\n"},  // the camera takes over
        {0x0000, true, false, 0, 2, ""},
        {0x0004, true, false, 1, 2, "[unused] Scryglass ghost tracker: far mode\n"},
        {0x0000, true, false, 1, 2, ""},
        {0x0004, true, false, 2, 2, "[unused] Scryglass ghost tracker: close mode\n"},
        {0x0000, true, false, 2, 2, ""},
        {0x0004 | 0x0008, false, false, 0, 4, "[unused] Scryglass camera off\n[unused] Scryglass ghost tracker: off\n"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.buttons);
        Ctx c{};
        testing::internal::CaptureStdout();
        u2::scryglassStep(c, p.buttons);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), p.log);
        EXPECT_EQ(u2::scgCameraOn(), p.camera);
        EXPECT_EQ(u2::scgClockOn(), p.clock);
        EXPECT_EQ(u2::scgTrackerMode(), p.tracker);
        EXPECT_EQ(patchSwitches()[3], p.clock ? 1 : 0);
        // Switches 1 and 2 select different words for the same code address in the patch lines, so
        // at most one of them may be on. The tracker mode picks which.
        EXPECT_EQ(patchSwitches()[1], p.tracker == 1 ? 1 : 0);
        EXPECT_EQ(patchSwitches()[2], p.tracker == 2 ? 1 : 0);
        EXPECT_EQ(rd32(kScreenMode), p.screen);
    }
    // Not available: off whatever is pressed; modes 0 and 3 are the game's.
    g_cam = g_clock = g_tracker = false;
    // Mode 2 is one the camera sets, so it is handed back as 4, while 0 and 3 must survive
    // unchanged.
    for (u32 mode : {0u, 3u, 2u}) {
        wr32(kScreenMode, mode);
        Ctx c{};
        // 0x000D is 0x8 + 0x4 + 0x1, all three toggles pressed together.
        u2::scryglassStep(c, 0x000D);
        EXPECT_FALSE(u2::scgCameraOn() || u2::scgClockOn() || u2::scgTrackerMode());
        EXPECT_EQ(rd32(kScreenMode), mode == 2 ? 4u : mode);
    }
}

TEST_F(RestoredSwitches, TheBorderedViewIsPatchSwitch50AndTheLinesKeepBothReleases) {
    for (bool on : {true, false}) {
        g_bordered = on;
        u2::syncBorderedView();
        EXPECT_EQ(patchSwitches()[50], on ? 1 : 0);
    }
    struct Line {
        u32 id, usa, europe, word;
    } want[] = {{50, 0x80010FD4, 0x80011BB4, 0x480000D8},
                {1, 0x8004472C, 0x80045C20, 0x38000001},
                {2, 0x8004472C, 0x80045C20, 0x38000002},
                {3, 0x8003D544, 0x8003E9C0, 0x480000D8}};
    // An ASSERT, because the loop below indexes both arrays by the same counter and would run past
    // the shorter one. Order matters too: rows are compared by position, not looked up by id.
    ASSERT_EQ(std::size(u2::kPatchLines), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(u2::kPatchLines[i].id, want[i].id);
        EXPECT_EQ(u2::kPatchLines[i].usa, want[i].usa);
        EXPECT_EQ(u2::kPatchLines[i].europe, want[i].europe);
        EXPECT_EQ(u2::kPatchLines[i].word, want[i].word);
    }
}

// The green Pilz: the texture-set selector, the dialogue icon (only after
// the icon table's names check out) and the Pilz actors' pattern.
TEST_F(RestoredSwitches, TheGreenPilzChecksTheGamesTablesFirst) {
    // This kObject hides the file-level one; here it is the object whose word at +164 receives the
    // pattern.
    constexpr u32 kNames = 0x803054A8, kIcons = 0x803CE7D0, kSelector = 0x8033BA38, kObject = 0x80514000;
    auto text = [](u32 at, const char* t) { std::strcpy(reinterpret_cast<char*>(hostp(at)), t); };
    text(0x80510100, "pilz_ri.bti"), text(0x80510200, "pilz_icon.bti");
    wr32(kNames + 64, 0x80510100);
    wr32(kNames + 60, 0x80510200);
    wr32(kIcons + 3080, 0x80510300);  // the green icon
    wr32(kIcons + 3104, 0x80510400);  // the icon in use
    // The rows link up by arithmetic: 1176 is 28 * 42, the row of actor type 42, and its first
    // word, 2, picks the 64-byte appearance row at +128. The selector is the same type row's word
    // at +16.
    wr32(0x8033B590 + 1176, 2);       // texture set 2: two patterns
    wr32(0x80389B68 + 128 + 32, 2);
    wr32(0x80389B68 + 128 + 36, 0x80512000);
    // Entry 1 of the pattern array. Entry 0 stays zero from the fixture's clearing, so selector 1
    // yields 0xB0B0 and selector 0 yields 0.
    wr32(0x80512004, 0xB0B0);
    wr32(0x803D48A0, 0x80513000);  // a Pilz in slot 0
    wr32(0x80513000 + 60, 42);
    wr32(0x80513000 + 4, kObject);
    struct Step {
        bool on;
        u32 selector, icon, pattern;
        const char* log;
    } steps[] = {
        {true, 1, 0x80510300, 0xB0B0,
         "[unused] green Pilz: dialogue icon pilz_icon (green)\n[unused] Pilz texture set 1 (green, pilzo2)\n"
         "[unused] green Pilz: actor 80513000 texture pattern 00000000 -> 0000B0B0\n"},
        {true, 1, 0x80510300, 0xB0B0, ""},
        {false, 0, 0x80510400, 0, "[unused] Pilz texture set 0 (retail)\n"},
        {false, 0, 0x80510400, 0, ""},
    };
    for (const Step& st : steps) {
        g_pilz = st.on;
        EXPECT_EQ(captured(u2::updateGreenPilz), st.log);
        EXPECT_EQ(rd32(kSelector), st.selector);
        EXPECT_EQ(rd32(kIcons + 3104), st.icon);
        EXPECT_EQ(rd32(kObject + 164), st.pattern);
    }
    // A selector value of neither set is never overwritten (one line).
    wr32(kSelector, 2);
    g_pilz = true;
    EXPECT_EQ(captured(u2::applyPilzTextureSet), "[unused] pilzo texture set is 00000002, left alone\n");
    EXPECT_EQ(captured(u2::applyPilzTextureSet), "");
    EXPECT_EQ(rd32(kSelector), 2u);
    // Icon names that are not the Pilz's: the icon is never touched.
    u2::detail::resetGreenPilzForTest();
    // Already the green set, so the update has no selector change to log and the expected text
    // holds only the name complaint and the actor line.
    wr32(kSelector, 1);
    wr32(kIcons + 3104, 0x80510400);
    // Overwrites the string behind the name table's +64 entry; the pointer stays valid, so only
    // the name comparison can fail. The actor's pattern is still changed, as that doesn't depend
    // on the icon names.
    text(0x80510100, "ollo_icon.bti");
    EXPECT_EQ(captured(u2::updateGreenPilz),
              "[unused] dialogue icon table: unexpected names 'ollo_icon.bti' / 'pilz_icon.bti'\n"
              "[unused] green Pilz: actor 80513000 texture pattern 00000000 -> 0000B0B0\n");
    EXPECT_EQ(rd32(kIcons + 3104), 0x80510400u);
}

// The developer aids after the HUD update: the position override at its
// update count, and the nozzle diagnostics' lines and L-held byte diff.
TEST_F(RestoredSwitches, TheTeleportAndTheNozzleDiagnostics) {
    setenv("QV_TELEPORT", "100,0,200", 1);  // no count: the 300th update
    setenv("QV_NOZZLE_DUMP", "1", 1);
    constexpr u32 kActor = 0x80520000, kRecord = 0x80530000, kNozzle = 0x80531000;
    // The actor in slot 0 supplies the dump's fields: +4480 is the printed mode, the nozzle's +60
    // its type, and the record's +784 the first action number.
    wr32(0x803D48A0, kActor);
    wr32(kActor + 1956, kNozzle);
    wr32(kNozzle + 60, 6);
    wr32(kActor + 2020, kRecord);
    wr32(kActor + 4480, 3);
    std::string teleports;
    // One update beyond the 300th, so a teleport that repeated would add a second line.
    for (int i = 1; i <= 301; ++i) teleports += captured(u2::teleportStep);
    EXPECT_EQ(teleports, "[unused] teleported Ollo to 100,0,200\n");
    EXPECT_EQ(rdf32(kActor + 76), 200.0f);

    auto update = [](u16 buttons) {
        testing::internal::CaptureStdout();
        u2::nozzleDump(buttons);
        return testing::internal::GetCapturedStdout();
    };
    const std::string first = update(0);
    EXPECT_EQ(
        test_support::firstOutOfOrder(first, {"[nozzle] frame 0: btn 0000 mode 3 element 0 meter 0 nozzle type 6\n",
                                              "[nozzle] action 0/0/0 L=0 timers 0.00 0.00 in: 00000000 "}),
        "")
        << first;
    wr8(kActor + 900, 1);  // changes with L up: noise
    EXPECT_EQ(update(0), "");
    // Byte 900 changed earlier with L up, so this further change must stay out of the diff. Byte
    // 1000 changes first under L and is printed as offset:old>new, 1000:0>9.
    wr8(kActor + 900, 2);
    wr8(kActor + 1000, 9);  // changes while L is held
    wr32(kRecord + 784, 4);
    std::string held;
    for (int i = 0; i < 15; ++i) held += update(0x0040);
    EXPECT_EQ(
        test_support::firstOutOfOrder(held, {"[nozzle] frame 0: btn 0040 mode 3", "[nozzle] action 4/0/0 L=1 timers ",
                                             "[nozzle] L-held diff: 1000:0>9\n"}),
        "")
        << held;
    // The environment belongs to the whole process, so a variable left set would still be there
    // for later tests.
    unsetenv("QV_TELEPORT");
    unsetenv("QV_NOZZLE_DUMP");
}

// The early ghost shading and lighting: what the game's bodies are given.
u32 g_passSeen = 0, g_r7 = 0, g_r9 = 0;
// Stand in for the game's functions and only record the registers they receive, which shows what
// was altered before the body ran.
void drawPassBody(Ctx& c) { g_passSeen = c.r[3]; }
void lightingBody(Ctx& c) { g_r7 = c.r[7], g_r9 = c.r[9]; }
const SymEntry kGhostSyms[] = {{"fn_8005A5D4", 0x8005A5D4}, {"fn_80060E70", 0x80060E70}};
const FuncEntry kGhostFuncs[] = {{0x8005A5D4, lightingBody}, {0x80060E70, drawPassBody}};
// The literal 2s are the lengths of the tables above and must change with them.
GameModule g_ghostModule{kModuleAbiVersion, "GQVE01", kGhostFuncs, 2, kGhostSyms, 2, kGhostFuncs, 2, nullptr};

TEST_F(RestoredSwitches, EarlyGhostShadingAndLightingChangeOnlyTheirCalls) {
    setenv("QV_EARLY_GHOSTS", "1", 1);
    setGameModule(&g_ghostModule);
    // Only bit 0x10 is cleared and the rest pass through: 0x35 becomes 0x25, and 0x20 stays as it
    // is.
    const struct {
        u32 r3, seen;
    } passes[] = {{0x10, 0x00}, {0x30, 0x20}, {0x20, 0x20}, {0x00, 0x00}, {0x13, 0x03}, {0x35, 0x25}};
    for (const auto& p : passes) {
        Ctx c{};
        c.r[3] = p.r3;
        hleLookup("fn_80060E70")(c);
        EXPECT_EQ(g_passSeen, p.seen) << p.r3;
    }
    // The lighting change depends on the return address: with the switch on, lr 0x80058294 gets 64
    // and 2, while a call returning four bytes later keeps its own 5 and 6.
    const struct {
        bool on;
        u32 lr, r7, r9;
    } calls[] = {{true, 0x80058294, 64, 2}, {true, 0x80058298, 5, 6}, {false, 0x80058294, 5, 6}};
    for (const auto& k : calls) {
        g_ghostLighting = k.on;
        Ctx c{};
        c.lr = k.lr;
        c.r[7] = 5, c.r[9] = 6;
        hleLookup("fn_8005A5D4")(c);
        EXPECT_EQ(g_r7, k.r7);
        EXPECT_EQ(g_r9, k.r9);
    }
    // Unhooks the fake module so later tests don't resolve functions to these recording bodies.
    setGameModule(nullptr);
    unsetenv("QV_EARLY_GHOSTS");
}

}  // namespace
