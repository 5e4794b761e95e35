// The Umbravale variant, the game's flag and its wrappers, the constants,
// and serving the overlay, on real guest memory with host functions
// standing in for the hooked game functions' translated bodies. The
// addresses are the game's as this program has them; a disc would confirm
// them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/app/command_line.h"
#include "port/app/runtime_hooks.h"
#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/umbravale/testing.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "src/recomp/module_abi.h"
#include "support/path_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
namespace ub = port::umbravale;
using recomp::u32;
using Release = recomp::ver::Release;

namespace {

constexpr u32 kUsaFlag = 0x804D80C0, kEuFlag = 0x804C5784;
constexpr u32 kUsaMap = 0x804D80C8, kEuMap = 0x804C578C;
// A byte, not a word, at an offset of 1626 (0x65A) into a larger block: 0x803D339A in the USA game
// and 0x803C095A in the European one. Bit 0 alone carries the lab's choice.
constexpr u32 kUsaLab = 0x803D2D40 + 1626, kEuLab = 0x803C0300 + 1626;

// A null value removes the variable, which differs from setting it to "": the variant table tests
// both.
void env(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// The state of one run: release, discs, switches, setting, command line.
struct Play {
    // The arguments are positional so that the tables below stay short. The defaults describe a
    // USA game with its own disc alone, no switches, an empty command line and the PAL setting
    // off. A null switch is unset; "" is set but empty.
    Play(Release r = Release::Usa, bool both = false, const char* variant = nullptr, const char* ub = nullptr,
         std::string line = "", bool pal = false)
        : release(r),
          bothDiscs(both),
          variantEnv(variant),
          umbravaleEnv(ub),
          commandLine(std::move(line)),
          palSetting(pal) {}
    Release release;
    bool bothDiscs;
    const char* variantEnv;
    const char* umbravaleEnv;
    std::string commandLine;
    bool palSetting;
};

// Gives each test guest memory, an empty overlay folder of its own and a run made by start({}).
// Most of what it touches is global to the process (environment, version, settings, command line),
// so SetUp and TearDown both put it into a known state, and a test may call start() again for
// another run.
class Umbravale : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's own connection: settings, command line, data folder.
        port::connectRuntime();
        // Has to come before start(), which writes guest words.
        ASSERT_TRUE(recomp::allocGuestMemory());
        overlay_ = tmp_ / "overlay";
        fs::create_directories(overlay_);
        env("QV_UB_OVERLAY", overlay_.c_str());
        // Switches inherited from the shell that runs the tests would otherwise decide the variant
        // or the folder.
        for (const char* n : {"QV_UMBRAVALE_VARIANT", "QV_UMBRAVALE", "QV_UB_FORCE", "QV_UB_OVERLAY_SEARCH"})
            env(n, nullptr);
        start({});
    }
    // Undoes the global changes for the next test. The PAL setting goes back to true, whereas
    // start() turns it off unless the Play asks for it. The reset comes last, when the switches
    // are already gone.
    void TearDown() override {
        for (const char* n : {"QV_UB_OVERLAY", "QV_UMBRAVALE_VARIANT", "QV_UMBRAVALE", "QV_UB_FORCE"}) env(n, nullptr);
        recomp::ver::current() = {};
        port::commandLine().umbravaleVariant.clear();
        port::settings().enhancements.umbravale_pal = true;
        ub::testing::reset();
    }
    // A fresh run; the guest words this file uses are cleared.
    void start(const Play& r) {
        // Drops what the previous run worked out, such as the default variant, which is computed
        // once for a run. The overlay folder's files are left alone, so manifests written before
        // start() still hold.
        ub::testing::reset();
        recomp::ver::Version& v = recomp::ver::current();
        v = {};
        // Must be set before the guest words are cleared below: flagAt(), mapAt() and labAt()
        // choose their addresses by the current release.
        v.release = r.release;
        // A release's own data is ready in any case, the other's only with both discs. A USA run
        // with one disc gives usaReady true, europeanReady false and crossDataReady false.
        v.usaReady = r.release == Release::Usa || r.bothDiscs;
        v.europeanReady = r.release == Release::Europe || r.bothDiscs;
        v.crossDataReady = r.bothDiscs;
        env("QV_UMBRAVALE_VARIANT", r.variantEnv);
        env("QV_UMBRAVALE", r.umbravaleEnv);
        port::commandLine().umbravaleVariant = r.commandLine;
        port::settings().enhancements.umbravale_pal = r.palSetting;
        for (u32 a : {flagAt(), mapAt()}) recomp::wr32(a, 0);
        recomp::wr8(labAt(), 0);
        // The USA release's literals as the retail game holds them.
        recomp::wrf32(0x804DB278, 1.8f);
        recomp::wrf32(0x804DB2B0, 50.0f);
    }
    u32 flagAt() const { return europe() ? kEuFlag : kUsaFlag; }
    u32 mapAt() const { return europe() ? kEuMap : kUsaMap; }
    u32 labAt() const { return europe() ? kEuLab : kUsaLab; }
    static bool europe() { return recomp::ver::current().release == Release::Europe; }
    // The current manifests, as the overlay build writes them.
    void manifests(const std::string& lab = " [always]") {
        test_support::writeText(
            overlay_ / "manifest.txt",
            "/Map/map2.szp -> Map/map2u.szp [hidden]\n/Event/event08.szp -> Event/event08.szp" + lab + "\n");
        fs::create_directories(overlay_ / "usa");
        test_support::writeText(overlay_ / "usa" / "manifest.txt",
                                "/Map/map2u.szp -> usa/Map/map2.szp [hidden]\n/Event/event08.szp -> "
                                "usa/Event/event08.szp" +
                                    lab + "\n");
    }
    // Ends in '/', the form in which overlayFolder() and the log lines give the folder.
    std::string folder() const { return overlay_.string() + "/"; }
    std::optional<std::string> served(const char* path) { return ub::findOverlayFile(path); }

