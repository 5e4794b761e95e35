// The HUD title through qvrun on the frame road at 4:3, 16:9 and 21:9: the
// 3D view widened (the pillars keep their height, more of the row shows),
// HUD elements at their anchors or kept in the centre, full-width fills and
// the wipe's mask reaching both edges, a scissor rounded outward, and the
// full-screen picture pillarboxed, stretched or zoomed, each screenshot held
// to the picture the reference draws from what such a display should show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/titles/qvrun_process.h"
#include "tests/titles/reference/hud_scene.h"
#include "tests/titles/reference/raster.h"

namespace fs = std::filesystem;

namespace {

using Background = picture::HudView::Background;

struct HudCase {
    const char* name;
    const char* aspect;
    int width;
    bool hudAtEdges;
    Background background;
    unsigned frame;
};

void PrintTo(const HudCase& c, std::ostream* os) { *os << c.name; }

const char* backgroundName(Background b) {
    switch (b) {
        case Background::Pillarbox:
            return "pillarbox";
        case Background::Stretch:
            return "stretch";
        case Background::Zoom:
            return "zoom";
    }
    return "?";
}

class HudPicture : public testing::TestWithParam<HudCase> {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hud_picture_XXXXXX").string();
        tmp_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(tmp_); }
    fs::path tmp_;
};

TEST_P(HudPicture, MatchesTheDisplaysReference) {
    const HudCase& k = GetParam();
    const fs::path settings = tmp_ / "settings.ini";
    std::ofstream(settings) << "[video]\nhud_keep_4x3=" << (k.hudAtEdges ? "false" : "true") << "\n";
    const fs::path shot = tmp_ / "shot.ppm";
    const std::string args = titles::titleArgs("gx_hud") + " --hooks " +
                             (fs::path(TITLES_DIR) / "gx_hud" / "hooks.txt").string() + " --aspect " + k.aspect +
                             " --ws-backgrounds " + backgroundName(k.background) + " --settings " + settings.string() +
                             " --frames " + std::to_string(k.frame) + " --screenshot " + shot.string();
    const titles::Proc r = titles::runQvrun(tmp_, "", args);
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    picture::Image got;
    std::string error;
    ASSERT_TRUE(picture::readPpm(shot.string(), got, error)) << error;
    ASSERT_EQ(got.width, k.width);
    ASSERT_EQ(got.height, 480);
    picture::HudView view;
    view.width = k.width;
    view.hudAtEdges = k.hudAtEdges;
    view.background = k.background;
    view.frame = k.frame;
    const picture::Canvas want = picture::expectedHud(view);
    const picture::Comparison c = picture::compare(got, want);
    if (c.bad > 0) {
        const fs::path keep = fs::path(TITLES_DIR) / "pictures";
        fs::create_directories(keep);
        picture::writePpm((keep / (std::string(k.name) + ".expected.ppm")).string(), want.image());
        fs::copy_file(shot, keep / (std::string(k.name) + ".actual.ppm"), fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(c.bad, 0) << k.name << ": " << c.bad << " pixels off (pictures in " << TITLES_DIR << "/pictures)\n"
                        << c.firstBad;
}

// Frame 3 is the view with its HUD, frame 4 the full-screen picture (frame 1
// shows the EFB before its first clear).
const HudCase kCases[] = {
    {"view_4x3", "4:3", 640, true, Background::Pillarbox, 3},
    {"picture_4x3", "4:3", 640, true, Background::Pillarbox, 4},
    {"view_16x9_hud_at_edges", "16:9", 853, true, Background::Pillarbox, 3},
    {"view_16x9_hud_kept_4x3", "16:9", 853, false, Background::Pillarbox, 3},
    {"picture_16x9_pillarbox", "16:9", 853, true, Background::Pillarbox, 4},
    {"picture_16x9_zoom", "16:9", 853, true, Background::Zoom, 4},
    {"view_21x9_hud_at_edges", "21:9", 1120, true, Background::Pillarbox, 3},
    {"picture_21x9_stretch", "21:9", 1120, true, Background::Stretch, 4},
};

INSTANTIATE_TEST_SUITE_P(Shapes, HudPicture, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HudCase>& info) { return std::string(info.param.name); });

}  // namespace
