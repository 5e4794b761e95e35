// The viewer's game side on the program's road: the real program main with
// its default host on a title that stands in for the game under its names
// (heap class, mdl routines, matrix routines; tests/titles/viewer_game) and
// ends each frame through QVChangeFrameBuffer__Fv, where the developer hub
// runs the viewer's guest frame. The switch or the command line a user would
// set opens the viewer; the start-up model from the disc catalogue is loaded
// in the game frame with the game's own heap class. What the title's stand-ins
// do is ours: this shows what the viewer passes and reads back, not that the
// game's own models load right.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/port/viewer/road_program.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/shell_command.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

class ViewerGameRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        program_ = new viewertest::RoadProgram;
        std::vector<disctest::TestFile> extra = viewertest::treeFiles(VIEWER_MAP_TREE_DIR);
        for (disctest::TestFile& f : viewertest::treeFiles(VIEWER_GAME_TREE_DIR)) extra.push_back(std::move(f));
        built_ = program_->build(VIEWER_GAME_TITLE_DIR, "viewer-game-road", why_, std::move(extra));
    }
    static void TearDownTestSuite() { delete program_; }
    void SetUp() override {
        if (!xvfb_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(built_) << why_;
    }
    static bool has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

    prism_test::XvfbDisplay xvfb_;
    static viewertest::RoadProgram* program_;
    static bool built_;
    static std::string why_;
};
viewertest::RoadProgram* ViewerGameRoad::program_ = nullptr;
bool ViewerGameRoad::built_ = false;
std::string ViewerGameRoad::why_;

// --model-viewer: the heap made once from the game's root heap, emptied at
// the load, the model built with the viewer's heap current, the game's heap
// words as they were, and the load's line with the scene's centre and radius
// (the file's box, 0..2 0..4 0..8, widened by the stand-in's joints at
// 0 0 0, 2 1 0 and 4 2 0).
TEST_F(ViewerGameRoad, TheStartUpModelLoadsInTheGameFrame) {
    const std::string log = program_->run({{"QV_DEV_VIEWER_STATE", ""}},
                                          {"--model-viewer", "/Chara/olloe.arc#olloe|ldr"}, "[viewer] state f61 ", 0.5);
    EXPECT_EQ(program_->exitCode, 0) << log;
    EXPECT_TRUE(has(log, "heap made 81811000 at 82000000 size 01ff0000 parent root flag 0\n")) << log;
    EXPECT_TRUE(has(log, "[viewer] model heap 82000000: 32704 KiB\n")) << log;
    EXPECT_TRUE(has(log, "heap emptied 81811000\n")) << log;
    EXPECT_TRUE(has(log, "file prepared, 3 joints\nmotion prepared, 10 frames\nmodel built, heap 81811000 flags 0\n"))
        << log;
    EXPECT_TRUE(has(log,
                    "[viewer] loaded /Chara/olloe.arc:olloe/olloe.mdl: 1/1 models, heap 0 KiB used, centre 2 2 4 "
                    "radius 5\n"))
        << log;
    EXPECT_FALSE(has(log, "heaps or words changed")) << log;
    EXPECT_EQ(viewertest::RoadProgram::count(log, "[viewer] model heap"), 1) << log;
    // The game's draw saw the viewer's view in its camera record and 0.0 in
    // the word the viewer clears around it; both are back after the frame.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(log, m, std::regex("mdl drawn, camera view ([0-9a-f]{8}) ([0-9a-f]{8}), word 00000000\n")))
        << log;
    EXPECT_NE(m[1].str(), "00000000");
    // The state lines every 60 viewer frames once models are shown (the load
    // waits for the catalogue, so not at frame 1).
    EXPECT_LT(log.find("[viewer] loaded"), log.find("[viewer] state f61 r13 ")) << log;
    EXPECT_FALSE(has(log, "FATAL")) << log;
}

// QV_DEV_VIEWER on a ghost's J3D model: built by the game's J3D loaders with
// the viewer's heap current, with its two draw buffers; the ghost layer is
// named in the line.
TEST_F(ViewerGameRoad, AGhostsJ3dModel) {
    const std::string log = program_->run({{"QV_DEV_VIEWER", "/Ghost/teresa.arc"}}, {}, "[viewer] loaded ", 0.5);
    EXPECT_EQ(program_->exitCode, 0) << log;
    EXPECT_TRUE(has(log, "J3D model data, flags 54020000, heap 81811000\n")) << log;
    EXPECT_TRUE(has(log, "J3D model built, 00010000 0\ndraw buffer 1024\ndraw buffer 1024\n")) << log;
    EXPECT_TRUE(has(log, "[viewer] loaded /Ghost/teresa.arc:teresa.bmd [ghost layer]: 1/1 models, heap ")) << log;
    EXPECT_TRUE(has(log, " KiB used, centre 0 5 1 radius 7\n")) << log;
    EXPECT_FALSE(has(log, "heaps or words changed")) << log;
}