    test_support::TempDir tmp_;
    fs::path overlay_;
};

// ---- the default variant ----

TEST_F(Umbravale, DefaultVariantTable) {
    // `variant` is 0 for the USA rules and 1 for the European ones; `forced` tells whether a
    // switch or the command line decided. Both can hold while the wish is refused: the European
    // game with "us" but no USA disc gives variant 1, still forced.
    struct Case {
        Play run;
        int variant;
        bool forced;
    } cases[] = {
        {{Release::Usa, true}, 0, false},                                  // setting off: "us"
        {{Release::Usa, true, nullptr, nullptr, "", true}, 1, false},      // setting on, both discs
        {{Release::Usa, false, nullptr, nullptr, "", true}, 0, false},     // ... without the European disc
        {{Release::Europe, false, nullptr, nullptr, "", true}, 1, false},  // the European game alone
        {{Release::Europe, false, "us"}, 1, true},                         // USA rules need the USA disc
        {{Release::Europe, true, "US"}, 0, true},                          // lower-cased
        {{Release::Usa, true, "usa"}, 1, true},                            // not "us"
        {{Release::Usa, false, "usa"}, 0, true},                           // ... but needs the European disc
        {{Release::Usa, true, nullptr, "pal"}, 1, true},                   // QV_UMBRAVALE
        {{Release::Usa, true, "us", "pal"}, 0, true},                      // QV_UMBRAVALE_VARIANT first
        {{Release::Usa, true, "", "pal"}, 1, true},                        // an empty one is unset
        {{Release::Usa, true, nullptr, nullptr, "pal"}, 1, true},          // --umbravale
        {{Release::Usa, true, nullptr, "us", "pal", true}, 0, true},       // the switch before the line
    };
    for (const Case& c : cases) {
        start(c.run);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ub::defaultVariant(), c.variant) << &c - cases;
        EXPECT_EQ(ub::defaultVariant(), c.variant) << "computed once";
        const std::string log = testing::internal::GetCapturedStdout();
        // The first and last place of the line are the same, so two calls of defaultVariant() did
        // not log it twice.
        EXPECT_EQ(log.find("[ub] Umbravale variant: "), log.rfind("[ub] Umbravale variant: ")) << log;
        EXPECT_EQ(log.find(", forced") != std::string::npos, c.forced) << log;
    }
}

TEST_F(Umbravale, TheVariantLineSaysWhatTheOverlayLacks) {
    // Starts a fresh run for each line, because the line is logged once in a run.
    auto line = [&](const Play& r) {
        start(r);
        testing::internal::CaptureStdout();
        ub::defaultVariant();
        return testing::internal::GetCapturedStdout();
    };
    // No manifest, and the other release's rules asked for.
    EXPECT_EQ(line({Release::Usa, true, "pal"}), "[ub] Umbravale variant: PAL on the USA game, forced (overlay " +
                                                     folder() + ": missing, set up both discs to build it)\n");
    // With the game's own rules the missing manifest is not mentioned, although the folder is
    // still named.
    EXPECT_EQ(line({Release::Usa, true, "us"}),
              "[ub] Umbravale variant: USA on the USA game, forced (overlay " + folder() + ")\n");
    // The lab file's line now lacks [always], so the manifest exists but is not current, which
    // gives a different remark from a missing one.
    manifests(" [hidden]");
    EXPECT_EQ(line({Release::Europe, true, nullptr, nullptr, "", true}),
              "[ub] Umbravale variant: PAL on the European game (overlay " + folder() +
                  "; old format without the lab menu choice, rebuild it)\n");
    manifests();
    EXPECT_EQ(line({Release::Europe, true, nullptr, nullptr, "", true}),
              "[ub] Umbravale variant: PAL on the European game (overlay " + folder() + ")\n");

    // The run above ended with variant 1. Setting 1 is therefore no change, the first 0 is logged,
    // and the second 0 is silent again.
    testing::internal::CaptureStdout();
    ub::setDefaultVariant(1);
    ub::setDefaultVariant(0);
    ub::setDefaultVariant(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ub] Umbravale default variant -> USA\n")
        << "logged on a change only";
}

