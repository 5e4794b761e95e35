/*
 * Stores pipeline configurations and the list of bad pipelines in an SQLite file that outlasts the
 * run. Opening checks or creates the schema, hands the bad rows to the quarantine, writes crash
 * suspects to disk and merges the bundled seed; the loaders then check each row and pass it to
 * note_config_used. During the run, requests go into a mutex-guarded queue that one writer thread
 * empties, a transaction per batch. The connection and its prepared statements have no lock, so
 * opening, pruning and loading belong before start_pipeline_db_writer, and closing after
 * stop_pipeline_db_writer. After a serious failure the connection is closed and `disabled` turns
 * later loads and queued writes into no-ops.
 */
#include "prism/pipeline/pipeline_db.h"

#include <sqlite3.h>
#include <xxhash.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"
#include "prism/pipeline/seed_vfs.h"
#include "prism/platform/folders.h"
#include "prism/shader/config_validate.h"
#include "prism/store/sqlite_util.h"
#include "support/regular_file.h"
#include "support/thread_services.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

// A database without this value in prism_schema has both pipeline tables dropped and rebuilt at
// the next open, and a seed without it is refused.
constexpr int kSchemaVersion = 2;
// Loading takes only rows whose config_version equals these. queue_config_write fills that column
// from the first four bytes of the configuration, so the two must agree or rows written now are
// not loaded next time.
constexpr uint32_t kClearVersion = 5, kGxVersion = 15;
// row_reason checks blobs against these sizes and load_configs then copies sizeof the struct out
// of them, so 8 has to stay equal to sizeof(gfx::ClearPipelineConfig).
constexpr size_t kClearSize = 8, kGxSize = sizeof(command_processor::PipelineConfig);
// Caps the warnings of one load; invalid rows past the cap are still collected, counted and
// deleted.
constexpr int kInvalidWarnings = 16;

// Configurations come back in the order they were first needed, with rowid settling ties.
constexpr const char* kLoadSql =
    "SELECT hash, config, first_frame_used FROM pipeline_cache WHERE type = ? AND config_version = ? ORDER BY "
    "first_frame_used ASC, rowid ASC";
// A second write of the same type and hash replaces the configuration but keeps the lower first
// frame: with 120 stored, an incoming 300 leaves 120 and an incoming 40 makes it 40. Merging a
// seed therefore cannot push a configuration later.
constexpr const char* kUpsertSql =
    "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) VALUES (?, ?, ?, "
    "?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET config_version = excluded.config_version, config_size = "
    "excluded.config_size, config = excluded.config, first_frame_used = MIN(pipeline_cache.first_frame_used, "
    "excluded.first_frame_used)";
// The upsert's ON CONFLICT(type, hash) depends on this primary key. Hashes need to be unique only
// within a type.
constexpr const char* kCacheTable =
    "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER NOT NULL, "
    "config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, PRIMARY KEY (type, "
    "hash));";
// Matches the filter and the leading sort column of kLoadSql.
constexpr const char* kCacheIndex =
    "CREATE INDEX pipeline_cache_load_order_idx ON pipeline_cache (type, config_version, first_frame_used);";
// Run at every open, hence IF NOT EXISTS; the cache table is created only right after it was
// dropped.
constexpr const char* kBadTable =
    "CREATE TABLE IF NOT EXISTS pipeline_bad (type INTEGER NOT NULL, hash INTEGER NOT NULL, reason INTEGER NOT "
    "NULL, crashes INTEGER NOT NULL, PRIMARY KEY (type, hash));";

using store::Outcome;
using store::outcome_of;

// State of the one database. While the writer runs, the connection and the upsert statement are
// its own; other threads touch only the queue and the atomics.
struct Db {
    sqlite3* db = nullptr;
    // Both statements belong to `db` and are released before it is closed.
    store::Statement load;
    store::Statement upsert;
    // Sticky: once set, open_pipeline_cache_db refuses to try again. Only the recreation of a
    // damaged file and reset_pipeline_db clear it.
    std::atomic<bool> disabled{false};
    std::atomic<bool> open{false};
    std::filesystem::path path_override, seed_override;

    // Guards `queue` and `stop`, not the connection.
    std::mutex queue_mu;
    std::condition_variable queue_cv;
    std::deque<PipelineDbRequest> queue;
    bool stop = false;
    std::thread writer;

    // `batches` and `requests` count what was committed; `lost` counts batches, not requests,
    // whose commit failed.
    std::atomic<uint64_t> batches{0}, requests{0}, lost{0}, write_ns{0};
};

