// The early player model and Brann built into guest memory from model files
// written by the fixture writer (tests/port/restored/model_fixtures.py),
// read through the program's own disc-archive bridge and re-parsed by the
// writer's independent reader. A stand-in game module supplies the game's
// model preparation (it turns file offsets into guest addresses, as the game
// does, and records what it was given), the registry set-up and the morph
// step, and the key loader of the restored models. The file layouts are
// unverified against retail data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/app/model_bridge.h"
#include "port/archive/rarc.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/early_model.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/play_as_brann.h"
#include "src/recomp/game/unused_content/unused_models.h"
#include "src/recomp/module_abi.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

using namespace recomp;
namespace fs = std::filesystem;

namespace {

const std::string kWriter = TANDRY_SOURCE_DIR "/tests/port/restored/model_fixtures.py";
constexpr u32 kRetail = 0x80400000, kOther = 0x80410000, kInstance = 0x80420000;
constexpr u32 kRegistry = earlyModel::kRegistry;
constexpr u32 kDumpBytes = 32 * 1024;

// ---- the stand-in game -----------------------------------------------------------------------

std::vector<u32> g_prepared;  // fn_80061B40's arguments
std::vector<std::vector<u8>> g_preparedBytes;
int g_setUps = 0, g_morphs = 0;

// The game's model preparation: table offsets to guest addresses, loaded flag.
void relocate(u32 m) {
    for (u32 f : {48u, 56u, 96u, 104u, 108u}) wr32(m + f, rd32(m + f) + m);
    for (u32 t = 0, n = rd16(m + 32); t < n; ++t) wr32(rd32(m + 96) + 4 * t, rd32(rd32(m + 96) + 4 * t) + m);
    wr32(m + 72, rd32(m + 72) | 0x80000000u);
}
void prepare(Ctx& c) {
    g_prepared.push_back(c.r[3]);
    g_preparedBytes.emplace_back(hostp(c.r[3]), hostp(c.r[3]) + kDumpBytes);
    relocate(c.r[3]);  // r3 stays: the loaded model
}
void setUp(Ctx&) { ++g_setUps; }
// The game's key loader: the key object is the upload's address + 1.
std::vector<std::vector<u8>> g_keys;
void loadKey(Ctx& c) {
    g_keys.emplace_back(hostp(c.r[3]), hostp(c.r[3]) + 512);
    c.r[3] += 1;
}
void morph(Ctx&) { ++g_morphs; }

const SymEntry kSyms[] = {
    {"fn_8005C760", 0x8005C760}, {"fn_80061A24", 0x80061A24}, {"fn_80061B40", 0x80061B40}, {"fn_80061C94", 0x80061C94}};
const FuncEntry kFuncs[] = {{0x8005C760, morph}, {0x80061A24, loadKey}, {0x80061B40, prepare}, {0x80061C94, setUp}};
GameModule g_module{kModuleAbiVersion, "GQVE01", kFuncs, 4, kSyms, 4, kFuncs, 4, nullptr};

// ---- the fixture -----------------------------------------------------------------------------

fs::path g_folder;

class PlayerModels : public ::testing::Test {
protected:
    void SetUp() override {
        u8* mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        std::memset(hostp(kEarlyModelStart), 0, kEarlyModelEnd - kEarlyModelStart);
        setGameModule(&g_module);
        earlyModel::detail::resetForTest();
        brann::detail::resetForTest();
        unused2::detail::resetUnusedModelsForTest();
        g_keys.clear();
        g_prepared.clear();
        g_preparedBytes.clear();
        g_setUps = g_morphs = 0;
        port::settings() = port::Settings{};
        port::connectModels();
        port::archive::DiscFileCalls calls;
        calls.open = [](void*, const char* p, void** file, uint32_t* length) {
            auto* b = new std::vector<u8>(test_support::readBytes(g_folder / (p + 1)));
            *file = b;
            *length = uint32_t(b->size());
            if (b->empty()) delete b;
            return *length != 0;
        };
        calls.read = [](void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
            std::memcpy(dst, static_cast<std::vector<u8>*>(file)->data() + offset, size_t(length));
            return length;
        };
        calls.close = [](void*, void* file) { delete static_cast<std::vector<u8>*>(file); };
        port::archive::setDiscFileCalls(calls);
    }
    void TearDown() override {
        port::archive::setDiscFileCalls({});
        setGameModule(nullptr);
    }

