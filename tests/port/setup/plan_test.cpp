// Slot checks, the plan and the job thread, on real images with stand-in
// builds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/setup/disc_image.h"
#include "port/setup/files.h"
#include "port/setup/plan.h"
#include "port/setup/testing.h"
#include "setup_test_util.h"
#include "tests/support/result.h"

using namespace setuptest;

namespace {

// Runs the slot checks, the planning and the job thread against real disc images, with fake
// builders in place of the compiler. A test fills the slots, calls makePlan or runPlan, waits for
// the job to finish and compares what the builders recorded. What counts as current is decided by
// files in the data folder, which each test starts without. The job's own fields are shared with
// its thread and read under its mutex; the plain vectors the builders fill are read once the job
// has finished.
struct Seen {
    std::string text;
    float fraction;
};

// Tests must write setup::Plan for the plan type, because inside them the plain name means this
// fixture.
class Plan : public ::testing::Test {
protected:
    void SetUp() override {
        // A module, key or overlay left by an earlier test would count as current and drop its
        // step from the plan.
        fs::remove_all(port::dataDir() / "game");
        fs::remove_all(port::umbravaleDir());
        writeTestDiscs(t.path());
        setup::Services s = setup::defaultServices();
        s.identifyDol = markerIdentify;
        s.inputs = testInputs;
        // The lambdas hold a pointer to this fixture, so the services must be replaced before it
        // is destroyed.
        s.buildModule = [this](const setup::DiscImage& image, const setup::BuildContext& ctx) {
            return fakeBuild(image, ctx);
        };
        // Writes no key itself. The overlay.key that tests look for therefore comes from the job,
        // after this returns success.
        s.buildOverlay = [this](const setup::DiscImage&, const setup::DiscImage&,
                                const fs::path&) -> support::Result<> {
            record();
            if (!overlayError.empty()) return support::fail(overlayError);
            return {};
        };
        setup::testing::setServices(s);
    }
    void TearDown() override {
        // The job goes first: its thread uses the services and the fixture's fields, and both must
        // outlive it.
        setup::destroyJob(screen.job);
        setup::testing::setServices(setup::defaultServices());
    }