TEST_F(Umbravale, LabChoice) {
    manifests();
    // Both discs and the PAL setting, but no switch: the default is variant 1 and unforced, so the
    // lab's byte may override it.
    start({Release::Usa, true, nullptr, nullptr, "", true});
    // The high bits are set and bit 0 is clear, so the checks can tell a change of one bit from a
    // write of the whole byte: 0xF0 becomes 0xF1 and then 0xF0 again.
    recomp::wr8(labAt(), 0xF0);
    EXPECT_EQ(ub::labChoice(), false);
    EXPECT_EQ(ub::effectiveVariant(), 0) << "unforced: the lab's pick";
    ub::setLabChoice(true);
    EXPECT_EQ(recomp::rd8(labAt()), 0xF1u) << "only bit 0";
    EXPECT_EQ(ub::effectiveVariant(), 1);
    ub::setLabChoice(false);
    EXPECT_EQ(recomp::rd8(labAt()), 0xF0u);

    // start() has cleared the lab's byte, which would mean the USA rules; the forced PAL variant
    // wins over it.
    start({Release::Usa, true, "pal"});
    EXPECT_EQ(ub::effectiveVariant(), 1) << "forced: the lab is not asked";
    // Without the bonus data there is no lab choice.
    start({Release::Usa, false, nullptr, nullptr, "", true});
    // The bit is set, so a false answer has to come from the absent bonus data and not from the
    // byte.
    recomp::wr8(labAt(), 1);
    EXPECT_FALSE(ub::labChoice());
    fs::remove(overlay_ / "manifest.txt");
    start({Release::Usa, true, nullptr, nullptr, "", true});
    EXPECT_FALSE(ub::labChoice()) << "no current manifest";
}

// ---- the wrappers ----

// Host functions standing in for three hooked game functions: each notes
// the flag it saw and may run a wrapper of its own.
std::vector<std::pair<char, u32>> g_seen;
// Run by bodyA after it has noted the flag, which lets a test call one wrapper from inside
// another's call, as nested game functions would.
std::function<void(recomp::Ctx&)> g_inner;
// 0xFFFFFFFF means that bodyA leaves the flag alone. Zero could not serve for that, since a test
// has the game write 0.
u32 g_setTo = 0xFFFFFFFF;
// The order matters: the flag is noted first, so g_seen holds what the wrapper presented and not
// what the body itself wrote afterwards.
void bodyA(recomp::Ctx& c) {
    g_seen.push_back({'A', recomp::rd32(kEuFlag)});
    if (g_setTo != 0xFFFFFFFF) recomp::wr32(kEuFlag, g_setTo);
    if (g_inner) g_inner(c);
}
void bodyB(recomp::Ctx&) { g_seen.push_back({'B', recomp::rd32(kEuFlag)}); }
// Reads the USA game's flag address, for runs of that release; bodyA and bodyB read the European
// one.
void bodyU(recomp::Ctx&) { g_seen.push_back({'U', recomp::rd32(kUsaFlag)}); }
// The wrappers are given a name. This table pairs it with an address and kOrig pairs the address
// with a host function, so "fn_80001000" ends in bodyA.
const recomp::SymEntry kSyms[] = {
    {"fn_80001000", 0x80001000}, {"fn_80002000", 0x80002000}, {"fn_80003000", 0x80003000}};
const recomp::FuncEntry kOrig[] = {{0x80001000, bodyA}, {0x80002000, bodyB}, {0x80003000, bodyU}};
// Carries the European game's id, yet one test also uses it in a USA run: the release in these
// tests comes from ver::current(), which start() sets.
const recomp::GameModule kModule = {recomp::kModuleAbiVersion, "GQVP01", kOrig, 3, kSyms, 3, kOrig, 3, nullptr};
bool g_mirror = false;