    void writeFixture(const std::string& variant = "") {
        g_folder = tmp_ / ("fx" + variant);
        ASSERT_EQ(
            test_support::runCommand("python3 '" + kWriter + "' write '" + g_folder.string() + "' " + variant).code, 0);
        // The retail player model as the game loaded it.
        const std::vector<u8> retail = test_support::readBytes(g_folder / "model" / "ollo.mdl");
        std::memcpy(hostp(kRetail), retail.data(), retail.size());
        relocate(kRetail);
        // Another loaded model (Brann's file has the skeleton, so shift its joints).
        const std::vector<u8> other = test_support::readBytes(g_folder / "model" / "bbrann.mdl");
        std::memcpy(hostp(kOther), other.data(), other.size());
        relocate(kOther);
        wr8(rd32(kOther + 48), rd8(rd32(kOther + 48)) ^ 1);
        for (u32 i = 0; i < earlyModel::kRegistryEntries; ++i) {
            wr32(entry(i), 0x80430000 + 16 * i);
            std::snprintf(reinterpret_cast<char*>(hostp(0x80430000 + 16 * i)), 16, "mdl%u", i);
        }
    }
    static u32 entry(u32 i) { return kRegistry + 52 * i; }
    // The game's set-up of a registry entry holding model m.
    static std::string setUpEntry(u32 at, u32 m) {
        wr32(at + 8, m);
        Ctx c{};
        c.r[4] = at;
        c.r[5] = 0x1234;
        testing::internal::CaptureStdout();
        hleLookup("fn_80061C94")(c);
        EXPECT_EQ(c.r[5], 0x1234u);
        return testing::internal::GetCapturedStdout();
    }
    // The writer's own reader on what the preparation was given.
    std::string reparse(const char* check, size_t prepared, const std::string& arg) {
        const fs::path copy = tmp_ / ("copy" + std::to_string(prepared));
        std::ofstream(copy, std::ios::binary)
            .write(reinterpret_cast<const char*>(g_preparedBytes.at(prepared).data()), kDumpBytes);
        const fs::path m = g_folder / "model";
        return test_support::runCommand("python3 '" + kWriter + "' " + check + " " + arg + " '" + copy.string() + "'")
            .out;
    }

