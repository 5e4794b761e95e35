// The SQLite helpers' failures: SQLite's message as the failure's text, and
// the outcome read from the connection afterwards, for a file that is no
// database (damaged), a database another connection holds (failed, never
// damaged) and a statement SQLite refuses (failed).
#include "prism/store/sqlite_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace prism::store {
namespace {

class SqliteUtil : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed ASSERT, so both connections are closed before dir_
    // is destroyed. A test that opens only one leaves the other null.
    void TearDown() override {
        close_connection(db_);
        close_connection(other_);
    }
    std::filesystem::path file(const char* name) const { return dir_ / name; }
    test_support::TempDir dir_;
    sqlite3* db_ = nullptr;
    sqlite3* other_ = nullptr;
};

TEST_F(SqliteUtil, AHealthyDatabaseAnswersEveryCall) {
    ASSERT_TRUE(open(file("a.db"), db_));
    ASSERT_TRUE(use_wal(db_));
    ASSERT_TRUE(exec(db_, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (7);"));
    const support::Result<bool> seven = has_row(db_, "SELECT 1 FROM t WHERE v = 7");
    const support::Result<bool> eight = has_row(db_, "SELECT 1 FROM t WHERE v = 8");
    // Tests that both queries ran; whether a row was found is the value inside, checked next.
    ASSERT_TRUE(seven && eight);
    EXPECT_TRUE(*seven);
    EXPECT_FALSE(*eight);
    const support::Result<std::string> check = quick_check(db_);
    ASSERT_TRUE(check) << check.error();
    // A healthy file gives a successful result holding empty text.
    EXPECT_EQ(*check, "");
    support::Result<Statement> q = prepare(db_, "SELECT v FROM t");
    ASSERT_TRUE(q);
    ASSERT_EQ(sqlite3_step(q->get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q->get(), 0), 7);
}

TEST_F(SqliteUtil, AFailureCarriesSqlitesMessageAndTheConnectionItsOutcome) {
    ASSERT_TRUE(open(file("a.db"), db_));
    const support::Result<> bad = exec(db_, "SELEKT 1");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
    EXPECT_EQ(outcome_of(db_), Outcome::kFailed);
    const support::Result<Statement> missing = prepare(db_, "SELECT * FROM nowhere");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("no such table"), std::string::npos) << missing.error();
    // The result itself is false here: a query that cannot be prepared is a failure, not "no row".
    EXPECT_FALSE(has_row(db_, "SELECT * FROM nowhere"));
    // A null connection has no error code to read and counts as failed.
    EXPECT_EQ(outcome_of(static_cast<sqlite3*>(nullptr)), Outcome::kFailed);
}

TEST_F(SqliteUtil, AFileThatIsNoDatabaseIsDamaged) {
    // These bytes lack the header every SQLite database starts with.
    std::ofstream(file("junk.db"), std::ios::binary) << std::string(8192, 'x');
    ASSERT_TRUE(open(file("junk.db"), db_));  // SQLite reads the file at its first statement
    const support::Result<> wal = use_wal(db_);
    ASSERT_FALSE(wal);
    EXPECT_FALSE(wal.error().empty());
    EXPECT_EQ(outcome_of(db_), Outcome::kDamaged);
    // The check fails as a call instead of returning a text of problems, and the outcome read
    // afterwards is still damaged.
    EXPECT_FALSE(quick_check(db_));
    EXPECT_EQ(outcome_of(db_), Outcome::kDamaged);
}

TEST_F(SqliteUtil, ADatabaseHeldByAnotherConnectionFailsButIsNotDamaged) {
    ASSERT_TRUE(open(file("a.db"), other_));
    // The table is committed first; the exclusive transaction then stays open, holding the lock
    // until TearDown closes other_.
    ASSERT_TRUE(exec(other_, "CREATE TABLE t(v INTEGER); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);"));
    ASSERT_TRUE(open(file("a.db"), db_));
    // With no busy wait, BEGIN IMMEDIATE fails at once instead of retrying for the lock.
    sqlite3_busy_timeout(db_, 0);
    const support::Result<> begin = exec(db_, "BEGIN IMMEDIATE");
    ASSERT_FALSE(begin);
    // The low byte is the primary code: an extended code such as 517 (SQLITE_BUSY_SNAPSHOT) masks
    // to 5, SQLITE_BUSY.
    EXPECT_EQ(sqlite3_errcode(db_) & 0xFF, SQLITE_BUSY) << begin.error();
    EXPECT_EQ(outcome_of(db_), Outcome::kFailed);
}

}  // namespace
}  // namespace prism::store
