// Installing into a real folder: a 5-file install killed with SIGKILL after
// each of its steps, then the next start, which finishes or undoes it so the
// program left is always every file of one version; the restart into the new
// (marker) program; a failing file rolled back; packages and folders that
// would write outside; and the clean-up at the next start.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "port/update/archive.h"
#include "tests/port/base/child.h"
#include "tests/port/update/updater_fixture.h"
#include "tests/support/result.h"

namespace updater_test {
namespace {

const char* const kTestFolder = "UPDATER_TEST_FOLDER";
const char* const kTestStaged = "UPDATER_TEST_STAGED";
const char* const kTestKillAt = "UPDATER_TEST_KILL_AT";
const char* const kTestSteps = "UPDATER_TEST_STEPS";

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

// What the child processes do: install the staged update (killing itself
// after step UPDATER_TEST_KILL_AT), or start as the next run does.
TEST(InstallChild, DISABLED_Install) {
    const char* folder = std::getenv(kTestFolder);
    ASSERT_NE(folder, nullptr);
    up::testing::setProgramFile(fs::path(folder) / up::kProgramFileName);
    const int killAt = std::atoi(std::getenv(kTestKillAt));
    const std::string steps = std::getenv(kTestSteps);
    up::testing::setInstallStepHook([&](int step) {
        test_support::writeText(steps, std::to_string(step));
        if (step == killAt) kill(getpid(), SIGKILL);
    });
    up::testing::setReadyToInstall(std::getenv(kTestStaged), "v1.8.0");
    up::installAndRestart();
    std::printf("install returned: %s\n", up::status().message.c_str());
    std::exit(3);
}

TEST(InstallChild, DISABLED_Start) {
    up::testing::setProgramFile(fs::path(std::getenv(kTestFolder)) / up::kProgramFileName);
    up::startCleanup();
    ASSERT_TRUE(up::testing::waitCleanup(60000));
}

class Install : public UpdaterTest {
protected:
    // The old version in the install folder, with the player's files and a
    // file the package does not hold; the new version staged from a real
    // package the way a download stages it.
    void prepare(const fs::path& folder) {
        fs::remove_all(folder);
        writeTree(folder, programFiles("1.7.4", marker_.string()));
        writeTree(folder, {{"saves/card.raw", "card"}, {"portable.txt", "mine"}, {"notes.txt", "kept"}});
        Files package = newFiles();
        package["portable.txt"] = "theirs";
        package["portable/settings.ini"] = "theirs";
        const std::string bytes = makePackage(root_.path() / "packages", "p.zip", package);
        (void)bytes;
        ASSERT_TRUE(test_support::ok(up::unpackPackage(root_ / "packages" / "p.zip", folder / "upd" / "files")));
    }
    Files newFiles() const {
        Files f = programFiles("1.8.0", marker_.string());
        f["data/new.txt"] = "only in 1.8.0";
        return f;
    }
    Files oldFiles() const { return programFiles("1.7.4", marker_.string()); }

    // Which version the folder holds, whole: "1.7.4", "1.8.0" or "mixed".
    std::string versionIn(const fs::path& folder) const {
        const Files n = newFiles(), o = oldFiles();
        bool isNew = true, isOld = !fs::exists(folder / "data" / "new.txt");
        for (const auto& [name, body] : n) isNew = isNew && test_support::readText(folder / name) == body;
        for (const auto& [name, body] : o) isOld = isOld && test_support::readText(folder / name) == body;
        return isNew ? "1.8.0" : isOld ? "1.7.4" : "mixed";
    }

