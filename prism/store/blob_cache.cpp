/*
 * Keeps compiled Dawn pipeline blobs in a SQLite file, one checksummed and usually zstd-packed row
 * per hashed key. A load hashes the key, makes sure the database is open, looks the row up on the
 * calling thread's own connection and checks it before handing it over; a store packs the value
 * and writes it through the shared connection under the mutex. Keys hit or stored are collected so
 * that prune() and close() can stamp their rows with the session number, by which unused rows age
 * out. A generation counter tells threads when their connection belongs to a closed or replaced
 * file.
 */
#include "prism/store/blob_cache.h"

#include <sqlite3.h>
#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/platform/folders.h"
#include "prism/store/sqlite_util.h"
#include "support/atomic_file.h"
#include "support/environment.h"

namespace prism::store::blob_cache {
namespace {

const LogModule kLog{"prism::gfx::gpu::cache"};

// Any other number in the file makes check_schema drop the cache table, so changing this empties
// existing caches at their next open.
constexpr int kSchemaVersion = 3;
// What a row may claim, checked before anything is unpacked: no pipeline
// blob of Dawn's comes near 64 MiB, and none of ours packs tighter than
// kMaxPacking to one (a row that would is stored unpacked).
constexpr int64_t kMaxValueSize = int64_t(64) << 20;
// A row claiming the full 64 MiB must hold at least 262144 packed bytes.
constexpr int64_t kMaxPacking = 256;
constexpr uint32_t kPruneSessions = 5;
// The stop flag is looked at between chunks, so whoever joins the prefetch thread waits for at
// most one read of this size.
constexpr size_t kPrefetchChunk = 4u << 20;

using Key = std::array<uint8_t, 16>;

// decode_row reads these columns by position: 0 value, 1 size, 2 compressed, 3 checksum. Keep the
// two in step.
constexpr const char* kLookupSql = "SELECT value, size, compressed, checksum FROM cache WHERE key = ?";
// store_data binds the six parameters by number in this order. REPLACE lets a second store under
// the same key overwrite the first.
constexpr const char* kStoreSql =
    "REPLACE INTO cache (key, value, size, compressed, checksum, last_used) VALUES (?, ?, ?, ?, ?, ?)";

// The canonical form has a fixed byte order, so the same input gives the same 16 bytes on any
// host. Seed and hash are part of the file format: with another choice, existing rows would no
// longer be found.
Key make_key(const void* data, size_t size) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_withSeed(data, size, 0));
    Key k;
    std::memcpy(k.data(), c.digest, k.size());
    return k;
}

using OpenOutcome = store::Outcome;
using store::outcome_of;
using store::step_ok;

// Everything the cache mutex guards.
struct Shared {
    // Where both mutexes are held, journal_mu is taken first (evaluate_journal, reset). Functions
    // ending in _locked expect the caller to hold this one.
    std::mutex mu;
    sqlite3* db = nullptr;
    store::Statement lookup;
    store::Statement store;
    uint32_t session = 0;
    // Stays 0 when the count query fails, which also skips the prefetch.
    uint32_t rows_at_open = 0;
    // Set when there is no cache folder or the database cannot be opened; from then on loads miss
    // and stores do nothing until reset().
    bool disabled = false;
    // A request to delete and recreate the files, carried out by the next ensure_open_locked
    // rather than where the damage was seen.
    bool damaged = false;
    bool previous_unclean = false;
    // The once-a-run journal step runs outside the cache mutex: it may
    // delete these files (delete_files takes the mutex).
    std::mutex journal_mu;
    // Set before the hook runs and cleared by reset().
    bool journal_done = false;
    // Goes up whenever the shared connection is closed. It starts at 1 so that a fresh
    // ThreadState, at 0, does not match and opens its connection on first use.
    std::atomic<uint64_t> generation{1};
    // Keys hit or stored since the last close, in order and possibly repeated.
    std::vector<Key> used;
    // How many leading entries of `used` already have their last_used committed by prune();
    // close() writes the rest.
    size_t written_back = 0;
    // Grows to the largest bound needed and is kept between stores; close() frees it.
    std::vector<uint8_t> compress_buffer;
    std::thread prefetch;
    // Atomic because the prefetch thread reads it without holding mu.
    std::atomic<bool> prefetch_stop{false};
    JournalHook journal_hook = nullptr;
};

Shared& shared() {
    static Shared* s = new Shared;  // Dawn's threads may call after static destruction began
    return *s;
}

// Atomic because loads count hits and misses without holding mu. A size query is not counted as
// loaded; the call that copies the bytes is.
std::atomic<uint32_t> g_loaded{0};
std::atomic<uint32_t> g_missed{0};
std::atomic<uint32_t> g_stored{0};
std::atomic<uint64_t> g_load_ns{0};
std::atomic<uint64_t> g_store_ns{0};