    // Takes a snapshot of what the screen would show. It runs on the job's thread and locks the
    // mutex itself, so a caller must not already hold it.
    void record() {
        std::lock_guard lock(screen.job->mutex);
        seen.push_back({screen.job->text, screen.job->fraction});
    }
    // Stands in for the real builder. It reports three fractions, then either fails with
    // buildError or installs a module with its key.
    support::Result<> fakeBuild(const setup::DiscImage& image, const setup::BuildContext& ctx) {
        // Taken before any progress call, this catches the text the job set ahead of the build,
        // such as "Reading the USA disc".
        record();
        builds.push_back(image.release());
        ++buildCount;
        if (blockUntilCancel) {
            while (!ctx.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Set only on this path, so a test can tell a cancelled build from one that ran to its
            // end.
            sawCancel = true;
            return support::fail("");  // a cancelled step says nothing more
        }
        for (float f : {0.0f, 0.5f, 1.0f}) {
            ctx.progress("stage", f);
            record();
        }
        // The failure comes after the progress reports and before the files, so a failed build
        // installs nothing and its release stays in the next plan.
        if (!buildError.empty()) return support::fail(buildError);
        // The module and the matching key together make moduleCurrent true, as after a real build.
        writeBytes(setup::modulePath(image.release()), "module");
        writeBytes(setup::gameFolder(image.release()) / "module.key", setup::moduleKey(image));
        return {};
    }
    // Polls for at least five seconds. The lock is dropped before each sleep so the job can update
    // its state, and before returning so the caller can take it.
    void waitFinished() {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(screen.job->mutex);
                if (screen.job->finished) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "job did not finish";
    }
    // An empty name leaves the path empty, which checkSlot treats as no disc. Slot 0 is checked as
    // USA and slot 1 as Europe, whichever image is named, so a test can put a disc in the wrong
    // place.
    void slots(const std::string& usa, const std::string& eu) {
        screen.slots[0].path = usa.empty() ? "" : (t / usa).string();
        screen.slots[1].path = eu.empty() ? "" : (t / eu).string();
        setup::checkSlot(screen.slots[0], setup::Release::Usa);
        setup::checkSlot(screen.slots[1], setup::Release::Europe);
    }

    TempDir t;
    setup::SetupScreen screen;
    std::vector<Seen> seen;
    std::vector<setup::Release> builds;
    // Set these before runPlan, since the job's thread reads them without a lock. Empty means
    // success.
    std::string buildError, overlayError;
    // These are atomic because the test and the job's thread use them while the job runs.
    std::atomic<bool> blockUntilCancel{false};
    std::atomic<int> buildCount{0};
    std::atomic<bool> sawCancel{false};
};

}  // namespace

TEST_F(Plan, SlotMessages) {
    struct Case {
        std::string disc;
        setup::Release slot;
        bool ok;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"", setup::Release::Usa, false, ""},
             {"usa.iso", setup::Release::Usa, true, "Quellhaven (USA, GQVE01)"},
             {"eu.iso", setup::Release::Europe, true, "Quellhaven (Europe, GQVP01)"},
             {"eu.iso", setup::Release::Usa, false, "This is the European disc; Tandry needs the USA disc (GQVE01)."},
             {"usa.iso", setup::Release::Europe, false, "This is the USA disc; put it in the other slot."},
             {"other.iso", setup::Release::Usa, false, "This is not a Quellhaven disc (game ID GALE01)."},
         }) {
        setup::Slot slot;
        slot.path = c.disc.empty() ? "" : (t / c.disc).string();
        // Starting from the opposite result and an old message shows that checkSlot writes both
        // fields in every case, also for an empty path.
        slot.ok = !c.ok;
        slot.message = "old";
        testing::internal::CaptureStdout();
        setup::checkSlot(slot, c.slot);
        std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_EQ(slot.ok, c.ok) << c.disc;
        EXPECT_EQ(slot.message, c.message) << c.disc;
        // Refusals reach the run log too, not only the screen.
        bool refused = !c.ok && !c.disc.empty();
        // An empty slot is not ok either, but nothing was refused, so the log must stay empty.
        EXPECT_EQ(logged, refused ? "[setup] disc refused (" + slot.path + "): " + c.message + "\n" : "") << c.disc;
    }
}

TEST_F(Plan, PlanHoldsWhatIsOutOfDate) {
    slots("", "");
    setup::Plan p = setup::makePlan(screen.slots);
    EXPECT_TRUE(p.builds.empty());
    EXPECT_FALSE(p.overlay);

    slots("usa.iso", "usa.iso");  // the USA disc in both: only the USA slot counts
    p = setup::makePlan(screen.slots);
    EXPECT_EQ(p.builds, std::vector<setup::Release>{setup::Release::Usa});
    EXPECT_FALSE(p.overlay);

    slots("usa.iso", "eu.iso");
    // Nothing is installed yet, so both modules are due, USA first. The overlay needs both discs.
    p = setup::makePlan(screen.slots);
    EXPECT_EQ(p.builds, (std::vector<setup::Release>{setup::Release::Usa, setup::Release::Europe}));
    EXPECT_TRUE(p.overlay);

    // A current USA module and a matching overlay key: only Europe is left.
    setup::DiscImage usa, eu;
    ASSERT_TRUE(test_support::ok(usa.open((t / "usa.iso").string())));
    ASSERT_TRUE(test_support::ok(eu.open((t / "eu.iso").string())));
    // Writing the files by hand makes the module current without running a job.
    writeBytes(setup::modulePath(setup::Release::Usa), "module");
    writeBytes(setup::gameFolder(setup::Release::Usa) / "module.key", setup::moduleKey(usa));
    writeBytes(port::umbravaleDir() / "overlay.key", setup::overlayKey(usa, eu));
    EXPECT_TRUE(setup::overlayKeyCurrent(usa, eu));
    p = setup::makePlan(screen.slots);
    EXPECT_EQ(p.builds, std::vector<setup::Release>{setup::Release::Europe});
    // The overlay is judged by its own key, so it stays out of the plan even while the European
    // module is still due.
    EXPECT_FALSE(p.overlay);
    // One extra line break makes the key stale: the comparison is exact and does not trim.
    writeBytes(port::umbravaleDir() / "overlay.key", setup::overlayKey(usa, eu) + "\n");
    EXPECT_FALSE(setup::overlayKeyCurrent(usa, eu));
    // Recomputed here from its parts, so a change to the recipe or to the order of the two digests
    // shows up.
    EXPECT_EQ(setup::overlayKey(usa, eu),
              setup::sha1Hex("umbravale-overlay 3\n" + usa.dolDigest() + "\n" + eu.dolDigest()));
}

