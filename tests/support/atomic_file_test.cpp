// The atomic writer: whole replacements, temporaries of its own, failures
// that keep the old file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/atomic_file.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;
using test_support::writeText;

// Checks the atomic writer against real files, in a directory made afresh for each test and
// removed afterwards. The tests open a writer on target, write to its temporary, and then commit,
// abandon or kill it, comparing what readers of target see at each point. entries() counts
// everything in the directory except target, so a result of 0 means that no temporary is left. The
// free functions for one-shot writes, clearing old temporaries and renaming are tested through the
// same two paths.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "tandry-support-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        target = dir / "state.ini";
    }
    void TearDown() override { fs::remove_all(dir); }
    int entries() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(dir)) n += e.path() != target;
        return n;
    }
    fs::path dir, target;
};

TEST_F(AtomicFile, TwoWritersAtOnceEachHaveTheirOwnTemporary) {
    writeText(target, "old");
    support::AtomicFile a, b;
    ASSERT_TRUE(a.open(target));
    ASSERT_TRUE(b.open(target));
    EXPECT_NE(a.temp_path(), b.temp_path());
    EXPECT_EQ(a.temp_path().parent_path(), dir);
    ASSERT_TRUE(a.write_at(0, "first writer", 12));
    ASSERT_TRUE(b.write_at(0, "second", 6));
    EXPECT_EQ(readText(target), "old");  // nothing shows before the commit
    // The writers do not lock each other out: each commit replaces the whole file, and the last
    // one wins.
    ASSERT_TRUE(a.commit());
    EXPECT_EQ(readText(target), "first writer");
    ASSERT_TRUE(b.commit());
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(entries(), 0);
}

TEST_F(AtomicFile, TemporariesLeftByEarlierWritersNeitherBlockNorGetTouched) {
    // Occupies the names with suffixes 0 to 31, so the writer has to find one that is not among
    // them.
    for (int i = 0; i < 32; ++i) writeText(dir / ("state.ini.tmp-" + std::to_string(i)), "left " + std::to_string(i));
    const support::Result<> written = support::writeFileAtomic(target, "new");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(readText(target), "new");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(readText(dir / ("state.ini.tmp-" + std::to_string(i))), "left " + std::to_string(i));
    // Still 32: the writer's own temporary is gone and the old ones are all there, with their
    // contents.
    EXPECT_EQ(entries(), 32);
    // The single-user stores clear them at load.
    EXPECT_TRUE(support::isTempName("state.ini.tmp-31"));
    // The recognised suffixes stop at 31, and an empty one does not count, so files with such
    // names are not taken for temporaries.
    EXPECT_FALSE(support::isTempName("state.ini.tmp-32"));
    EXPECT_FALSE(support::isTempName("state.ini.tmp-"));
    support::removeStaleTemps(target);
    EXPECT_EQ(entries(), 0);
}

TEST_F(AtomicFile, FailuresKeepTheOldFileAndLeaveNoTemporary) {
    // The target is a folder with a file in it: the rename cannot replace it.
    fs::create_directories(target / "inside");
    support::Result<> r = support::writeFileAtomic(target, "new");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error().find("Failed to replace destination: "), std::string::npos) << r.error();
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(), 0);

    // No folder can be made for it.
    writeText(dir / "plain", "x");
    // The parent here is a regular file, so the failure comes before any temporary could be placed
    // beside the target.
    r = support::writeFileAtomic(dir / "plain" / "state.ini", "new");
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(readText(dir / "plain"), "x");
}

TEST_F(AtomicFile, AnAbandonedWriterLeavesTheOldFileAndNoTemporary) {
    writeText(target, "keep me");
    {
        // The inner block ends without a commit, so the destructor has to discard the temporary
        // with its partial write.
        support::AtomicFile w;
        ASSERT_TRUE(w.open(target, support::AtomicFile::kCopy)) << w.error();
        ASSERT_TRUE(w.write_at(0, "XXXX", 4));
    }
    EXPECT_EQ(readText(target), "keep me");
    EXPECT_EQ(entries(), 0);

    support::AtomicFile once;
    ASSERT_TRUE(once.open(target));
    // A commit closes the writer: a second commit or a later write must fail and not touch the
    // file again.
    ASSERT_TRUE(once.commit());
    EXPECT_FALSE(once.commit());
    EXPECT_EQ(once.error(), "Atomic file writer is not open");
    EXPECT_FALSE(once.write_at(0, "x", 1));
}

