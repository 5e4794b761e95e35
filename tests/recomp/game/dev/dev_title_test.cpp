// The developer tools on the program's road: qvrun recompiles the title of
// tests/titles/dev_hub with the developer hooks listed and runs it with the
// switches and the [debug] settings a user would set. What the game's own
// functions saw is the title's report; the hooks' lines are the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace fs = std::filesystem;

namespace {

titles::Proc run(const test_support::TempDir& dir, const std::string& env, const std::string& settings = "") {
    std::string args = titles::titleArgs("dev_hub") + " --hooks " + DEV_HUB_HOOKS;
    if (!settings.empty()) {
        test_support::writeText(dir / "settings.ini", settings);
        args += " --settings " + (dir / "settings.ini").string();
    }
    return titles::runQvrun(dir.path(), "timeout 300 env " + env + " ", args);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every debug switch on from the settings, a start map, two scheduled warps
// on the title screen and a gallery screen from the switches.
TEST(DevTitle, TheHubTheWarpAndTheDebugHooksOnQvrun) {
    test_support::TempDir dir("dev_title");
    const titles::Proc r =
        run(dir,
            "QV_START_MAP=9 QV_START_APPEAR=3 QV_DEV_WARPS=5@2,13:2@3 QV_GALLERY_PARAM=3 QV_DEV_STATUS_LOG=50 "
            "QV_ACTOR_DUMP=100 QV_SCG_CAM=1 QV_NOZZLES=1",
            "[enhancements]\nunused_portrait_models=true\nheart_door=true\n"
            "[unused2]\npink_mice=true\nbordered_view=true\n[debug]\nparticle_report=true\ndepth_blur=true\ninfo_"
            "display=true\nscan_boxes="
            "true\n"
            "axes=true\nhud_test=2\nfont_test=true\nfont_test_latin=true\n");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The title's report and the host's log lines.
    const std::string out = r.out + r.err;

    // The hub ran once per game frame, the debug flags in place before the
    // game's own frame-buffer switch ran, each at its width.
    EXPECT_NE(out.find("flags at the first switch: particle 1 depth 1 hud 1 font 1 line 80304c1c\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("switches 300 set-ups 2\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[dev] f"), 6u) << out;  // frames 50, 100, ... 300
    EXPECT_NE(
        out.find("[dev] f50 scene 5 ingame 1 map 9 room 42 pos 120 0 0 event 00000000 hudoff 0 olloflags 00000000"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[dev] f100 scene 5 ingame 1 map 13 room 42"), std::string::npos) << out;

    // The start map once, at the first set-up; the later of the two warps,
    // applied at frame 95 (the menu, the event and the transition waited),
    // its arrival trigger held back while the game's own check fired and the
    // late one fired after 150 frames.
    EXPECT_EQ(count(out, "[dev] QV_START_MAP: loading map 9 instead of the gloamhall"), 1u) << out;
    EXPECT_NE(out.find("setup 1 at frame 10: map 9 appear 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[dev] warp to map 13 (appear point 2)"), std::string::npos) << out;
    EXPECT_EQ(out.find("[dev] warp to map 5"), std::string::npos) << out;
    EXPECT_NE(out.find("left the scene at frame 95: next map 13 appear 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("setup 2 at frame 95: map 13 appear 2\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[dev] warp: entry event 7 held back (map 13)"), 1u) << out;
    EXPECT_NE(out.find("triggers fired after the arrival: 0 1 160\n"), std::string::npos) << out;

    // The draw pass: 0x40 only in pass 3 and 0x08 only in pass 6, put back
    // after them while the game's own bits stay; the axes once, from pass 2,
    // through the scratch matrix.
    EXPECT_NE(out.find("pass 1 seen 0000 after 0200\npass 2 seen 0200 after 0600\npass 3 seen 0640 after 0e00\n"
                       "pass 6 seen 0e08 after 4e00\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("axes 1: concat 8 1 81810400 draw 81810400 150000\n"), std::string::npos) << out;
    // HUD test 2 shifts only the draw that returns to 0x80043930.
    EXPECT_NE(out.find("hud 803ffd00 80400a90\n"), std::string::npos) << out;
    // The font test's view before every view but the first frame's.
    EXPECT_NE(out.find("ortho 300 default 299\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[dev] QV_GALLERY_PARAM: gallery screen 3 instead of 1"), std::string::npos) << out;
    EXPECT_NE(out.find("gallery 3\n"), std::string::npos) << out;
    // Report texts are taken by the host: the game's queue stays empty.
    EXPECT_NE(out.find("queued 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ollo 11 11 22\n"), std::string::npos) << out;
    // The restored content's steps: the actor dump every 100th game frame
    // (the title has no actors) and, at the first map set-up only, the pink
    // mice's texture set in the type table.
    EXPECT_EQ(count(out, "[actors] f"), 3u) << out;
    EXPECT_NE(out.find("[actors] f100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[actors] f300\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[placements] type 104 texture set 0 -> 1"), 1u) << out;
    // The archive lookup asks for the pink mice's parameter file at both set-ups.
    EXPECT_EQ(count(out, "[placements] /param/ctp/rat1.prm -> /param/ctp/rat2.prm\n"), 2u) << out;
    EXPECT_EQ(count(out, "resource asked for /param/ctp/rat2.prm\n"), 2u) << out;
    // The guarded patches: the portrait words the game held (one foreign
    // word left alone, logged once) and the heart door at the map set-ups;
    // the Scryglass camera on from the start (screen mode 2); the bordered
    // view's patch line taking the view setup's third case.
    EXPECT_NE(out.find("portraits 100 4660 365 (1 reads) doors 7 1 (2 set-ups) screen 2 hud "), std::string::npos)
        << out;
    EXPECT_NE(out.find(" view case 3\n"), std::string::npos) << out;
    // With two views, view 1 gets the game's rectangle, view 2 the screen.
    EXPECT_NE(out.find("views 40 30 600 -16, 1 1 639 479\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[unused] portrait table: unexpected value 1234 at 8036E5F0, not patching\n"), 1u) << out;
    // The nozzles: both resources asked for at the first mode selection,
    // the air nozzle once air is blown (frame 40, loaded by then), the
    // retail one back at frame 80, water from frame 120.
    EXPECT_EQ(test_support::firstOutOfOrder(
                  out, {"nozzle type 8 at frame 40\n", "nozzle type 6 at frame 80\n", "nozzle type 9 at frame 120\n",
                        "nozzle type 6 at frame 160\n", "nozzle changes 4, loads asked at 11 11, 290 selections\n"}),
              "")
        << out;
    EXPECT_EQ(
        test_support::firstOutOfOrder(
            out, {"[nozzle] loading nz_air\n", "[nozzle] loading nz_water\n", "[nozzle] mode 3: nozzle type 6 -> 8\n",
                  "[nozzle] mode 0: nozzle type 8 -> 6\n", "[nozzle] mode 6: nozzle type 6 -> 9\n"}),
        "")
        << out;
    // One frame's order in the host's log: the hub's status line (its step
    // 5), then the restored content's steps, the jukebox's music word (its
    // step 5) before the actor dump (its step 7).
    EXPECT_EQ(test_support::firstOutOfOrder(out, {"[dev] f50 ", "[dev] f100 ", "[jukebox] music now 0000002A\n",
                                                  "[actors] f100\n", "[dev] f150 "}),
              "")
        << out;
}

// No settings: the flags stay the game's (written 0 every frame), the map
// set-up and the gallery untouched; the switches force the player's debug
// byte and HUD test 3.
// A visit of the hidden room's alternate model from the switch: the warp
// to its map, the game's model switch for room 1 once the player is there,
// and back to the retail model when the player leaves the room he arrived
// in; with QV_DEV_ROOM_RETAIL=1 the warp only.
TEST(DevTitle, ALeftoverRoomVisitOnQvrun) {
    struct Case {
        const char* env;
        bool alternate;
    };
    for (const Case& k : {Case{"QV_DEV_ROOM=5@120", true}, Case{"QV_DEV_ROOM=5@120 QV_DEV_ROOM_RETAIL=1", false}}) {
        SCOPED_TRACE(k.env);
        test_support::TempDir dir("dev_title_room");
        const titles::Proc r = run(dir, k.env);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string out = r.out + r.err;
        EXPECT_NE(out.find("[rooms] visit: Hidden Room, bare alternate model (room01A) (map 2 room 1)"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("[dev] warp to map 2 (appear point 0)"), std::string::npos) << out;
        const std::size_t on = out.find("room 1 model 1 at frame "), off = out.find("room 1 model 0 at frame ");
        EXPECT_EQ(on != std::string::npos, k.alternate) << out;
        EXPECT_EQ(off != std::string::npos, k.alternate) << out;
        EXPECT_EQ(count(out, "[rooms] Hidden Room, bare alternate model (room01A): room 1 alternate model 1 selected"),
                  k.alternate ? 1u : 0u)
            << out;
        if (k.alternate) {
            EXPECT_LT(on, off);
            int onFrame = 0, offFrame = 0;
            ASSERT_EQ(std::sscanf(out.c_str() + on, "room 1 model 1 at frame %d (map 2 room 42)", &onFrame), 1) << out;
            ASSERT_EQ(std::sscanf(out.c_str() + off, "room 1 model 0 at frame %d (map 2 room 43)", &offFrame), 1);
            EXPECT_GT(onFrame, 120);
            EXPECT_EQ(offFrame, onFrame + 30) << "the hub at the frame's end sees the room the title left";
            EXPECT_NE(
                out.find(
                    "[rooms] Hidden Room, bare alternate model (room01A): back to the retail model (left the room)"),
                std::string::npos)
                << out;
        }
    }
}

TEST(DevTitle, SwitchesAloneOnQvrun) {
    test_support::TempDir dir("dev_title_switches");
    const titles::Proc r = run(dir, "QV_DEV_OLLO_FLAGS=1 QV_DEV_HUD_TEST=3");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The title's report and the host's log lines.
    const std::string out = r.out + r.err;
    EXPECT_NE(out.find("flags at the first switch: particle 0 depth 0 hud 1 font 0 line 80304bc0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("setup 1 at frame 10: map 2 appear 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("switches 300 set-ups 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ollo 11 cb 22\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hud 80400fa0 80400a90\n"), std::string::npos) << out;
    EXPECT_NE(out.find("gallery 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ortho 300 default 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("axes 0:"), std::string::npos) << out;
    EXPECT_EQ(out.find("[dev] f"), std::string::npos) << out;
    EXPECT_EQ(count(out, "resource asked for /param/ctp/rat1.prm\n"), 1u) << out;
    EXPECT_NE(out.find("portraits 96 4660 96 (1 reads) doors 1 1 (1 set-ups) screen 4 hud "), std::string::npos) << out;
    EXPECT_NE(out.find(" view case 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("views 0 0 0 0, 0 0 0 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("nozzle changes 0, loads asked at 0 0, 290 selections\n"), std::string::npos) << out;
}

}  // namespace