// Never deleted, so the state stays valid for a thread or a late call that still uses it while the
// process exits.
Db& db() {
    static Db* d = new Db;
    return *d;
}

// Going through u8string makes the path read the bytes as UTF-8; built from a plain std::string it
// would use the platform's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

void rollback(sqlite3* db) { store::rollback(db, kLog); }

// The statements go first because SQLite does not fully close a connection that still has
// unfinalized ones. Setting `disabled` means that a close after an error ends the use of the
// database for this run.
void close_connection(Db& d) {
    d.load.reset();
    d.upsert.reset();
    store::close_connection(d.db);
    d.open = false;
    d.disabled = true;
}

// Brings the file to a usable state and prepares both statements, storing them in `d` only when
// everything worked. On failure the connection is left for the caller to close, and the outcome
// tells it whether the file is damaged and may be deleted or is merely unusable now.
Outcome schema_step(Db& d, const std::filesystem::path& path) {
    if (support::Result<> r = store::open(path, d.db); !r) {
        log_report(kLog, kLogError, "Failed to open pipeline cache database: {}", r.error());
        return outcome_of(d.db);
    }
    if (support::Result<> r = store::use_wal(d.db); !r) {
        log_report(kLog, kLogError, "Failed to set pipeline cache pragmas: {}", r.error());
        return outcome_of(d.db);
    }
    // The check has to read through the database, so it runs only when the last run did not end
    // cleanly. An empty answer means no problem was found; any text counts as damage.
    if (journal_report().previous_run_unclean) {
        const support::Result<std::string> check = store::quick_check(d.db);
        if (!check || !check->empty()) {
            log_report(kLog, kLogError, "Pipeline cache integrity check failed: {}", check ? *check : check.error());
            // A check that could not run (busy) says nothing about the file.
            return check ? Outcome::kDamaged : outcome_of(d.db);
        }
    }
    // IMMEDIATE takes the write lock at once, so another process that is writing shows up here and
    // not halfway through the schema work.
    if (support::Result<> r = store::exec(d.db, "BEGIN IMMEDIATE"); !r) {
        log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
        log_report(kLog, kLogError, "Failed to begin pipeline cache schema transaction");
        return outcome_of(d.db);
    }
    auto fail = [&](const char* what, const std::string& err) {
        log_report(kLog, kLogError, "{}: {}", what, err);
        // Read before the rollback, which runs on the same connection and could replace its last
        // error.
        const Outcome o = outcome_of(d.db);
        rollback(d.db);
        return o;
    };
    if (support::Result<> r = store::exec(d.db, "CREATE TABLE IF NOT EXISTS prism_schema(value INTEGER);"); !r)
        return fail("Failed to create pipeline cache schema table", r.error());
    const support::Result<bool> current =
        store::has_row(d.db, format("SELECT 1 FROM prism_schema WHERE value = {}", kSchemaVersion));
    if (!current) return fail("Failed to read pipeline cache schema version", current.error());
    // Reached for a new file as well as for another schema version. SQLite rolls back table
    // changes too, so a failure inside this script leaves the old tables as they were.
    if (!*current) {
        const std::string script =
            std::string("DROP TABLE IF EXISTS pipeline_cache;DROP TABLE IF EXISTS pipeline_bad;") + kCacheTable +
            kCacheIndex + "DELETE FROM prism_schema;" + format("INSERT INTO prism_schema VALUES ({});", kSchemaVersion);
        if (support::Result<> r = store::exec(d.db, script); !r)
            return fail("Failed to initialize pipeline cache schema", r.error());
    }
    if (support::Result<> r = store::exec(d.db, kBadTable); !r)
        return fail("Failed to create pipeline_bad table", r.error());
    if (support::Result<> r = store::exec(d.db, "COMMIT"); !r) return fail("Failed to commit transaction", r.error());
    // Prepared only now because the SQL names pipeline_cache, which a new database did not have
    // before the script ran. PERSISTENT tells SQLite that the statement will be kept for long.
    support::Result<store::Statement> load = store::prepare(d.db, kLoadSql, SQLITE_PREPARE_PERSISTENT);
    if (!load) {
        log_report(kLog, kLogError, "Failed to prepare pipeline cache load statement: {}", load.error());
        return outcome_of(d.db);
    }
    support::Result<store::Statement> upsert = store::prepare(d.db, kUpsertSql, SQLITE_PREPARE_PERSISTENT);
    if (!upsert) {
        log_report(kLog, kLogError, "Failed to prepare pipeline cache upsert statement: {}", upsert.error());
        return outcome_of(d.db);
    }
    d.load = std::move(*load);
    d.upsert = std::move(*upsert);
    return Outcome::kOk;
}

