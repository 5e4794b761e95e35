#pragma once
// Small helpers shared by prism's SQLite stores (the pipeline cache database
// and Dawn's blob cache): owners of connections and statements, script
// execution with SQLite's message, and the one rule for when a database is
// damaged enough to be deleted. A busy or locked database (another running
// instance holds it) is never damaged: deleting it would take that
// instance's live cache away.
//
// A call that can fail returns a support::Result whose text is SQLite's
// message; the result code stays on the connection, where outcome_of reads
// it (ask before anything else runs on that connection).
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "prism/base/log.h"
#include "support/result.h"

namespace prism::store {

// How long a connection waits for another writer before SQLITE_BUSY.
inline constexpr int kBusyTimeoutMs = 2000;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite's message for the connection ("out of memory" without one).
std::string message(sqlite3* db);
// Runs a script of statements.
support::Result<> exec(sqlite3* db, const char* sql);
support::Result<> exec(sqlite3* db, const std::string& sql);
// Prepares one statement.
support::Result<Statement> prepare(sqlite3* db, const char* sql, unsigned flags = 0);
// Runs one query: whether it gave a row.
support::Result<bool> has_row(sqlite3* db, const std::string& sql);
// The result code that says the file itself is broken or not a database.
bool is_damage(int rc);
// A step that went well (a row, the end, or plain success).
bool step_ok(int rc);

// How opening a store ended: usable, damaged (delete it and make it anew),
// or unusable for a reason that leaves the file alone (busy, permissions).
enum class Outcome { kOk, kDamaged, kFailed };
Outcome outcome_of(int rc);
// The outcome of the connection's last failed call (no connection: failed).
Outcome outcome_of(sqlite3* db);

// Opens the file read-write (made when missing) with the busy time-out. The
// connection is set even when the open fails (close it).
support::Result<> open(const std::filesystem::path& path, sqlite3*& db);
// WAL mode with synchronous NORMAL.
support::Result<> use_wal(sqlite3* db);
// PRAGMA quick_check: its first answer other than "ok" (empty when the file
// passed); a failure when the check could not run.
support::Result<std::string> quick_check(sqlite3* db);
// Rolls back an open transaction (none open: nothing); a failure is logged
// on `log`.
void rollback(sqlite3* db, const LogModule& log);
// Closes a connection (null is fine) and sets the pointer to null.
void close_connection(sqlite3*& db);
// Removes a database file and the three companions SQLite keeps beside it
// ("-wal", "-shm", "-journal"); missing files and errors are ignored.
void remove_database_files(const std::filesystem::path& path);
// A UTF-8 path for SQLite's open calls.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace prism::store