// A loading thread's own connection and the value Dawn asks for twice.
struct ThreadState {
    // Opened without SQLite's own locking, so it must stay with this thread.
    sqlite3* db = nullptr;
    store::Statement lookup;
    // Shared::generation at the time the connection was opened; 0 means none.
    uint64_t generation = 0;
    // True when the thread could not open its own connection: lookups then go through the shared
    // statement under the cache mutex.
    bool use_shared = false;
    // A size query found a value and parked it in pending_value for the call that fetches the
    // bytes.
    bool pending = false;
    Key pending_key{};
    std::vector<uint8_t> pending_value;
    ~ThreadState() { drop(); }
    // The statement goes before the connection it belongs to. Generation 0 makes the next load
    // open a new connection; a pending value is a plain copy and stays usable.
    void drop() {
        lookup.reset();
        store::close_connection(db);
        generation = 0;
    }
};
thread_local ThreadState t_state;

void rollback(sqlite3* db) { store::rollback(db, kLog); }

// Called with mu held, which cannot deadlock because prefetch_main does not take it. The flag is
// cleared after the join: cleared earlier, the thread could miss it, and left set, the next
// prefetch would end at once.
void stop_prefetch(Shared& s) {
    s.prefetch_stop = true;
    if (s.prefetch.joinable()) s.prefetch.join();
    s.prefetch_stop = false;
}

// Reads the file from start to end and throws the bytes away; what remains is the file's pages in
// the operating system's cache, so later lookups touch the disk less. The path is taken by value
// because the thread outlives the caller's copy.
void prefetch_main(std::filesystem::path path, std::atomic<bool>* stop) {
    const uint64_t start = monotonic_ns();
    std::FILE* f = support::openRead(path);
    if (!f) return;
    std::vector<char> chunk(kPrefetchChunk);
    uint64_t total = 0;
    while (!stop->load(std::memory_order_relaxed)) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        total += n;
        // A short read means end of file or a read error; both end the pass.
        if (n < chunk.size()) break;
    }
    std::fclose(f);
    log_report(kLog, kLogInfo, "Dawn shader cache prefetched ({} MB in {:.0f} ms)", total >> 20,
               static_cast<double>(monotonic_ns() - start) / 1e6);
}

// The schema check: version 3 with the last_used column, else the cache
// table made anew.
OpenOutcome check_schema(sqlite3* db) {
    // IMMEDIATE takes the write lock before anything is read, so two processes opening the same
    // file cannot both decide to rebuild the table.
    if (!store::exec(db, "BEGIN IMMEDIATE")) {
        log_report(kLog, kLogError, "Failed to open schema check transaction");
        return outcome_of(db);
    }
    // The outcome is taken before the rollback, whose own statement would replace the connection's
    // last error.
    auto fail = [&](const char* what, const std::string& err) {
        log_report(kLog, kLogError, "{}: {}", what, err);
        const OpenOutcome o = outcome_of(db);
        rollback(db);
        return o;
    };
    if (support::Result<> r = store::exec(db, "CREATE TABLE IF NOT EXISTS prism_schema(value INTEGER);"); !r)
        return fail("Failed to create schema table", r.error());
    const support::Result<bool> current =
        store::has_row(db, format("SELECT * FROM prism_schema WHERE value = {}", kSchemaVersion));
    if (!current) return fail("Failed to check schema table", current.error());
    bool has_table = false, has_last_used = false;
    if (*current) {
        support::Result<store::Statement> info = store::prepare(db, "PRAGMA table_info(cache);");
        if (!info) return fail("Failed to read the cache table layout", info.error());
        int rc;
        // table_info gives one row per column with the name in field 1, and no rows at all for a
        // missing table, so has_table stays false then.
        while ((rc = sqlite3_step(info->get())) == SQLITE_ROW) {
            has_table = true;
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info->get(), 1));
            if (name && std::strcmp(name, "last_used") == 0) has_last_used = true;
        }
        // The loop also ends on an error. Without this check a failed read would look like a
        // missing table and the rows would be dropped.
        if (!step_ok(rc)) return fail("Failed to read the cache table layout", store::message(db));
    }
    // Right version but no last_used: the rows are kept and start at 0. Unless used before then,
    // they go at the first prune in session 5 or later, where the limit reaches 0.
    if (*current && has_table && !has_last_used) {
        if (support::Result<> r = store::exec(db, "ALTER TABLE cache ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;");
            !r)
            return fail("Failed to add the last_used column", r.error());
    } else if (!*current || !has_table) {
        // Another version's rows (or no table at all): start empty.
        const std::string script = format(
            "DROP TABLE IF EXISTS cache;"
            "CREATE TABLE cache (key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL, size INTEGER NOT NULL, "
            "compressed INTEGER NOT NULL, checksum INTEGER NOT NULL, last_used INTEGER NOT NULL DEFAULT 0);"
            "DELETE FROM prism_schema; INSERT INTO prism_schema VALUES ({});",
            kSchemaVersion);
        // Still inside the transaction begun above, so the drop, the new table and the version row
        // take effect together or not at all.
        if (support::Result<> r = store::exec(db, script); !r) return fail("Failed to update schema", r.error());
    }
    if (support::Result<> r = store::exec(db, "COMMIT"); !r) return fail("Failed to commit transaction", r.error());
    return OpenOutcome::kOk;
}