// Feeds the stored rows to the quarantine. If the query cannot be prepared, nothing is loaded and
// opening goes on.
void load_bad_list(Db& d) {
    support::Result<store::Statement> q = store::prepare(d.db, "SELECT type, hash, reason, crashes FROM pipeline_bad");
    if (!q) return;
    sqlite3_stmt* row = q->get();
    while (sqlite3_step(row) == SQLITE_ROW) {
        const int64_t type = sqlite3_column_int64(row, 0);
        const uint64_t hash = static_cast<uint64_t>(sqlite3_column_int64(row, 1));
        const int64_t reason = sqlite3_column_int64(row, 2);
        const int64_t crashes = sqlite3_column_int64(row, 3);
        // Reasons other than 1 and 2, and types that do not fit in a uint8_t, are ignored, so the
        // casts below cannot turn a strange row into a different valid one.
        if ((reason != 1 && reason != 2) || type < 0 || type > 255) continue;
        // The count is clamped before it is narrowed: -3 becomes 0, and 4294967301 becomes
        // 4294967295 where a bare cast would give 5.
        load_bad_entry(static_cast<uint8_t>(type), hash, static_cast<uint32_t>(reason),
                       static_cast<uint32_t>(std::clamp<int64_t>(crashes, 0, UINT32_MAX)));
    }
}

// The seed file's digest (its size and XXH3 of its bytes); 0 when it cannot
// be read. A seed merged once is not merged again at every start: its
// invalid rows would come back each time only to be deleted again.
uint64_t seed_digest(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(support::openRegular(path, "rb"), std::fclose);
    if (!f) return 0;
    XXH3_state_t* state = XXH3_createState();
    if (!state) return 0;
    XXH3_64bits_reset(state);
    // The file is hashed in pieces of 1 MiB, so a large seed never has to fit in memory whole.
    std::vector<char> chunk(1 << 20);
    uint64_t size = 0;
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0;) {
        XXH3_64bits_update(state, chunk.data(), n);
        size += n;
    }
    XXH3_64bits_update(state, &size, sizeof size);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so
    // the digest of a half-read file is never taken for the seed's.
    const uint64_t digest = std::ferror(f.get()) ? 0 : XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return digest;
}

constexpr const char* kSeedTable = "CREATE TABLE IF NOT EXISTS prism_seed(digest INTEGER);";

// A digest of 0 means the seed could not be hashed and never counts as merged. The table is
// created first so that the query can be prepared on a database that has not merged a seed yet.
bool seed_merged_before(sqlite3* db, uint64_t digest) {
    if (digest == 0 || !store::exec(db, kSeedTable)) return false;
    support::Result<store::Statement> q = store::prepare(db, "SELECT digest FROM prism_seed");
    return q && sqlite3_step(q->get()) == SQLITE_ROW &&
           static_cast<uint64_t>(sqlite3_column_int64(q->get(), 0)) == digest;
}

