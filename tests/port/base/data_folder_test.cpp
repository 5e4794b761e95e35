/*
 * Tests where the program keeps its data and how that data moves between the system folder and a
 * portable folder beside the program. Most folder tests prepare files, markers or a request file,
 * run the probe as a separate process and compare its key=value output and the files left on disk.
 * A separate process is needed because the location is decided at start-up, from the environment
 * and the program's own folder. The later tests call the helper functions and the migration of an
 * older folder directly, inside temporary folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "port/base/data_location.h"
#include "port/base/data_move.h"
#include "port/base/migration.h"
#include "port/base/process.h"
#include "tests/port/base/probe_fixture.h"

namespace fs = std::filesystem;

namespace {

// Installs the probe in the test's program folder before each test, and adds helpers that create a
// known set of files and check that it arrived intact.
class DataFolder : public ProgramFolder {
protected:
    void SetUp() override { install(BASE_PROBE_PATH, "probe"); }

    // A folder of saves and settings with random contents; returns name -> bytes.
    std::map<std::string, std::string> fillData(const fs::path& root, int files, std::size_t size) {
        std::map<std::string, std::string> data;
        // The seed is the file count, so the same arguments give the same bytes on every run and a
        // failure can be repeated.
        std::mt19937 rng(files);
        for (int i = 0; i < files; ++i) {
            // File 0 sits at the top and the others lie three folders deep, one with a space in
            // its name: files = 3 gives settings.ini, 1.gci and 2.gci.
            std::string rel = i == 0 ? "settings.ini" : "GC/USA/Card A/" + std::to_string(i) + ".gci";
            std::string bytes(size, '\0');
            for (char& c : bytes) c = static_cast<char>(rng());
            writeFile(root / rel, bytes);
            data[rel] = bytes;
        }
        return data;
    }
    // Checks that the listed files exist with the right bytes; extra files go unnoticed, so
    // callers test for leftovers themselves. A failed ASSERT leaves this helper but not the
    // calling test.
    static void expectData(const fs::path& root, const std::map<std::string, std::string>& data) {
        for (const auto& [rel, bytes] : data) {
            ASSERT_TRUE(fs::exists(root / rel)) << (root / rel);
            // Comparing inside EXPECT_TRUE keeps the random bytes out of the failure message.
            EXPECT_TRUE(readFile(root / rel) == bytes) << rel;
        }
    }
};

TEST_F(DataFolder, ModesFromEnvironmentAndMarkers) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* marker;  // "txt", "txtdir", "dir", "file" or ""
        bool portable;
        bool forced;
        // Whether the output must contain a "[data] " line; the cases expect one exactly when the
        // mode is portable.
        bool dataLine;
    };
    const Case cases[] = {
        {"nothing", {}, "", false, false, false},
        {"portable.txt", {}, "txt", true, false, true},
        {"portable.txt as a folder", {}, "txtdir", true, false, true},
        {"portable folder", {}, "dir", true, false, true},
        {"portable is a file", {}, "file", false, false, false},
        {"env off wins over marker", {{"QV_PORTABLE", "0"}}, "txt", false, false, false},
        {"env false wins over marker", {{"QV_PORTABLE", "false"}}, "dir", false, false, false},
        {"env on", {{"QV_PORTABLE", "yes"}}, "", true, true, true},
        {"empty env is unset", {{"QV_PORTABLE", ""}}, "dir", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one program folder, so both markers are cleared first. remove_all is
        // used because either may be a file or a folder from the case before.
        fs::remove_all(prog / "portable");
        fs::remove_all(prog / "portable.txt");
        std::string m = c.marker;
        if (m == "txt") writeFile(prog / "portable.txt", "");
        if (m == "txtdir") fs::create_directory(prog / "portable.txt");
        if (m == "dir") fs::create_directory(prog / "portable");
        if (m == "file") writeFile(prog / "portable", "x");
        std::string out;
        ASSERT_EQ(run({"where"}, out, c.env), 0) << out;
        auto f = fields(out);
        EXPECT_EQ(f["portable"], c.portable ? "1" : "0");
        EXPECT_EQ(f["forced"], c.forced ? "1" : "0");
        // The reported folder must agree with the mode, so a probe that printed the right flag but
        // used the wrong folder would fail here.
        EXPECT_EQ(f["config"], c.portable ? portable.string() : sys.string());
        EXPECT_EQ(out.find("[data] ") != std::string::npos, c.dataLine) << out;
        EXPECT_EQ(f["note"], "");
    }
}

// A program folder that cannot be written (mounted read-only, which also
// binds root) keeps the data in the system folder and says why.
TEST_F(DataFolder, ReadOnlyProgramFolderRefusesPortableMode) {
    writeFile(prog / "portable.txt", "");
    // portable.txt exists in both rounds. The second round therefore also shows that the note
    // names the variable when both the variable and the marker ask for portable mode.
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "QV_PORTABLE=1" : "portable.txt");
        std::map<std::string, std::string> env = baseEnv();
        if (forced) env["QV_PORTABLE"] = "1";
        std::vector<std::string> unset = {"XDG_DATA_HOME", "QV_RECOVERY"};
        if (!forced) unset.push_back("QV_PORTABLE");
        // unshare -m gives the child its own mount namespace, so the read-only bind mount vanishes
        // with it and the test's own view stays writable. In the sh command $0 is the folder and
        // $1 the probe; exec makes the probe's exit code the child's.
        Child c = Child::start(
            "/usr/bin/unshare",
            {"-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$1\" where", prog.string(), exe.string()},
            env, unset, dir.path() / (forced ? "ro2.txt" : "ro1.txt"));
        int code = c.wait();
        std::string out = c.output();
        // Mounting may not be permitted. A failing code without a config= line means the probe
        // never reported, so the test is skipped; a failure after that line is still checked.
        if (code != 0 && out.find("config=") == std::string::npos) GTEST_SKIP() << "no read-only mount here: " << out;
        auto f = fields(out);
        EXPECT_EQ(f["portable"], "0") << out;
        EXPECT_EQ(f["config"], sys.string());
        EXPECT_EQ(f["note"], std::string("Portable mode is requested (") +
                                 (forced ? "QV_PORTABLE=1" : "portable.txt or a portable folder next to the program") +
                                 "), but the program folder " + prog.string() +
                                 " cannot be written (e.g. Program Files), so the data stays in the system folder. "
                                 "Move the game to a folder you own to use portable mode.");
        // The refused mode must not leave an empty portable folder, which would itself be a marker
        // at the next start.
        EXPECT_FALSE(fs::exists(portable));
    }
}

// A run log that cannot be created is one line on standard error; the run
// goes on without it.
TEST_F(DataFolder, UnwritableRunLogIsReported) {
    // Creates the system folder, since the bind mount needs an existing directory.
    writeFile(sys / "settings.ini", "");
    Child c = Child::start(
        "/usr/bin/unshare",
        {"-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$1\" exit", sys.string(), exe.string()},
        baseEnv(), {"XDG_DATA_HOME", "QV_RECOVERY", "QV_PORTABLE"}, dir.path() / "ro.txt");
    int code = c.wait();
    std::string out = c.output();
    if (out.find("mount") != std::string::npos && code != 0) GTEST_SKIP() << "no read-only mount here: " << out;
    // The probe's exit command goes through the whole start-up, so code 0 shows that the missing
    // log stopped neither the start nor the normal end.
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[log] could not open " + (sys / "last_run.log").string() +
                       ": Read-only file system; this run is not logged to a file\n"),
              std::string::npos)
        << out;
}

TEST_F(DataFolder, UserFolderFollowsTheDataHome) {
    std::string out;
    // With XDG_DATA_HOME set, the data folder is a subfolder of it; with HOME removed instead, the
    // location falls back to the current directory.
    run({"where"}, out, {{"XDG_DATA_HOME", (dir.path() / "xdg").string()}});
    EXPECT_EQ(fields(out)["config"], (dir.path() / "xdg" / "Quellhaven Recompiled").string());
    run({"where"}, out, {}, {"HOME"});
    EXPECT_EQ(fields(out)["config"], ".");
}

// Goes through the refusals in sequence, each step building on the folders the one before left. A
// refused switch must change nothing, or the later steps would start from a different state.
TEST_F(DataFolder, SwitchRefusals) {
    std::string out;
    writeFile(prog / "portable", "a file");
    run({"switch", "to-portable"}, out);
    // A plain file in the way gets the same refusal as a folder with contents.
    EXPECT_EQ(fields(out)["refused"], (prog / "portable").string() + " already exists and is not empty.");
    run({"switch", "to-system"}, out);
    EXPECT_EQ(fields(out)["refused"], "This installation is not portable.");
    fs::remove(prog / "portable");
    run({"switch", "to-system"}, out, {{"QV_PORTABLE", "1"}});
    EXPECT_EQ(fields(out)["refused"],
              "Portable mode is forced by the environment variable QV_PORTABLE=1; remove it first.");
    // Asking for the mode already in use is refused too, even when the variable is what set it.
    run({"switch", "to-portable"}, out, {{"QV_PORTABLE", "1"}});
    EXPECT_EQ(fields(out)["refused"], "This installation is already portable.");
    fs::remove_all(prog / "portable");
    writeFile(prog / "portable.txt", "");
    // A save in the target blocks the switch, while a target holding just a launcher log is
    // accepted in SwitchMovesEverythingBothWays.
    writeFile(sys / "GC" / "save.gci", "someone else's save");
    run({"switch", "to-system"}, out);
    EXPECT_EQ(fields(out)["refused"],
              sys.string() +
                  " already holds data (another installation of the game?). Move or delete it first; "
                  "nothing is overwritten.");
}

// The menu's switch restarts the program, which moves everything across and
// deletes the source only after the swap.
TEST_F(DataFolder, SwitchMovesEverythingBothWays) {
    auto data = fillData(sys, 40, 3000);
    std::string out;
    // The probe returns 3 for a refusal and 4 for a failed move, so 0 means that the start after
    // the switch found a move result and reported success.
    ASSERT_EQ(run({"switch", "to-portable"}, out), 0) << out;
    EXPECT_NE(out.find("[data] restarting to move the data into the portable folder"), std::string::npos) << out;
    EXPECT_EQ(fields(out)["moveResult"], "The data was moved into the portable folder. ");
    expectData(portable, data);
    // The source, the request file and the staging folder must all be gone; a request left behind
    // would be read again at the next start.
    EXPECT_FALSE(fs::exists(sys));
    EXPECT_FALSE(fs::exists(prog / ".qv-data-move"));
    EXPECT_FALSE(fs::exists(prog / "portable.qv-tmp"));

    // A leftover write test file is not user data; the check after the move makes sure it was not
    // carried to the system folder.
    writeFile(portable / ".qv-write-test", "x");
    writeFile(sys / "last_run.log", "launcher log");  // a system folder with only logs is usable
    ASSERT_EQ(run({"switch", "to-system"}, out), 0) << out;
    EXPECT_EQ(fields(out)["moveResult"], "The data was moved back to the system folder. ");
    expectData(sys, data);
    // The log already in the target survives, as the moved data has no file of that name.
    EXPECT_EQ(readFile(sys / "last_run.log"), "launcher log");
    EXPECT_FALSE(fs::exists(sys / ".qv-write-test"));
    EXPECT_FALSE(fs::exists(portable));
    EXPECT_FALSE(fs::exists(prog / "portable.qv-old"));
    // A fresh start must choose the system folder, which fails if the move left a portable marker
    // behind.
    run({"where"}, out);
    EXPECT_EQ(fields(out)["portable"], "0");
}

TEST_F(DataFolder, RequestRules) {
    std::string out;
    // Capitals: deleted and ignored.
    writeFile(prog / ".qv-data-move", "To-Portable\r\npid=0\r\n");
    // Gives the misspelt request something to move, so honouring it by mistake would show in
    // moveResult.
    fillData(sys, 3, 10);
    run({"where"}, out);
    EXPECT_FALSE(fs::exists(prog / ".qv-data-move"));
    EXPECT_EQ(fields(out)["moveResult"], "");
    // CR LF lines, the pid line first.
    writeFile(prog / ".qv-data-move", "pid=0\r\nto-portable\r\n");
    run({"where"}, out);
    EXPECT_EQ(fields(out)["portable"], "1") << out;
    EXPECT_EQ(fields(out)["moveFailed"], "0");
    // A non-empty portable folder stops a move there, without touching anything.
    fs::rename(portable, sys);
    writeFile(portable / "other", "x");
    writeFile(prog / ".qv-data-move", "to-portable\n");
    run({"where"}, out);
    EXPECT_EQ(fields(out)["moveResult"], "Moving the data into the portable folder failed: " + portable.string() +
                                             " already exists and is not empty. Nothing was changed; the data is "
                                             "where it was.");
    EXPECT_TRUE(fs::exists(sys / "settings.ini"));
}

// A file that cannot be copied stops the move before anything is swapped or
// deleted, and no staging folder stays behind.
TEST_F(DataFolder, FailedCopyLeavesEverythingWhereItWas) {
    auto data = fillData(sys, 20, 1000);
    // A named pipe cannot be copied as a regular file, so the copy fails partway through the tree,
    // whatever user runs the test.
    ASSERT_EQ(mkfifo((sys / "GC" / "pipe").c_str(), 0600), 0);
    writeFile(prog / ".qv-data-move", "to-portable\n");
    std::string out;
    run({"where"}, out);
    auto f = fields(out);
    EXPECT_EQ(f["moveFailed"], "1");
    // rfind with position 0 matches just at the start, making this a prefix test. The system's
    // error text after the last colon is left open.
    EXPECT_EQ(f["moveResult"].rfind("Moving the data into the portable folder failed: could not copy " +
                                        (sys / "GC" / "pipe").string() + ": ",
                                    0),
              0u)
        << f["moveResult"];
    EXPECT_EQ(f["portable"], "0");
    expectData(sys, data);
    EXPECT_FALSE(fs::exists(prog / "portable.qv-tmp"));
    EXPECT_FALSE(fs::exists(portable));

    // The rename takes the pipe along, so the move in the other direction fails on the same entry.
    // Here the marker must also survive, or the next start would look for the data in the system
    // folder.
    fs::rename(sys, portable);
    writeFile(prog / "portable.txt", "portable\n");
    writeFile(prog / ".qv-data-move", "to-system\n");
    run({"where"}, out);
    f = fields(out);
    EXPECT_EQ(f["moveFailed"], "1") << out;
    EXPECT_EQ(f["portable"], "1");
    expectData(portable, data);
    EXPECT_FALSE(fs::exists(sys));
    EXPECT_FALSE(fs::exists(sys.string() + ".qv-tmp"));
    EXPECT_EQ(readFile(prog / "portable.txt"), "portable\n");
}

// A move killed at any moment loses nothing: the next start either finds the
// whole data at the target or rolls the move back.
TEST_F(DataFolder, InterruptedMoveLosesNothing) {
    for (const char* direction : {"to-portable", "to-system"}) {
        SCOPED_TRACE(direction);
        // The previous round may have ended with the data on either side, so both folders and the
        // marker are removed before the next direction is set up.
        fs::remove_all(sys);
        fs::remove_all(portable);
        fs::remove_all(prog / "portable.txt");
        bool toPortable = std::string(direction) == "to-portable";
        fs::path source = toPortable ? sys : portable;
        fs::path staging = toPortable ? prog / "portable.qv-tmp" : fs::path(sys.string() + ".qv-tmp");
        // 400 files of 64 KiB are about 25 MiB, enough that the copy is likely to be still running
        // when the kill arrives.
        auto data = fillData(source, 400, 64 * 1024);
        if (!toPortable) writeFile(prog / "portable.txt", "portable\n");
        writeFile(prog / ".qv-data-move", std::string(direction) + "\npid=0\n");

        Child c = startChild({"where"});
        // Seeing one file deep in the staging folder proves that copying has begun. Directory
        // order is not fixed, so this says nothing about how many files are already there.
        bool sawStaging = waitFor([&] { return fs::exists(staging / "GC" / "USA" / "Card A" / "50.gci"); }, 10000);
        c.kill9();
        int code = c.wait();
        EXPECT_TRUE(sawStaging);
        // Usually 137 from the kill; 0 is accepted because the child may finish before the signal
        // reaches it.
        EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << code;

        std::string out;
        ASSERT_EQ(run({"where"}, out), 0);
        auto f = fields(out);
        // Either outcome is allowed, finished or rolled back, so the data is looked for wherever
        // the second start says it is. That start must also clear the staging folder and the
        // request.
        fs::path config = f["config"];
        expectData(config, data);
        EXPECT_FALSE(fs::exists(prog / "portable.qv-tmp"));
        EXPECT_FALSE(fs::exists(prog / ".qv-data-move"));
    }
}

TEST(DataHelpers, WaitForAnotherProcess) {
    TempDir dir;
    Child sleeper = Child::start("/bin/sleep", {"30"}, {}, {}, dir.path() / "out");
    ASSERT_GT(sleeper.pid, 0);
    // The sleeper runs for 30 s, so a wait of 100 ms has to time out and return false.
    EXPECT_FALSE(port::process::waitForExit(static_cast<std::uint32_t>(sleeper.pid), 100));
    // The kill comes from a second thread because the main thread is blocked in waitForExit. The
    // child's status is collected later by sleeper.wait(), so the function must notice the end of
    // a process this test has not yet collected.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sleeper.kill9();
    });
    EXPECT_TRUE(port::process::waitForExit(static_cast<std::uint32_t>(sleeper.pid), 10000));
    killer.join();
    sleeper.wait();
    // Id 0 and the program's own id count as nothing to wait for: both return true at once, even
    // with no time allowed.
    EXPECT_TRUE(port::process::waitForExit(0, 0));
    EXPECT_TRUE(port::process::waitForExit(port::process::currentId(), 0));
}

// Sizes round to the nearest 1048576 bytes, halves upwards: 524287 is one byte short of half and
// gives 0, 524288 gives 1, and 1572864 is 1.5 and gives 2.
TEST(DataHelpers, Megabytes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 MB"}, {524287, "0 MB"}, {524288, "1 MB"}, {1572864, "2 MB"}, {4194304, "4 MB"}, {5242880, "5 MB"},
    };
    for (auto [bytes, text] : cases) EXPECT_EQ(port::formatMegabytes(bytes), text) << bytes;
}

// Names are matched whole and with their case, so "Portable" and "portable.ini" are not taken for
// the entries that portable mode uses.
TEST(DataHelpers, PortableEntries) {
    for (const char* n : {"portable", "portable.txt", ".qv-data-move", "portable.qv-tmp", "portable.qv-old"})
        EXPECT_TRUE(port::isPortableEntry(fs::path("/x") / n)) << n;
    for (const char* n : {"Portable", "portable.ini", ".qv-write-test", "settings.ini"})
        EXPECT_FALSE(port::isPortableEntry(fs::path("/x") / n)) << n;
}

TEST(DataHelpers, CopyTreeCopiesLinksAsLinks) {
    TempDir dir;
    fs::path from = dir.path() / "from", to = dir.path() / "to";
    writeFile(from / "a" / "file", "abc");
    // The link points to a folder that contains it, so a copy that followed links would descend
    // without end.
    fs::create_directory_symlink(from, from / "a" / "loop");
    const support::Result<> copied = port::copyTree(from, to);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(readFile(to / "a" / "file"), "abc");
    EXPECT_TRUE(fs::is_symlink(to / "a" / "loop"));
    // A missing source counts as success and creates no target, so a caller can copy a folder that
    // was never made.
    EXPECT_TRUE(port::copyTree(dir.path() / "missing", dir.path() / "nowhere"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(DataHelpers, FolderSizeCountsFilesNotLinks) {
    TempDir dir;
    writeFile(dir.path() / "d" / "a", std::string(100, 'x'));
    writeFile(dir.path() / "d" / "sub" / "b", std::string(23, 'x'));
    fs::create_symlink(dir.path() / "d" / "a", dir.path() / "d" / "link");
    // 100 + 23 = 123; following the link would count the first file again and give 223.
    EXPECT_EQ(port::folderSize(dir.path() / "d"), 123u);
    // A path to a file gives that file's size, and a missing path gives 0 instead of an error.
    EXPECT_EQ(port::folderSize(dir.path() / "d" / "a"), 100u);
    EXPECT_EQ(port::folderSize(dir.path() / "none"), 0u);
}

// Earlier releases' folder next to the current one, every combination.
TEST(InstallFolderMigration, Scenarios) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> oldFiles, newFiles;  // name, content
        bool oldIsFile;
        // Files that must be in the new folder afterwards, with their contents.
        std::vector<std::pair<std::string, std::string>> expectNew;
        bool oldRemains;
        // Text the output must contain; an empty string means that nothing may be printed.
        const char* logged;
    };
    // A folder with nothing but launcher logs never blocks the move. Where both sides have
    // last_run.log the new folder's copy wins, so "new log" is expected. When both hold real data,
    // neither is touched and the old folder remains.
    const Case cases[] = {
        {"only old", {{"save.gci", "S"}}, {}, false, {{"save.gci", "S"}}, false, "[install] moved "},
        {"new holds only logs",
         {{"save.gci", "S"}, {"last_run.log", "old log"}},
         {{"last_run.log", "new log"}, {".last_exit_status", "0"}},
         false,
         {{"save.gci", "S"}, {"last_run.log", "new log"}, {".last_exit_status", "0"}},
         false,
         "[install] moved "},
        {"old holds only logs",
         {{"previous_run.log", "p"}},
         {{"save.gci", "N"}},
         false,
         {{"save.gci", "N"}},
         false,
         "[install] removed "},
        {"both hold data", {{"a.gci", "A"}}, {{"b.gci", "B"}}, false, {{"b.gci", "B"}}, true, ""},
        {"both only logs",
         {{"last_run.log", "o"}},
         {{"previous_run.log", "n"}},
         false,
         {{"last_run.log", "o"}, {"previous_run.log", "n"}},
         false,
         "[install] moved "},
        {"both empty", {}, {}, false, {}, false, "[install] moved "},
        {"old is a file", {}, {}, true, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir base;
        fs::path oldDir = base.path() / "Quellhaven PC", newDir = base.path() / "Quellhaven Recompiled";
        if (c.oldIsFile) writeFile(oldDir, "x");
        else fs::create_directories(oldDir);
        for (auto& [n, v] : c.oldFiles) writeFile(oldDir / n, v);
        // The new folder is created for "both empty" although it has no files; otherwise that case
        // would not have an existing, empty target. For "only old" it stays absent.
        if (!c.newFiles.empty() || std::string(c.name) == "both empty") fs::create_directories(newDir);
        for (auto& [n, v] : c.newFiles) writeFile(newDir / n, v);
        // The migration reports on standard output, so it is captured around this one call.
        testing::internal::CaptureStdout();
        port::migrateInstallFolder(base.path());
        std::string out = testing::internal::GetCapturedStdout();
        for (auto& [n, v] : c.expectNew) EXPECT_EQ(readFile(newDir / n), v) << n;
        EXPECT_EQ(fs::exists(oldDir), c.oldRemains);
        if (*c.logged) {
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        // No temporary folder for the logs may remain, whichever way the case went.
        EXPECT_FALSE(fs::exists(base.path() / "Quellhaven Recompiled.logs-tmp"));
    }
}

TEST(InstallFolderMigration, LauncherLogTest) {
    TempDir dir;
    // An empty folder counts as holding only logs, but a missing one does not. Names are compared
    // with their case, so adding "Last_run.log" turns the answer to false.
    EXPECT_TRUE(port::holdsOnlyLauncherLogs(dir.path()));
    writeFile(dir.path() / "last_run.log", "");
    writeFile(dir.path() / ".last_exit_status", "");
    EXPECT_TRUE(port::holdsOnlyLauncherLogs(dir.path()));
    writeFile(dir.path() / "Last_run.log", "");
    EXPECT_FALSE(port::holdsOnlyLauncherLogs(dir.path()));
    EXPECT_FALSE(port::holdsOnlyLauncherLogs(dir.path() / "missing"));
}

}  // namespace