// The backdrop pass on the program's picture: a screenshot of a game frame
// is the backdrop colour from QV_DEV_VIEWER_BG in every pixel (the title's
// own triangle lies under it).
TEST_F(ViewerGameRoad, TheBackdropFillsThePicture) {
    const std::filesystem::path shots = program_->folder() / "shots";
    std::filesystem::create_directories(shots);
    const std::string log = program_->run({{"QV_DEV_VIEWER", "/Chara/olloe.arc#olloe|ldr"},
                                           {"QV_DEV_VIEWER_BG", "102030"},
                                           {"QV_SHOT", shots.string() + ",30,30"}},
                                          {}, "[frame] 45 presents", 0.5);
    EXPECT_EQ(program_->exitCode, 0) << log;
    // Run until well past frame 30 (a sanitized build draws a few frames a
    // second), so the screenshot is written.
    const std::string ppm = test_support::readText(shots / "s00030.ppm");
    ASSERT_GT(ppm.size(), 15u) << log;
    int w = 0, h = 0, max = 0, header = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header), 3);
    ASSERT_EQ(ppm.size(), std::size_t(header + 1 + 3 * w * h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    int other = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1 + 3 * i;
        other += !(p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x30);
    }
    EXPECT_EQ(other, 0) << "pixels not in the backdrop colour";
}

// QV_DEV_VIEWER_SCREENSHOT: once the automatic fit is over (the stand-in
// draws nothing, so it retries and leaves the scene), the picture is saved
// as a PNG in the data folder's screenshots; an independent decoder reads
// it back as the backdrop colour.
TEST_F(ViewerGameRoad, TheSwitchSavesAScreenshot) {
    const std::string log = program_->run({{"QV_DEV_VIEWER", "/Chara/olloe.arc#olloe|ldr"},
                                           {"QV_DEV_VIEWER_BG", "203040"},
                                           {"QV_DEV_VIEWER_SCREENSHOT", ""}},
                                          {}, "[viewer] screenshot ", 0.3, 90);
    EXPECT_EQ(program_->exitCode, 0) << log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        log, m, std::regex("\\[viewer\\] screenshot saved: (.*/screenshots/viewer_olloe_[0-9]{8}-[0-9]{6}\\.png)\n")))
        << log;
    EXPECT_EQ(log.find("[viewer] fit "), std::string::npos) << "nothing covered: the fit leaves the scene" << log;
    const test_support::CommandResult read =
        test_support::runCommand(std::string(VIEWER_TEST_PYTHON) + " -c \"from PIL import Image; i = Image.open('" +
                                 m[1].str() + "'); print(i.mode, i.size, sorted(set(i.getdata())))\"");
    EXPECT_EQ(read.out, "RGB (640, 480) [(32, 48, 64)]\n");
}

// QV_DEV_VIEWER_SWEEP over the models whose name holds "olloe", 4 frames
// each: the stand-in draws nothing, so each picture is empty; the mdl model
// with a joint animation is shot four times, then four times in its bind
// pose, then four times with back faces, and judged EMPTY with both notes;
// the total, and the end of the program with QV_DEV_VIEWER_SWEEP_EXIT.
TEST_F(ViewerGameRoad, TheSweepJudgesEveryModel) {
    const std::filesystem::path shots = program_->folder() / "sweep";
    std::filesystem::create_directories(shots);
    const std::string log = program_->run(
        {{"QV_DEV_VIEWER_SWEEP", "olloe@4"}, {"QV_DEV_VIEWER_SHOTS", shots.string()}, {"QV_DEV_VIEWER_SWEEP_EXIT", ""}},
        {}, "[viewer-sweep] done", 0.5, 90);
    EXPECT_EQ(program_->exitCode, 0) << log;
    EXPECT_TRUE(has(log, "[viewer-sweep] 1 models to check, 4 frames each\n")) << log;
    EXPECT_TRUE(has(log,
                    "[viewer-sweep]    0 EMPTY mdl /Chara/olloe.arc:olloe/olloe.mdl  coverage 0.00%  "
                    "(3 joints, bind pose; first animation frames empty; only with back faces)\n"))
        << log;
    EXPECT_TRUE(has(log, "[viewer-sweep] done: 0 ok, 1 empty, 0 failed\n")) << log;
    EXPECT_EQ(viewertest::RoadProgram::count(log, "[viewer] loaded /Chara/olloe.arc:olloe/olloe.mdl"), 2)
        << "the model, then its bind pose" << log;
    EXPECT_TRUE(std::filesystem::exists(shots / "0000mdl__Chara_olloe.arc_olloe_olloe.mdl.ppm")) << log;
}