// Copies the seed's rows into the database in one transaction, using apply_db_request directly
// since the writer is not running yet. A missing or unsuitable seed leaves the database open and
// unchanged; failing to begin the transaction or to write a row closes it for this run.
void merge_seed(Db& d) {
    if (!d.open || d.disabled || !d.upsert) return;
    if (!register_seed_vfs()) {
        log_report(kLog, kLogWarning, "Failed to register SDL pipeline cache seed VFS");
        return;
    }
    const std::string seed = store::utf8_path(pipeline_seed_path());
    const uint64_t digest = seed_digest(pipeline_seed_path());
    if (seed_merged_before(d.db, digest)) {
        log_report(kLog, kLogInfo, "Bundled pipeline cache '{}' was merged before; not read again", seed);
        return;
    }
    sqlite3* s = nullptr;
    // SQLite can hand back a connection even when opening fails, so the failure path closes it
    // too.
    if (sqlite3_open_v2(seed.c_str(), &s, SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE, kSeedVfsName) != SQLITE_OK) {
        store::close_connection(s);
        log_report(kLog, kLogInfo, "No bundled initial pipeline cache found at '{}'", seed);
        return;
    }
    const support::Result<bool> current =
        store::has_row(s, format("SELECT 1 FROM prism_schema WHERE value = {}", kSchemaVersion));
    if (!current) {
        log_report(kLog, kLogWarning, "Failed to read bundled pipeline cache schema from '{}': {}", seed,
                   current.error());
        store::close_connection(s);
        return;
    }
    if (!*current) {
        log_report(kLog, kLogWarning, "Bundled pipeline cache '{}' does not use schema version {}", seed,
                   kSchemaVersion);
        store::close_connection(s);
        return;
    }
    support::Result<store::Statement> rows = store::prepare(
        s, "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache");
    if (!rows) {
        log_report(kLog, kLogWarning, "Failed to read bundled pipeline cache rows from '{}': {}", seed, rows.error());
        store::close_connection(s);
        return;
    }
    if (support::Result<> r = store::exec(d.db, "BEGIN IMMEDIATE"); !r) {
        log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
        log_report(kLog, kLogError, "Failed to begin pipeline cache seed transaction");
        // The statement belongs to the seed connection and has to go before that is closed.
        rows->reset();
        store::close_connection(s);
        close_connection(d);
        return;
    }
    uint64_t merged = 0, skipped = 0;
    bool upsert_failed = false;
    int rc;
    while ((rc = sqlite3_step(rows->get())) == SQLITE_ROW) {
        sqlite3_stmt* r = rows->get();
        const int64_t type = sqlite3_column_int64(r, 0);
        const int64_t version = sqlite3_column_int64(r, 2);
        const int64_t size = sqlite3_column_int64(r, 3);
        // Fetched before its byte count, the order SQLite recommends. The pointer is valid only
        // until the next step, which is why the bytes are copied into the request below.
        const void* blob = sqlite3_column_blob(r, 4);
        const int blob_size = sqlite3_column_bytes(r, 4);
        const int64_t first = sqlite3_column_int64(r, 5);
        // Only the shape of the row is checked: a config_size of 120 with a blob of 118 bytes is
        // skipped. A null pointer with size 0 passes, as SQLite returns null for an empty blob.
        // Checksum and contents are left to load_configs, which deletes the rows that fail.
        if (type < 0 || type > 255 || version < 0 || size < 0 || size != blob_size || (!blob && size != 0) ||
            first < 0 || first > UINT32_MAX) {
            ++skipped;
            continue;
        }
        PipelineDbRequest req;
        req.op = PipelineDbRequest::kUpsert;
        req.type = static_cast<uint8_t>(type);
        req.hash = static_cast<uint64_t>(sqlite3_column_int64(r, 1));
        req.config_version = static_cast<uint32_t>(version);
        const auto* b = static_cast<const uint8_t*>(blob);
        req.config.assign(b, b + blob_size);
        req.first_frame_used = static_cast<uint32_t>(first);
        if (!apply_db_request(req)) {
            upsert_failed = true;
            break;
        }
        ++merged;
    }
    if (upsert_failed) {
        rollback(d.db);
        rows->reset();
        store::close_connection(s);
        close_connection(d);
        return;
    }
    // The digest goes in with the rows: both or neither.
    if (digest != 0) {
        const support::Result<> noted =
            store::exec(d.db, std::string(kSeedTable) + "DELETE FROM prism_seed;" +
                                  format("INSERT INTO prism_seed VALUES ({});", static_cast<int64_t>(digest)));
        if (!noted) log_report(kLog, kLogWarning, "Could not note the merged pipeline cache seed: {}", noted.error());
    }
    // `rc` is the result that ended the loop. Anything but DONE is a read error in the seed, and
    // the rows merged so far are taken back together with the digest.
    if (rc != SQLITE_DONE) {
        log_report(kLog, kLogWarning, "Failed while reading bundled pipeline cache rows from '{}': {}", seed,
                   store::message(s));
        rollback(d.db);
    } else if (support::Result<> r = store::exec(d.db, "COMMIT"); r) {
        log_report(kLog, kLogInfo, "Seeded pipeline cache from '{}' ({} rows merged, {} rows skipped)", seed, merged,
                   skipped);
    } else {
        log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
        rollback(d.db);
    }
    rows->reset();
    store::close_connection(s);
}

// Why a row cannot be used, or null.
const char* row_reason(uint8_t type, uint64_t hash, const void* blob, int blob_size, int64_t first, size_t size) {
    // Comes first because the checksum and the copies below read `size` bytes from the blob.
    if (!blob || static_cast<size_t>(blob_size) != size) return "size mismatch";
    if (first < 0 || first > UINT32_MAX) return "first frame out of range";
    // The type is the hash seed, so the same bytes have different hashes as type 0 and type 1, and
    // a row whose type was altered fails as well as one with changed bytes.
    if (XXH3_64bits_withSeed(blob, size, type) != hash) return "checksum mismatch";
    if (type == 0) {
        if (const char* why = shader::validate_clear_config(static_cast<const uint8_t*>(blob))) return why;
    } else {
        command_processor::PipelineConfig c;
        // Copied out because SQLite's buffer need not be aligned for the struct.
        std::memcpy(&c, blob, sizeof c);
        if (const char* why = shader::validate_pipeline_config(c)) return why;
    }
    // A configuration recorded as bad is dropped from the cache like a damaged row. The bad list
    // has to be in memory by now, which open_pipeline_cache_db sees to.
    if (recorded_as_bad(hash)) return "recorded as bad";
    return nullptr;
}