// Reads the stored counter, adds one and writes it back in a single write transaction, so two
// processes cannot get the same session number. A new file has no row and gives session 1; a
// stored 41 gives 42; a negative value counts as 0.
OpenOutcome advance_session(Shared& s) {
    sqlite3* db = s.db;
    if (support::Result<> r = store::exec(db, "BEGIN IMMEDIATE"); !r) {
        log_report(kLog, kLogError, "Failed to read the cache session counter: {}", r.error());
        return outcome_of(db);
    }
    auto fail = [&](const char* what, const std::string& err) {
        log_report(kLog, kLogError, "{}: {}", what, err);
        const OpenOutcome o = outcome_of(db);
        rollback(db);
        return o;
    };
    int64_t last = 0;
    if (support::Result<> r = store::exec(db, "CREATE TABLE IF NOT EXISTS prism_session(value INTEGER);"); !r)
        return fail("Failed to read the cache session counter", r.error());
    {
        // The block ends the SELECT before the table is rewritten and committed.
        support::Result<store::Statement> q = store::prepare(db, "SELECT value FROM prism_session LIMIT 1;");
        if (!q) return fail("Failed to read the cache session counter", q.error());
        const int rc = sqlite3_step(q->get());
        if (rc == SQLITE_ROW) last = sqlite3_column_int64(q->get(), 0);
        if (!step_ok(rc)) return fail("Failed to read the cache session counter", store::message(db));
    }
    s.session = static_cast<uint32_t>(std::max<int64_t>(0, last) + 1);
    support::Result<> w =
        store::exec(db, format("DELETE FROM prism_session; INSERT INTO prism_session VALUES ({});", s.session));
    if (w) w = store::exec(db, "COMMIT");
    if (!w) return fail("Failed to write the cache session counter", w.error());
    return OpenOutcome::kOk;
}

// The order matters: WAL mode is set before the first write, and the statements are prepared last
// because they need the cache table that check_schema may have just created. On failure s.db can
// be left open; the caller closes it.
OpenOutcome open_steps(Shared& s, const std::filesystem::path& path) {
    log_report(kLog, kLogDebug, "SQLite version {}", sqlite3_libversion());
    log_report(kLog, kLogDebug, "Using dawn cache at {}", store::utf8_path(path));
    if (support::Result<> r = store::open(path, s.db); !r) {
        log_report(kLog, kLogError, "Failed to open database: {}", r.error());
        return outcome_of(s.db);
    }
    if (support::Result<> r = store::use_wal(s.db); !r) {
        log_report(kLog, kLogError, "Failed to set pragmas: {}", r.error());
        return outcome_of(s.db);
    }
    if (s.previous_unclean) {
        log_report(kLog, kLogInfo,
                   "The previous session did not exit cleanly: Dawn cache entries are verified as they are read");
    }
    // Opt-in. A check that ran and returned text has found problems, and the caller then deletes
    // the file.
    if (support::envFlag("PRISM_CACHE_QUICK_CHECK")) {
        const support::Result<std::string> check = store::quick_check(s.db);
        if (!check || !check->empty()) {
            log_report(kLog, kLogError, "Dawn cache integrity check failed: {}", check ? *check : check.error());
            // A check that could not run (busy) says nothing about the file.
            return check ? OpenOutcome::kDamaged : outcome_of(s.db);
        }
    }
    if (OpenOutcome o = check_schema(s.db); o != OpenOutcome::kOk) {
        log_report(kLog, kLogError, "Failed to validate schema");
        return o;
    }
    if (OpenOutcome o = advance_session(s); o != OpenOutcome::kOk) return o;
    // This open has a new session number, so no used key counts as stamped with it yet.
    s.written_back = 0;
    support::Result<store::Statement> lookup = store::prepare(s.db, kLookupSql, SQLITE_PREPARE_PERSISTENT);
    // A failed lookup statement passes its error on here, so the one test below covers both.
    support::Result<store::Statement> put =
        lookup ? store::prepare(s.db, kStoreSql, SQLITE_PREPARE_PERSISTENT) : support::fail(lookup.error());
    if (!put) {
        log_report(kLog, kLogError, "Failed to prepare statement: {}", put.error());
        return outcome_of(s.db);
    }
    s.lookup = std::move(*lookup);
    s.store = std::move(*put);
    return OpenOutcome::kOk;
}

// Raising the generation makes each thread replace its own connection at its next load.
void close_shared_locked(Shared& s) {
    s.lookup.reset();
    s.store.reset();
    store::close_connection(s.db);
    s.generation.fetch_add(1);
}

// The connection and the prefetch thread let go of the file before it is removed, since some
// platforms refuse to delete an open file. The used keys are dropped because the rows they name
// are gone.
void drop_files_locked(Shared& s) {
    close_shared_locked(s);
    stop_prefetch(s);
    store::remove_database_files(database_path());
    s.used.clear();
    s.written_back = 0;
}

