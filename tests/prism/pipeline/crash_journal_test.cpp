// The crash journal with real crashes: child processes (store_child) run the
// pipeline cache with its stores and crash for real while a pipeline is
// being built, or at start; the next start reads the journal. The 4096-byte
// file itself is read and written by a Python script from its documented
// layout, and the bad list is read back with the sqlite3 program.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/pipeline_config.h"
#include "prism/pipeline/crash_journal.h"
#include "tests/prism/pipeline/store_configs.h"
#include "tests/prism/pipeline/store_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store_test::Process;
using store_test::sqlite;

constexpr int kSegv = 128 + 11;

// The child's configuration number k, as it makes it (its config hash is the
// journal's and the database's key).
uint64_t config_hash_of(uint32_t k) { return store_test::gx_hash(store_test::numbered_config(k)); }

struct Ended {
    int code = -1;
    std::string out, err;
};

class CrashJournal : public ::testing::Test {
protected:
    Ended child(const std::vector<std::string>& args) {
        Process p;
        std::vector<std::string> all{dir_.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        const std::string err = (dir_.path() / "child_err.txt").string();
        EXPECT_TRUE(p.start(STORE_CHILD, all, err));
        Ended e;
        e.out = p.read_all();
        e.code = p.wait();
        e.err = p.errors();
        return e;
    }
    // The journal as the Python reader sees it.
    std::string journal() {
        const test_support::CommandResult r = store_test::run(std::string("python3 ") + JOURNAL_SCRIPT + " read '" +
                                                              (dir_.path() / "pipeline_cache.journal").string() + "'");
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }
    void write_journal(int phase, int startup_crashes, int crashed, const std::vector<std::string>& slots = {}) {
        std::string cmd = std::string("python3 ") + JOURNAL_SCRIPT + " write '" +
                          (dir_.path() / "pipeline_cache.journal").string() + "' " + std::to_string(phase) + " " +
                          std::to_string(startup_crashes) + " " + std::to_string(crashed);
        for (const std::string& s : slots) cmd += " " + s;
        ASSERT_EQ(store_test::run(cmd).code, 0);
    }
    std::string bad_rows() {
        return sqlite(dir_.path() / "pipeline_cache.db", "SELECT type, hash, reason, crashes FROM pipeline_bad");
    }
    static std::string signed_text(uint64_t hash) { return std::to_string(static_cast<int64_t>(hash)); }
    // Slots the reader lists with their in-flight word set.
    static int slots_in_flight(const std::string& journal_text) {
        std::istringstream in(journal_text);
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            if (line.rfind("slot ", 0) == 0 && line.substr(line.rfind(' ') + 1) != "0") ++n;
        return n;
    }

    test_support::TempDir dir_{"crash-journal"};
};

TEST_F(CrashJournal, ACrashDuringABuildMakesASuspectASecondCrashQuarantinesIt) {
    const uint64_t hash = config_hash_of(1);
    Ended first = child({"run", "--configs", "3", "--crash-config", "1"});
    ASSERT_EQ(first.code, kSegv) << first.err;
    // The crash left the journal as it was: starting up, crashed, the
    // build in flight in the slot of the worker that ran it.
    const std::string j = journal();
    EXPECT_NE(j.find("size 4096"), std::string::npos) << j;
    EXPECT_NE(j.find("head PRJN 2 1 0 1 0"), std::string::npos) << j;
    EXPECT_NE(j.find(" " + std::to_string(hash) + " 1 1\n"), std::string::npos) << j;
    EXPECT_NE(j.find("tail 0"), std::string::npos) << j;

    // Next start: a suspect with one crash, written to the bad list before
    // anything is built, then built again.
    Ended second = child({"run", "--configs", "3", "--crash-config", "1"});
    ASSERT_EQ(second.code, kSegv) << second.err;
    EXPECT_NE(second.err.find("The previous run crashed during startup (1 time(s) in a row, 1 pipeline(s) in flight)"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("recorded as crash suspect: the previous run ended while it was being created"),
              std::string::npos);
    EXPECT_EQ(bad_rows(), "1|" + signed_text(hash) + "|2|1");

    // The second crash quarantines it: never built again, now or later.
    for (int run = 0; run < 2; ++run) {
        Ended later = child({"run", "--configs", "3"});
        ASSERT_EQ(later.code, 0) << later.err;
        EXPECT_EQ(later.out.find("built 1\n"), std::string::npos) << later.out;
        EXPECT_NE(later.out.find("built 0\n"), std::string::npos);
        EXPECT_NE(later.out.find("built 2\n"), std::string::npos);
        if (run == 0) {
            EXPECT_NE(later.err.find("(repeatedly; it will not be built any more)"), std::string::npos) << later.err;
            EXPECT_NE(later.out.find("status previous_run 2"), std::string::npos) << later.out;
        }
        EXPECT_EQ(bad_rows(), "1|" + signed_text(hash) + "|2|2");
    }
    // The clean end: phase 0, no slot in flight.
    EXPECT_NE(journal().find("head PRJN 2 0 "), std::string::npos);
}

TEST_F(CrashJournal, ASuspectThatBuildsFineIsLifted) {
    const uint64_t hash = config_hash_of(2);
    ASSERT_EQ(child({"run", "--configs", "3", "--crash-config", "2"}).code, kSegv);
    Ended next = child({"run", "--configs", "3"});
    ASSERT_EQ(next.code, 0) << next.err;
    EXPECT_NE(next.out.find("built 2\n"), std::string::npos);
    EXPECT_NE(
        next.err.find(prism::format("pipeline config {:016x}: built fine after a crash, quarantine lifted", hash)),
        std::string::npos)
        << next.err;
    EXPECT_EQ(bad_rows(), "");
}

TEST_F(CrashJournal, ThreeCrashingStartupsDeleteBothCachesAndIgnoreTheList) {
    // A run that leaves both caches behind, and a precache list.
    ASSERT_EQ(child({"run", "--configs", "2"}).code, 0);
    ASSERT_EQ(sqlite(dir_.path() / "pipeline_cache.db", "SELECT COUNT(*) FROM pipeline_cache"), "2");
    for (const char* name : {"dawn_cache.db", "dawn_cache.db-wal"}) std::ofstream(dir_.path() / name) << "blobs";
    ASSERT_EQ(
        store_test::run(std::string("python3 ") + PRECACHE_SCRIPT + " '" + (dir_.path() / "lists").string() + "'").code,
        0);
    const std::string list = (dir_.path() / "lists" / "valid_v2.bin").string();

    for (int crash = 1; crash <= 3; ++crash) {
        Ended e = child({"crash-at-start"});
        ASSERT_EQ(e.code, kSegv) << e.err;
        if (crash > 1) {
            EXPECT_NE(e.err.find(prism::format("crashed during startup ({} time(s) in a row, 0 pipeline(s) in flight)",
                                               crash - 1)),
                      std::string::npos)
                << e.err;
        }
        EXPECT_TRUE(fs::exists(dir_.path() / "dawn_cache.db")) << "crash " << crash;
    }
    Ended after = child({"run", "--list", list});
    ASSERT_EQ(after.code, 0) << after.err;
    EXPECT_NE(after.err.find("crashed during startup (3 time(s) in a row"), std::string::npos) << after.err;
    EXPECT_NE(after.err.find("Repeated startup crashes: deleting the pipeline cache and the Dawn shader cache"),
              std::string::npos);
    EXPECT_NE(after.err.find("ignored after repeated startup crashes"), std::string::npos);
    EXPECT_NE(after.out.find("list 0\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("status previous_run 2 caches_cleared 1 startup_crashes 3 known 0"), std::string::npos)
        << after.out;
    EXPECT_FALSE(fs::exists(dir_.path() / "dawn_cache.db"));
    EXPECT_FALSE(fs::exists(dir_.path() / "dawn_cache.db-wal"));
    // The pipeline cache was made anew, empty.
    EXPECT_EQ(sqlite(dir_.path() / "pipeline_cache.db", "SELECT COUNT(*) FROM pipeline_cache"), "0");
    // The count stays until a run gets through its start or ends cleanly.
    EXPECT_NE(journal().find("head PRJN 2 0 3 0"), std::string::npos);
    Ended calm = child({"run", "--list", list});
    EXPECT_NE(calm.out.find("list 3\n"), std::string::npos) << calm.out;
    EXPECT_NE(calm.out.find("status previous_run 0 caches_cleared 0 startup_crashes 0"), std::string::npos);
}

// How each previous state of the journal is taken at the next start; the
// journals are written by the Python script.
TEST_F(CrashJournal, EachPreviousRunIsReadAsTheLayoutSays) {
    const uint64_t hash = 0x8877665544332211ull;
    const std::string same = std::to_string(hash) + ":1:1";
    struct Case {
        const char* name;
        int phase, startup, crashed;
        std::vector<std::string> slots;
        const char* line;    // in the child's log ("" none)
        const char* status;  // the child's status line starts with this
        const char* after;   // the journal's head after the child's clean end
    };
    const Case cases[] = {
        {"killed while starting",
         1,
         1,
         0,
         {"3:" + same},
         "The previous run ended during startup without a crash report",
         "status previous_run 1 caches_cleared 0 startup_crashes 1",
         "head PRJN 2 0 1 0"},
        {"killed while running",
         2,
         0,
         0,
         {},
         "The previous run ended while running without a crash report",
         "status previous_run 1 caches_cleared 0 startup_crashes 0",
         "head PRJN 2 0 0 0"},
        {"crashed while running",
         2,
         2,
         1,
         {"3:" + same, "9:" + same},
         "The previous run crashed while creating 1 pipeline(s)",
         "status previous_run 2 caches_cleared 0 startup_crashes 0",
         "head PRJN 2 0 0 0"},
        {"crashed at the limit",
         1,
         100,
         1,
         {},
         "(100 time(s) in a row, 0 pipeline(s) in flight)",
         "status previous_run 2 caches_cleared 1 startup_crashes 100",
         "head PRJN 2 0 100 0"},
        {"slot type out of range",
         1,
         0,
         1,
         {"4:" + std::to_string(hash) + ":300:1"},
         "(1 time(s) in a row, 0 pipeline(s) in flight)",
         "status previous_run 2 caches_cleared 0 startup_crashes 1",
         "head PRJN 2 0 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"pipeline_cache.db", "pipeline_cache.db-wal", "pipeline_cache.db-shm"})
            fs::remove(dir_.path() / name);
        write_journal(c.phase, c.startup, c.crashed, c.slots);
        Ended e = child({"run"});
        ASSERT_EQ(e.code, 0) << e.err;
        if (c.line[0]) {
            EXPECT_NE(e.err.find(c.line), std::string::npos) << e.err;
        }
        EXPECT_NE(e.out.find(c.status), std::string::npos) << e.out;
        const std::string j = journal();
        EXPECT_NE(j.find(c.after), std::string::npos) << j;
        // Every slot is free after a start, whatever the previous run left.
        EXPECT_EQ(slots_in_flight(j), 0) << j;
        const bool suspect = c.crashed && !c.slots.empty() && std::string(c.name) != "slot type out of range";
        EXPECT_EQ(bad_rows(), suspect ? "1|" + signed_text(hash) + "|2|1" : std::string());
    }
}

TEST_F(CrashJournal, AMissingOrForeignFileReadsAsACleanPreviousRun) {
    Process p;
    ASSERT_TRUE(p.start(STORE_CHILD, {dir_.path().string(), "run", "--hold"}, (dir_.path() / "err.txt").string()));
    std::string line;
    ASSERT_TRUE(p.read_line(line));
    EXPECT_EQ(line.rfind("status previous_run 0 caches_cleared 0 startup_crashes 0", 0), 0u) << line;
    // Made with 4096 bytes and starting up while the run holds it.
    std::string j = journal();
    EXPECT_NE(j.find("size 4096\nhead PRJN 2 1 0 0 0"), std::string::npos) << j;
    p.send_line("");
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(journal().find("head PRJN 2 0 0 0 0"), std::string::npos);

    // Another program's file of the same name: made anew, no warning.
    std::ofstream(dir_.path() / "pipeline_cache.journal", std::ios::trunc) << std::string(5000, 'x');
    Ended e = child({"run"});
    EXPECT_NE(e.out.find("status previous_run 0"), std::string::npos) << e.out;
    EXPECT_EQ(e.err.find("The previous run"), std::string::npos) << e.err;
    j = journal();
    EXPECT_NE(j.find("head PRJN 2 0 0 0 0"), std::string::npos) << j;
    EXPECT_NE(j.find("tail 0"), std::string::npos) << j;
}

TEST_F(CrashJournal, TheRunningPhaseComesAfterThirtyFramesWithNothingQueued) {
    Process p;
    ASSERT_TRUE(p.start(STORE_CHILD, {dir_.path().string(), "run", "--configs", "2", "--frames", "29", "--hold"},
                        (dir_.path() / "err.txt").string()));
    std::string line;
    while (p.read_line(line) && line.rfind("status", 0) != 0) {}
    EXPECT_NE(journal().find("head PRJN 2 1 "), std::string::npos);
    p.send_line("");
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(p.errors().find("now in running phase"), std::string::npos);

    Process q;
    ASSERT_TRUE(q.start(STORE_CHILD, {dir_.path().string(), "run", "--configs", "2", "--frames", "31", "--hold"},
                        (dir_.path() / "err.txt").string()));
    while (q.read_line(line) && line.rfind("status", 0) != 0) {}
    EXPECT_NE(journal().find("head PRJN 2 2 0 "), std::string::npos);
    q.send_line("");
    EXPECT_EQ(q.wait(), 0);
    EXPECT_NE(q.errors().find("Pipeline startup finished; crash journal now in running phase"), std::string::npos);
    // A crash while running is not a start-up crash.
    ASSERT_EQ(child({"run", "--configs", "2", "--frames", "40", "--crash-at-frame", "35"}).code, kSegv);
    EXPECT_NE(journal().find("head PRJN 2 2 0 1 0"), std::string::npos);
    Ended e = child({"run"});
    EXPECT_NE(e.err.find("The previous run crashed\n"), std::string::npos) << e.err;
    EXPECT_NE(e.out.find("status previous_run 2 caches_cleared 0 startup_crashes 0"), std::string::npos) << e.out;
}

TEST_F(CrashJournal, ASecondInstanceRunsWithoutTheJournal) {
    Process first;
    ASSERT_TRUE(first.start(STORE_CHILD, {dir_.path().string(), "run", "--hold"}, (dir_.path() / "err1.txt").string()));
    std::string line;
    ASSERT_TRUE(first.read_line(line));
    Ended second = child({"run", "--configs", "1"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.err.find("is in use by another running instance; crash recovery disabled"), std::string::npos)
        << second.err;
    EXPECT_NE(second.out.find("journal 0 db 1"), std::string::npos) << second.out;
    first.send_line("");
    EXPECT_EQ(first.wait(), 0);
    // The first instance's journal was left alone: it ended cleanly.
    EXPECT_NE(journal().find("head PRJN 2 0 0 0 0"), std::string::npos);
}

// A disk with no room left and no journal yet: the file can be made but not
// given its blocks. It is refused before it is mapped (a store into the
// mapping would have ended the run with SIGBUS), and the run goes on
// without the journal.
TEST_F(CrashJournal, AFullDiskRunsWithoutTheJournalInsteadOfDying) {
    const fs::path small = dir_.path() / "full";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    {
        std::ofstream fill(small / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {}
    }
    Process p;
    const std::string err = (dir_.path() / "child_err.txt").string();
    ASSERT_TRUE(p.start(STORE_CHILD, {small.string(), "run", "--configs", "1"}, err));
    const std::string out = p.read_all();
    const int code = p.wait();
    const std::string errors = p.errors();
    ::umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 0) << errors;
    EXPECT_NE(errors.find("Could not open the pipeline crash journal"), std::string::npos) << errors;
    EXPECT_NE(errors.find("crash recovery disabled"), std::string::npos) << errors;
    EXPECT_NE(out.find("journal 0"), std::string::npos) << out;
}

// A link, a hard link or a pipe where the journal goes is someone else's:
// never opened, so the file it names keeps every byte.
TEST_F(CrashJournal, ALinkOrAPipeInPlaceOfTheJournalIsNeverOpened) {
    const fs::path journal = dir_.path() / "pipeline_cache.journal";
    const fs::path victim = dir_.path() / "victim.txt";
    const std::string kept(10000, 'v');
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(victim, journal); }},
        {"a hard link", [&] { fs::create_hard_link(victim, journal); }},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        std::ofstream(victim, std::ios::binary | std::ios::trunc) << kept;
        fs::remove(journal);
        c.make();
        Ended e = child({"run", "--configs", "1"});
        EXPECT_EQ(e.code, 0) << c.what << ": " << e.err;
        EXPECT_NE(e.err.find("crash recovery disabled"), std::string::npos) << c.what << ": " << e.err;
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept) << c.what;
        fs::remove(journal);
    }
}

TEST(StuckBuilds, ListsRunningCreationsCutToTheBuffer) {
    prism::pipeline::note_build_started(0xABCDEF0123456789ull, 1);
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(prism::pipeline::list_stuck_builds(0, buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "config abcdef01");
    char big[128];
    EXPECT_EQ(prism::pipeline::list_stuck_builds(0, big, sizeof big), 1u);
    EXPECT_STREQ(big, "config abcdef0123456789 (type 1) for 0 s");
    // A build younger than the threshold is not listed; nothing is written
    // without a buffer.
    EXPECT_EQ(prism::pipeline::list_stuck_builds(10'000'000'000ull, big, sizeof big), 0u);
    EXPECT_STREQ(big, "");
    EXPECT_EQ(prism::pipeline::list_stuck_builds(0, nullptr, 0), 1u);
    prism::pipeline::note_build_finished();
    EXPECT_EQ(prism::pipeline::list_stuck_builds(0, big, sizeof big), 0u);
}

}  // namespace