// Notes every usable row of one type and version as known and returns how many there were. Rows
// that fail row_reason are deleted afterwards.
uint32_t load_configs(uint8_t type, uint32_t version, size_t size) {
    Db& d = db();
    if (!d.open || d.disabled || !d.load) return 0;
    sqlite3_stmt* q = d.load.get();
    if (sqlite3_bind_int(q, 1, type) != SQLITE_OK) {
        log_report(kLog, kLogError, "Failed to bind pipeline cache load type: {}", store::message(d.db));
        close_connection(d);
        return 0;
    }
    if (sqlite3_bind_int64(q, 2, version) != SQLITE_OK) {
        log_report(kLog, kLogError, "Failed to bind pipeline cache load config version: {}", store::message(d.db));
        close_connection(d);
        return 0;
    }
    uint32_t count = 0;
    // Deletion waits until the query has finished, since SQLite leaves it undefined whether a
    // running SELECT sees changes made to its table on the same connection.
    std::vector<uint64_t> invalid;
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        const uint64_t hash = static_cast<uint64_t>(sqlite3_column_int64(q, 0));
        const void* blob = sqlite3_column_blob(q, 1);
        const int blob_size = sqlite3_column_bytes(q, 1);
        const int64_t first = sqlite3_column_int64(q, 2);
        if (const char* why = row_reason(type, hash, blob, blob_size, first, size)) {
            if (invalid.size() < kInvalidWarnings) {
                log_report(kLog, kLogWarning, "pipeline cache: skipping invalid entry {:016x} (type {}): {}", hash,
                           type, why);
            }
            invalid.push_back(hash);
            continue;
        }
        if (type == 0) {
            gfx::ClearPipelineConfig c;
            std::memcpy(&c, blob, sizeof c);
            // The last argument is false because the row has just come from the database and need
            // not be queued for writing again.
            note_config_used(clear_pipeline_key(c), static_cast<uint32_t>(first), false);
        } else {
            command_processor::PipelineConfig c;
            std::memcpy(&c, blob, sizeof c);
            // The checksum covered the bytes as stored; the key is made from the canonical form,
            // so that is what the cache gets to know.
            c.canonicalize();
            note_config_used(gx_pipeline_key(c), static_cast<uint32_t>(first), false);
        }
        ++count;
    }
    // Taken before the reset and the calls after it can change the connection's message.
    const std::string step_error = store::message(d.db);
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    if (rc != SQLITE_DONE) {
        log_report(kLog, kLogError, "Failed to read pipeline cache rows: {}", step_error);
        // Only damage costs the file; after other errors, such as a busy database, it is kept.
        // Either way the connection stays closed for this run, so a deleted file is created anew
        // at a later open. Rows already noted remain known and are counted in the result.
        const bool damaged = store::is_damage(rc);
        const std::filesystem::path path = pipeline_db_path();
        close_connection(d);
        if (damaged) {
            log_report(kLog, kLogWarning, "pipeline cache: database damaged, it will be recreated");
            delete_database_files(path);
        }
        return count;
    }
    if (!invalid.empty()) {
        log_report(kLog, kLogWarning, "pipeline cache: deleted {} invalid entries of type {}", invalid.size(), type);
        // Failing to delete is not fatal: the rows stay, and the next load rejects them again.
        if (support::Result<> r = store::exec(d.db, "BEGIN IMMEDIATE"); !r) {
            log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
        } else {
            bool ok = true;
            for (uint64_t h : invalid) {
                // SQLite integers are signed, so hashes are stored by their bit pattern:
                // 0xffffffffffffffff is the row with hash -1. The cast must match the one used
                // when binding in apply_db_request.
                const std::string sql =
                    format("DELETE FROM pipeline_cache WHERE type = {} AND hash = {};", type, static_cast<int64_t>(h));
                if (!store::exec(d.db, sql)) {
                    ok = false;
                    break;
                }
            }
            if (!ok || !store::exec(d.db, "COMMIT")) rollback(d.db);
        }
    }
    return count;
}

