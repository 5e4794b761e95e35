#pragma once
// Dawn's blob cache: the load and store callbacks the WebGPU device is given
// at creation, over one SQLite database, dawn_cache.db in the cache folder
// (prism/platform/folders.h), so that a second start finds the driver's
// compiled shaders and pipelines again.
//
// Threads: load_data and store_data come from Dawn's threads, several at
// once; each loading thread reads through a connection of its own, writes
// go through one shared connection under the cache mutex. prune runs on a
// pipeline worker, close at device teardown. Every failure is logged and
// then behaves as a miss (load returns 0) or a dropped write (store).
//
// The database opens lazily at the first call. A damaged file (SQLite says
// corrupt or not a database, a failed integrity check) is deleted and made
// again; one that cannot be used for another reason (another instance holds
// it locked, no permission) is kept and the cache stays off for the run.
// Rows live until five sessions pass in which they were neither stored nor
// used.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace prism::store::blob_cache {

// Dawn's two-call protocol: first with a null `value` to learn the size,
// then with a buffer of that size. Returns the value's size, or 0 for a
// miss (and for a second call whose buffer size does not match).
size_t load_data(const void* key, size_t key_size, void* value, size_t value_size);
void store_data(const void* key, size_t key_size, const void* value, size_t value_size);
// Deletes rows unused for five sessions (once a run, when the start-up
// precache has been built).
void prune();
// Writes back which rows this run used and closes the database; a later
// call opens it again under a new session number.
void close();
// Removes dawn_cache.db and its side files.
void delete_files();

struct Stats {
    uint32_t loaded = 0;
    uint32_t missed = 0;
    uint32_t stored = 0;
    uint64_t load_ns = 0;
    uint64_t store_ns = 0;
    bool disabled = false;  // the database could not be used this run
    uint32_t rows_at_open = 0;
    uint32_t session = 0;
};
Stats get_stats();

// The database's path (empty without a cache folder).
std::filesystem::path database_path();

// Called once, before the first open of the run: evaluates the crash journal
// (which may delete these files) and says whether the previous session ended
// uncleanly. The pipeline stores install it.
using JournalHook = bool (*)();
void set_journal_hook(JournalHook hook);

// Forgets the disabled state, the counters and the once-per-run journal
// step: the next call starts as a new run would (tests, a new device).
void reset();

}  // namespace prism::store::blob_cache