    int runChild(const char* test, const fs::path& folder, int killAt = 0) {
        Child c = Child::start(self(),
                               {std::string("--gtest_filter=InstallChild.") + test, "--gtest_also_run_disabled_tests"},
                               {{kTestFolder, folder.string()},
                                {kTestStaged, (folder / "upd" / "files").string()},
                                {kTestKillAt, std::to_string(killAt)},
                                {kTestSteps, (root_ / "steps.txt").string()}},
                               {}, root_ / "child.log");
        const int code = c.wait(120000);
        lastOutput_ = c.output();
        fs::remove(root_ / "child.log");
        return code;
    }
    std::string lastOutput_;
};

// Killed after each step in turn, the next start leaves one whole version
// and nothing of the install behind; the last run goes all the way to the
// new program.
TEST_F(Install, KilledAtEveryStepLeavesOneWholeVersion) {
    const fs::path folder = root_ / "game";
    std::map<std::string, int> outcomes;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt));
        prepare(folder);
        writeTree(folder, {{"update-cleanup.txt", "earlier.old\n"}});
        fs::remove(marker_);
        const int code = runChild("DISABLED_Install", folder, killAt);
        if (code == 0) {
            // Past the last step: installed and restarted into the new
            // program, which says how it was started.
            EXPECT_EQ(test_support::readText(marker_).rfind("1.8.0 ", 0), 0u) << lastOutput_;
            EXPECT_EQ(versionIn(folder), "1.8.0");
            const std::string list = test_support::readText(folder / "update-cleanup.txt");
            EXPECT_EQ(list.rfind("earlier.old\n", 0), 0u) << list;
            EXPECT_NE(list.find(std::string(up::kProgramFileName) + ".old\n"), std::string::npos) << list;
            EXPECT_NE(list.find("llvm/bin/" + std::string(setup::kClangName) + ".old\n"), std::string::npos) << list;
        } else {
            ASSERT_EQ(code, 128 + SIGKILL) << lastOutput_;
            EXPECT_FALSE(fs::exists(marker_));
        }
        // The next start.
        ASSERT_EQ(runChild("DISABLED_Start", folder), 0) << lastOutput_;
        const std::string version = versionIn(folder);
        ++outcomes[version];
        EXPECT_NE(version, "mixed") << lastOutput_;
        EXPECT_TRUE(fs::status(folder / up::kProgramFileName).permissions() != fs::perms::none);
        EXPECT_EQ(access((folder / up::kProgramFileName).c_str(), X_OK), 0);
        EXPECT_FALSE(fs::exists(folder / "update-journal.txt"));
        EXPECT_FALSE(fs::exists(folder / "upd"));
        EXPECT_FALSE(fs::exists(folder / "update-cleanup.txt"));
        for (const auto& e : fs::recursive_directory_iterator(folder))
            EXPECT_EQ(e.path().string().find(".old"), std::string::npos) << e.path() << lastOutput_;
        EXPECT_EQ(test_support::readText(folder / "saves" / "card.raw"), "card");
        EXPECT_EQ(test_support::readText(folder / "portable.txt"), "mine");
        EXPECT_FALSE(fs::exists(folder / "portable"));
        EXPECT_EQ(test_support::readText(folder / "notes.txt"), "kept");
        if (code == 0) {
            std::printf("a whole install took %d steps: %d undone, %d finished\n", killAt - 1, outcomes["1.7.4"],
                        outcomes["1.8.0"] - 1);
            break;
        }
        ASSERT_LT(killAt, 40) << "the install never finished";
    }
    // Cut before its files were all in place it is undone; after, finished.
    EXPECT_GT(outcomes["1.7.4"], 0);
    EXPECT_GT(outcomes["1.8.0"], 1);
}

// The third of five files cannot be installed: the two before it go back,
// their old files with them, and the text names the file.
TEST_F(Install, FailingFileRollsBack) {
    const fs::path folder = install_;
    prepare(folder);
    std::string third;
    up::testing::setInstallStepHook([&](int step) {
        // Steps: the journal, one link per file (5), the commit, then the
        // renames; after the second rename the third staged file goes.
        if (step != 9) return;
        std::istringstream journal(test_support::readText(folder / "update-journal.txt"));
        std::string line;
        std::vector<std::string> staged;
        while (std::getline(journal, line))
            if (line.rfind("file ", 0) == 0) {
                staged.push_back(line.substr(line.rfind('\t') + 1));
                if (staged.size() == 3)
                    third =
                        line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
            }
        fs::remove(folder / staged.at(2));
    });
    up::testing::setReadyToInstall(folder / "upd" / "files", "v1.8.0");
    up::installAndRestart();
    const up::UpdateStatus s = up::status();
    EXPECT_EQ(s.state, up::kFailed);
    EXPECT_EQ(s.message, "Installing failed (could not install " + third +
                             ": No such file or directory); the old version was kept.");
    EXPECT_EQ(versionIn(folder), "1.7.4");
    for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::none))
        EXPECT_EQ(e.path().filename().string().find(".old"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(folder / "update-journal.txt"));
    EXPECT_FALSE(fs::exists(folder / "update-cleanup.txt"));
    EXPECT_TRUE(fs::exists(folder / "upd"));
    // A second call from Failed does nothing.
    up::installAndRestart();
    EXPECT_EQ(up::status().message, s.message);
}