// Adds a game module whose functions are the bodies above. The base SetUp runs first because it
// prepares guest memory and the run; TearDown goes the other way and takes the module out before
// the run is reset.
class Wrappers : public Umbravale {
protected:
    void SetUp() override {
        Umbravale::SetUp();
        recomp::setGameModule(&kModule);
        g_seen.clear();
        g_inner = nullptr;
        g_setTo = 0xFFFFFFFF;
        g_mirror = false;
    }
    void TearDown() override {
        recomp::setGameModule(nullptr);
        Umbravale::TearDown();
    }
    recomp::Ctx c{};
};

// Follows the flag word through nested wrappers. Small letters in g_seen are notes made by the
// inner function after its own wrapper returned, so 'a' shows what the outer call sees from then
// on.
TEST_F(Wrappers, HiddenShownAndMirroredNest) {
    // The European game under the USA rules, in Umbravale.
    start({Release::Europe, true, "us"});
    // 7 and not 1, so that putting back the saved word can be told from merely writing a 1.
    recomp::wr32(kEuFlag, 7);
    ASSERT_TRUE(ub::usaRulesOnEuropeanGame());
    ub::runWithFlagHidden(c, "fn_80001000");
    EXPECT_EQ(g_seen, (std::vector<std::pair<char, u32>>{{'A', 0}}));
    EXPECT_EQ(recomp::rd32(kEuFlag), 7u);

    // Shown inside hidden: the real word, then hidden again.
    g_seen.clear();
    // The expected path of the word is 7, then 0 for bodyA, 7 for bodyB, 0 again for the rest of
    // bodyA, and 7 at the end. Each wrapper undoes its own change and nothing more.
    g_inner = [&](recomp::Ctx& ic) {
        // The guest word is 0 at this point, but guestFlag() still answers for the saved 7; host
        // code that asks it is not misled by the hiding.
        EXPECT_TRUE(ub::guestFlag()) << "the saved word while hidden";
        ub::runWithFlagShown(ic, "fn_80002000");
        g_seen.push_back({'a', recomp::rd32(kEuFlag)});
    };
    ub::runWithFlagHidden(c, "fn_80001000");
    EXPECT_EQ(g_seen, (std::vector<std::pair<char, u32>>{{'A', 0}, {'B', 7}, {'a', 0}}));
    EXPECT_EQ(recomp::rd32(kEuFlag), 7u);

    // Mirrored inside hidden: the wanted word for the call, the hidden 0 after.
    g_seen.clear();
    // The lambda reads g_mirror each time it is asked, so the test can switch mirroring without
    // installing another query.
    ub::setMirrorQuery([] { return g_mirror; });
    g_mirror = true;
    g_inner = [&](recomp::Ctx& ic) {
        // bodyB sees 1 and not the saved 7: this wrapper presents the mirror's state as 1 or 0. It
        // then restores the 0 it found, and the outer wrapper restores the 7.
        ub::runMirrored(ic, "fn_80002000");
        g_seen.push_back({'a', recomp::rd32(kEuFlag)});
        EXPECT_TRUE(ub::guestFlag()) << "the marker is untouched";
    };
    ub::runWithFlagHidden(c, "fn_80001000");
    EXPECT_EQ(g_seen, (std::vector<std::pair<char, u32>>{{'A', 0}, {'B', 1}, {'a', 0}}));
    EXPECT_EQ(recomp::rd32(kEuFlag), 7u);

    // Mirrored alone: the flag set for the call, the old word after; a word
    // that already holds what is wanted is left alone.
    g_seen.clear();
    g_inner = nullptr;
    // Three calls with mirroring on: a 0 becomes 1 for the call, a 1 is already as wanted, and a 0
    // is seen to be 0 again afterwards.
    recomp::wr32(kEuFlag, 0);
    ub::runMirrored(c, "fn_80002000");
    recomp::wr32(kEuFlag, 1);
    ub::runMirrored(c, "fn_80002000");
    EXPECT_EQ(g_seen, (std::vector<std::pair<char, u32>>{{'B', 1}, {'B', 1}}));
    recomp::wr32(kEuFlag, 0);
    ub::runMirrored(c, "fn_80002000");
    EXPECT_EQ(recomp::rd32(kEuFlag), 0u);
    // The other direction: with mirroring off a nonzero word is presented as 0, and the 4 comes
    // back after the call.
    g_mirror = false;
    recomp::wr32(kEuFlag, 4);
    ub::runMirrored(c, "fn_80002000");
    EXPECT_EQ(g_seen.back(), (std::pair<char, u32>{'B', 0}));
    EXPECT_EQ(recomp::rd32(kEuFlag), 4u);
}

