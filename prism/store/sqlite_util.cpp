/*
 * Turns SQLite's C calls into Results and owned statements for the stores. A failed call yields
 * SQLite's own message, and a caller that must choose between deleting the file and leaving it
 * alone then asks outcome_of, which reads the code still held by the connection. open checks the
 * file and its companions before SQLite sees the path. No state is kept here; it all lives in the
 * connection passed in.
 */
#include "prism/store/sqlite_util.h"

#include <system_error>

#include "support/regular_file.h"

namespace prism::store {

std::string message(sqlite3* db) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : "out of memory";
}

support::Result<> exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return {};
    // sqlite3_exec allocates its message and leaves freeing it to the caller, so the text is
    // copied into the failure before the free.
    support::Failure failure{err ? err : message(db)};
    sqlite3_free(err);
    return failure;
}

support::Result<> exec(sqlite3* db, const std::string& sql) { return exec(db, sql.c_str()); }

support::Result<Statement> prepare(sqlite3* db, const char* sql, unsigned flags) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, flags, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return support::fail(message(db));
    }
    return Statement(s);
}

support::Result<bool> has_row(sqlite3* db, const std::string& sql) {
    support::Result<Statement> q = prepare(db, sql.c_str());
    if (!q) return support::fail(q.error());
    const int rc = sqlite3_step(q->get());
    if (!step_ok(rc)) return support::fail(message(db));
    return rc == SQLITE_ROW;
}

bool is_damage(int rc) {
    // Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779
    // & 0xFF gives 11, SQLITE_CORRUPT.
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool step_ok(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW; }

Outcome outcome_of(int rc) { return is_damage(rc) ? Outcome::kDamaged : Outcome::kFailed; }

Outcome outcome_of(sqlite3* db) { return db ? outcome_of(sqlite3_errcode(db)) : Outcome::kFailed; }

support::Result<> open(const std::filesystem::path& path, sqlite3*& db) {
    // A store opens only files of its own: a link (written through), a pipe
    // (a read that waits for ever) or a device in place of the database or a
    // companion is left alone and the store is not used.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path file = path;
        file += suffix;
        if (!support::plainFileOrNothing(file))
            return support::fail(utf8_path(file) + " is not a regular file (a link, a pipe or a device)");
    }
    if (sqlite3_open_v2(utf8_path(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK)
        return support::fail(message(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return {};
}

support::Result<> use_wal(sqlite3* db) { return exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); }

support::Result<std::string> quick_check(sqlite3* db) {
    support::Result<Statement> q = prepare(db, "PRAGMA quick_check;");
    if (!q) return support::fail(q.error());
    bool ok = false;
    std::string problem;
    int rc;
    // Steps to the end so that rc is the code that ended the check. The first problem row is kept;
    // no rows at all, or just a null text, ends as "no answer" and not as a pass.
    while ((rc = sqlite3_step(q->get())) == SQLITE_ROW) {
        const auto* row = reinterpret_cast<const char*>(sqlite3_column_text(q->get(), 0));
        const std::string text = row ? row : "";
        if (text == "ok") ok = true;
        else if (problem.empty()) problem = text;
    }
    if (!step_ok(rc)) return support::fail(message(db));
    if (problem.empty() && !ok) problem = "no answer";
    return problem;
}

void rollback(sqlite3* db, const LogModule& log) {
    // Autocommit is on when no transaction is open, also after SQLite has rolled back by itself on
    // some errors; a ROLLBACK would then fail.
    if (!db || sqlite3_get_autocommit(db)) return;
    if (support::Result<> r = exec(db, "ROLLBACK"); !r)
        log_report(log, kLogError, "Failed to roll back transaction (uh oh?): {}", r.error());
}

void close_connection(sqlite3*& db) {
    // The v2 close waits for statements not yet finalized, so a Statement may be destroyed after
    // this call.
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

void remove_database_files(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::path side = path;
        side += suffix;
        std::filesystem::remove(side, ec);
    }
}

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace prism::store
