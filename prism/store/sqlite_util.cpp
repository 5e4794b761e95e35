#include "prism/store/sqlite_util.h"

#include <system_error>

#include "support/regular_file.h"

namespace prism::store {

std::string message(sqlite3* db) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : "out of memory";
}

int exec(sqlite3* db, const char* sql, std::string* error) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK && error) *error = err ? err : message(db);
    sqlite3_free(err);
    return rc;
}

int exec(sqlite3* db, const std::string& sql, std::string* error) { return exec(db, sql.c_str(), error); }

Statement prepare(sqlite3* db, const char* sql, unsigned flags, int* rc) {
    sqlite3_stmt* s = nullptr;
    const int r = sqlite3_prepare_v3(db, sql, -1, flags, &s, nullptr);
    if (rc) *rc = r;
    if (r != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

bool is_damage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool step_ok(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW; }

Outcome outcome_of(int rc) { return is_damage(rc) ? Outcome::kDamaged : Outcome::kFailed; }

int open_wal(const std::filesystem::path& path, sqlite3*& db, bool& pragmas_failed, std::string& error) {
    pragmas_failed = false;
    // A store opens only files of its own: a link (written through), a pipe
    // (a read that waits for ever) or a device in place of the database or a
    // companion is left alone and the store is not used.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path file = path;
        file += suffix;
        if (!support::plainFileOrNothing(file)) {
            error = utf8_path(file) + " is not a regular file (a link, a pipe or a device)";
            return SQLITE_CANTOPEN;
        }
    }
    int rc = sqlite3_open_v2(utf8_path(path).c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        error = message(db);
        return rc;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &error);
    pragmas_failed = rc != SQLITE_OK;
    return rc;
}

bool quick_check(sqlite3* db, int& rc, std::string& problem) {
    problem.clear();
    Statement q = prepare(db, "PRAGMA quick_check;", 0, &rc);
    bool ok = false;
    while (q && (rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const auto* row = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
        const std::string text = row ? row : "";
        if (text == "ok") ok = true;
        else if (problem.empty()) problem = text;
    }
    if (!step_ok(rc)) {
        problem = message(db);
        return false;
    }
    return ok && problem.empty();
}

void rollback(sqlite3* db, const LogModule& log) {
    if (!db || sqlite3_get_autocommit(db)) return;
    std::string err;
    if (exec(db, "ROLLBACK", &err) != SQLITE_OK)
        log_report(log, kLogError, "Failed to roll back transaction (uh oh?): {}", err);
}

void close_connection(sqlite3*& db) {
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
