// The beta sky dome, the early picture of Ollo for the Scryglass map and
// the bordered view's two rectangles, on guest memory laid out as the
// game's, with the game's functions standing in as small recorders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/beta_resources.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "src/recomp/module_abi.h"

using namespace recomp;
namespace u2 = recomp::unused2;

namespace {

constexpr u32 kDescriptor = 0x804D8380, kBeta = 0x80300B60, kName = 0x80600000, kStage = 0x80610000,
              kBetaArchive = 0x80620000;
bool g_sky = false, g_picture = false;
u32 g_skyArchive = 0;  // what fn_80066FB4 answers
std::string g_lookupName;
u32 g_lookupArchive = 0, g_lookups = 0, g_sizeBodies = 0;
std::string g_lookupDuringLoad;

void putName(const char* name) { std::memcpy(hostp(kName), name, std::strlen(name) + 1); }
std::string guestText(u32 at) { return std::string(reinterpret_cast<const char*>(hostp(at))); }

// The game's sky load asks for the dome's model and animation.
void skyLoadBody(Ctx& c) {
    for (const char* n : {"/vrball01.bmd", "/vrball01.btk", "/sky.prm"}) {
        putName(n);
        c.r[3] = kStage, c.r[4] = kName;
        hleLookup("getResource__10JKRArchiveFPCc")(c);
        g_lookupDuringLoad += g_lookupName + "@" + std::to_string(g_lookupArchive == kBetaArchive) + " ";
    }
}
void lookupBody(Ctx& c) {
    ++g_lookups;
    g_lookupArchive = c.r[3];
    g_lookupName = guestText(c.r[4]);
    c.r[3] = 0x80700000;
}
void sizeBody(Ctx& c) {
    ++g_sizeBodies;
    c.r[3] = 1234;
}
void skyArchiveBody(Ctx& c) { c.r[3] = g_skyArchive; }
u32 g_viewBodies = 0;
void viewBody(Ctx&) { ++g_viewBodies; }
// One module for every case (a module swap keeps its old symbol index).
const SymEntry kSyms[] = {{"fn_80010F20", 0x80010F20},
                          {"fn_8002F4DC", 0x8002F4DC},
                          {"fn_80066FB4", 0x80066FB4},
                          {"getResource__10JKRArchiveFPCc", 0x80100000},
                          {"getResSize__10JKRArchiveCFPCv", 0x80100100}};
const FuncEntry kFuncs[] = {{0x80010F20, viewBody},
                            {0x8002F4DC, skyLoadBody},
                            {0x80066FB4, skyArchiveBody},
                            {0x80100000, lookupBody},
                            {0x80100100, sizeBody}};
GameModule g_module{kModuleAbiVersion, "GQVE01", kFuncs, 5, kSyms, 5, kFuncs, 5, nullptr};

// The map archive as the disc reader hands it over.
models::MemberRead g_archiveRead = models::MemberRead::ok;
std::vector<models::ArchiveFile> g_archive;
int g_archiveReads = 0;
models::MemberRead readFiles(const char* path, const char* sub, std::vector<models::ArchiveFile>& out) {
    ++g_archiveReads;
    EXPECT_STREQ(path, "/Orvath/map2/gidemap.szp");
    EXPECT_EQ(sub, nullptr);
    out = g_archive;
    return g_archiveRead;
}

class BetaViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        u2::detail::resetBetaForTest();
        g_sky = g_picture = false;
        g_skyArchive = 0;
        g_lookups = g_sizeBodies = 0;
        g_lookupDuringLoad.clear();
        g_archiveReads = 0;
        g_archiveRead = models::MemberRead::ok;
        g_archive.clear();
        u2::SwitchSettings s;
        s.betaSky = [] { return g_sky; };
        s.betaMapOllo = [] { return g_picture; };
        u2::connectSwitchSettings(s);
        models::ModelSources m;
        m.readFiles = readFiles;
        models::connectModelSources(m);
        setGameModule(&g_module);
    }
    void TearDown() override {
        setGameModule(nullptr);
        models::connectModelSources({});
        u2::connectSwitchSettings({});
    }
    static std::string captured(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // A lookup of the name on the stage archive, as the game makes it.
    static Ctx lookup(const char* name) {
        putName(name);
        Ctx c{};
        c.r[3] = kStage, c.r[4] = kName;
        hleLookup("getResource__10JKRArchiveFPCc")(c);
        return c;
    }
};

// The sky load: beta only with the switch on and the beta descriptor, and
// then only while the beta archive is there; the dome's two names go to the
// beta archive under their paths, anything else stays the game's.
TEST_F(BetaViews, TheBetaSkyTakesTheDomesFilesOnlyDuringABetaLoad) {
    const struct Case {
        bool on;
        u32 descriptor, archive;
        const char* log;
        const char* seen;
    } cases[] = {
        {true, kBeta, kBetaArchive,
         "[unused] sky load: descriptor 80300B60 (beta)\n"
         "[unused] beta skybox: /vrball01.bmd -> /orvath/vrbox/vrball01.bmd\n"
         "[unused] beta skybox: /vrball01.btk -> /orvath/vrbox/vrball01.btk\n",
         "/orvath/vrbox/vrball01.bmd@1 /orvath/vrbox/vrball01.btk@1 /sky.prm@0 "},
        // No beta archive: the game's own lookup with the name it asked for.
        {true, kBeta, 0, "[unused] sky load: descriptor 80300B60 (beta)\n",
         "/vrball01.bmd@0 /vrball01.btk@0 /sky.prm@0 "},
        {true, 0x80300B80, kBetaArchive, "[unused] sky load: descriptor 80300B80\n",
         "/vrball01.bmd@0 /vrball01.btk@0 /sky.prm@0 "},
        {false, kBeta, kBetaArchive, "", "/vrball01.bmd@0 /vrball01.btk@0 /sky.prm@0 "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log);
        g_sky = k.on;
        g_skyArchive = k.archive;
        g_lookupDuringLoad.clear();
        wr32(kDescriptor, k.descriptor);
        Ctx c{};
        c.r[5] = 77;
        EXPECT_EQ(captured([&] { hleLookup("fn_8002F4DC")(c); }), k.log);
        EXPECT_EQ(g_lookupDuringLoad, k.seen);
        EXPECT_FALSE(u2::betaSkyLoading());
        EXPECT_EQ(c.r[5], 77u);  // the call of fn_80066FB4 left the context as it was
    }
    // Outside a sky load the dome's names are the game's.
    g_sky = true;
    g_skyArchive = kBetaArchive;
    lookup("/vrball01.bmd");
    EXPECT_EQ(g_lookupName, "/vrball01.bmd");
    EXPECT_EQ(g_lookupArchive, kStage);
}

