// The mirror world on the program's road: qvrun recompiles the title of
// tests/titles/mirror with the mirror's hooks listed and runs it with the
// switch or the setting a user would set. What the game's own functions saw
// is the title's report; the hooks' lines are the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace {

// A mirrored frame's report: the stick's X negated once for the nested
// readers and put back after them, the wipe pieces at 640 - x (not outside
// the wipe), the HUD rectangle about x = 320 moved by 16 (not the other, not
// outside the HUD); the map's world table drawn with a copy of its matrix,
// the first column negated, the focus byte 1 inside the map's draw and put
// back after it, the camera floats flipped for the resets and put back; the
// map marker drawn at x = -120 from the frame after the one the mirror
// comes on in (the call's patch is switched at each frame's end), the game's
// position left as it was.
const char kMirrored[] =
    " stick -50 25 nested -50 25 -50 25 after 50 -25 wipe 540 40 plain 100 rect 116 540 100 500 outside 100 524\n"
    "f%d map 0 bf800000 3f800001 bf800004 bf800008 3f80000b focus 1 then 7 7 camera c0000000 c0400000 then "
    "40000000 40400000 marker 7 %d 30 -45 at 120\n";

// The title's report of frame f as qemu-ppc ran it (no hooks: no mirror).
std::string plainFrame(const std::string& reference, int f) {
    const std::string from = "f" + std::to_string(f) + " ", to = "f" + std::to_string(f + 1) + " ";
    const std::size_t a = reference.find(from), b = reference.find(to);
    const std::size_t end = b == std::string::npos ? reference.find("copies") : b;
    return a == std::string::npos ? "missing" : reference.substr(a, end - a);
}

std::string mirroredFrame(int f) {
    char line[512];
    std::snprintf(line, sizeof line, kMirrored, f, f == 3 ? 120 : -120);
    return "f" + std::to_string(f) + line;
}

// The title's own lines of its output (the host's begin with '[').
std::string reportOf(const std::string& out) {
    std::string report;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out[at] != '[') report += out.substr(at, end - at);
        at = end;
    }
    return report;
}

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
    const std::string reference =
        test_support::readText(std::filesystem::path(TITLES_DIR) / "mirror" / "reference.out");
    ASSERT_EQ(plainFrame(reference, 4).find("f4 "), 0u) << reference;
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
        // The title scene's frames as the game plays them, the game-play
        // scene's mirrored.
        std::string frames;
        for (int f = 1; f <= 4; ++f) frames += f >= 3 && k.mirrored ? mirroredFrame(f) : plainFrame(reference, f);
        EXPECT_EQ(reportOf(r.out), frames + "copies 4\n");
        EXPECT_EQ(count(out, "[ub] PAL rule applied: fn_8005F8B8 mirrored screen copy"), k.mirrored ? 1u : 0u) << out;
        EXPECT_EQ(count(out, "[mirror] on at guest frame "), k.mirrored ? 1u : 0u) << out;
        EXPECT_EQ(count(out, "[mirror] Scryglass map drawn mirrored (fn_80029DD4)"), k.mirrored ? 1u : 0u) << out;
        if (k.mirrored) {
            EXPECT_NE(out.find("[mirror] on at guest frame 3 (mirror world)"), std::string::npos) << out;
        }
    }
}

}  // namespace
