// The portal clipping fix on the program's road: qvrun recompiles the title
// of tests/titles/portal with the hook listed and runs it with the switch,
// the setting and the picture's shape a user would set. The title reports
// the rectangle each of its three portals is left with (its game routine
// writes 1 2 3 4) and the projection's first entry inside and after it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace {

// The doorway straddling the near plane, clipped (see portal_test.cpp for
// the geometry); the one whose rectangle the game keeps and the one wholly
// in front left as the game wrote them.
const char kFixed[] = "portal 0: 159 279 481 361 seen 1000 after 1000\n";
const char kGame[] = "portal 0: 1 2 3 4 seen 1000 after 1000\n";
const char kOthers[] = "portal 1: 1 2 3 4 seen 1000 after 1000\nportal 2: 1 2 3 4 seen 1000 after 1000\n";
// 16:9: the projection's x row scaled by 0.75 for the routine only, the
// clipped rectangle narrowed with it.
const char kWide[] =
    "portal 0: 199 279 441 361 seen 750 after 1000\nportal 1: 1 2 3 4 seen 750 after 1000\n"
    "portal 2: 1 2 3 4 seen 750 after 1000\n";

std::string reportOf(const std::string& out) {
    std::string report;
    for (std::size_t at = out.find("portal "); at != std::string::npos; at = out.find("portal ", at + 1))
        report += out.substr(at, out.find('\n', at) + 1 - at);
    return report;
}

TEST(PortalTitle, TheSwitchWinsOverTheSettingAndTheWideProjectionIsPutBack) {
    struct Case {
        const char* name;
        const char* env;
        const char* settings;
        const char* args;
        std::string want;
    };
    const Case kCases[] = {
        {"default", "", "", "", std::string(kFixed) + kOthers},
        {"setting off", "", "[enhancements]\nportal_clip_fix=false\n", "", std::string(kGame) + kOthers},
        {"switch off", "QV_PORTAL_FIX=0", "", "", std::string(kGame) + kOthers},
        {"switch on, setting off", "QV_PORTAL_FIX=1", "[enhancements]\nportal_clip_fix=false\n", "",
         std::string(kFixed) + kOthers},
        {"16:9", "QV_ALLOW_CPU_GPU=1", "", " --frames 1 --aspect 16:9", kWide},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        test_support::TempDir dir("portal_title");
        std::string args = titles::titleArgs("portal") + " --hooks " + PORTAL_HOOKS + k.args;
        if (*k.settings) {
            test_support::writeText(dir / "settings.ini", k.settings);
            args += " --settings " + (dir / "settings.ini").string();
        }
        const titles::Proc r = titles::runQvrun(dir.path(), std::string("timeout 300 env ") + k.env + " ", args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(reportOf(r.out + r.err), k.want) << r.out << r.err;
    }
}

}  // namespace