    test_support::TempDir tmp_{"player-models"};
};

TEST_F(PlayerModels, TheEarlyModelReplacesThePlayersRegistryEntriesAndIsBuiltOncePerModel) {
    writeFixture();
    port::settings().enhancements.early_ollo = true;
    const std::string first = setUpEntry(entry(0), kRetail);
    const u32 copy = rd32(entry(0) + 8);
    EXPECT_EQ(copy, kEarlyModelStart) << first;
    EXPECT_EQ(test_support::firstOutOfOrder(
                  first, {"[early ollo] early model read (5600 bytes)\n",
                          "[early ollo] target texture 1 (8x4 fmt 9) not in the early model: copied as 2\n",
                          "[early ollo] target texture 2 (palette format 2) not matched; uses texture 0\n",
                          "[early ollo] target texture 3 (8x8 fmt 6) not in the early model: copied as 3\n",
                          "[early ollo] early model built at 81F00000 (", "4 textures, 8 samplers (target 4/5), ",
                          "[early ollo] mdl0 80400000 -> early model 81F00000\n"}),
              "");
    ASSERT_EQ(g_prepared, std::vector<u32>{kEarlyModelStart});
    const fs::path m = g_folder / "model";
    EXPECT_EQ(reparse("check-early", 0, "'" + (m / "olloe.mdl").string() + "' '" + (m / "ollo.mdl").string() + "'"),
              "ok textures 4 samplers 8 carried 2\n");
    EXPECT_TRUE(earlyModel::hasPlayerSkeleton(copy));
    EXPECT_TRUE(earlyModel::hasPlayerSkeleton(kRetail));
    EXPECT_FALSE(earlyModel::hasPlayerSkeleton(kOther));

    // The same retail model again: the copy is reused; nothing is built.
    EXPECT_EQ(setUpEntry(entry(9), kRetail), "[early ollo] mdl9 80400000 -> early model 81F00000\n");
    EXPECT_EQ(rd32(entry(9) + 8), copy);
    EXPECT_EQ(g_prepared.size(), 1u);
    // Entries that are none of the registry's, and a model of another skeleton.
    struct Left {
        u32 at, model;
    } left[] = {{kRegistry + 26, kRetail}, {entry(262), kRetail}, {kRegistry - 52, kRetail}, {entry(3), kOther}};
    for (const Left& l : left) {
        SCOPED_TRACE(l.at);
        EXPECT_EQ(setUpEntry(l.at, l.model), "");
        EXPECT_EQ(rd32(l.at + 8), l.model);
    }
    EXPECT_EQ(g_setUps, 6);
    // The option off: the next set-up keeps the retail model.
    port::settings().enhancements.early_ollo = false;
    EXPECT_EQ(setUpEntry(entry(0), kRetail), "");
    EXPECT_EQ(rd32(entry(0) + 8), kRetail);
}

TEST_F(PlayerModels, BrannIsBuiltForTheEarlyCopyAndPlayer2FollowsItsOption) {
    writeFixture();
    port::settings().enhancements.early_ollo = true;
    port::settings().unused2.play_as_brann = true;
    const std::string out = setUpEntry(entry(0), kRetail);
    const u32 b = rd32(entry(0) + 8);
    EXPECT_TRUE(inRegion(regions::kExtra, b, 4)) << out;
    EXPECT_EQ(
        test_support::firstOutOfOrder(
            out, {"[early ollo] early model built at 81F00000", "[brann] bbrann.mdl read (6944 bytes)\n",
                  "[brann] materials 4/6 use different samplers (1/2); 4's is used\n", "[brann] Brann model built at ",
                  " for 8 Ollo samplers (11 samplers)\n", "[brann] registry mdl0: Brann model "}),
        "");
    ASSERT_EQ(g_prepared.size(), 2u);
    EXPECT_EQ(g_prepared[1], b);
    EXPECT_EQ(reparse("check-brann", 1, "'" + (g_folder / "model" / "bbrann.mdl").string() + "' 8"),
              "ok samplers 11\n");
    EXPECT_TRUE(brann::isBrannModel(b));
    EXPECT_TRUE(earlyModel::hasPlayerSkeleton(b));

    // Brann alone: built for the retail model's 5 samplers, once.
    port::settings().enhancements.early_ollo = false;
    setUpEntry(entry(1), kRetail);
    const u32 b5 = rd32(entry(1) + 8);
    EXPECT_NE(b5, b);
    EXPECT_EQ(reparse("check-brann", 2, "'" + (g_folder / "model" / "bbrann.mdl").string() + "' 5"), "ok samplers 8\n");
    setUpEntry(entry(2), kRetail);
    EXPECT_EQ(rd32(entry(2) + 8), b5);
    EXPECT_EQ(g_prepared.size(), 3u);

    // The morph step is skipped on Brann only.
    struct Morph {
        u32 model;
        int runs;
    } morphs[] = {{b, 0}, {b5, 0}, {kRetail, 1}, {kOther, 1}, {0, 1}};
    for (const Morph& m : morphs) {
        g_morphs = 0;
        wr32(kInstance + 4, m.model);
        Ctx c{};
        c.r[3] = kInstance;
        hleLookup("fn_8005C760")(c);
        EXPECT_EQ(g_morphs, m.runs) << std::hex << m.model;
    }

    // Player 2: two-player mode, its option, online play; back to the
    // registry's first model only while the player is not Brann.
    static bool two = true, p2 = false, online = false;
    models::ModelSources s = models::modelSources();
    s.twoPlayer = [] { return two; };
    s.brannP2 = [] { return p2; };
    s.online = [] { return online; };
    s.player2 = [] { return u32(0x80440000); };
    models::connectModelSources(s);
    wr32(0x80440000 + 4, kInstance);
    wr32(entry(0) + 8, kRetail);
    struct Step {
        bool two, p2, online, brann;
        u32 model;  // player 2's model after the check
    } steps[] = {
        {true, false, false, true, kRetail}, {true, true, false, true, b5},        {true, true, false, true, b5},
        {true, false, false, true, b5},      {true, false, false, false, kRetail}, {true, false, true, false, b5},
        {false, false, false, false, b5},    {false, true, false, false, b5},
    };
    wr32(kInstance + 4, kRetail);
    for (const Step& st : steps) {
        two = st.two, p2 = st.p2, online = st.online;
        port::settings().unused2.play_as_brann = st.brann;
        Ctx c{};
        brann::checkPlayer2(c, 0);
        EXPECT_EQ(rd32(kInstance + 4), st.model) << st.two << st.p2 << st.online << st.brann;
    }
    // Another instance than the one asked for is left alone.
    two = true, p2 = true;
    wr32(kInstance + 4, kRetail);
    Ctx c{};
    brann::checkPlayer2(c, kInstance + 64);
    EXPECT_EQ(rd32(kInstance + 4), kRetail);

    // A player model with so many samplers that N + C passes a 16-bit count.
    port::settings().unused2.play_as_brann = true;
    wr16(kRetail + 36, 65533);
    EXPECT_EQ(setUpEntry(entry(20), kRetail),
              "[brann] materials 4/6 use different samplers (1/2); 4's is used\n"
              "[brann] 65533 Ollo samplers and 3 of Brann's do not fit one table; not built\n");
    EXPECT_EQ(rd32(entry(20) + 8), kRetail);
}

// Early files that are no archive, lack the model or lie about their
// tables: one line, the retail model kept, nothing written to the guest.
TEST_F(PlayerModels, HostileEarlyFilesAreRefusedWithALine) {
    struct Case {
        const char* variant;
        const char* line;
    } cases[] = {
        {"notarc", "[early ollo] /model/olloe.szp: not a RARC archive\n"},
        {"nomember", "[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected\n"},
        {"truncated", "[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected\n"},
        {"hugecount", "[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected\n"},
        {"pastend", "[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected\n"},
        {"badstage", "[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.variant);
        SetUp();
        writeFixture(k.variant);
        port::settings().enhancements.early_ollo = true;
        const std::vector<u8> before(hostp(kEarlyModelStart), hostp(kEarlyModelEnd));
        EXPECT_EQ(setUpEntry(entry(0), kRetail), k.line);
        EXPECT_EQ(setUpEntry(entry(1), kRetail), "");  // not retried
        EXPECT_EQ(rd32(entry(0) + 8), kRetail);
        EXPECT_TRUE(g_prepared.empty());
        EXPECT_TRUE(std::memcmp(before.data(), hostp(kEarlyModelStart), before.size()) == 0);
    }
}

// A retail model whose texture data cannot fit the early-model memory, and
// retail tables that point outside the guest.
TEST_F(PlayerModels, NoRoomOrABrokenRetailModelKeepsTheRetailModel) {
    writeFixture();
    port::settings().enhancements.early_ollo = true;
    const u32 tex1 = rd32(rd32(kRetail + 96) + 4);
    wr16(tex1 + 2, 1024);  // type 9, 1024x256: 1 MiB of image data
    wr16(tex1 + 4, 256);
    EXPECT_NE(setUpEntry(entry(0), kRetail).find("[early ollo] no room for another early model copy\n"),
              std::string::npos);
    EXPECT_EQ(rd32(entry(0) + 8), kRetail);
    EXPECT_EQ(setUpEntry(entry(1), kRetail), "");  // remembered for the key
    wr32(rd32(kRetail + 96) + 4, 0x7FFFFF00);      // texture 1 outside the guest
    EXPECT_EQ(setUpEntry(entry(2), kRetail), "");
    EXPECT_EQ(rd32(entry(2) + 8), kRetail);
    EXPECT_TRUE(g_prepared.empty());
}

// ---- the restored models -----------------------------------------------------------------------

std::string channel(const fs::path& file, int joint) {
    return test_support::runCommand("python3 '" + kWriter + "' channel '" + file.string() + "' " +
                                    std::to_string(joint) + " 7")
        .out;
}

// A key channel raised by 10: no keys, one key, 3 and 4 floats a key (the
// value is each key's second float); layouts that do not hold are refused.
TEST_F(PlayerModels, KeyLiftCases) {
    struct Case {
        const char* channels;  // the writer's joint.channel=count:floats
        u32 joint;
        bool lifted;
        const char* after;  // joint's channel 7 as the writer's reader prints it
    } cases[] = {
        {"0.7=0:", 0, true, "1 10\n"},
        {"0.7=1:5", 0, true, "1 15\n"},
        {"0.7=2:0,1,0,2,3,0", 0, true, "2 0 11 0 2 13 0\n"},
        {"0.7=0x8002:0,1,0,0,2,4,0,0", 0, true, "32770 0 11 0 0 2 14 0 0\n"},
        {"0.7=1:5 1.7=2:0,1,0,2,3,0", 1, true, "2 0 11 0 2 13 0\n"},
        {"0.7=1:5", 2, false, ""},      // no such joint
        {"0.7=9:1,2,3", 0, false, ""},  // the floats run past the end
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channels);
        const fs::path file = tmp_ / "key";
        ASSERT_EQ(test_support::runCommand("python3 '" + kWriter + "' key '" + file.string() + "' " + k.channels).code,
                  0);
        std::vector<u8> bytes = test_support::readBytes(file);
        const std::vector<u8> before = bytes;
        EXPECT_EQ(unused2::liftKeyJoint(bytes, k.joint, 10.0f), k.lifted);
        if (!k.lifted) {
            EXPECT_EQ(bytes, before);
            continue;
        }
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(channel(file, int(k.joint)), k.after);
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 20),
                  std::vector<u8>(before.begin(), before.begin() + 20));
    }
    // Header fields out of the file.
    std::vector<u8> broken(64, 0);
    broken[1] = 2;
    broken[23] = 0x42;  // float data at 0x42: not a multiple of 4
    EXPECT_FALSE(unused2::liftKeyJoint(broken, 0, 1.0f));
    broken[23] = 0x40;
    broken[27] = 0x30;  // channel starts past the end
    EXPECT_FALSE(unused2::liftKeyJoint(broken, 0, 1.0f));
}

