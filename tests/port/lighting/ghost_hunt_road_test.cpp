// The ghost-hunt test player on the program's road: the real program main
// with its default host (the menu's window probe) on the ghost-hunt title,
// in a window on a private Xvfb, enhanced lighting on in settings.ini, a
// scripted input on the command line (--input) and the hunt's switches as a
// tester sets them. The title reports port 1's record whenever the pad read
// changes it, and the answers and messages of the game's ghost message
// function; the hunt's own lines are the host's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/port/menu/title_suite.h"
#include "tests/recomp/game/lights/fifo_decoder.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

const char kSettings[] = "[enhanced_lighting]\nenabled=true\n";
// An entry that never comes due: the script is there, its buttons are not.
const char kScript[] = "p4:100000:A";

class GhostHuntRoad : public probetest::TitleSuite<GhostHuntRoad> {
public:
    static constexpr const char* kTitleDir = GHOST_HUNT_TITLE_DIR;
    static constexpr const char* kTempName = "ghost-hunt-road";
    static constexpr const char* kProbe = WINDOW_PROBE;

protected:
    // Runs the program until the title ends; its log and decoded FIFO.
    std::string run(const probetest::Env& env, bool scripted, fifotest::Decoded& stream) {
        const fs::path data = freshData(), dump = folder() / "fifo.bin", log = folder() / "out.log";
        fs::remove(dump);
        test_support::writeText(data / "Quellhaven Recompiled" / "settings.ini", kSettings);
        probetest::Env all = {{"PRISM_FIFO_DUMP", dump.string()}};
        all.insert(all.end(), env.begin(), env.end());
        exitCode_ = probetest::runProbe(probeRun(
            data, log, all, scripted ? std::vector<std::string>{"--input", kScript} : std::vector<std::string>{}));
        const std::string bytes = test_support::readText(dump);
        fifotest::Decoder d;
        stream = d.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return test_support::readText(log);
    }
};

// The ghost lights' records of a frame's light command whose id is the
// actor: how many frames carry it, and the radius of the last.
int framesWithLight(const fifotest::Decoded& stream, uint32_t actor, int& commands, float& radius) {
    int with = 0;
    commands = 0;
    for (const fifotest::Extension& e : stream.extensions) {
        if (e.sub != 0x0053) continue;
        ++commands;
        for (uint32_t k = 0; k < e.u8(0); ++k)
            if (fifotest::light_word(e, k, 9) == actor) {
                ++with;
                radius = fifotest::light_float(e, k, 6);
            }
    }
    return with;
}

// Wait, aim at pass 150, the turn toward the ghost (0, 63), the stun's R,
// C-stick and closing stick (QV_GHOST_HUNT_DIV=0 counts as 1: the full
// 127), the latch's pull away (0, -127), the release 31 passes on, the
// short steps back in wait, and aim again 21 passes after the release.
TEST_F(GhostHuntRoad, TheHuntSteersPortOneThroughTheFight) {
    fifotest::Decoded stream;
    const std::string log = run({{"QV_GHOST_HUNT", "1"}, {"QV_GHOST_HUNT_DIV", "0"}}, true, stream);
    EXPECT_EQ(exitCode_, 0) << log;
    const std::map<int, std::string> want = {
        {150, "0000 0,-42 c 0 r 0"},     {151, "0000 0,63 c 0 r 0"},    {156, "0000 0,0 c 0 r 0"},
        {170, "0020 0,127 c 100 r 255"}, {190, "0020 0,0 c 100 r 255"}, {201, "0020 0,-127 c 100 r 255"},
        {232, "0000 0,0 c 0 r 0"},       {240, "0000 0,-42 c 0 r 0"},   {242, "0000 0,0 c 0 r 0"},
        {250, "0000 0,-42 c 0 r 0"},     {252, "0000 0,0 c 0 r 0"},     {253, "0000 0,63 c 0 r 0"},
        {258, "0000 0,0 c 0 r 0"},
    };
    EXPECT_EQ(probetest::padChanges(log), want) << log;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(log, m, std::regex(R"(\[ghosthunt\] f150 target ([0-9A-F]{8}) a 1.00 d 300 ai A: aim\n)")))
        << log;
    const std::string ghost = m[1];
    for (const std::string& line : std::vector<std::string>{
             "[ghosthunt] f171 bound (stunned), closing in d 300\n",
             "[ghosthunt] f200 hooked " + ghost + " hp 80 ai A: pulling\n", "[ghosthunt] f231 released (hp 80)\n",
             "[ghosthunt] f240 wait: nearest " + ghost + " ai A d 300 hoovrix mode 1\n",
             "[ghosthunt] f252 target " + ghost + " a 1.00 d 300 ai A: aim\n", std::string("message 21 at 100: 0\n")})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("beam message ->"), std::string::npos) << log;
    // The ghost the hunt chased is a light of every frame's light command
    // once it has been drawn: size class 2's reach.
    int commands = 0;
    float radius = 0;
    ASSERT_EQ(stream.error, "") << log;
    EXPECT_EQ(framesWithLight(stream, uint32_t(std::stoul(ghost, nullptr, 16)), commands, radius), 259);
    EXPECT_EQ(commands, 260);
    EXPECT_FLOAT_EQ(radius, 560);
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

// Without --input the hunt leaves the pads alone; the beam-message aid
// tells the ghost in AI state A it is in the beam every pass while the
// vacuum's mode word is set, and the game's "is it in the beam" message
// right after one is answered yes.
TEST_F(GhostHuntRoad, TheBeamMessageAidWorksWithoutTheScript) {
    fifotest::Decoded stream;
    const std::string log = run({{"QV_GHOST_HUNT", "1"}, {"QV_GHOST_HUNT_BEAM", "A"}}, false, stream);
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_TRUE(probetest::padChanges(log).empty()) << log;
    EXPECT_EQ(log.find(": aim\n"), std::string::npos) << log;
    for (const char* line :
         {"message 21 at 1: 0\n", "message 21 at 100: 1\n", "in-beam messages 239, first 1, last 259, word 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"(\[ghosthunt\] f2 beam message -> [0-9A-F]{8} ai A d 300 result 0 lit 0 sub [0-9A-F]{8} st 0 t 0 n 0\n)")))
        << log;
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"(\[ghosthunt\] f171 beam message -> [0-9A-F]{8} ai A d 300 result 0 lit 0 sub [0-9A-F]{8} st 3 t 0 n 0\n)")))
        << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

}  // namespace