// After a hidden call a nonzero word can only have been written during it, so it is kept in place
// of the saved one. A zero looks the same as the hiding itself, so the saved word returns: 7 is
// hidden, the game writes 3 and 3 stays; then 3 is hidden, the game writes 0 and 3 comes back.
TEST_F(Wrappers, AValueTheGameSetsIsKept) {
    start({Release::Europe, true, "us"});
    recomp::wr32(kEuFlag, 7);
    g_setTo = 3;  // the game sets the flag while it is hidden
    ub::runWithFlagHidden(c, "fn_80001000");
    EXPECT_EQ(recomp::rd32(kEuFlag), 3u);
    g_setTo = 0;  // and clears it: the saved word comes back
    ub::runWithFlagHidden(c, "fn_80001000");
    EXPECT_EQ(recomp::rd32(kEuFlag), 3u);
}

// Where the rules and the game agree, the wrappers pass the word through unchanged. start() does
// not clear g_seen, so the calls of both runs are checked together at the end.
TEST_F(Wrappers, HiddenOnlyForTheUsaRulesOnTheEuropeanGame) {
    start({Release::Europe, true, "pal"});
    recomp::wr32(kEuFlag, 7);
    ub::runWithFlagHidden(c, "fn_80001000");
    start({Release::Usa, true, "us"});
    recomp::wr32(kUsaFlag, 7);
    // bodyU is used from here on because this run's flag is at the USA address.
    ub::runWithFlagHidden(c, "fn_80003000");
    ub::runWithFlagShown(c, "fn_80003000");
    EXPECT_EQ(g_seen, (std::vector<std::pair<char, u32>>{{'A', 7}, {'U', 7}, {'U', 7}}));
}

// ---- the frame step ----

TEST_F(Umbravale, ConstantsAreWrittenOnlyOnAChange) {
    // The USA game: written when the index changes, not each frame.
    start({Release::Usa, true, "pal"});
    recomp::wrf32(0x804DB278, 1.8f);
    recomp::wrf32(0x804DB2B0, 50.0f);
    testing::internal::CaptureStdout();
    // The flag is clear, so the USA constants are wanted and already in place.
    ub::updateFlag();
    EXPECT_EQ(recomp::rdf32(0x804DB278), 1.8f);
    recomp::wr32(kUsaFlag, 1);
    // Entering Umbravale doubles both rocking horse constants: 1.8 to 3.6 and 50 to 100.
    ub::updateFlag();
    EXPECT_EQ(recomp::rdf32(0x804DB278), 3.6f);
    EXPECT_EQ(recomp::rdf32(0x804DB2B0), 100.0f);
    // A value that neither set holds, planted to show whether the next step writes again.
    recomp::wrf32(0x804DB278, 9.0f);
    ub::updateFlag();
    EXPECT_EQ(recomp::rdf32(0x804DB278), 9.0f) << "no change of index, no write";
    recomp::wr32(kUsaFlag, 0);
    // Leaving writes the retail numbers themselves. Halving what is there would have given 4.5
    // from the planted 9.0.
    ub::updateFlag();
    EXPECT_EQ(recomp::rdf32(0x804DB278), 1.8f);
    EXPECT_EQ(recomp::rdf32(0x804DB2B0), 50.0f);
    // The whole output of four updateFlag() calls: the variant line once, when the variant is
    // first needed, then one line for each change of the flag.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ub] Umbravale variant: PAL on the USA game, forced (overlay " + folder() +
                  ": missing, set up both discs to build it)\n[ub] umbravale flag set (PAL variant, forced)\n"
                  "[ub] umbravale flag cleared (PAL variant, forced)\n");

    // A literal that is not the retail one turns the patches off for the run.
    start({Release::Usa, true, "pal"});
    recomp::wrf32(0x804DB278, 1.8f);
    // The second literal is wrong while the first is right. Neither may be patched, so the first
    // stays at 1.8 with the flag set, and the second updateFlag() does not write it either.
    recomp::wrf32(0x804DB2B0, 60.0f);
    recomp::wr32(kUsaFlag, 1);
    testing::internal::CaptureStdout();
    ub::updateFlag();
    ub::updateFlag();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ub] unexpected literal at 804DB2B0 (rocking horse (2) fn_8008907C argument); constant "
                       "patches disabled\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("unexpected literal at 804DB278"), std::string::npos);
    EXPECT_EQ(recomp::rdf32(0x804DB278), 1.8f);

    // The European game's darkness follows the variant, over 1.0 or 0.2 only.
    for (const auto& [variant, before, after] :
         {std::tuple{"pal", 1.0f, 0.2f}, {"us", 0.2f, 1.0f}, {"pal", 0.2f, 0.2f}, {"pal", 0.5f, 0.5f}}) {
        // start() leaves the flag at 0, so the darkness is shown to follow the variant without
        // Umbravale being entered. PAL turns 1.0 into 0.2 and the USA rules turn 0.2 into 1.0; 0.5
        // is neither known value and is left as it is.
        start({Release::Europe, true, variant});
        recomp::wrf32(0x804BD728, before);
        ub::updateFlag();
        EXPECT_EQ(recomp::rdf32(0x804BD728), after) << variant << " " << before;
    }
}