// The start-up texture pattern, colour animation and wireframe with the
// start-up model: the archive offers those of the joint animation's stem
// (face_wait: 1 entry 2 frames, 1 material 4 frames) by default, and the
// switches pick others or none. The picker's choice is in the start-up line,
// taken once; the last load prepared the chosen files with the title's
// loaders (intermediate loads may come before it: the choices are applied
// one after the other); the wireframe over the model draws it twice a frame.
TEST_F(ViewerGameRoad, TheStartUpTexturePatternColourAnimationAndWireframe) {
    struct Case {
        const char *txp, *clk, *wire;
        const char *picked, *pattern, *colour;
        int draws;
    };
    const Case cases[] = {
        {"blink", "glow", "1", "faces/face_wait.key, faces/blink.txp, faces/glow.clk;",
         "texture pattern prepared, 1 entries, 3 frames\n", "colour animation prepared, 2 materials, 6 frames\n", 2},
        {"-", "wait", nullptr, "faces/face_wait.key, faces/face_wait.clk;", nullptr,
         "colour animation prepared, 1 materials, 4 frames\n", 1},
        {"nothing", "-", "0", "faces/face_wait.key;", nullptr, nullptr, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.txp) + " " + k.clk);
        std::map<std::string, std::string> env = {
            {"QV_DEV_VIEWER", "/Chara/faces.arc#face"}, {"QV_DEV_VIEWER_TXP", k.txp}, {"QV_DEV_VIEWER_CLK", k.clk}};
        if (k.wire) env["QV_DEV_VIEWER_WIRE"] = k.wire;
        const std::string log = program_->run(env, {}, "mdl draws in a frame: " + std::to_string(k.draws), 0.5);
        EXPECT_EQ(program_->exitCode, 0) << log;
        EXPECT_EQ(viewertest::RoadProgram::count(log, "[viewer] start-up model "), 1) << log;
        EXPECT_TRUE(has(log, std::string("[viewer] start-up model /Chara/faces.arc:faces/face.mdl [mdl], ") + k.picked))
            << log;
        const std::size_t loaded = log.rfind("[viewer] loaded /Chara/faces.arc:faces/face.mdl: 1/1 models");
        ASSERT_NE(loaded, std::string::npos) << log;
        const std::size_t built = log.rfind("model built, heap ", loaded);
        ASSERT_NE(built, std::string::npos) << log;
        const std::string lastLoad = log.substr(built, loaded - built);
        EXPECT_EQ(has(lastLoad, "texture pattern prepared"), k.pattern != nullptr) << lastLoad;
        if (k.pattern) {
            EXPECT_TRUE(has(lastLoad, k.pattern)) << lastLoad;
        }
        EXPECT_EQ(has(lastLoad, "colour animation prepared"), k.colour != nullptr) << lastLoad;
        if (k.colour) {
            EXPECT_TRUE(has(lastLoad, k.colour)) << lastLoad;
        }
        EXPECT_FALSE(has(log, "does not fit")) << log;
        EXPECT_TRUE(has(log, "mdl draws in a frame: " + std::to_string(k.draws) + "\n")) << log;
        // (A frame may draw before the switch is taken, so once the model
        // alone is fine with the wireframe.)
        if (k.draws == 1) {
            EXPECT_FALSE(has(log, "mdl draws in a frame: 2\n")) << "no wireframe without it" << log;
        }
        EXPECT_FALSE(has(log, "FATAL")) << log;
    }
}

// The viewer's window on the road: the user's clicks (the menu's click
// script) reach its camera buttons, Fly and then Fit, in the open viewer.
TEST_F(ViewerGameRoad, TheWindowsCameraButtonsArePressed) {
    const std::string log =
        program_->run({{"QV_DEV_VIEWER", "/Chara/olloe.arc#olloe|ldr"}, {"QV_MENU_CLICK", "40:Fly;50:Fit"}}, {},
                      "[menu-click] Fit frame", 0.2);
    EXPECT_EQ(program_->exitCode, 0) << log;
    const std::size_t fly = log.find("[menu-click] Fly frame"), fit = log.find("[menu-click] Fit frame");
    ASSERT_NE(fly, std::string::npos) << log;
    ASSERT_NE(fit, std::string::npos) << log;
    EXPECT_LT(log.find("[viewer] loaded "), fly) << log;
    EXPECT_LT(fly, fit) << log;
    EXPECT_FALSE(has(log, "FATAL")) << log;
}