// Writes what is queued now, on the calling thread (before the writer runs).
void write_queue_now(Db& d) {
    // Must not run beside the writer, as it uses the connection without a lock. A failure discards
    // the whole batch but, unlike in the writer, leaves the connection open.
    std::deque<PipelineDbRequest> batch;
    {
        std::lock_guard lock(d.queue_mu);
        batch.swap(d.queue);
    }
    if (batch.empty() || !d.db) return;
    if (support::Result<> r = store::exec(d.db, "BEGIN IMMEDIATE"); !r) {
        log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
        return;
    }
    for (const PipelineDbRequest& r : batch) {
        if (!apply_db_request(r)) {
            rollback(d.db);
            return;
        }
    }
    if (support::Result<> r = store::exec(d.db, "COMMIT"); !r) {
        log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
        rollback(d.db);
    }
}

// Body of the writer thread: takes all that is queued, writes it as one transaction and waits
// again. It ends when asked to stop or when the database fails.
void writer_main() {
    support::setThreadName("Prism pipeline cache writer");
    Db& d = db();
    for (;;) {
        std::deque<PipelineDbRequest> batch;
        {
            std::unique_lock lock(d.queue_mu);
            d.queue_cv.wait(lock, [&] { return !d.queue.empty() || d.stop; });
            // `stop` takes effect only once the queue is empty, so requests queued before the stop
            // are still written.
            if (d.queue.empty()) return;
            // Swapping takes the whole queue at once and frees the mutex before any disk work, so
            // queueing threads never wait for SQLite. Fifty requests that arrive during one commit
            // become a single next batch.
            batch.swap(d.queue);
        }
        const uint64_t start = monotonic_ns();
        if (support::Result<> r = store::exec(d.db, "BEGIN IMMEDIATE"); !r) {
            log_report(kLog, kLogError, "Failed to start transaction: {}", r.error());
            log_report(kLog, kLogError, "Failed to begin pipeline cache write transaction");
            // Closing sets `disabled`, so from here on queue_pipeline_db_request drops requests
            // and the queue does not grow with no thread to empty it.
            close_connection(d);
            return;
        }
        for (const PipelineDbRequest& r : batch) {
            if (!apply_db_request(r)) {
                rollback(d.db);
                close_connection(d);
                return;
            }
        }
        // A failed commit, unlike a failed begin or request, does not end the thread: the batch is
        // rolled back, counted as one lost, and the next one is tried.
        if (support::Result<> r = store::exec(d.db, "COMMIT"); !r) {
            log_report(kLog, kLogError, "Failed to commit transaction: {}", r.error());
            rollback(d.db);
            d.lost.fetch_add(1);
        } else {
            d.batches.fetch_add(1);
            d.requests.fetch_add(batch.size());
        }
        d.write_ns.fetch_add(monotonic_ns() - start);
    }
}

}  // namespace

// Takes effect at the next open and is not synchronized, so it belongs before the database is
// used. An empty path restores the platform's default place.
void set_pipeline_db_paths(std::filesystem::path database, std::filesystem::path seed) {
    Db& d = db();
    d.path_override = std::move(database);
    d.seed_override = std::move(seed);
}

std::filesystem::path pipeline_db_path() {
    Db& d = db();
    if (!d.path_override.empty()) return d.path_override;
    const std::string dir = platform::cache_dir();
    // With no cache folder the path is empty, which open_pipeline_cache_db answers by disabling
    // the database.
    if (dir.empty()) return {};
    return from_utf8(dir) / "pipeline_cache.db";
}

std::filesystem::path pipeline_seed_path() {
    Db& d = db();
    if (!d.seed_override.empty()) return d.seed_override;
    std::string dir = platform::resource_dir();
    // Adds a separator only where one is missing: "res" and "res/" both lead to
    // "res/initial_pipeline_cache.db". An empty folder leaves the bare file name, relative to the
    // working directory.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return from_utf8(dir + "initial_pipeline_cache.db");
}

