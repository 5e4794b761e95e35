// The co-op title's pictures on the graphics device (qvrun's frame road):
// the split view with player 2's meter in view 1's half, the same split in
// the mirror world with the halves swapped, and the shared view with player
// 2's meter beside player 1's. The screenshots are kept in the test's folder
// (COOP_PICTURES=folder keeps them there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/recomp/game/coop/coop_hooks.h"
#include "tests/titles/qvrun_process.h"
#include "tests/titles/reference/raster.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};
constexpr Rgb kRed{0xD0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xE0}, kYellow{0xF0, 0xD0, 0x20}, kCyan{0x20, 0xE0, 0xE0};

bool near(const picture::Image& img, int x, int y, Rgb c) {
    const uint8_t* p = img.at(x, y);
    return std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8;
}

class CoopPictures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "coop_pictures_XXXXXX").string();
        tmp_ = mkdtemp(tmpl.data());
        hooks_ = tmp_ / "hooks.txt";
        std::ofstream(hooks_) << cooptitle::kHooks;
    }
    void TearDown() override { fs::remove_all(tmp_); }

    picture::Image shot(int frame, const std::string& env, const std::string& name) {
        const fs::path file = tmp_ / (name + ".ppm");
        const titles::Proc r =
            titles::runQvrun(tmp_, env,
                             titles::titleArgs("coop_gx") + " --hooks " + hooks_.string() + " --frames " +
                                 std::to_string(frame) + " --screenshot " + file.string());
        EXPECT_EQ(r.code, 0) << r.err;
        picture::Image img;
        std::string error;
        EXPECT_TRUE(picture::readPpm(file.string(), img, error)) << error << r.err;
        if (const char* keep = std::getenv("COOP_PICTURES")) {
            fs::create_directories(keep);
            fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
        }
        return img;
    }

    fs::path tmp_, hooks_;
};

constexpr const char* kCoop = "QV_COOP=1 QV_COOP_FIXES=1 ";

TEST_F(CoopPictures, SplitViewWithPlayer2sMeterInItsHalf) {
    const picture::Image img = shot(3, kCoop, "split");
    ASSERT_EQ(img.width, 640);
    EXPECT_TRUE(near(img, 160, 200, kRed));     // view 0: player 1's view on the left
    EXPECT_TRUE(near(img, 480, 200, kBlue));    // view 1: player 2's on the right
    EXPECT_TRUE(near(img, 95, 428, kYellow));   // player 1's meter, 6 health
    EXPECT_TRUE(near(img, 385, 428, kYellow));  // player 2's meter, 3 health, in view 1's half
    EXPECT_TRUE(near(img, 400, 428, kBlue));
    EXPECT_TRUE(near(img, 364, 404, kCyan));  // its marks moved with it
}

// The game's screen copy in the split view: each view's copy as the game
// makes it; in the mirror world held back and made once after the last
// view, mirrored, with the game's 2D set-up (a, ortho, b) after it; in the
// shared view (frames 4 and 5) as the game makes it again.
TEST_F(CoopPictures, MirrorWorldSplitMakesTheSceneCopyOnceAfterTheLastView) {
    struct Row {
        const char* env;
        const char* split;
    };
    for (const Row& r : {Row{"", "copies view0 copy hud view1 copy hud ortho ortho ortho\n"},
                         Row{"QV_MIRROR=1 ", "copies view0 hud view1 hud copy a ortho b ortho ortho ortho\n"}}) {
        const titles::Proc p =
            titles::runQvrun(tmp_, std::string(kCoop) + r.env,
                             titles::titleArgs("coop_gx") + " --hooks " + hooks_.string() + " --frames 5");
        ASSERT_EQ(p.code, 0) << p.err;
        const std::string shared = "copies view0 copy hud ortho ortho\n";
        EXPECT_NE(p.out.find(std::string(r.split) + r.split + r.split + shared + shared), std::string::npos)
            << r.env << p.out;
        const bool mirrored = *r.env != 0;
        EXPECT_EQ(p.err.find("[mirror] 2-player views: the mirrored scene copy is made after the last view\n") !=
                      std::string::npos,
                  mirrored)
            << p.err;
        EXPECT_EQ(p.err.find("fn_8005F8B8 mirrored screen copy") != std::string::npos, mirrored) << p.err;
    }
}

TEST_F(CoopPictures, MirrorWorldSplitSwapsTheHalves) {
    const picture::Image img = shot(3, std::string(kCoop) + "QV_MIRROR=1 ", "mirrored");
    EXPECT_TRUE(near(img, 160, 200, kBlue));
    EXPECT_TRUE(near(img, 480, 200, kRed));
    EXPECT_TRUE(near(img, 95, 428, kYellow));
    EXPECT_TRUE(near(img, 385, 428, kYellow));
}

TEST_F(CoopPictures, SharedViewWithPlayer2sMeterBesidePlayer1s) {
    const picture::Image img = shot(6, kCoop, "shared");
    EXPECT_TRUE(near(img, 160, 200, kRed));
    EXPECT_TRUE(near(img, 480, 200, kRed));
    EXPECT_TRUE(near(img, 95, 428, kYellow));
    EXPECT_TRUE(near(img, 215, 428, kYellow));  // 150 units to the right, 3 health
    EXPECT_TRUE(near(img, 240, 428, kRed));
    EXPECT_TRUE(near(img, 194, 404, kCyan));
}

}  // namespace