bool ensure_open_locked(Shared& s) {
    if (s.disabled) return false;
    if (s.damaged) {
        s.damaged = false;
        log_report(kLog, kLogWarning, "Dawn cache database is damaged; deleting and recreating it");
        drop_files_locked(s);
    }
    if (s.db) return true;
    const std::filesystem::path path = database_path();
    if (path.empty()) {
        s.disabled = true;
        return false;
    }
    // Only kDamaged leads to deletion, and only once. Any other failure, such as a busy file,
    // leaves the files alone and disables the cache until reset().
    OpenOutcome o = open_steps(s, path);
    if (o == OpenOutcome::kDamaged) {
        log_report(kLog, kLogWarning, "Dawn cache database is unusable; deleting and recreating it");
        drop_files_locked(s);
        o = open_steps(s, path);
    }
    if (o != OpenOutcome::kOk) {
        log_report(kLog, kLogError, "SQLite DB init failed");
        // open_steps may have stopped halfway with the connection open.
        close_shared_locked(s);
        s.disabled = true;
        return false;
    }
    int64_t count = 0;
    constexpr const char* kCount = "SELECT COUNT(*) FROM cache";
    // A failed count is logged but does not stop the cache from being used.
    support::Result<store::Statement> q = store::prepare(s.db, kCount);
    if (!q) {
        log_report(kLog, kLogError, "Failed to prepare statement '{}': {}", kCount, q.error());
    } else if (sqlite3_step(q->get()) == SQLITE_ROW) {
        count = sqlite3_column_int64(q->get(), 0);
    } else {
        log_report(kLog, kLogError, "Failed to execute statement '{}': {}", kCount, store::message(s.db));
    }
    s.rows_at_open = static_cast<uint32_t>(std::max<int64_t>(0, count));
    log_report(kLog, kLogInfo, "Dawn shader cache {} opened (session {}, {} entries)", store::utf8_path(path),
               s.session, s.rows_at_open);
    if (s.rows_at_open != 0) {
        // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
        // joined first.
        stop_prefetch(s);
        s.prefetch = std::thread(prefetch_main, path, &s.prefetch_stop);
    }
    return true;
}

// Runs the hook once and stores its answer before the first open, where open_steps reads it.
// Callers must not hold mu. journal_mu stays held during the hook, so other threads wait for the
// answer; for the same reason the hook may call delete_files but must not load, store, prune or
// reset.
void evaluate_journal(Shared& s) {
    std::lock_guard journal_lock(s.journal_mu);
    if (s.journal_done) return;
    s.journal_done = true;
    JournalHook hook = nullptr;
    {
        std::lock_guard lock(s.mu);
        hook = s.journal_hook;
    }
    const bool unclean = hook ? hook() : false;
    std::lock_guard lock(s.mu);
    s.previous_unclean = unclean;
}

// kDamagedEntry concerns one row, which is deleted; kCorrupt means SQLite reported the file itself
// as damaged, and the whole file is made anew. Other errors, such as a busy database, end as
// kMiss.
enum class Lookup { kMiss, kHit, kDamagedEntry, kCorrupt };

// One row's value, checked against its size and checksum.
Lookup decode_row(sqlite3_stmt* q, std::vector<uint8_t>& out, const char*& reason) {
    const int64_t size = sqlite3_column_int64(q, 1);
    const bool compressed = sqlite3_column_int64(q, 2) != 0;
    const uint64_t checksum = static_cast<uint64_t>(sqlite3_column_int64(q, 3));
    // The blob is fetched before its length, so the length belongs to the form the pointer refers
    // to. The pointer is valid until the statement is stepped or reset.
    const void* blob = sqlite3_column_blob(q, 0);
    const int blob_size = sqlite3_column_bytes(q, 0);
    if (size < 1 || size > kMaxValueSize || !blob || blob_size <= 0) {
        reason = "bad size";
        return Lookup::kDamagedEntry;
    }
    if (compressed) {
        // The counterpart of the test in store_data. A claimed size of 1000000 gives 3906, so a
        // blob of 3905 bytes is refused and one of 3906 goes on.
        if (size / kMaxPacking > blob_size) {
            reason = "bad size";
            return Lookup::kDamagedEntry;
        }
        // The frame names its size: a damaged row cannot make us allocate more.
        const unsigned long long framed = ZSTD_getFrameContentSize(blob, static_cast<size_t>(blob_size));
        // For an unknown size or a broken header zstd returns values near the top of the 64-bit
        // range, which cannot equal a size of at most 64 MiB, so they end here as well.
        if (framed != static_cast<unsigned long long>(size)) {
            reason = "decompression failed";
            return Lookup::kDamagedEntry;
        }
        out.resize(static_cast<size_t>(size));
        const size_t n = ZSTD_decompress(out.data(), out.size(), blob, static_cast<size_t>(blob_size));
        if (ZSTD_isError(n) || n != out.size()) {
            reason = "decompression failed";
            return Lookup::kDamagedEntry;
        }
    } else {
        if (blob_size != size) {
            reason = "size mismatch";
            return Lookup::kDamagedEntry;
        }
        const auto* p = static_cast<const uint8_t*>(blob);
        out.assign(p, p + blob_size);
    }
    // Taken over the unpacked bytes, as in store_data, so it covers packed and unpacked rows
    // alike.
    if (XXH3_64bits_withSeed(out.data(), out.size(), 0) != checksum) {
        reason = "checksum mismatch";
        return Lookup::kDamagedEntry;
    }
    return Lookup::kHit;
}