// Without an overlay builder in the program, two good discs build their
// modules and the job succeeds; no overlay key claims a build that never ran.
TEST_F(Plan, WithoutAnOverlayBuilderBothDiscsStillSucceed) {
    // Copies the services in use, which keeps the fakes for everything but the overlay.
    setup::Services s = setup::services();
    s.buildOverlay = nullptr;
    setup::testing::setServices(s);
    slots("usa.iso", "eu.iso");
    EXPECT_FALSE(setup::makePlan(screen.slots).overlay);
    setup::runPlan(screen);
    waitFinished();
    {
        std::lock_guard lock(screen.job->mutex);
        EXPECT_TRUE(screen.job->succeeded) << screen.job->error;
    }
    EXPECT_EQ(builds, (std::vector<setup::Release>{setup::Release::Usa, setup::Release::Europe}));
    EXPECT_FALSE(fs::exists(port::umbravaleDir() / "overlay.key"));

    // A job handed the overlay anyway skips it instead of calling nothing.
    setup::destroyJob(screen.job);
    // Starts the job directly with a hand-made plan, because makePlan would leave the overlay out
    // when there is no builder.
    screen.job = std::make_unique<setup::Job>();
    setup::Plan overlayOnly;
    overlayOnly.overlay = true;
    setup::startJob(*screen.job, screen.slots, overlayOnly);
    waitFinished();
    std::lock_guard lock(screen.job->mutex);
    EXPECT_TRUE(screen.job->succeeded) << screen.job->error;
}

TEST_F(Plan, NothingToDoFinishesAtOnce) {
    // An empty slot and a refused disc leave the plan empty.
    slots("", "other.iso");
    setup::runPlan(screen);
    ASSERT_TRUE(screen.job);
    // No thread exists, so the finished job can be read without its lock.
    EXPECT_FALSE(screen.job->thread.joinable());
    EXPECT_TRUE(screen.job->finished);
    EXPECT_TRUE(screen.job->succeeded);
    EXPECT_EQ(screen.state, 1);
    EXPECT_TRUE(screen.jobStarted);
    EXPECT_TRUE(builds.empty());
}

TEST_F(Plan, TwoBuildsAndOverlayStepThroughTheFractions) {
    slots("usa.iso", "eu.iso");
    setup::runPlan(screen);
    waitFinished();
    {
        std::lock_guard lock(screen.job->mutex);
        EXPECT_TRUE(screen.job->succeeded);
        EXPECT_EQ(screen.job->text, "Done");
        EXPECT_EQ(screen.job->fraction, 1.0f);
        EXPECT_EQ(screen.job->error, "");
    }
    EXPECT_EQ(builds, (std::vector<setup::Release>{setup::Release::Usa, setup::Release::Europe}));
    // Two builds and the overlay make three steps of equal weight.
    const float third = 1.0f / 3.0f;
    // The overall fraction is (step + stage fraction) / 3. Halfway through Europe, the second
    // step, that is (1 + 0.5) / 3 = 0.5. Each build gives four snapshots and the overlay one: 2 *
    // 4 + 1 = 9.
    std::vector<Seen> want = {
        {"Reading the USA disc", 0.0f},
        {"USA: stage", 0.0f},
        {"USA: stage", 0.5f * third},
        {"USA: stage", third},
        {"Reading the Europe disc", third},
        {"Europe: stage", third},
        {"Europe: stage", 1.5f * third},
        {"Europe: stage", 2 * third},
        {"Building the European Umbravale data", 2 * third},
    };
    // The loop indexes seen by the length of want, so the sizes must match before it starts.
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].text, want[i].text) << i;
        EXPECT_NEAR(seen[i].fraction, want[i].fraction, 1e-6) << i;
    }
    setup::DiscImage usa, eu;
    ASSERT_TRUE(test_support::ok(usa.open((t / "usa.iso").string())));
    ASSERT_TRUE(test_support::ok(eu.open((t / "eu.iso").string())));
    EXPECT_EQ(readBytes(port::umbravaleDir() / "overlay.key"), setup::overlayKey(usa, eu));

    // Everything current now: the next run has no work.
    setup::runPlan(screen);
    // The fake builds left modules and keys, and the job left the overlay key, so the plan comes
    // out empty and no thread starts.
    EXPECT_FALSE(screen.job->thread.joinable());
    EXPECT_TRUE(screen.job->succeeded);
}