TEST_F(Umbravale, ForcedFlag) {
    manifests();
    // Only the first character counts, so "1yes" switches it on and the "yes" used further down
    // does not.
    env("QV_UB_FORCE", "1yes");
    start({Release::Usa, true, nullptr, nullptr, "", true});
    // Called before the capture starts, so that its line, logged once in a run, is not part of the
    // text compared below.
    ub::defaultVariant();
    testing::internal::CaptureStdout();
    ub::updateFlag();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[ub] QV_UB_FORCE: setting the umbravale flag\n[ub] umbravale flag set (PAL variant, chosen in the lab)\n");
    EXPECT_EQ(recomp::rd32(kUsaFlag), 1u);
    // start() had cleared this byte. Forcing the flag skips the lab, so the lab's pick is filled
    // in from the default variant, here 1.
    EXPECT_EQ(recomp::rd8(kUsaLab) & 1, 1u) << "the default variant's pick";
    env("QV_UB_FORCE", "yes");
    start({Release::Usa, true});
    ub::updateFlag();
    EXPECT_EQ(recomp::rd32(kUsaFlag), 0u) << "only a value starting with 1";
}

// ---- serving ----

TEST_F(Umbravale, ServingByVariantFlagAndMap) {
    // A null `file` means that the overlay must not take the path. The files named here are never
    // written: findOverlayFile() answers from the rules and the manifest, and whether the file
    // exists matters only when it is opened.
    auto expectServed = [&](const char* path, const char* file) {
        const std::optional<std::string> got = served(path);
        if (file) EXPECT_EQ(got, folder() + file) << path;
        else EXPECT_FALSE(got) << path << " gave " << got.value_or("");
    };
    // The USA game, USA rules: the lab file only once the data is there.
    start({Release::Usa, true, "us"});
    expectServed("/Event/event08.szp", nullptr);
    manifests();
    start({Release::Usa, true, "us"});
    expectServed("/Event/event08.szp", "Event/event08.szp");
    expectServed("/Event/event16.szp", nullptr);
    // Flag and map are both set, so the USA rules are the one thing left that can keep the map
    // from being served.
    recomp::wr32(kUsaFlag, 1);
    recomp::wr32(kUsaMap, 2);
    expectServed("/Map/map2.szp", nullptr);  // never with the USA rules

    // European rules: the map only in Umbravale on map 2.
    start({Release::Usa, true, "pal"});
    expectServed("/Event/event16.szp", "Event/event16.szp");
    expectServed("/Map/map2.szp", nullptr);
    // The flag without the map number is not enough; the next step adds map 2 and the file is
    // served.
    recomp::wr32(kUsaFlag, 1);
    expectServed("/Map/map2.szp", nullptr);
    recomp::wr32(kUsaMap, 2);
    expectServed("/Map/map2.szp", "Map/map2u.szp");
    // The leading slash may be missing and letter case is ignored, but the rest must match in
    // full: a longer name or a second slash is refused.
    expectServed("Map/map2.szp", "Map/map2u.szp");
    expectServed("/MAP/Map2.SZP", "Map/map2u.szp");
    expectServed("/Map/map2.szpx", nullptr);
    expectServed("//Map/map2.szp", nullptr);
    expectServed("/Map/map2u.szp", nullptr);  // not in the USA game's table
    expectServed(nullptr, nullptr);

    // The European game under the USA rules.
    start({Release::Europe, true, "us"});
    // The game's own map2u.szp is now replaced by the USA map, from the usa/ folder. event73.szp
    // is served under these rules and refused under the PAL ones below.
    recomp::wr32(kEuFlag, 1);
    recomp::wr32(kEuMap, 2);
    expectServed("/map/map2u.szp", "usa/Map/map2.szp");
    expectServed("/Event/event73.szp", "usa/Event/event73.szp");
    start({Release::Europe, true, "pal"});
    expectServed("/Event/event73.szp", nullptr);
    expectServed("/Event/event08.szp", "usa/Event/event08.szp");  // the lab file with either variant
}

