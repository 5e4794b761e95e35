// The program's version and the comparison every release check makes.
#include <gtest/gtest.h>

#include "port/update/version.h"
#include "tests/port/diagnostics/env_scope.h"

namespace {

using port::update::compareVersions;

// Parts missing on one side count as 0, so 1.7 equals 1.7.0, and a part without leading digits is
// also 0: 1.x.3 equals 1.0.3, while " 3" reads as 0 and sorts below 3. A number too long for an
// integer must still rank above 1 and not wrap.
TEST(Versions, CompareByNumbersBetweenDots) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"1.7.4", "v1.7.4.0", 0},
        {"v1.7.4", "1.7.4", 0},
        {"1.7.4-beta2", "1.7.4", 0},
        {"1.7.4 and words", "1.7.4", 0},
        {"1.7.4+build5", "1.7.4", 0},
        {"1.7", "1.7.0", 0},
        {"1.7.10", "1.7.9", 1},
        {"1.9", "1.10", -1},
        {"", "0", 0},
        {"V2", "1.99.99", 1},
        {"1.7.4rc1", "1.7.4", 0},
        {"1.x.3", "1.0.3", 0},
        {"1..2", "1.0.2", 0},
        {"v", "", 0},
        {"1.-2", "1.0", 0},
        {" 3", "3", -1},
        {"1.7.4", "1.7.5", -1},
        {"99999999999999999999999", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Run with the sides swapped, so the result must be exactly -1, 0 or 1 and change sign
        // with the order.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

TEST(Versions, RunningVersionFollowsTheSwitch) {
    EXPECT_EQ(port::update::programVersion(), "1.7.4");
    test_support::EnvScope env;
    env.set("QV_UPDATE_VERSION", "v1.2.0");
    EXPECT_EQ(port::update::readRunningVersion(), "1.2.0");
    env.set("QV_UPDATE_VERSION", "V3");
    EXPECT_EQ(port::update::readRunningVersion(), "3");
    // An empty value counts as unset and falls back to the program's own version.
    env.set("QV_UPDATE_VERSION", "");
    EXPECT_EQ(port::update::readRunningVersion(), "1.7.4");
    env.set("QV_UPDATE_VERSION", nullptr);
    EXPECT_EQ(port::update::readRunningVersion(), "1.7.4");
}

}  // namespace
