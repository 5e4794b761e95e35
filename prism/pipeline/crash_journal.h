#pragma once
// The pipeline crash journal: pipeline_cache.journal in the cache folder, a
// 4096-byte file mapped shared for the whole run, so that what is stored in
// it survives a crash of the process (and of the graphics driver inside it).
// It records which pipeline configurations are being created at this moment
// and whether the run is still starting; the crash handlers set one word in
// it. The next start reads it once, before any pipeline cache is opened, and
// learns how the previous run ended and which configurations were being
// created when it crashed (they become crash suspects of the bad-pipeline
// list). After three start-up crashes in a row both pipeline caches are
// deleted and the shipped precache list is ignored for that run.
//
// File layout (little-endian):
//   0    u32  magic, the bytes "PRJN"
//   4    u32  version, 2
//   8    u32  phase: 0 ended cleanly (or never ran), 1 starting up, 2 running
//   12   u32  startup_crashes: consecutive runs that crashed while starting (at most 100)
//   16   u32  crashed: 1 once a crash handler ran
//   20   u32  reserved, 0
//   24   64 slots of 16 bytes: u64 config hash, u32 shader type, u32 in flight
//   1048 reserved up to 4096, 0
// A file with another magic or version is made anew and reads as a clean
// previous run. A second instance on the same folder (the file is locked)
// runs without a journal.
//
// For the crash handlers (diagnostics): call mark_journal_crashed() from the
// handler, on whichever thread crashed, before the process ends. It is one
// atomic store into the mapped page: no lock, no allocation, no system call,
// safe in a signal handler and before the journal was ever opened (then it
// does nothing).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace prism::pipeline {

// Async-signal-safe: see above.
void mark_journal_crashed();

// Opens and evaluates the journal, once per process (later calls only mark a
// restarted pipeline cache as starting again). Called first by the pipeline
// cache's start, and by Dawn's blob cache before it first opens its file,
// whichever comes first. Without a cache folder the journal stays off and
// every other call here does nothing.
void open_crash_journal();

// The calling thread starts or ends creating a pipeline of this
// configuration (config hash as in the cache database, shader type 0 clear,
// 1 GX). A few plain stores into the mapped page.
void journal_begin_build(uint64_t config_hash, uint32_t type);
void journal_end_build();

// Once per frame: after 30 frames of start-up with no build queued and every
// background build done, the run counts as running (phase 2) and the
// start-up crash count goes back to 0.
void advance_journal_phase();

// Orderly shutdown: no slot in flight, phase 0, the page written to disk.
void flush_crash_journal();

// Deletes the pipeline cache database and Dawn's blob cache with their side
// files (after repeated start-up crashes; before either is opened).
void clear_caches_after_crashes();

// What the evaluation at open found.
enum class PreviousRun : uint32_t { kClean = 0, kEndedWithoutReport = 1, kCrashed = 2 };
struct JournalReport {
    bool enabled = false;  // the journal file is mapped
    PreviousRun previous_run = PreviousRun::kClean;
    bool previous_run_unclean = false;  // the phase read at open was not 0
    bool caches_cleared = false;
    bool ignore_precache_list = false;
    uint32_t startup_crashes = 0;
};
JournalReport journal_report();

struct CrashSuspect {
    uint8_t type = 0;
    uint64_t config_hash = 0;
};
// The configurations in flight at the previous run's crash, once; the list
// is empty afterwards.
std::vector<CrashSuspect> take_crash_suspects();

// The builds running right now, kept in memory for the stall report whether
// or not the journal is on (filled by the pipeline builders).
void note_build_started(uint64_t config_hash, uint32_t type);
void note_build_finished();
// Lists creations running for at least `threshold_ns`: ", "-separated
// "config {:016x} (type {}) for {:.0f} s" notes, cut to capacity - 1 bytes
// and zero-terminated (nothing is written for a null buffer or capacity 0).
// Returns how many there are.
size_t list_stuck_builds(uint64_t threshold_ns, char* buffer, size_t capacity);

}  // namespace prism::pipeline
