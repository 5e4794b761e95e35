#include "prism/store/sqlite_util.h"

#include <system_error>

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