// What would land outside the install folder stops the install before it
// changes anything: a link in the staged files, a folder of the install that
// is a link, nothing staged at all.
TEST_F(Install, RefusedBeforeAnythingChanges) {
    const fs::path outside = root_ / "outside";
    writeTree(outside, {{"bin/" + std::string(setup::kClangName), "someone else's"}});
    struct Case {
        std::string name;
        std::function<void(const fs::path& staged)> setUp;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"link staged", [&](const fs::path& s) { fs::create_symlink(outside, s / "evil"); },
         "Installing failed (bad path in the package); the old version was kept."},
        {"linked folder",
         [&](const fs::path&) {
             fs::remove_all(install_ / "llvm");
             fs::create_directory_symlink(outside, install_ / "llvm");
         },
         "Installing failed (bad path in the package); the old version was kept."},
        {"empty", [&](const fs::path& s) { fs::remove_all(s), fs::create_directories(s); },
         "The staged update is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(install_);
        const fs::path staged = install_ / "upd" / "files";
        c.setUp(staged);
        const auto before = listing(root_.path());
        up::testing::setReadyToInstall(staged, "v1.8.0");
        up::installAndRestart();
        EXPECT_EQ(up::status().message, c.message);
        EXPECT_EQ(listing(root_.path()), before);
        if (fs::is_symlink(install_ / "llvm")) fs::remove(install_ / "llvm");
    }
}

// x.old that cannot be deleted: the old file is kept as x.old2.
TEST_F(Install, TakenOldNameAndStartFailure) {
    prepare(install_);
    writeTree(install_, {{"pipelines.bin.old/keep", "a folder in the way"}});
    // The new program cannot be started: the install stands, and says so.
    fs::permissions(install_ / "upd" / "files" / up::kProgramFileName, fs::perms::owner_read | fs::perms::owner_write);
    up::testing::setReadyToInstall(install_ / "upd" / "files", "v1.8.0");
    up::installAndRestart();
    EXPECT_EQ(up::status().message, "The new version is installed but could not be started; start the game again.");
    EXPECT_EQ(test_support::readText(install_ / "pipelines.bin.old2"), "pipelines of 1.7.4");
    EXPECT_EQ(test_support::readText(install_ / "pipelines.bin"), "pipelines of 1.8.0");
    const std::string list = test_support::readText(install_ / "update-cleanup.txt");
    EXPECT_NE(list.find("pipelines.bin.old2\n"), std::string::npos) << list;
    EXPECT_FALSE(fs::exists(install_ / "upd"));
}

using Cleanup = UpdaterTest;

// Only kept old files inside the folder are deleted, whatever the list says;
// one that cannot be deleted stays listed for a later start.
TEST_F(Cleanup, ListedOldFilesOnly) {
    const fs::path outside = root_ / "outside";
    writeTree(outside, {{"x.old", "outside"}, {"y.old", "behind a link"}});
    fs::create_directory_symlink(outside, install_ / "linked");
    writeTree(install_, {{"a.old", "old"},
                         {"b.dat.old2", "old"},
                         {"keep.old/inside", "in the way"},
                         {"upd/files/x", "staged"},
                         {"update.tmp", "partial"}});
    test_support::writeText(
        install_ / "update-cleanup.txt",
        "a.old\r\n../outside/x.old\n" + std::string(up::kProgramFileName) + "\nlinked/y.old\n\nb.dat.old2\nkeep.old\n");
    ::testing::internal::CaptureStdout();
    up::startCleanup();
    ASSERT_TRUE(up::testing::waitCleanup(60000));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(install_ / "a.old"));
    EXPECT_FALSE(fs::exists(install_ / "b.dat.old2"));
    EXPECT_FALSE(fs::exists(install_ / "upd"));
    EXPECT_FALSE(fs::exists(install_ / "update.tmp"));
    EXPECT_EQ(test_support::readText(outside / "x.old"), "outside");
    EXPECT_EQ(test_support::readText(outside / "y.old"), "behind a link");
    EXPECT_TRUE(fs::exists(install_ / up::kProgramFileName));
    EXPECT_EQ(test_support::readText(install_ / "update-cleanup.txt"), "keep.old\n");
    EXPECT_NE(log.find("[update] 1 old files still in use; deleted at a later start"), std::string::npos) << log;

    // With no list, a staging folder alone is removed too.
    fs::remove_all(install_ / "keep.old");
    fs::remove(install_ / "update-cleanup.txt");
    writeTree(install_, {{"upd/files/x", "staged"}});
    ::testing::internal::CaptureStdout();
    up::startCleanup();
    ASSERT_TRUE(up::testing::waitCleanup(60000));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[update] removed the previous version's files"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(install_ / "upd"));
}

}  // namespace
}  // namespace updater_test