TEST_F(Umbravale, TheProviderServesWholeFiles) {
    manifests();
    start({Release::Usa, true, "us"});
    const std::string data = "Yay0 lab file bytes";
    fs::create_directories(overlay_ / "Event");
    testing::internal::CaptureStdout();
    // Neither a missing nor an empty file uses up an id or is remembered as a failure: the same
    // path opens once the file has content, and gets the first id, 0x40000000.
    EXPECT_EQ(ub::openOverlayFile("/Event/event08.szp"), -1) << "missing";
    test_support::writeText(overlay_ / "Event" / "event08.szp", "");
    EXPECT_EQ(ub::openOverlayFile("/Event/event08.szp"), -1) << "empty";
    test_support::writeText(overlay_ / "Event" / "event08.szp", data);
    const recomp::dvd::VirtualFileId id = ub::openOverlayFile("/Event/event08.szp");
    EXPECT_EQ(id, 0x40000000);
    // The id belongs to the overlay file and not to the spelling of the disc path, so opening it
    // again does not add an entry.
    EXPECT_EQ(ub::openOverlayFile("/EVENT/event08.szp"), id) << "one id for one file";
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        log.find("[ub] overlay file missing: " + folder() + "Event/event08.szp (set up both discs to build it)\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[ub] /Event/event08.szp -> " + folder() + "Event/event08.szp\n"), std::string::npos) << log;

    EXPECT_TRUE(ub::isOverlayFile(id));
    EXPECT_FALSE(ub::isOverlayFile(id + 1));
    EXPECT_FALSE(ub::isOverlayFile(-1));
    EXPECT_EQ(ub::overlayFileSize(id), data.size());
    EXPECT_EQ(ub::overlayFileSize(id + 1), 0u);
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    // The file has 19 bytes. Reading 32 from offset 5 returns 14, and the provider clears the
    // remaining 18 bytes of the request.
    EXPECT_EQ(ub::readOverlayFile(id, buf, 32, 5), int32_t(data.size() - 5));
    EXPECT_EQ(std::string(buf, data.size() - 5), data.substr(5));
    EXPECT_EQ(buf[31], 0) << "the rest of the length is zero-filled";
    std::memset(buf, 'x', sizeof buf);
    // An offset equal to the size is a valid read of nothing, which still clears the buffer; one
    // byte further is an error.
    EXPECT_EQ(ub::readOverlayFile(id, buf, 8, uint32_t(data.size())), 0) << "at the size";
    EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
    EXPECT_EQ(ub::readOverlayFile(id, buf, 8, uint32_t(data.size() + 1)), -1) << "one past";
    // 0x80000000 is negative as a signed 32-bit length. It has to be refused before anything is
    // written, as the buffer holds 32 bytes.
    EXPECT_EQ(ub::readOverlayFile(id, buf, 0x80000000u, 0), -1) << "a negative length";
    EXPECT_EQ(ub::readOverlayFile(id + 1, buf, 8, 0), -1);

    // Through the DVD layer, as the game's open and reads reach it.
    ub::installOverlayProvider();
    EXPECT_EQ(recomp::dvd::lookupVirtualDvdPath("/Event/event08.szp"), id);
    EXPECT_TRUE(recomp::dvd::isVirtualDvdFile(id));
    EXPECT_EQ(recomp::dvd::virtualFileSize(id), data.size());
    EXPECT_EQ(recomp::dvd::readVirtualDvdFile(id, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "Yay0");
    EXPECT_EQ(recomp::dvd::lookupVirtualDvdPath("/Event/event99.szp"), -1);
    // The slot is global to the process, so the provider is taken out again for the tests that
    // follow.
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::Umbravale, nullptr);
}