TEST_F(AtomicFile, CopyModesStartFromTheDestinationOrRefuse) {
    // More than one copy block, with a byte pattern that shows misplaced blocks.
    std::string big(65536 * 2 + 123, '\0');
    // i * 7 alone repeats every 256 bytes and would make all blocks look alike. Adding i / 65536
    // sets them apart: bytes 0, 65536 and 131072 are 0, 1 and 2.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 65536);
    writeText(target, big);
    support::AtomicFile w;
    ASSERT_TRUE(w.open(target, support::AtomicFile::kCopyRequired)) << w.error();
    // Patches the first bytes of the second block; everything around them has to come from the
    // copy.
    ASSERT_TRUE(w.write_at(65536, "PATCH", 5));
    ASSERT_TRUE(w.commit()) << w.error();
    big.replace(65536, 5, "PATCH");
    EXPECT_EQ(readText(target), big);

    // Without a destination: the plain copy starts empty, the required one refuses.
    support::AtomicFile fresh;
    ASSERT_TRUE(fresh.open(dir / "new.raw", support::AtomicFile::kCopy));
    ASSERT_TRUE(fresh.commit());
    EXPECT_EQ(readText(dir / "new.raw"), "");
    // The same object is opened again after its commit. The rfind from position 0 below tests that
    // the error starts with the given text.
    EXPECT_FALSE(fresh.open(dir / "none.raw", support::AtomicFile::kCopyRequired));
    EXPECT_EQ(fresh.error().rfind("Failed to inspect destination: ", 0), 0u) << fresh.error();

    // A destination that is there but cannot be read fails the copy instead
    // of starting empty, which would lose its data on commit.
    fs::create_directory(dir / "dest");
    for (int mode : {support::AtomicFile::kCopy, support::AtomicFile::kCopyRequired}) {
        support::AtomicFile u;
        EXPECT_FALSE(u.open(dir / "dest", mode));
        EXPECT_FALSE(u.error().empty());
    }
    EXPECT_FALSE(fs::exists(dir / "none.raw"));
    EXPECT_EQ(entries(), 2);  // new.raw and dest: no temporary is left
}

TEST_F(AtomicFile, WritersOnManyThreadsNeverShareATemporary) {
    constexpr int kThreads = 4, kEach = 8;
    std::vector<std::thread> threads;
    // Each thread touches only its own slot of names and open, so no lock is needed, and the main
    // thread reads them only after the joins.
    std::vector<std::string> names[kThreads];
    // All stay open until every thread is done: a closed writer's name is free again.
    std::vector<std::unique_ptr<support::AtomicFile>> open[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                open[t].push_back(std::make_unique<support::AtomicFile>());
                // A failed open adds no name, so it shows up below as a count under 32.
                if (open[t].back()->open(target)) names[t].push_back(open[t].back()->temp_path().string());
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    size_t count = 0;
    for (auto& n : names) {
        count += n.size();
        all.insert(n.begin(), n.end());
    }
    EXPECT_EQ(count, size_t{kThreads * kEach});
    // The set merges equal names, so matching sizes prove that all of them differ.
    EXPECT_EQ(all.size(), count);
    for (auto& o : open) o.clear();
    EXPECT_EQ(entries(), 0);  // all abandoned, all removed
}

TEST_F(AtomicFile, AKilledWriterNeverLeavesAHalfWrittenDestination) {
    const std::string oldData(300000, 'o');
    writeText(target, oldData);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        support::AtomicFile w;
        const std::string part(150000, 'n');
        if (w.open(target)) w.write_at(0, part.data(), part.size());
        // _Exit runs no destructors, so the writer cannot clean up, much as if it had been killed.
        // It also keeps the child from going on into the rest of the test program.
        std::_Exit(3);  // dies between writing and committing
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readText(target), oldData);
    // Whatever the dead child left behind must not block the next writer.
    ASSERT_TRUE(support::writeFileAtomic(target, "fresh"));
    EXPECT_EQ(readText(target), "fresh");
}

TEST_F(AtomicFile, RenameDurablyReplacesAndReportsAMissingSource) {
    writeText(target, "old");
    writeText(dir / "built", "new");
    std::error_code ec;
    ASSERT_TRUE(support::renameDurably(dir / "built", target, ec)) << ec.message();
    EXPECT_EQ(readText(target), "new");
    // The first call moved the source away, so the same call now has nothing to rename; it must
    // set ec and leave the target as it is.
    EXPECT_FALSE(support::renameDurably(dir / "built", target, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(readText(target), "new");
}

}  // namespace
