// The restored content's viewers on guest memory, where no game function
// runs: the ending picture's choice and right edge, the viewers' tables, the
// guest copies of names, and the model check's bounds. The guest calls
// themselves run on the program's road (tests/port/menu/viewers_window_test).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/ending_pictures.h"
#include "src/recomp/game/unused_content/viewer_frame.h"

using namespace recomp;

namespace {

TEST(EndingPictures, PictureByRankAndTheRightEdge) {
    struct {
        uint32_t rank;
        const char* path;
    } ranks[] = {{0, "/Ending/ollo_b.bti"},          {5, "/Ending/ollo_b.bti"}, {6, "/Ending/ollo_g.bti"},
                 {7, "/Ending/ollo_g.bti"},          {8, "/Ending/ollo_V.bti"}, {99, "/Ending/ollo_V.bti"},
                 {0xFFFFFFFFu, "/Ending/ollo_V.bti"}};  // compared unsigned
    for (const auto& r : ranks) EXPECT_STREQ(gallery::endingPictureForRank(r.rank).path, r.path) << r.rank;
    struct {
        float factor;
        bool pillarboxed;
        int edge;
    } edges[] = {
        {1.0f, false, 624}, {0.75f, true, 624}, {0.75f, false, 731}, {0.99995f, false, 624}, {0.5f, false, 944}};
    for (const auto& e : edges)
        EXPECT_EQ(gallery::endingRightEdge(e.factor, e.pillarboxed), e.edge) << e.factor << " " << e.pillarboxed;
}

// A picture the decoder would not take is never handed to the game's
// texture set-up (no guest function runs on this path).
std::vector<uint8_t> gPicture;
std::vector<uint8_t> readPicture(const char*, const char*) { return gPicture; }

TEST(EndingPictures, OnlyWholeTexturesAreHandedOn) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    gallery::setDiscTextureReader(readPicture);
    std::vector<uint8_t> header(32, 0);
    header[0] = 5, header[3] = 48, header[5] = 32, header[31] = 32;  // 48 x 32 RGB5A3 at 32
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* line;
    };
    std::vector<uint8_t> cut = header;
    cut.resize(32 + 48 * 32 * 2 - 1, 0);
    std::vector<uint8_t> badFormat = header;
    badFormat[0] = 7;
    badFormat.resize(32 + 4096, 0);
    std::vector<uint8_t> pastEnd = header;
    pastEnd.resize(32 + 48 * 32 * 2, 0);
    pastEnd[28] = 0xFF;  // image offset far past the file
    const Case cases[] = {
        {"short", std::vector<uint8_t>(31, 0), "not found"},
        {"data cut", cut, "refused: not a whole texture"},
        {"format 7", badFormat, "refused: not a whole texture"},
        {"offset past the end", pastEnd, "refused: not a whole texture"},
    };
    Ctx c{};
    for (const Case& k : cases) {
        gallery::resetEndingForTest();
        gPicture = k.file;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(gallery::endingPictureForRank(7).load(c)) << k.name;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(std::string("[gallery] /Ending/ollo_g.bti ") + k.line), std::string::npos) << log;
        EXPECT_EQ(gallery::endingPictureForRank(7).texture, 0u);
    }
    gallery::setDiscTextureReader(nullptr);
    gallery::resetEndingForTest();
}

TEST(ViewerFrame, TablesNamesAndModelBounds) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    std::size_t n = 0;
    const unused2::ParticleEntry* p = unused2::particleTable(&n);
    ASSERT_EQ(n, 13u);
    EXPECT_STREQ(p[0].effect, "kome_A.pcr");
    EXPECT_EQ(p[3].table, 11);
    EXPECT_EQ(p[4].table, -1);
    const unused2::SpawnEntry* s = unused2::spawnTable(&n);
    ASSERT_EQ(n, 28u);
    std::set<u32> types;
    for (std::size_t i = 0; i < n; ++i) {
        types.insert(s[i].type);
        EXPECT_LT(s[i].type, unused2::kActorTypes);
    }
    EXPECT_EQ(types.size(), 28u);
    EXPECT_EQ(s[2].type, 155u);

    // One copy a name, kept, in the extra memory.
    const u32 a = unused2::guestString("kome_A.pcr");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(unused2::guestString("kome_A.pcr"), a);
    EXPECT_TRUE(isGuestRange(a, 11, regions::kExtra));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostp(a))), "kome_A.pcr");
    EXPECT_NE(unused2::guestString("rice.bti"), a);

    // The model check calls no game function when the type or its model
    // index is out of range, and answers "loaded" from the table.
    Ctx c{};
    constexpr u32 kTypes = 0x8033B590, kModels = 0x8034E46C;
    wr32(kTypes + 28 * 10, 0x7FFFFFFF);  // a model index far past the table
    EXPECT_FALSE(unused2::ensureActorModel(c, 10));
    EXPECT_FALSE(unused2::ensureActorModel(c, unused2::kActorTypes));
    EXPECT_FALSE(unused2::ensureActorModel(c, 0xFFFFFFFFu));
    wr32(kTypes + 28 * 11, 4);
    wr32(kModels + 52 * 4 + 8, 0x80001000);
    EXPECT_TRUE(unused2::ensureActorModel(c, 11));
    // Requests out of range are dropped; the statuses start empty.
    unused2::resetViewerFrameForTest();
    unused2::requestParticle(13);
    unused2::requestSpawn(-1);
    EXPECT_EQ(unused2::particleStatus(), "");
    EXPECT_EQ(unused2::spawnStatus(), "");
}

// The menu's presses and status reads against the game thread's frames
// (TSan checks the hand-over), then a spawn whose model never loads ending
// with its status on the 301st frame after its press.
TEST(ViewerFrame, RequestsAndStatusAcrossThreads) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    unused2::resetViewerFrameForTest();
    constexpr u32 kTypes = 0x8033B590, kModels = 0x8034E46C;
    wr32(kTypes + 28 * 156, 2);      // the plane: model 2
    wr32(kModels + 52 * 2 + 8, 0);   // not loaded
    wr32(kModels + 52 * 2 + 48, 1);  // loading asked for already: no call
    std::atomic<int> presses{0};
    std::thread menu([&] {
        for (int i = 0; i < 2000; ++i) {
            unused2::requestSpawn(3);
            (void)unused2::spawnStatus();
            presses.fetch_add(1);
        }
    });
    Ctx c{};
    while (presses.load() < 2000) unused2::viewerFrame(c);
    menu.join();
    // The deterministic part on its own: a press, and the 301st frame after
    // it ends the wait.
    unused2::resetViewerFrameForTest();
    unused2::requestSpawn(3);
    for (int f = 0; f < 300; ++f) unused2::viewerFrame(c);
    const std::string before = unused2::spawnStatus();
    testing::internal::CaptureStdout();
    unused2::viewerFrame(c);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, "");
    EXPECT_EQ(unused2::spawnStatus(), "plane: model did not load");
    EXPECT_NE(log.find("[spawn] plane (type 156): model did not load"), std::string::npos) << log;
    unused2::resetViewerFrameForTest();
}

}  // namespace
