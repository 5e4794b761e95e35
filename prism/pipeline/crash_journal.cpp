/*
 * Keeps a small mapped page of state words that outlives the process, and at the next open turns
 * its contents into a report, a list of suspects and sometimes cleared caches. Opening comes
 * first: it evaluates the old contents, starts phase 1, and only then publishes the page pointer
 * that the build, phase and crash calls test before they store anything. Builds write their
 * thread's slot without a lock, while the report and the suspects are guarded by the journal's
 * mutex. A second table, in memory only, feeds the stall report and works without the page.
 */
#include "prism/pipeline/crash_journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/pipeline/file_map.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"
#include "prism/pipeline/stored_bytes.h"
#include "prism/platform/folders.h"
#include "prism/store/blob_cache.h"
#include "prism/store/sqlite_util.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

constexpr size_t kJournalSize = 4096;
constexpr uint8_t kMagic[4] = {'P', 'R', 'J', 'N'};
constexpr uint32_t kVersion = 2;
// Byte offsets into the page, multiples of 4 because the words are accessed atomically. Slot 2,
// for example, starts at 24 + 16 * 2 = 56.
constexpr size_t kPhase = 8, kStartupCrashes = 12, kCrashed = 16, kSlots = 24;
constexpr size_t kSlotCount = 64, kSlotSize = 16;
constexpr uint32_t kMaxStartupCrashes = 100;
constexpr uint32_t kRunningAfterFrames = 30;
constexpr uint32_t kClearAfterStartupCrashes = 3;

// The mapped page; null while there is none. Read by the crash handlers.
std::atomic<uint8_t*> g_page{nullptr};

struct Journal {
    std::mutex mu;  // open, phase changes and the report (never taken by the crash path)
    bool opened = false;
    FileMap map;
    JournalReport report;
    std::vector<CrashSuspect> suspects;
    uint32_t startup_frames = 0;
};

Journal& journal() {
    static Journal* j = new Journal;  // the crash handlers may run during static destruction
    return *j;
}

// A word of the shared page, read and written atomically (the crash
// handlers store into it from any thread).
std::atomic_ref<uint32_t> word(uint8_t* page, size_t offset) {
    // An atomic that fell back to a hidden lock could deadlock inside a crash handler, so such a
    // platform must not compile.
    static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + offset));
}
uint8_t* slot(uint8_t* page, size_t k) { return page + kSlots + kSlotSize * k; }

// Each building thread's slot, taken in turn at its first build (threads
// share slots once more than 64 have built).
std::atomic<uint32_t> g_slot_counter{0};
thread_local int t_slot = -1;
// The same index picks the thread's slot in the page and its entry in g_in_flight. The 65th thread
// draws 64, and 64 % 64 puts it on slot 0 again; -1 marks a thread that has not built yet.
int thread_slot() {
    if (t_slot < 0) t_slot = static_cast<int>(g_slot_counter.fetch_add(1) % kSlotCount);
    return t_slot;
}

// The builds under way, for the stall report.
struct InFlight {
    std::atomic<uint64_t> hash{0};
    std::atomic<uint32_t> type{0};
    std::atomic<uint64_t> start{0};  // 0: idle
};
InFlight g_in_flight[kSlotCount];

std::filesystem::path folder() {
    const std::string dir = platform::cache_dir();
    // Going through u8string makes the path read the bytes as UTF-8 on every platform. An empty
    // folder name gives an empty path, which the callers test for.
    return std::filesystem::path(std::u8string(dir.begin(), dir.end()));
}