TEST_F(Plan, FailuresEndTheJobAsFinishedWithTheirText) {
    slots("usa.iso", "");
    buildError = "Linking the game module failed (exit 1):\nboom";
    setup::runPlan(screen);
    waitFinished();
    {
        std::lock_guard lock(screen.job->mutex);
        EXPECT_FALSE(screen.job->succeeded);
        // A builder's text reaches the screen unchanged, line break included.
        EXPECT_EQ(screen.job->error, buildError);
    }
    // The USA module is still missing after the failed build, so this run builds both modules
    // before it reaches the overlay.
    buildError.clear();
    slots("usa.iso", "eu.iso");
    overlayError = "overlay went wrong";
    setup::runPlan(screen);
    waitFinished();
    std::lock_guard lock(screen.job->mutex);
    EXPECT_FALSE(screen.job->succeeded);
    EXPECT_EQ(screen.job->error, "overlay went wrong");
    // With no key written, the next plan includes the overlay again.
    EXPECT_FALSE(fs::exists(port::umbravaleDir() / "overlay.key"));
}

TEST_F(Plan, ReplacingOrDestroyingARunningJobCancelsAndJoinsIt) {
    slots("usa.iso", "");
    blockUntilCancel = true;
    setup::runPlan(screen);
    while (buildCount == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    blockUntilCancel = false;  // the replacement builds normally
    // The old job's build sees cancel before runPlan returns.
    setup::runPlan(screen);
    EXPECT_TRUE(sawCancel);
    waitFinished();

    sawCancel = false;
    // The run above installed a current module. Left in place, it would give an empty plan, and
    // the wait for a build to begin would never end.
    fs::remove_all(port::dataDir() / "game");
    blockUntilCancel = true;
    // Reset so that the wait below sees the new build and not the earlier ones.
    buildCount = 0;
    setup::runPlan(screen);
    while (buildCount == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    setup::destroyJob(screen.job);
    // destroyJob has joined the thread by now, so the build has already set its flag.
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(screen.job);
}

TEST_F(Plan, ChosenDiscsReachInstallIniAsTheShellReadsThem) {
    // A European disc and the European version chosen in an earlier run.
    port::installRecord() = {"", "/earlier/eu.iso", setup::Release::Europe};
    slots("usa.iso", "usa.iso");  // the European slot is not ok: its old path stays
    setup::runPlan(screen);
    waitFinished();

    const std::string text = readBytes(port::configDir() / "install.ini");
    // The new USA path is stored next to the earlier European path and version, which this run had
    // no reason to touch. Europe is written as PAL.
    EXPECT_EQ(text, "[install]\nus_disc=" + (t / "usa.iso").string() + "\npal_disc=/earlier/eu.iso\nbase=PAL\n");
    // Values that differ from the file in all three fields show that reading replaces each of
    // them.
    port::installRecord() = {"stale", "stale", setup::Release::Usa};
    port::readInstallIni();
    EXPECT_EQ(port::installRecord().usDisc, (t / "usa.iso").string());
    EXPECT_EQ(port::installRecord().palDisc, "/earlier/eu.iso");
    EXPECT_EQ(port::installRecord().base, setup::Release::Europe);

    // Now the European slot is ok as well, so its path takes the place of the earlier one.
    slots("usa.iso", "eu.iso");
    setup::runPlan(screen);
    waitFinished();
    // Clears the record in memory, so the paths checked below can only come from the file.
    port::installRecord() = {};
    port::readInstallIni();
    EXPECT_EQ(port::installRecord().usDisc, (t / "usa.iso").string());
    EXPECT_EQ(port::installRecord().palDisc, (t / "eu.iso").string());
    EXPECT_EQ(port::installRecord().base, setup::Release::Europe);
}
