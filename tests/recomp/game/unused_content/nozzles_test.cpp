// The nozzle selector on guest memory laid out as the game's player, nozzle,
// type and resource tables, with a stand-in game module whose retype and
// loader functions record their arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/nozzles.h"
#include "src/recomp/module_abi.h"

using namespace recomp;

namespace {

constexpr u32 kPlayer = 0x80500000, kNozzle = 0x80502000, kTypes = 0x8033B590, kResources = 0x8034E46C;
std::vector<std::pair<u32, u32>> g_retypes;
std::vector<u32> g_loads;
bool g_on = false;

void selector(Ctx&) {}
// Stores the new type in the nozzle as well as recording the call, because the next select
// compares against that field and the tests read it back.
void retype(Ctx& c) {
    g_retypes.emplace_back(c.r[3], c.r[4]);
    wr32(kNozzle + 0x3C, c.r[4]);
}
// Sets only the field at 0x30, which marks a load under way. The pointer at 8 stays null until
// loaded() fills it, so a test decides when the load finishes.
void loader(Ctx& c) {
    g_loads.push_back(c.r[3]);
    wr32(kResources + 52 * c.r[3] + 0x30, 1);
}
const SymEntry kSyms[] = {{"fn_800620F4__Fi", 0x800620F4}, {"fn_800B36B8", 0x800B36B8}, {"fn_800B9064", 0x800B9064}};
const FuncEntry kFuncs[] = {{0x800620F4, loader}, {0x800B36B8, selector}, {0x800B9064, retype}};
GameModule g_module{kModuleAbiVersion, "GQVE01", kFuncs, 3, kSyms, 3, kFuncs, 3, nullptr};

class Nozzles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        setGameModule(&g_module);
        nozzles::detail::resetForTest();
        nozzles::connectSetting([] { return g_on; });
        g_retypes.clear();
        g_loads.clear();
        wr32(kPlayer + 0x7A4, kNozzle);
        wr32(kNozzle + 0x3C, 6);
        // Type records are 28 bytes and resource records 52. Type 8 names resource 3 (nz_air) and
        // type 9 resource 4 (nz_water); the other type records stay zero from the memset.
        wr32(kTypes + 28 * 8, 3);
        wr32(kTypes + 28 * 9, 4);
        wr32(kResources + 52 * 3, 0x80503000);
        std::strcpy(reinterpret_cast<char*>(hostp(0x80503000)), "nz_air");
        wr32(kResources + 52 * 4, 0x80503010);
        std::strcpy(reinterpret_cast<char*>(hostp(0x80503010)), "nz_water");
    }
    void TearDown() override { setGameModule(nullptr); }
    // Runs one selection for the given mode and returns what it printed. The call goes through
    // hleLookup, since calling selector directly would do nothing.
    static std::string select(u32 mode) {
        wr32(kPlayer + 0x1180, mode);
        Ctx c{};
        c.r[3] = kPlayer;
        c.r[4] = 0x5555;
        testing::internal::CaptureStdout();
        hleLookup("fn_800B36B8")(c);
        EXPECT_EQ(c.r[4], 0x5555u);  // the caller's registers come back
        return testing::internal::GetCapturedStdout();
    }
    static void loaded(u32 index) {
        wr32(kResources + 52 * index + 8, 0x80700000);
        wr32(kResources + 52 * index + 0x30, 0);
    }
};

// The steps share one guest memory, so each starts from the type the last one left. Mode 6 first
// falls from 8 back to the original 6 because water is still loading, then reaches 9 once
// loaded(4) has run.
TEST_F(Nozzles, TheResourcesLoadFirstTheNozzleChangesLaterAndOffRevertsIt) {
    g_on = true;
    struct Step {
        u32 mode;
        void (*before)();
        u32 type;
        const char* log;
    } steps[] = {
        {3, nullptr, 6, "[nozzle] loading nz_air\n[nozzle] loading nz_water\n"},
        {3, nullptr, 6, ""},  // loading under way: asked once
        {3, [] { loaded(3); }, 8, "[nozzle] mode 3: nozzle type 6 -> 8\n"},
        {6, nullptr, 6, "[nozzle] mode 6: nozzle type 8 -> 6\n"},  // water not loaded yet
        {6, [] { loaded(4); }, 9, "[nozzle] mode 6: nozzle type 6 -> 9\n"},
        {5, nullptr, 7, "[nozzle] mode 5: nozzle type 9 -> 7\n"},
        {3, nullptr, 8, "[nozzle] mode 3: nozzle type 7 -> 8\n"},
        {3, [] { g_on = false; }, 6, "[nozzle] mode 3: nozzle type 8 -> 6\n"},  // off while blowing
        {3, nullptr, 6, ""},
    };
    for (const Step& s : steps) {
        if (s.before) s.before();
        EXPECT_EQ(select(s.mode), s.log);
        EXPECT_EQ(rd32(kNozzle + 0x3C), s.type);
    }
    // One request for each resource over all nine steps, both made in the first.
    EXPECT_EQ(g_loads, (std::vector<u32>{3, 4}));
    for (const auto& r : g_retypes) EXPECT_EQ(r.first, kPlayer);
}

TEST_F(Nozzles, OnlyTheGamesFunctionRunsForOtherActorsAndBadPointers) {
    g_on = true;
    // With air ready, mode 3 would change the nozzle at once, so an empty log comes from the actor
    // type or the nozzle pointer. The last two cases keep type 0, as SetUp leaves it, and spoil
    // only the pointer.
    loaded(3);
    struct Case {
        u32 type, nozzle;
    } cases[] = {{179, kNozzle}, {1, kNozzle}, {0, 0}, {0, 0x91000000}};
    for (const Case& k : cases) {
        wr32(kPlayer + 0x3C, k.type);
        wr32(kPlayer + 0x7A4, k.nozzle);
        EXPECT_EQ(select(3), "");
    }
    EXPECT_TRUE(g_retypes.empty());
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(Nozzles, TheFirst40ChangesAreLogged) {
    g_on = true;
    loaded(3);
    int lines = 0;
    // Modes 3 and 0 alternate, so every call changes the type (6 to 8, then back). This counts
    // calls that printed anything, not lines: the last ten still retype but stay silent.
    for (int i = 0; i < 50; ++i) lines += !select(i % 2 ? 0 : 3).empty();
    EXPECT_EQ(lines, 40);
    EXPECT_EQ(g_retypes.size(), 50u);
}

}  // namespace