// QV_DEV_VIEWER_MAP with a map alone: the Maps tab's whole-map load from the
// title's room table (two rooms and a pointer that is none) and the map
// archive's furniture table: both room models and the chair, turned about Y
// and placed where its row says, and the desk scaled by 2; the lamp no room
// holds is the label's note; the fly camera over the rooms' box (x -100..300,
// y 0..50, z -50..80: R 200, d 680) and the driver's load of the 4 pieces.
TEST_F(ViewerGameRoad, TheStartUpMapLoadsItsRoomsAndFurniture) {
    const std::string log =
        program_->run({{"QV_DEV_VIEWER_MAP", "2"}, {"QV_DEV_VIEWER_STATE", ""}}, {}, "[viewer] state f61 ", 0.3);
    EXPECT_EQ(program_->exitCode, 0) << log;
    EXPECT_TRUE(has(log,
                    "[viewer] map request map 2 all rooms (1 furniture models not found): 2 of 2 rooms, 4 models, fly "
                    "camera at 100.0 320.8 627.3 speed 5.00\n"))
        << log;
    EXPECT_TRUE(has(log,
                    "[viewer] loaded map 2 all rooms (1 furniture models not found): 4/4 models, heap 1 KiB used, "
                    "centre 100 25 15 radius 212\n"))
        << log;
    EXPECT_EQ(viewertest::RoadProgram::count(log, "bin loaded, "), 4) << log;
    // Only the furniture is placed; the room models stand where their files put them.
    EXPECT_EQ(viewertest::RoadProgram::count(log, "bin placed at "), 2) << log;
    EXPECT_TRUE(has(log, "bin placed at 10 0 5\n")) << log;
    EXPECT_TRUE(has(log, "bin placed at 250 0 40\n")) << log;
    EXPECT_FALSE(has(log, "bin animation started")) << "furniture animations are off by default" << log;
    EXPECT_LT(log.find("[viewer] loaded map 2"), log.find("[viewer] state f61 ")) << log;
    EXPECT_FALSE(has(log, "FATAL")) << log;
}

// The Maps tab in the user's hands: the start-up room 0 of map 2 (the hall
// and its chair, with its action animation from QV_DEV_VIEWER_FURNANIM),
// then the click script picks room 1 in the rooms list and presses Load:
// the study and its desk, the lamp counted as not found, and the camera
// over the study alone.
TEST_F(ViewerGameRoad, TheMapsTabLoadsTheChosenRoom) {
    const std::string log = program_->run(
        {{"QV_DEV_VIEWER_MAP", "2:0"}, {"QV_DEV_VIEWER_FURNANIM", ""}, {"QV_MENU_CLICK", "40:x###room1;50:Load"}}, {},
        "[viewer] loaded map 2 room 1", 0.3);
    EXPECT_EQ(program_->exitCode, 0) << log;
    const std::size_t first = log.find("[viewer] loaded map 2 room 0: 2/2 models");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(log.find("bin animation started"), first) << log;
    // The click script notes a press a few frames after it, so the load
    // lies between the two notes.
    const std::size_t chosen = log.find("[menu-click] x###room1 frame"), load = log.find("[menu-click] Load frame");
    ASSERT_NE(chosen, std::string::npos) << log;
    ASSERT_NE(load, std::string::npos) << log;
    EXPECT_LT(first, chosen) << log;
    const std::size_t request = log.find(
        "[viewer] map request map 2 room 1 (1 furniture models not found): 1 of 2 rooms, 2 models, fly camera at "
        "250.0 159.2 328.1 speed 5.00\n");
    ASSERT_NE(request, std::string::npos) << log;
    EXPECT_LT(chosen, request) << log;
    EXPECT_LT(request, log.find("[viewer] loaded map 2 room 1 (1 furniture models not found): 2/2 models")) << log;
    EXPECT_EQ(viewertest::RoadProgram::count(log, "[viewer] map request "), 2) << "the start-up room, then Load" << log;
    EXPECT_FALSE(has(log, "FATAL")) << log;
}

}  // namespace
