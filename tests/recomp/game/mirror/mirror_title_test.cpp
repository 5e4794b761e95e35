// The mirror world on the program's road: qvrun recompiles the title of
// tests/titles/mirror with the mirror's hooks listed and runs it with the
// switch or the setting a user would set. What the game's own functions saw
// is the title's report; the hooks' lines are the host's.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace {

// The title scene's frames, as the game plays them.
const char kPlain[] = " stick 50 -25 nested 50 -25 50 -25 after 50 -25 wipe 100 600 plain 100"
                      " rect 100 524 100 500 outside 100 524\n";
// Mirrored: the stick's X negated once for the nested readers and put back
// after them, the wipe pieces at 640 - x (not outside the wipe), the HUD
// rectangle about x = 320 moved by 16 (not the other, not outside the HUD).
const char kMirrored[] = " stick -50 25 nested -50 25 -50 25 after 50 -25 wipe 540 40 plain 100"
                         " rect 116 540 100 500 outside 100 524\n";

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(MirrorTitle, TheSwitchAndTheSettingMirrorTheGamePlaySceneOnly) {
    struct Case {
        const char* name;
        const char* env;
        const char* settings;
        bool mirrored;
    };
    const Case kCases[] = {
        {"switch", "QV_MIRROR=1", "", true},
        {"setting", "QV_MIRROR=", "[gameplay]\nmirror_world=true\n", true},
        {"switch off wins", "QV_MIRROR=0", "[gameplay]\nmirror_world=true\n", false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        test_support::TempDir dir("mirror_title");
        std::string args = titles::titleArgs("mirror") + " --hooks " + MIRROR_HOOKS;
        if (*k.settings) {
            test_support::writeText(dir / "settings.ini", k.settings);
            args += " --settings " + (dir / "settings.ini").string();
        }
        const titles::Proc r = titles::runQvrun(dir.path(), std::string("timeout 300 env ") + k.env + " ", args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string out = r.out + r.err;
        const std::string late = k.mirrored ? kMirrored : kPlain;
        EXPECT_NE(out.find(std::string("f1") + kPlain + "f2" + kPlain + "f3" + late + "f4" + late), std::string::npos)
            << out;
        EXPECT_NE(out.find("copies 4\n"), std::string::npos) << out;
        EXPECT_EQ(count(out, "[ub] PAL rule applied: fn_8005F8B8 mirrored screen copy"), k.mirrored ? 1u : 0u) << out;
        EXPECT_EQ(count(out, "[mirror] on at guest frame "), k.mirrored ? 1u : 0u) << out;
        if (k.mirrored) {
            EXPECT_NE(out.find("(mirror world)"), std::string::npos) << out;
        }
    }
}

}  // namespace
