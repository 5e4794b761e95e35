#pragma once
// The pipeline cache database: pipeline_cache.db in the cache folder, an
// SQLite file that remembers across runs every pipeline configuration the
// game has used (so its pipelines can be built ahead of time at the next
// start) and the configurations whose creation failed or crashed (the bad
// list). A read-only seed database shipped beside the program,
// initial_pipeline_cache.db, is merged into it at every start.
//
// Schema 2:
//   prism_schema(value INTEGER)                     one row: 2
//   pipeline_cache(type, hash, config_version, config_size, config, first_frame_used)
//                                                   primary key (type, hash),
//                                                   index pipeline_cache_load_order_idx
//   pipeline_bad(type, hash, reason, crashes)       primary key (type, hash)
// `hash` is the XXH3-64 config hash stored as a signed 64-bit integer;
// `config` the raw configuration (8 bytes clear, 2772 bytes GX).
//
// Threads: opening, pruning, loading and the seed merge run on the thread
// that starts the pipeline cache, before the writer thread starts; after
// that only the writer uses the connection. Producers only append to the
// request queue. Writes are batched: one transaction per wake-up of the
// writer. Any unrecoverable error switches the database off for the rest of
// the run; the game goes on without it. A damaged file (corrupt, not a
// database, failed integrity check) is deleted and made anew; a busy or
// locked one (another running instance) is kept and only this run goes on
// without it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace prism::pipeline {

struct KnownConfig;

// One queued write.
struct PipelineDbRequest {
    enum Op : uint8_t { kUpsert = 0, kBad = 1, kUnbad = 2 };
    uint8_t type = 0;  // ShaderType
    uint64_t hash = 0;
    uint32_t config_version = 0;
    std::vector<uint8_t> config;  // empty for bad-list requests
    uint32_t first_frame_used = 0xFFFFFFFFu;
    uint8_t op = kUpsert;
    uint32_t reason = 0;   // kBad: 1 or 2
    uint32_t crashes = 0;  // kBad
};

// Idempotent: false when disabled, true when open. Paths are those of the
// cache and resource folders unless set below.
bool open_pipeline_cache_db();
// Removes rows of older configuration versions.
void prune_pipeline_cache();
// Known configurations from the rows (validated; bad rows deleted); each
// returns how many it loaded.
uint32_t load_clear_configs();
uint32_t load_gx_configs();
void start_pipeline_db_writer();
// Asks the writer to stop once the queue is written, and joins it.
void stop_pipeline_db_writer();
// Executes one request on the connection (the writer and the seed merge).
bool apply_db_request(const PipelineDbRequest& request);
// Finalizes the statements and closes the connection; disabled afterwards.
void close_pipeline_cache_db();
// Removes a database file and its three companions, ignoring errors.
void delete_database_files(const std::filesystem::path& path);
// Appends a request for the writer; dropped when the database is disabled
// or not open.
void queue_pipeline_db_request(PipelineDbRequest request);
// The row of a known configuration: its type, hash and bytes (the first
// four bytes are the configuration's version) and its first frame.
void queue_config_write(const KnownConfig& known);

bool pipeline_db_open();
bool pipeline_db_disabled();
// Back to the state before the first open of a run (the pipeline cache's
// start clears it, so a restarted cache may open the file again).
void reset_pipeline_db();

// The files; empty paths fall back to the folders' defaults.
void set_pipeline_db_paths(std::filesystem::path database, std::filesystem::path seed);
std::filesystem::path pipeline_db_path();
std::filesystem::path pipeline_seed_path();

struct PipelineDbStats {
    uint64_t batches_committed = 0;
    uint64_t requests_committed = 0;
    uint64_t batches_lost = 0;
    uint64_t write_ns = 0;  // time spent in batch transactions
};
PipelineDbStats pipeline_db_stats();

}  // namespace prism::pipeline