// Reads what the previous run left and resets it for this one, so each word must be read before it
// is overwritten. The caller holds j.mu and has not yet set phase 1, which would hide how the last
// run ended.
void evaluate(Journal& j, uint8_t* page) {
    const uint32_t phase = word(page, kPhase).load();
    // The crash word counts only with a nonzero phase: a crash after an orderly flush still reads
    // as a clean run.
    const bool crashed_before = phase != 0 && word(page, kCrashed).load() != 0;
    word(page, kCrashed).store(0);
    j.report.previous_run_unclean = phase != 0;
    j.report.previous_run =
        phase == 0 ? PreviousRun::kClean : (crashed_before ? PreviousRun::kCrashed : PreviousRun::kEndedWithoutReport);
    for (size_t k = 0; k < kSlotCount; ++k) {
        uint8_t* s = slot(page, k);
        const uint32_t in_flight = read_stored<uint32_t>(s + 12);
        const uint32_t type = read_stored<uint32_t>(s + 8);
        const uint64_t hash = read_stored<uint64_t>(s);
        // CrashSuspect keeps the type in 8 bits, so a larger value is dropped rather than cut down
        // to a different type.
        if (crashed_before && in_flight != 0 && type <= 255) {
            // Several threads may have been building the same configuration; it is listed once,
            // compared by hash alone.
            const bool seen = std::any_of(j.suspects.begin(), j.suspects.end(),
                                          [&](const CrashSuspect& c) { return c.config_hash == hash; });
            if (!seen) j.suspects.push_back({static_cast<uint8_t>(type), hash});
        }
        word(s, 12).store(0);
    }
    const size_t n = j.suspects.size();
    uint32_t crashes = word(page, kStartupCrashes).load();
    if (phase == 0) {
        // This branch leaves the count as it was: with 2 crashes stored, a run killed during
        // startup keeps 2, and one more startup crash makes 3.
        crashes = 0;
    } else if (!crashed_before) {
        log_report(kLog, kLogWarning,
                   "The previous run ended {} without a crash report (closed or killed): the shader caches are kept; "
                   "only shaders it had not finished are compiled",
                   phase == 1 ? "during startup" : "while running");
    } else if (phase == 2) {
        // The crashed run had got past startup, which breaks the row of startup crashes.
        crashes = 0;
        log_report(kLog, kLogWarning, "The previous run crashed{}",
                   n > 0 ? format(" while creating {} pipeline(s)", n) : std::string());
    } else {
        crashes = std::min(crashes + 1, kMaxStartupCrashes);
        log_report(kLog, kLogWarning,
                   "The previous run crashed during startup ({} time(s) in a row, {} pipeline(s) in flight)", crashes,
                   n);
        // The count is not reset by clearing, so a fourth startup crash in a row clears the caches
        // again. Only a clean end, or a run that reaches phase 2, takes it back to 0.
        if (crashes >= kClearAfterStartupCrashes) {
            clear_caches_after_crashes();
            j.report.caches_cleared = true;
            log_report(kLog, kLogWarning,
                       "Repeated startup crashes: ignoring the shipped pipeline precache list for "
                       "this run");
            j.report.ignore_precache_list = true;
        }
    }
    word(page, kStartupCrashes).store(crashes);
    j.report.startup_crashes = crashes;
}

// Expects j.mu to be held.
void open_locked(Journal& j) {
    if (j.opened) {
        // A pipeline cache started again after an orderly shutdown.
        if (uint8_t* page = j.map.data(); page && word(page, kPhase).load() == 0) {
            // Only phase 0, left by flush_crash_journal, is started again; phases 1 and 2 stay as
            // they are. The old report is kept, and the startup frames are counted afresh.
            word(page, kPhase).store(1);
            j.startup_frames = 0;
        }
        return;
    }
    // Set before anything can fail, so a locked or unusable file is not tried again in this
    // process.
    j.opened = true;
    const std::filesystem::path dir = folder();
    if (dir.empty()) return;
    const std::filesystem::path path = dir / "pipeline_cache.journal";
    const FileMap::Status status = j.map.open(path, kJournalSize);
    if (status == FileMap::Status::kLocked) {
        log_report(kLog, kLogWarning,
                   "The pipeline crash journal '{}' is in use by another running instance; crash recovery disabled",
                   store::utf8_path(path));
        return;
    }
    if (status != FileMap::Status::kMapped) {
        log_report(kLog, kLogWarning, "Could not open the pipeline crash journal '{}' ({}); crash recovery disabled",
                   store::utf8_path(path), j.map.error());
        return;
    }
    uint8_t* page = j.map.data();
    if (std::memcmp(page, kMagic, 4) != 0 || read_stored<uint32_t>(page + 4) != kVersion) {
        // The body is zeroed before the header is written: a run that dies in between leaves a
        // header that still does not match, and the next start formats the page again. The zeroed
        // body then evaluates as phase 0.
        std::memset(page + 8, 0, kJournalSize - 8);
        uint8_t head[8];
        std::memcpy(head, kMagic, 4);
        std::memcpy(head + 4, &kVersion, 4);
        std::memcpy(page, head, 8);
    }
    j.report.enabled = true;
    evaluate(j, page);
    word(page, kPhase).store(1);
    j.startup_frames = 0;
    // Published last, so no build or crash handler touches the page while the old contents are
    // being evaluated.
    g_page.store(page);
}

// The blob cache's once-a-run step before it opens its file.
bool journal_for_blob_cache() {
    // Opening fills the report and releases the mutex before journal_report takes it again. The
    // result is true for a killed run as well as a crashed one.
    open_crash_journal();
    return journal_report().previous_run_unclean;
}
// The variable exists only to run the registration during static initialisation.
[[maybe_unused]] const bool g_blob_hook = (store::blob_cache::set_journal_hook(&journal_for_blob_cache), true);

}  // namespace

void mark_journal_crashed() {
    // Slots and phase are left alone: the flags still set at this moment are what the next start
    // turns into suspects.
    if (uint8_t* page = g_page.load(std::memory_order_relaxed)) word(page, kCrashed).store(1);
}