// The statement must belong to `db` and not be in use elsewhere: it is either the thread's own or
// the shared one under mu.
Lookup run_lookup(sqlite3* db, sqlite3_stmt* q, const Key& key, std::vector<uint8_t>& out) {
    sqlite3_reset(q);
    sqlite3_bind_blob(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(q);
    Lookup result = Lookup::kMiss;
    if (rc == SQLITE_ROW) {
        const char* reason = nullptr;
        // Copies the value into `out` while the row is current; the reset below invalidates
        // SQLite's pointer.
        result = decode_row(q, out, reason);
        if (result == Lookup::kDamagedEntry)
            log_report(kLog, kLogWarning, "Dawn cache entry damaged ({}); deleting it", reason);
    } else if (rc != SQLITE_DONE) {
        log_report(kLog, kLogError, "Looking up cache key failed: {}", store::message(db));
        if (store::is_damage(rc)) result = Lookup::kCorrupt;
    }
    // Ends the read, which would otherwise hold back WAL checkpoints, and drops the binding that
    // points at the caller's key.
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return result;
}

// Opens this thread's own read connection for the current file.
void open_thread_connection(ThreadState& t, uint64_t generation) {
    t.drop();
    // Recorded before the attempt, with use_shared set, so a failed open is not tried again on
    // each load but only after the generation changes.
    t.generation = generation;
    t.use_shared = true;
    const std::filesystem::path path = database_path();
    // There is no CREATE flag: if the file is gone the open fails instead of leaving an empty
    // database behind.
    if (sqlite3_open_v2(store::utf8_path(path).c_str(), &t.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails, and it must still be closed.
        store::close_connection(t.db);
        return;
    }
    sqlite3_busy_timeout(t.db, store::kBusyTimeoutMs);
    support::Result<store::Statement> lookup = store::prepare(t.db, kLookupSql, SQLITE_PREPARE_PERSISTENT);
    if (!lookup) {
        store::close_connection(t.db);
        return;
    }
    t.lookup = std::move(*lookup);
    t.use_shared = false;
}

void note_used_locked(Shared& s, const Key& key) { s.used.push_back(key); }

// Takes mu itself, so callers must not hold it. A buffer of a different size gets nothing and the
// result is 0.
size_t hand_over(const std::vector<uint8_t>& value, void* out, size_t out_size, Shared& s, const Key& key) {
    if (out_size != value.size()) return 0;
    std::memcpy(out, value.data(), value.size());
    g_loaded.fetch_add(1);
    std::lock_guard lock(s.mu);
    note_used_locked(s, key);
    return value.size();
}

// Dawn asks twice: with a null value for the size, then with a buffer for the bytes. The first
// call does the lookup and parks the value in the thread state; the second, for the same key on
// the same thread, is served from there without touching the database. Returns 0 on a miss.
size_t load_impl(const void* key_data, size_t key_size, void* value, size_t value_size) {
    Shared& s = shared();
    ThreadState& t = t_state;
    const Key key = make_key(key_data, key_size);
    if (value && t.pending && t.pending_key == key) {
        t.pending = false;
        return hand_over(t.pending_value, value, value_size, s, key);
    }
    // Any other call gives up the parked value, so a new size query for the same key reads the
    // database again.
    t.pending = false;
    // Must come before mu is taken, since the hook may need that mutex.
    evaluate_journal(s);
    uint64_t generation = 0;
    {
        std::lock_guard lock(s.mu);
        if (!ensure_open_locked(s)) return 0;
        generation = s.generation.load();
        // Done under mu so that another thread cannot replace the file through this cache while it
        // is being opened.
        if (t.generation != generation) open_thread_connection(t, generation);
    }
    std::vector<uint8_t> found;
    Lookup result;
    if (!t.use_shared) {
        // No mutex here: threads with their own connection look up in parallel.
        result = run_lookup(t.db, t.lookup.get(), key, found);
    } else {
        std::lock_guard lock(s.mu);
        // The mutex was released in between, so the shared connection may have been closed or
        // reopened since.
        if (!s.db || s.generation.load() != generation) return 0;
        result = run_lookup(s.db, s.lookup.get(), key, found);
    }
    if (result == Lookup::kDamagedEntry) {
        std::lock_guard lock(s.mu);
        // The row is deleted only if the shared connection still refers to the file it was read
        // from. The load counts as a miss either way, and Dawn can store the value again.
        if (s.db && s.generation.load() == generation) {
            if (support::Result<store::Statement> del = store::prepare(s.db, "DELETE FROM cache WHERE key = ?")) {
                sqlite3_bind_blob(del->get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
                sqlite3_step(del->get());
            }
        }
    } else if (result == Lookup::kCorrupt) {
        // This thread's handle is closed first, as the files are about to be deleted.
        t.drop();
        std::lock_guard lock(s.mu);
        // Only the file this lookup read: another thread may have made it anew.
        if (s.generation.load() == generation && s.db) {
            // Set and acted on at once, so the next load or store finds a fresh database.
            s.damaged = true;
            ensure_open_locked(s);
        }
    }
    if (result != Lookup::kHit) {
        g_missed.fetch_add(1);
        return 0;
    }
    if (!value) {
        t.pending = true;
        t.pending_key = key;
        t.pending_value = std::move(found);
        return t.pending_value.size();
    }
    // A buffer of the wrong size is left untouched, and the caller learns the size needed.
    if (value_size != found.size()) return found.size();
    return hand_over(found, value, value_size, s, key);
}

}  // namespace

// The folder name is passed on as UTF-8 explicitly, because a plain char string would be read in
// the local code page on Windows. An empty result makes ensure_open_locked disable the cache.
std::filesystem::path database_path() {
    const std::string dir = platform::cache_dir();
    if (dir.empty()) return {};
    return std::filesystem::path(std::u8string(dir.begin(), dir.end())) / "dawn_cache.db";
}

// The time added includes waiting for mutexes and, on the first call, opening the database.
size_t load_data(const void* key, size_t key_size, void* value, size_t value_size) {
    const uint64_t start = monotonic_ns();
    const size_t n = load_impl(key, key_size, value, value_size);
    g_load_ns.fetch_add(monotonic_ns() - start);
    return n;
}

// Reports no result: a failure is logged and the value is simply not cached. Each value gets its
// own transaction, and the mutex is held throughout, because the statement and the compression
// buffer are shared.
void store_data(const void* key_data, size_t key_size, const void* value, size_t value_size) {
    const uint64_t start = monotonic_ns();
    Shared& s = shared();
    evaluate_journal(s);
    {
        std::lock_guard lock(s.mu);
        // Empty and oversized values are turned away before the database is opened; decode_row
        // would refuse such rows anyway.
        if (value && value_size > 0 && static_cast<int64_t>(value_size) <= kMaxValueSize && ensure_open_locked(s)) {
            const Key key = make_key(key_data, key_size);
            sqlite3* db = s.db;
            if (support::Result<> r = store::exec(db, "BEGIN IMMEDIATE"); !r) {
                log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
                log_report(kLog, kLogError, "Failed to open store transaction");
                if (store::outcome_of(db) == OpenOutcome::kDamaged) s.damaged = true;
            } else {
                // The worst-case packed size, so compression cannot run out of room.
                const size_t bound = ZSTD_compressBound(value_size);
                const void* data = value;
                size_t data_size = value_size;
                int compressed = 0;
                if (ZSTD_isError(bound)) {
                    log_report(kLog, kLogError, "Failed to calculate ZSTD_compressBound: {}", ZSTD_getErrorName(bound));
                } else {
                    if (s.compress_buffer.size() < bound) s.compress_buffer.resize(bound);
                    const size_t n =
                        ZSTD_compress(s.compress_buffer.data(), bound, value, value_size, ZSTD_CLEVEL_DEFAULT);
                    if (ZSTD_isError(n)) {
                        log_report(kLog, kLogError, "ZSTD compression error: {}", ZSTD_getErrorName(n));
                    } else if (n < value_size &&
                               static_cast<int64_t>(value_size) / kMaxPacking <= static_cast<int64_t>(n)) {
                        // Packed bytes are used only when smaller than the value and not below
                        // 1/256 of it. A 1 MiB value that packs to 3000 bytes is stored unpacked,
                        // since 1048576 / 256 = 4096 is more than 3000 and decode_row would reject
                        // the row.
                        data = s.compress_buffer.data();
                        data_size = n;
                        compressed = 1;
                    }
                }
                sqlite3_stmt* q = s.store.get();
                const uint64_t checksum = XXH3_64bits_withSeed(value, value_size, 0);
                // SQLITE_STATIC makes SQLite keep the pointers without copying, so key, value and
                // buffer must stay unchanged until the bindings are cleared. The first failed bind
                // skips the rest.
                int b = sqlite3_bind_blob(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
                if (b == SQLITE_OK) b = sqlite3_bind_blob64(q, 2, data, data_size, SQLITE_STATIC);
                if (b == SQLITE_OK) b = sqlite3_bind_int64(q, 3, static_cast<int64_t>(value_size));
                if (b == SQLITE_OK) b = sqlite3_bind_int(q, 4, compressed);
                if (b == SQLITE_OK) b = sqlite3_bind_int64(q, 5, static_cast<int64_t>(checksum));
                if (b == SQLITE_OK) b = sqlite3_bind_int64(q, 6, s.session);
                if (b != SQLITE_OK) log_report(kLog, kLogError, "SQLite operation failed: {}", store::message(db));
                // A failed bind takes the same path as a failed insert.
                int rc = b == SQLITE_OK ? sqlite3_step(q) : b;
                if (rc == SQLITE_DONE) {
                    sqlite3_reset(q);
                    sqlite3_clear_bindings(q);
                    if (support::Result<> r = store::exec(db, "COMMIT"); r) {
                        // Noted after the commit, so `used` holds no key whose insert was undone.
                        note_used_locked(s, key);
                        g_stored.fetch_add(1);
                    } else {
                        log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
                        // Carries the commit's error to the damage test below.
                        rc = sqlite3_errcode(db);
                    }
                } else {
                    log_report(kLog, kLogError, "Failed to insert row: {}", store::message(db));
                    sqlite3_reset(q);
                    sqlite3_clear_bindings(q);
                }
                // The files are not replaced here; the next ensure_open_locked does that.
                if (store::is_damage(rc)) s.damaged = true;
                // Also reached after a successful commit, when no transaction is left; it is
                // needed for the failed insert and the failed commit.
                rollback(db);
            }
        }
    }
    g_store_ns.fetch_add(monotonic_ns() - start);
}

// In one transaction, stamps the rows used since the last close with the current session and
// deletes those unused for kPruneSessions sessions. Compaction follows outside the transaction.
void prune() {
    Shared& s = shared();
    evaluate_journal(s);
    std::lock_guard lock(s.mu);
    if (!ensure_open_locked(s)) return;
    // With nothing used, no row would be stamped and the delete could only take rows away.
    if (s.used.empty()) {
        log_report(kLog, kLogWarning, "Skipping Dawn cache prune because no cache keys were used");
        return;
    }
    sqlite3* db = s.db;
    if (support::Result<> r = store::exec(db, "BEGIN IMMEDIATE"); !r) {
        log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
        log_report(kLog, kLogError, "Failed to open dawn cache prune transaction");
        return;
    }
    int64_t total = 0, deleted = 0;
    bool ok = false;
    // Runs once; each break leads to the rollback below with ok still false.
    do {
        // A temporary table lasts as long as the connection, so an earlier prune may have left
        // keys in it.
        if (support::Result<> r = store::exec(db,
                                              "CREATE TEMP TABLE IF NOT EXISTS cache_keys_used (key BLOB PRIMARY KEY "
                                              "NOT NULL);DELETE FROM cache_keys_used;");
            !r) {
            log_report(kLog, kLogError, "Failed to prepare dawn cache prune key table: {}", r.error());
            break;
        }
        // IGNORE because `used` can hold the same key several times.
        support::Result<store::Statement> ins =
            store::prepare(db, "INSERT OR IGNORE INTO cache_keys_used (key) VALUES (?)");
        if (!ins) {
            log_report(kLog, kLogError, "Failed to prepare dawn cache prune key insert: {}", ins.error());
            break;
        }
        sqlite3_stmt* insert = ins->get();
        bool keys_ok = true;
        for (const Key& k : s.used) {
            sqlite3_reset(insert);
            if (sqlite3_bind_blob(insert, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC) != SQLITE_OK) {
                log_report(kLog, kLogError, "Failed to bind dawn cache prune key: {}", store::message(db));
                keys_ok = false;
                break;
            }
            if (sqlite3_step(insert) != SQLITE_DONE) {
                log_report(kLog, kLogError, "Failed to insert dawn cache prune key: {}", store::message(db));
                keys_ok = false;
                break;
            }
        }
        if (!keys_ok) break;
        ins->reset();
        // Counted before the delete, as the base for the 25 percent rule below. A failed count
        // leaves 0, which rules out the VACUUM.
        if (support::Result<store::Statement> c = store::prepare(db, "SELECT COUNT(*) FROM cache");
            c && sqlite3_step(c->get()) == SQLITE_ROW)
            total = sqlite3_column_int64(c->get(), 0);
        // Must come before the delete, or a row used in this session after a long gap would be
        // removed.
        if (support::Result<> r = store::exec(
                db,
                format("UPDATE cache SET last_used = {} WHERE key IN (SELECT key FROM cache_keys_used)", s.session));
            !r) {
            log_report(kLog, kLogError, "Failed to mark used dawn cache rows: {}", r.error());
            break;
        }
        // In session 15 the limit is 10: a row last used in session 10 goes, one from session 11
        // stays. The signed arithmetic matters early on: session 3 gives -2 and deletes nothing,
        // where unsigned would wrap to a huge limit.
        const int64_t limit = static_cast<int64_t>(s.session) - static_cast<int64_t>(kPruneSessions);
        if (support::Result<> r = store::exec(db, format("DELETE FROM cache WHERE last_used <= {}", limit)); !r) {
            log_report(kLog, kLogError, "Failed to prune dawn cache rows: {}", r.error());
            break;
        }
        deleted = sqlite3_changes64(db);
        if (support::Result<> r = store::exec(db, "COMMIT"); !r) {
            log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
            break;
        }
        // close() then has only later keys left to write.
        s.written_back = s.used.size();
        ok = true;
    } while (false);
    rollback(db);
    if (!ok) return;
    if (deleted == 0) {
        log_report(kLog, kLogDebug, "Dawn cache prune completed; no stale entries found");
        return;
    }
    log_report(kLog, kLogInfo, "Pruned {} Dawn cache entries unused for {} sessions", deleted, kPruneSessions);
    // With 160 rows before the prune, 40 deleted ones trigger the rebuild (4000 >= 4000) and 39 do
    // not. VACUUM cannot run inside a transaction, so it waits until the commit is done.
    if (total != 0 && deleted * 100 >= total * 25) {
        if (support::Result<> r = store::exec(db, "VACUUM;"); !r) {
            log_report(kLog, kLogWarning, "Failed to vacuum dawn cache after pruning: {}", r.error());
            return;
        }
    }
    // Moves the WAL's contents into the main file and cuts the WAL to zero length.
    if (support::Result<> r = store::exec(db, "PRAGMA wal_checkpoint(TRUNCATE);"); !r)
        log_report(kLog, kLogWarning, "Failed to checkpoint dawn cache WAL: {}", r.error());
}

// Writes back last_used for keys not yet covered by prune(), then releases the shared state. The
// cache is not disabled: a later load or store opens it again under a new session number.
void close() {
    Shared& s = shared();
    std::thread prefetch;
    {
        std::lock_guard lock(s.mu);
        if (s.db && !s.disabled && s.written_back < s.used.size()) {
            sqlite3* db = s.db;
            if (store::exec(db, "BEGIN IMMEDIATE")) {
                support::Result<store::Statement> q =
                    store::prepare(db, "UPDATE cache SET last_used = ? WHERE key = ?");
                bool ok = q.ok();
                if (!q) log_report(kLog, kLogWarning, "Failed to prepare dawn cache usage update: {}", q.error());
                // One failed update ends the loop, and the rollback undoes those before it.
                for (size_t i = s.written_back; ok && i < s.used.size(); ++i) {
                    sqlite3_stmt* update = q->get();
                    sqlite3_reset(update);
                    sqlite3_bind_int64(update, 1, s.session);
                    sqlite3_bind_blob(update, 2, s.used[i].data(), 16, SQLITE_STATIC);
                    ok = sqlite3_step(update) == SQLITE_DONE;
                }
                if (q) q->reset();
                if (ok) {
                    if (support::Result<> r = store::exec(db, "COMMIT"); r) s.written_back = s.used.size();
                    else log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
                }
                rollback(db);
            }
        }
        s.generation.fetch_add(1);
        // Reaches the calling thread's connection only. Other threads drop theirs at their next
        // load, because of the new generation, or when they exit.
        t_state.drop();
        s.prefetch_stop = true;
        // Moved out under the mutex and joined after it is released, so other threads do not wait
        // for the file read to stop.
        prefetch.swap(s.prefetch);
        s.compress_buffer = {};
        s.used.clear();
        s.written_back = 0;
        s.lookup.reset();
        s.store.reset();
        if (s.db && sqlite3_close_v2(s.db) != SQLITE_OK)
            log_report(kLog, kLogError, "SQLite operation failed: {}", store::message(s.db));
        s.db = nullptr;
    }
    if (prefetch.joinable()) prefetch.join();
    s.prefetch_stop = false;
}

// Takes mu but not journal_mu, which is what lets the journal hook call it. The next load or store
// creates a new, empty database.
void delete_files() {
    Shared& s = shared();
    std::lock_guard lock(s.mu);
    drop_files_locked(s);
}

// The counters are read one after another without a common lock, so during loads they need not
// belong to the same instant.
Stats get_stats() {
    Shared& s = shared();
    Stats out;
    out.loaded = g_loaded;
    out.missed = g_missed;
    out.stored = g_stored;
    out.load_ns = g_load_ns;
    out.store_ns = g_store_ns;
    std::lock_guard lock(s.mu);
    out.disabled = s.disabled;
    out.rows_at_open = s.rows_at_open;
    out.session = s.session;
    return out;
}

// Has to be set before the first load, store or prune; after that the hook is not asked again
// until reset().
void set_journal_hook(JournalHook hook) {
    Shared& s = shared();
    std::lock_guard lock(s.mu);
    s.journal_hook = hook;
}

// Returns to the state before the first use, except that the journal hook stays set. close() comes
// first and outside the locks because it takes mu itself.
void reset() {
    close();
    Shared& s = shared();
    std::lock_guard journal_lock(s.journal_mu);
    std::lock_guard lock(s.mu);
    s.disabled = false;
    s.damaged = false;
    s.journal_done = false;
    s.previous_unclean = false;
    s.rows_at_open = 0;
    s.session = 0;
    g_loaded = 0;
    g_missed = 0;
    g_stored = 0;
    g_load_ns = 0;
    g_store_ns = 0;
}

}  // namespace prism::store::blob_cache