// Returns whether the database can be used. Calling it again is harmless: an open one answers true
// and a disabled one false, without touching the file.
bool open_pipeline_cache_db() {
    Db& d = db();
    if (d.disabled) return false;
    if (d.open) return true;
    const std::filesystem::path path = pipeline_db_path();
    if (path.empty()) {
        d.disabled = true;
        return false;
    }
    Outcome o = schema_step(d, path);
    if (o == Outcome::kDamaged) {
        log_report(kLog, kLogWarning, "Pipeline cache database '{}' is unusable; deleting and recreating it",
                   store::utf8_path(path));
        close_connection(d);
        delete_database_files(path);
        // close_connection has just set this; left set, the recreated database would be ignored by
        // every later call. Recreation is tried once, and a second failure ends below.
        d.disabled = false;
        o = schema_step(d, path);
    } else if (o == Outcome::kFailed) {
        log_report(kLog, kLogWarning,
                   "Pipeline cache database '{}' cannot be used now (in use or not accessible); it is kept, and this "
                   "run goes on without it",
                   store::utf8_path(path));
    }
    if (o != Outcome::kOk) {
        close_connection(d);
        return false;
    }
    // Has to be set before the steps below: while it is false, queue_pipeline_db_request drops its
    // requests and merge_seed returns at once.
    d.open = true;
    // The stored crash counts are read before this start's suspects are recorded.
    load_bad_list(d);
    for (const CrashSuspect& s : take_crash_suspects()) {
        record_bad_pipeline(static_cast<ShaderType>(s.type), s.config_hash, BadReason::kCrashSuspect,
                            "the previous run ended while it was being created");
    }
    // A suspect is built again in this run and may crash it again: its count
    // must be on disk before, or two crashes in a row would never add up.
    write_queue_now(d);
    merge_seed(d);
    // merge_seed may have closed the database, so the flag is asked again instead of returning
    // true.
    return !d.disabled;
}

// Deletes rows of older configuration versions. With kGxVersion at 15, a GX row of version 14
// goes, while one of version 16 stays in the file though it is not loaded. Runs on the caller's
// thread, so before the writer starts.
void prune_pipeline_cache() {
    Db& d = db();
    if (!d.open || d.disabled) return;
    const auto prune = [&](uint32_t type, uint32_t version) {
        return store::exec(d.db,
                           format("DELETE FROM pipeline_cache WHERE type = {} AND config_version < {}", type, version));
    };
    if (support::Result<> r = prune(0, kClearVersion); !r) {
        log_report(kLog, kLogError, "Failed to prune clear pipeline cache rows: {}", r.error());
        close_connection(d);
        return;
    }
    if (support::Result<> r = prune(1, kGxVersion); !r) {
        log_report(kLog, kLogError, "Failed to prune GX pipeline cache rows: {}", r.error());
        close_connection(d);
    }
}

// Type 0 is clear and type 1 is GX; the same numbers seed the checksum of each row.
uint32_t load_clear_configs() { return load_configs(0, kClearVersion, kClearSize); }
uint32_t load_gx_configs() { return load_configs(1, kGxVersion, kGxSize); }

void start_pipeline_db_writer() {
    Db& d = db();
    // A writer that was started and not yet joined makes a second call do nothing; assigning over
    // a joinable std::thread would end the program.
    if (!d.open || d.disabled || d.writer.joinable()) return;
    {
        std::lock_guard lock(d.queue_mu);
        // Left true by an earlier stop, this would make a new writer quit as soon as its queue was
        // empty.
        d.stop = false;
    }
    d.writer = std::thread(writer_main);
}

// Waits until the writer has worked off the queue, so it can take as long as the last transaction.
// Does no harm when no writer was started.
void stop_pipeline_db_writer() {
    Db& d = db();
    {
        // Setting the flag under the mutex keeps it from slipping in between the writer's check of
        // its condition and its sleep, where the notification would be missed and the join would
        // hang.
        std::lock_guard lock(d.queue_mu);
        d.stop = true;
    }
    d.queue_cv.notify_all();
    if (d.writer.joinable()) d.writer.join();
}