void open_crash_journal() {
    Journal& j = journal();
    std::lock_guard lock(j.mu);
    open_locked(j);
}

void journal_begin_build(uint64_t config_hash, uint32_t type) {
    uint8_t* page = g_page.load(std::memory_order_acquire);
    if (!page) return;
    uint8_t* s = slot(page, static_cast<size_t>(thread_slot()));
    std::memcpy(s, &config_hash, 8);
    std::memcpy(s + 8, &type, 4);
    // The flag goes up after hash and type, so a crash between the stores leaves an idle slot idle
    // instead of naming a half-written configuration.
    word(s, 12).store(1, std::memory_order_release);
}

void journal_end_build() {
    uint8_t* page = g_page.load(std::memory_order_acquire);
    // A thread without a slot never began a build, and it must not draw a slot number just to end
    // one.
    if (!page || t_slot < 0) return;
    word(slot(page, static_cast<size_t>(t_slot)), 12).store(0, std::memory_order_release);
}

void advance_journal_phase() {
    Journal& j = journal();
    uint8_t* page = g_page.load();
    if (!page || word(page, kPhase).load() != 1) return;
    {
        std::lock_guard lock(j.mu);
        // The first 29 calls stop here. From the 30th on, each call goes on to ask the pipeline
        // cache, until its work is done.
        if (++j.startup_frames < kRunningAfterFrames) return;
    }
    PipelineCacheStatus st;
    get_pipeline_cache_status(&st);
    if (st.queued_or_building != 0 || st.background_done < st.background_queued) return;
    // Count first, then phase: if the process crashes between the two, the next start sees phase 1
    // with count 0 and records a first startup crash, not a continued row.
    word(page, kStartupCrashes).store(0);
    word(page, kPhase).store(2);
    {
        std::lock_guard lock(j.mu);
        j.report.startup_crashes = 0;
    }
    log_report(kLog, kLogInfo, "Pipeline startup finished; crash journal now in running phase");
}

void flush_crash_journal() {
    Journal& j = journal();
    std::lock_guard lock(j.mu);
    uint8_t* page = j.map.data();
    if (!page) return;
    // The page stays mapped and published afterwards, so a pipeline cache started later can go on
    // using it through open_locked.
    for (size_t k = 0; k < kSlotCount; ++k) word(slot(page, k), 12).store(0);
    word(page, kPhase).store(0);
    if (!j.map.flush()) log_report(kLog, kLogWarning, "Could not write the pipeline crash journal to disk");
}

void clear_caches_after_crashes() {
    log_report(kLog, kLogWarning, "{}: deleting the pipeline cache and the Dawn shader cache (they are rebuilt)",
               "Repeated startup crashes");
    const std::filesystem::path dir = folder();
    // With an empty folder the path would be relative and name a file in the working directory.
    if (!dir.empty()) delete_database_files(dir / "pipeline_cache.db");
    store::blob_cache::delete_files();
}

JournalReport journal_report() {
    Journal& j = journal();
    std::lock_guard lock(j.mu);
    return j.report;
}

std::vector<CrashSuspect> take_crash_suspects() {
    Journal& j = journal();
    std::lock_guard lock(j.mu);
    std::vector<CrashSuspect> out;
    out.swap(j.suspects);
    return out;
}

void note_build_started(uint64_t config_hash, uint32_t type) {
    InFlight& f = g_in_flight[thread_slot()];
    f.hash.store(config_hash, std::memory_order_relaxed);
    f.type.store(type, std::memory_order_relaxed);
    // A start of 0 means idle, so a clock reading of 0 is stored as 1. The release store comes
    // last, so a reader that sees the new start also sees its hash and type.
    f.start.store(std::max<uint64_t>(monotonic_ns(), 1), std::memory_order_release);
}

void note_build_finished() {
    if (t_slot >= 0) g_in_flight[t_slot].start.store(0, std::memory_order_release);
}

size_t list_stuck_builds(uint64_t threshold_ns, char* buffer, size_t capacity) {
    const uint64_t now = monotonic_ns();
    std::string text;
    size_t count = 0;
    for (const InFlight& f : g_in_flight) {
        const uint64_t start = f.start.load(std::memory_order_acquire);
        // A build that began after `now` was read has start > now; the unsigned difference would
        // wrap to a huge age and list it as stuck.
        if (start == 0 || start > now || now - start < threshold_ns) continue;
        if (count++) text += ", ";
        text += format("config {:016x} (type {}) for {:.0f} s", f.hash.load(std::memory_order_relaxed),
                       f.type.load(std::memory_order_relaxed), static_cast<double>(now - start) / 1e9);
    }
    if (buffer && capacity > 0) {
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // The full count, even when the text was cut to fit the buffer.
    return count;
}

}  // namespace prism::pipeline