// The early Sludgar's registry entry: its renamed keys (lifted, one that
// does not lift copied as it is, one retail name without counterpart), the
// slot-count mismatch keeping the retail keys; the early Hoovrix's keys from
// the game archive's sub-archive.
TEST_F(PlayerModels, RestoredModelsTakeTheirEntriesAndKeys) {
    writeFixture();
    port::settings().enhancements.early_sludgar = true;
    constexpr u32 kSlots = 0x80450000;
    auto setUpWithSlots = [&](u32 index, u32 slots) {
        for (u32 i = 0; i < 8; ++i) wr32(kSlots + 4 * i, 0x80460000 + i);
        wr32(entry(index) + 12, slots);
        wr32(entry(index) + 16, kSlots);
        return setUpEntry(entry(index), kOther);
    };
    const std::string out = setUpWithSlots(130, 5);
    EXPECT_EQ(test_support::firstOutOfOrder(
                  out, {"[unused] early Sludgar: key slot 0 appear.key -> syutugen.key\n",
                        "[unused] early Sludgar: key slot 1 dappear.key -> kieru.key\n",
                        "[unused] early Sludgar: key slot 2 dwait.key -> wait.key\n",
                        "[unused] early Sludgar: kinko.key joint 0 not lifted (unexpected key layout)\n",
                        "[unused] early Sludgar: key slot 3 nigeru.key -> kinko.key\n",
                        "[unused] early Sludgar: key slot 4 other.key -> (retail)\n",
                        "[unused] early Sludgar: model/shadow.mdl loaded (6944 bytes)\n",
                        "[unused] early Sludgar: joint 0 lifted by 140.0\n", "[unused] early Sludgar in use\n"}),
              "");
    ASSERT_EQ(g_keys.size(), 4u);
    ASSERT_EQ(g_prepared.size(), 1u);
    EXPECT_EQ(rd32(entry(130) + 8), g_prepared[0]);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(kSlots + 4 * i) & 1, 1u) << i;  // the uploads' key objects
    EXPECT_EQ(rd32(kSlots + 16), 0x80460004u);                                 // retail
    // The uploaded keys, read back: syutugen's empty channel became the lift,
    // wait's one key was raised, kieru's four-float keys each on their value.
    const struct {
        size_t key;
        const char* after;
    } lifted[] = {{0, "1 140\n"}, {2, "1 145\n"}, {1, "32770 0 141 0 0 2 144 0 0\n"}};
    for (const auto& l : lifted) {
        const fs::path file = tmp_ / ("upload" + std::to_string(l.key));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(g_keys[l.key].data()), 512);
        EXPECT_EQ(channel(file, 0), l.after) << l.key;
        EXPECT_EQ(channel(file, 1), "2 0 1 0 2 3 0\n") << l.key;  // another joint untouched
    }
    EXPECT_EQ(g_keys[3].size(), 512u);

    // Set up again with 4 slots: the model is used, the retail keys stay;
    // nothing is loaded a second time.
    EXPECT_EQ(setUpWithSlots(130, 4),
              "[unused] early Sludgar: 4 key slots, expected 5; keys left alone\n[unused] early Sludgar in use\n");
    EXPECT_EQ(rd32(kSlots), 0x80460000u);
    EXPECT_EQ(g_prepared.size(), 1u);
    // Another entry, and the switch off: left alone.
    EXPECT_EQ(setUpWithSlots(131, 5), "");
    port::settings().enhancements.early_sludgar = false;
    EXPECT_EQ(setUpWithSlots(130, 5), "");
    EXPECT_EQ(rd32(entry(130) + 8), kOther);

    port::settings().enhancements.early_hoovrix = true;
    EXPECT_EQ(test_support::firstOutOfOrder(
                  setUpWithSlots(3, 2),
                  {"[unused] early Hoovrix: key slot 0 blow.key -> (retail)\n",
                   "[unused] early Hoovrix: key slot 1 suck.key -> suck.key\n",
                   "[unused] early Hoovrix: model/vbody.mdl loaded (5600 bytes)\n", "[unused] early Hoovrix in use\n"}),
              "");
    EXPECT_EQ(rd32(kSlots), 0x80460000u);
    EXPECT_EQ(rd32(kSlots + 4) & 1, 1u);
}

TEST_F(PlayerModels, ARestoredModelThatCannotLoadIsNotRetried) {
    writeFixture();
    fs::remove(g_folder / "model" / "shadow.szp");
    port::settings().enhancements.early_sludgar = true;
    EXPECT_EQ(setUpEntry(entry(130), kOther), "[unused] early Sludgar: /model/shadow.szp is not a RARC archive\n");
    EXPECT_EQ(setUpEntry(entry(130), kOther), "");
    EXPECT_EQ(rd32(entry(130) + 8), kOther);
    EXPECT_TRUE(g_prepared.empty() && g_keys.empty());
}

}  // namespace