// Runs one request on the connection, on whichever thread owns it at the time. It opens no
// transaction: its callers begin one, and roll back when this returns false.
bool apply_db_request(const PipelineDbRequest& r) {
    Db& d = db();
    if (!d.db) return false;
    if (r.op == PipelineDbRequest::kUpsert) {
        sqlite3_stmt* q = d.upsert.get();
        if (!q) return false;
        // Reads the message first, then resets the statement and clears its bindings, so the next
        // request finds it ready for use.
        auto failed = [&](const char* what) {
            log_report(kLog, kLogError, "{}: {}", what, store::message(d.db));
            sqlite3_reset(q);
            sqlite3_clear_bindings(q);
            return false;
        };
        if (sqlite3_bind_int(q, 1, r.type) != SQLITE_OK) return failed("Failed to bind pipeline cache type");
        if (sqlite3_bind_int64(q, 2, static_cast<int64_t>(r.hash)) != SQLITE_OK)
            return failed("Failed to bind pipeline cache hash");
        if (sqlite3_bind_int64(q, 3, r.config_version) != SQLITE_OK)
            return failed("Failed to bind pipeline cache config version");
        if (sqlite3_bind_int64(q, 4, static_cast<int64_t>(r.config.size())) != SQLITE_OK)
            return failed("Failed to bind pipeline cache config size");
        // A zero-length blob is still a blob (the column is NOT NULL).
        static const uint8_t kEmpty = 0;
        // TRANSIENT makes SQLite copy the bytes, so the statement does not depend on the lifetime
        // of the request.
        if (sqlite3_bind_blob(q, 5, r.config.empty() ? &kEmpty : r.config.data(), static_cast<int>(r.config.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            return failed("Failed to bind pipeline cache config blob");
        if (sqlite3_bind_int64(q, 6, r.first_frame_used) != SQLITE_OK)
            return failed("Failed to bind pipeline cache first-frame-used");
        if (sqlite3_step(q) != SQLITE_DONE) return failed("Failed to upsert pipeline cache row");
        // A statement that has been stepped must be reset before it can be bound again.
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
        return true;
    }
    std::string sql;
    const int64_t hash = static_cast<int64_t>(r.hash);
    const uint32_t type = r.type;
    if (r.op == PipelineDbRequest::kUnbad) {
        sql = format("DELETE FROM pipeline_bad WHERE type = {} AND hash = {};", type, hash);
    } else {
        // The crash count overwrites the stored one, so a request carries the total and not an
        // increment. Reason 1 also deletes the cached configuration; reason 2 leaves it in place.
        sql = format(
            "INSERT INTO pipeline_bad (type, hash, reason, crashes) VALUES ({0}, {1}, {2}, {3}) ON CONFLICT(type, "
            "hash) DO UPDATE SET reason = excluded.reason, crashes = excluded.crashes;",
            type, hash, r.reason, r.crashes);
        // A configuration recorded as bad leaves the cache.
        if (r.reason == 1) sql += format("DELETE FROM pipeline_cache WHERE type = {} AND hash = {};", type, hash);
    }
    if (support::Result<> r = store::exec(d.db, sql); !r) {
        log_report(kLog, kLogError, "Failed to record bad pipeline: {}", r.error());
        return false;
    }
    return true;
}

// Leaves `disabled` set, so the database can be opened again only after reset_pipeline_db. The
// writer must have been stopped, as it uses this connection.
void close_pipeline_cache_db() {
    Db& d = db();
    close_connection(d);
}

void delete_database_files(const std::filesystem::path& path) { store::remove_database_files(path); }

// Turns a known configuration into an upsert request. The next load recomputes the checksum from
// the stored bytes, so key.config_hash must be the type-seeded XXH3 of exactly these bytes or the
// row is deleted then.
void queue_config_write(const KnownConfig& known) {
    const PipelineKey& key = known.key;
    PipelineDbRequest r;
    r.op = PipelineDbRequest::kUpsert;
    r.type = static_cast<uint8_t>(key.type());
    r.hash = key.config_hash;
    r.first_frame_used = known.first_frame;
    std::visit(
        [&](const auto& config) {
            // The object is stored byte for byte, padding included if it has some, and its first
            // four bytes are taken as the version. Each configuration type must therefore begin
            // with its 32-bit version.
            const auto* p = reinterpret_cast<const uint8_t*>(&config);
            r.config.assign(p, p + sizeof config);
            std::memcpy(&r.config_version, p, 4);
        },
        key.config);
    queue_pipeline_db_request(std::move(r));
}

// Hands a request to the writer from any thread without waiting for the disk. It is dropped
// silently when the database is not open; before the writer starts, requests simply collect in the
// queue.
void queue_pipeline_db_request(PipelineDbRequest request) {
    Db& d = db();
    if (d.disabled || !d.open) return;
    {
        std::lock_guard lock(d.queue_mu);
        d.queue.push_back(std::move(request));
    }
    d.queue_cv.notify_one();
}

bool pipeline_db_open() { return db().open; }
bool pipeline_db_disabled() { return db().disabled; }

// Returns to the state before the first open, so that the database can be opened again; path
// overrides and counters are kept. The writer is stopped first because it uses the connection
// closed here.
void reset_pipeline_db() {
    Db& d = db();
    stop_pipeline_db_writer();
    d.load.reset();
    d.upsert.reset();
    store::close_connection(d.db);
    d.open = false;
    d.disabled = false;
    std::lock_guard lock(d.queue_mu);
    // Requests can be left over when the writer never ran or ended on an error; they must not
    // reach the next database.
    d.queue.clear();
    d.stop = false;
}

// The counters are read one by one, so while the writer runs they may not all belong to the same
// moment.
PipelineDbStats pipeline_db_stats() {
    Db& d = db();
    return {d.batches.load(), d.requests.load(), d.lost.load(), d.write_ns.load()};
}

}  // namespace prism::pipeline