// The early picture: read once per run, the first file of that name
// anywhere in the archive, handed back without the game's lookup; its size
// from the size lookup. Anything missing leaves both lookups the game's.
TEST_F(BetaViews, TheEarlyPictureIsReadOnceAndAnsweredInPlaceOfTheGamesLookup) {
    const struct Case {
        models::MemberRead read;
        std::vector<models::ArchiveFile> files;
        const char* log;
        u32 size;
    } cases[] = {
        {models::MemberRead::ok,
         {{"map2/gide_oll.bin.old", {9}}, {"map2/gide_oll.bin", {1, 2, 3, 4, 5}}, {"gide_oll.bin", {7}}},
         "[unused] beta SCG-map Ollo loaded (5 bytes)\n",
         5},
        {models::MemberRead::ok,
         {{"map2/gide_ollo.bin", {1}}},
         "[unused] /Orvath/map2/gidemap.szp: gide_oll.bin not found\n",
         0},
        {models::MemberRead::ok,
         {{"gide_oll.bin", {}}},
         "[unused] /Orvath/map2/gidemap.szp: gide_oll.bin not found\n",
         0},
        {models::MemberRead::notArchive, {}, "[unused] /Orvath/map2/gidemap.szp: not a readable archive\n", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log);
        u2::detail::resetBetaForTest();
        g_archiveRead = k.read;
        g_archive = k.files;
        g_archiveReads = 0;
        g_lookups = g_sizeBodies = 0;
        g_picture = true;
        Ctx c{};
        EXPECT_EQ(captured([&] { c = lookup("/gide_oll.bin"); }), k.log);
        EXPECT_EQ(captured([&] { lookup("/gide_oll.bin"); }), "");  // once per run
        EXPECT_EQ(g_archiveReads, 1);
        Ctx size{};
        size.r[4] = c.r[3];
        hleLookup("getResSize__10JKRArchiveCFPCv")(size);
        if (k.size) {
            EXPECT_EQ(g_lookups, 0u);
            EXPECT_EQ(c.r[3] % 32, 0u);
            EXPECT_EQ(std::memcmp(hostp(c.r[3]), k.files[1].data.data(), k.size), 0);
            EXPECT_EQ(size.r[3], k.size);
            EXPECT_EQ(g_sizeBodies, 0u);
        } else {
            EXPECT_EQ(g_lookups, 2u);
            EXPECT_EQ(g_lookupName, "/gide_oll.bin");
            EXPECT_EQ(size.r[3], 1234u);
        }
        // The size of anything else is the game's.
        size.r[4] = 0x80700000;
        hleLookup("getResSize__10JKRArchiveCFPCv")(size);
        EXPECT_EQ(size.r[3], 1234u);
    }
    // Switched off: the game's picture, nothing read.
    u2::detail::resetBetaForTest();
    g_picture = false;
    g_archiveReads = 0;
    lookup("/gide_oll.bin");
    EXPECT_EQ(g_archiveReads, 0);
    EXPECT_EQ(g_lookupName, "/gide_oll.bin");
}

// The view setup with two views: view 1 from the game's words, view 2 the
// whole screen, only with switch 50 on, view mode 2 and both views in RAM.
TEST_F(BetaViews, TheBorderedViewSetsBothRectanglesOnlyForTwoViews) {
    constexpr u32 kView1 = 0x80630000, kView2 = 0x80631000;
    const struct Case {
        bool bordered;
        u32 mode, view2;
        bool set;
    } cases[] = {
        {true, 2, kView2, true}, {true, 1, kView2, false},     {false, 2, kView2, false},
        {true, 2, 0, false},     {true, 2, 0x81800000, false}, {true, 2, 0x817FFFF8, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.bordered) + " " + std::to_string(k.mode) + " " + std::to_string(k.view2));
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        setPatch(50, k.bordered);
        wr32(0x804CFFF0, k.mode);
        wr32(0x803A4C84, kView1);
        wr32(0x803A4C88, k.view2);
        wr16(0x804D0008, 40);
        wr16(0x804D000A, 0xFFE2);  // -30: sign-extended
        wr16(0x804D8162, 600);
        wr16(0x804D8164, 0x8000);
        g_viewBodies = 0;
        Ctx c{};
        hleLookup("fn_80010F20")(c);
        EXPECT_EQ(g_viewBodies, 1u);
        const u32 first[4] = {40, 0xFFFFFFE2u, 600, 0xFFFF8000u}, second[4] = {1, 1, 639, 479};
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(rd32(kView1 + 208 + 4 * i), k.set ? first[i] : 0u) << i;
            if (k.view2 == kView2) {
                EXPECT_EQ(rd32(kView2 + 208 + 4 * i), k.set ? second[i] : 0u) << i;
            }
        }
    }
    setPatch(50, 0);
}

}  // namespace
