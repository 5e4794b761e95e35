// Which release runs, canonical addresses and the menu's requirement notes.

#include <gtest/gtest.h>

#include <string>

#include "src/recomp/console/core/version.h"

using namespace recomp;

namespace {

// The running version is one global value. Resetting it after each test lets the next one start
// from the default, USA, which the address test relies on in its first loop.
class Versions : public ::testing::Test {
protected:
    void TearDown() override { ver::current() = ver::Version{}; }
    static void set(ver::Release release, bool usa, bool eu, bool cross) {
        ver::current() = ver::Version{release, usa, eu, cross};
    }
};

}  // namespace

TEST_F(Versions, IdentityTexts) {
    EXPECT_STREQ(ver::gameId(ver::Release::Usa), "GQVE01");
    EXPECT_STREQ(ver::gameId(ver::Release::Europe), "GQVP01");
    EXPECT_STREQ(ver::regionName(ver::Release::Usa), "USA");
    EXPECT_STREQ(ver::regionName(ver::Release::Europe), "PAL");
    EXPECT_EQ(ver::Version{}.release, ver::Release::Usa);
    set(ver::Release::Europe, false, true, false);
    EXPECT_TRUE(recomp::ver::isEuropean());
    set(ver::Release::Usa, true, false, false);
    EXPECT_FALSE(recomp::ver::isEuropean());
}

TEST_F(Versions, CanonicalAddressesOnBothReleases) {
    testing::internal::CaptureStdout();
    // No lookup happens for USA: even 12345678 and 8000BB9C, which has no European address below,
    // come back as they are.
    for (u32 a : {0x8000BB98u, 0x8000BB9Cu, 0x12345678u}) EXPECT_EQ(ver::translateUsAddress(a), a);  // USA: unchanged
    set(ver::Release::Europe, false, true, false);
    struct Case {
        u32 usa, eu;
    } cases[] = {
        {0x8000BB98, 0x8000CA14}, {0x8033B590, 0x8032C5D8}, {0x804D86B8, 0x804C5DA0}, {0x804D86BC, 0x804C5D74},
        {0x804D9B30, 0x804C72A8}, {0x804D0008, 0x804BD6D0}, {0x804D000A, 0x804BD6D2},
    };
    // No single offset would do: 804D86B8 and 804D86BC are neighbours in the USA release, but
    // their European addresses lie 0x2C apart and in reverse order. 804D000A shows that an address
    // inside a word keeps its distance of 2 from the start.
    for (const auto& k : cases) EXPECT_EQ(ver::translateUsAddress(k.usa), k.eu) << std::hex << k.usa;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // 8000BB9C lies just 4 bytes after a mapped address, yet it is not derived from that one. An
    // unknown address gives 0 and one line in the log.
    EXPECT_EQ(ver::translateUsAddress(0x8000BB9C), 0u);
    EXPECT_EQ(ver::translateUsAddress(0x80000000), 0u);
    EXPECT_EQ(ver::translateUsAddress(0x804D9B34), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ver] no European address for USA 8000BB9C: re-run tools/recomp/gen_version_map.py\n"
              "[ver] no European address for USA 80000000: re-run tools/recomp/gen_version_map.py\n"
              "[ver] no European address for USA 804D9B34: re-run tools/recomp/gen_version_map.py\n");
}

// 0 means no requirement, 1 the other release has to be played, 2 the USA disc is needed and 3 the
// European disc. On USA without the European disc both European codes are 3. Adding the disc turns
// the version code into 1, but the data code stays 3 until cross is set as well.
TEST_F(Versions, RequirementCodesFollowDiscsAndData) {
    struct Case {
        ver::Release release;
        bool usa, eu, cross;
        int euVersion, euData, usaData;
    };
    using enum ver::Release;
    const Case cases[] = {
        {Usa, true, false, false, 3, 3, 0},    {Usa, true, true, false, 1, 3, 0},   {Usa, true, true, true, 1, 0, 0},
        {Europe, false, true, false, 0, 0, 2}, {Europe, true, true, true, 0, 0, 0},
    };
    for (const auto& k : cases) {
        set(k.release, k.usa, k.eu, k.cross);
        EXPECT_EQ(ver::europeanVersionRequirement(), k.euVersion);
        EXPECT_EQ(ver::europeanDataRequirement(), k.euData);
        EXPECT_EQ(ver::usaDataRequirement(), k.usaData);
    }
}

// The text of code 1 depends on the running release and names the other one. Codes outside 1 to 4
// give an empty string, not a null pointer, which EXPECT_STREQ would tell apart.
TEST_F(Versions, RequirementTexts) {
    set(ver::Release::Usa, true, false, false);
    EXPECT_STREQ(ver::requirementText(1), "applies when playing the European version");
    set(ver::Release::Europe, false, true, false);
    EXPECT_STREQ(ver::requirementText(1), "applies when playing the USA version");
    EXPECT_STREQ(ver::requirementText(2), "needs the USA disc: F1 > Game > Add or change discs");
    EXPECT_STREQ(ver::requirementText(3), "needs the European disc: F1 > Game > Add or change discs");
    EXPECT_STREQ(ver::requirementText(4), "not available on the European version yet; play the USA version");
    EXPECT_STREQ(ver::requirementText(0), "");
    EXPECT_STREQ(ver::requirementText(5), "");
    EXPECT_STREQ(ver::requirementText(-1), "");
}