// Opens, sizes and reads come from guest threads and the DVD layer's read
// thread at once, while the menu sets the default variant.
TEST_F(Umbravale, OpensAndReadsFromManyThreads) {
    manifests();
    start({Release::Usa, true, "pal"});
    recomp::wr32(kUsaFlag, 1);
    recomp::wr32(kUsaMap, 2);
    // Each file has its own size and consists of one letter, so a mix-up between files shows in
    // the size or in the first byte read.
    const std::pair<const char*, std::string> files[] = {{"Event/event08.szp", std::string(70000, 'a')},
                                                         {"Event/event16.szp", std::string(3000, 'b')},
                                                         {"Map/map2u.szp", std::string(100000, 'c')}};
    for (const auto& [path, bytes] : files) {
        fs::create_directories((overlay_ / path).parent_path());
        test_support::writeText(overlay_ / path, bytes);
    }
    const char* discPaths[] = {"/Event/event08.szp", "/Event/event16.szp", "/Map/map2.szp"};
    testing::internal::CaptureStdout();
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            std::vector<char> buf(4096);
            for (int i = 0; i < 300; ++i) {
                // Adding the thread number sets the threads on different files at the same moment.
                const int k = (i + t) % 3;
                const recomp::dvd::VirtualFileId id = ub::openOverlayFile(discPaths[k]);
                if (id < 0) continue;  // the USA rules for a moment: the disc's file
                const std::string& want = files[k].second;
                if (ub::overlayFileSize(id) != want.size()) ++wrong;
                // Always below the file's size, so at least one byte is read. The steps also reach
                // short reads: i = 299 gives 298103, which is 1103 in the file of 3000 bytes and
                // leaves 1897 to read.
                const uint32_t at = uint32_t(i * 997 % want.size());
                const int32_t n = ub::readOverlayFile(id, buf.data(), 4096, at);
                if (n != int32_t(std::min<size_t>(4096, want.size() - at)) || buf[0] != want[0]) ++wrong;
            }
        });
    // Flips the rules while the readers run. The lab file is served with either variant, the other
    // two files only with the PAL one, hence the skipped opens above.
    for (int i = 0; i < 200; ++i) ub::setDefaultVariant(i & 1);
    for (std::thread& r : readers) r.join();
    // Ends the capture after the join, when no reader can log any more.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong.load(), 0);
    // Ids are handed out in sequence. A fourth one would mean that two threads opening the same
    // file at once had each added it.
    EXPECT_FALSE(ub::isOverlayFile(ub::kFirstOverlayId + 3)) << "three files, three ids";
}

TEST_F(Umbravale, OverlayFolder) {
    // QV_UB_OVERLAY, its separators made '/', one '/' added.
    env("QV_UB_OVERLAY", "C:\\games\\ub");
    ub::testing::reset();
    EXPECT_EQ(ub::overlayFolder(), "C:/games/ub/");
    // The data folder's, with or without a manifest.
    env("QV_UB_OVERLAY", nullptr);
    ub::testing::reset();
    const std::string data = support::utf8Text(port::umbravaleDir()) + "/";
    EXPECT_EQ(ub::overlayFolder(), data);
    // A developer's folder above the working one counts only when asked for.
    const fs::path work = tmp_ / "src" / "tree" / "deep";
    fs::create_directories(work);
    const fs::path planted = tmp_ / "src" / "orig" / "umbravale";
    fs::create_directories(planted);
    test_support::writeText(planted / "manifest.txt", "x");
    // The working folder belongs to the whole process and is put back below. The checks in between
    // are EXPECTs, which carry on after a failure, so that line is still reached.
    const fs::path was = fs::current_path();
    fs::current_path(work);
    ub::testing::reset();
    EXPECT_EQ(ub::overlayFolder(), data);
    env("QV_UB_OVERLAY_SEARCH", "1");
    ub::testing::reset();
    EXPECT_EQ(ub::overlayFolder(), planted.string() + "/");
    // The data folder's own overlay comes first.
    fs::create_directories(port::umbravaleDir());
    // With a manifest in the data folder the planted one is no longer chosen, although the search
    // switch is still on.
    test_support::writeText(port::umbravaleDir() / "manifest.txt", "x");
    ub::testing::reset();
    EXPECT_EQ(ub::overlayFolder(), data);
    fs::current_path(was);
    fs::remove_all(port::umbravaleDir());
    env("QV_UB_OVERLAY_SEARCH", nullptr);

    // Current: a line of 11 or more characters with both marks.
    env("QV_UB_OVERLAY", overlay_.c_str());
    ub::testing::reset();
    for (const auto& [text, current] : {std::pair{"/Event/event08.szp -> Event/event08.szp [always]\n", true},
                                        {"event08.szp[always]\n", true},
                                        {"/Event/event08.szp -> Event/event08.szp [hidden]\n", false},
                                        {"", false},
                                        {"event08.szp\n[always]\n", false}}) {
        // Rewritten without a reset(), so the answer has to follow the file as it is now. The last
        // text holds both marks but on separate lines, which does not count; the arrow, on the
        // other hand, is not required.
        test_support::writeText(overlay_ / "manifest.txt", text);
        EXPECT_EQ(ub::manifestIsCurrent(), current) << text;
    }
    fs::remove(overlay_ / "manifest.txt");
    EXPECT_FALSE(ub::manifestIsCurrent());
}

}  // namespace
