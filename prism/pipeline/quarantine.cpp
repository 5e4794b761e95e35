/*
 * Runs a pipeline build under guard and keeps the in-memory bad list that decides whether a build
 * may start. A build looks up its hash, enters the crash journal, runs between pushed and popped
 * error scopes, leaves the journal, and then has its outcome sorted into recorded failure,
 * unrecorded failure or success. Start-up rows enter the list without a database request, while
 * failures recorded later and lifted suspicions also queue one. One mutex guards both the list and
 * the replaceable scopes, and it is released before the builder runs.
 */
#include "prism/pipeline/quarantine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_db.h"
#include "support/environment.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

struct BadList {
    std::mutex mu;
    std::unordered_map<uint64_t, BadEntry> entries;
    BuildErrorScopes scopes;
};

// The list is allocated once and never deleted, so worker threads still building during static
// destruction do not find it gone.
BadList& bad_list() {
    static BadList* b = new BadList;
    return *b;
}

// Reason 1 blocks whatever the crash count. A suspect (reason 2) with crashes 1 still gets another
// try; with crashes 2 it is refused.
bool quarantined(const BadEntry& e) { return e.reason == 1 || e.crashes >= 2; }

// PRISM_TEST_STUCK_PIPELINE "N" or "N,S": the N-th build of the run is held S
// seconds (120 by default), to try the stall report.
struct StuckTest {
    uint64_t ordinal = 0;
    uint64_t seconds = 120;
};
StuckTest stuck_test() {
    StuckTest t;
    const char* v = support::envText("PRISM_TEST_STUCK_PIPELINE");
    if (!v) return t;
    char* end = nullptr;
    t.ordinal = std::strtoull(v, &end, 10);
    if (end && *end == ',') t.seconds = std::strtoull(end + 1, nullptr, 10);
    return t;
}
std::atomic<uint64_t> g_builds{0};

// Error scopes form a stack, so the answers come back in the reverse of device_push: validation
// first, then internal, then out of memory. Changing one order without the other would file errors
// under the wrong kind.
BuildErrors device_pop() {
    BuildErrors e;
    const ErrorScopeAnswer v = pop_error_scope();
    const ErrorScopeAnswer i = pop_error_scope();
    const ErrorScopeAnswer m = pop_error_scope();
    e.validation = v.error;
    e.validation_message = v.message;
    e.internal = i.error;
    e.internal_message = i.message;
    e.out_of_memory = m.error;
    e.out_of_memory_message = m.message;
    return e;
}

void device_push() {
    WGPUDevice d = gfx::gpu::device();
    wgpuDevicePushErrorScope(d, WGPUErrorFilter_OutOfMemory);
    wgpuDevicePushErrorScope(d, WGPUErrorFilter_Internal);
    wgpuDevicePushErrorScope(d, WGPUErrorFilter_Validation);
}

void queue_bad_row(ShaderType type, uint64_t hash, const BadEntry& e) {
    PipelineDbRequest r;
    r.op = PipelineDbRequest::kBad;
    r.type = static_cast<uint8_t>(type);
    r.hash = hash;
    r.reason = e.reason;
    r.crashes = e.crashes;
    queue_pipeline_db_request(std::move(r));
}

// Ends the in-memory note of the build on every way out.
struct BuildNote {
    BuildNote(uint64_t hash, uint32_t type) { note_build_started(hash, type); }
    ~BuildNote() { note_build_finished(); }
};

}  // namespace

CompiledPipeline build_with_quarantine(ShaderType type, uint64_t hash, const PipelineBuilder& inner) {
    BadList& b = bad_list();
    bool suspect = false;
    BuildErrorScopes scopes;
    {
        // The lock covers just the lookup and the copy of the scopes. Holding it longer would make
        // other builds wait for this one, and record_bad_pipeline below would deadlock on the same
        // non-recursive mutex.
        std::lock_guard lock(b.mu);
        if (auto it = b.entries.find(hash); it != b.entries.end()) {
            if (quarantined(it->second)) return {};
            suspect = true;
        }
        scopes = b.scopes;
    }
    const uint32_t t = static_cast<uint32_t>(type);
    journal_begin_build(hash, t);
    BuildNote note(hash, t);
    static const StuckTest stuck = stuck_test();
    // Builds are counted only when the test is on. fetch_add returns the old count, so with N = 3
    // the third build gets 2, and 2 + 1 matches. The hold comes after the journal entry and the
    // note, so the build already counts as in flight.
    if (stuck.ordinal != 0 && g_builds.fetch_add(1) + 1 == stuck.ordinal) {
        log_report(kLog, kLogWarning, "PRISM_TEST_STUCK_PIPELINE: pipeline config {:016x} held for {} s", hash,
                   stuck.seconds);
        std::this_thread::sleep_for(std::chrono::seconds(stuck.seconds));
    }
    // Decided once, before the build, so that a push to the device is matched by a pop even if the
    // device's state changes meanwhile.
    const bool device_scopes = !scopes.push && gfx::gpu::initialized();
    if (scopes.push) scopes.push();
    else if (device_scopes) device_push();
    CompiledPipeline result = inner();
    BuildErrors errors;
    if (scopes.pop) errors = scopes.pop();
    else if (device_scopes) errors = device_pop();
    // Leaves the journal only after the scopes have answered, so a crash while waiting for the
    // device is still charged to this configuration.
    journal_end_build();
    if (errors.validation) {
        log_report(kLog, kLogError, "pipeline config {:016x} (type {}): creation failed, recorded as bad: {}", hash, t,
                   errors.validation_message);
        record_bad_pipeline(type, hash, BadReason::kBad, "creation failed");
        return {};
    }
    // These errors depend on the moment rather than on the configuration, so nothing is recorded
    // and a later request may build it again.
    if (errors.internal || errors.out_of_memory) {
        log_report(kLog, kLogError, "pipeline config {:016x} (type {}): creation failed: {}", hash, t,
                   errors.internal ? errors.internal_message : errors.out_of_memory_message);
        return {};
    }
    // Reached when the scopes reported nothing but the builder still gave no usable pipeline; this
    // counts as bad for good.
    if (!result.ok()) {
        record_bad_pipeline(type, hash, BadReason::kBad, "shader compilation failed");
        return {};
    }
    if (suspect) {
        bool lifted = false;
        {
            std::lock_guard lock(b.mu);
            // The entry may have been cleared while the build ran. Erase then returns 0, and
            // neither the message nor the database request is issued.
            lifted = b.entries.erase(hash) != 0;
        }
        if (lifted) {
            log_report(kLog, kLogInfo, "pipeline config {:016x}: built fine after a crash, quarantine lifted", hash);
            PipelineDbRequest r;
            r.op = PipelineDbRequest::kUnbad;
            r.type = static_cast<uint8_t>(type);
            r.hash = hash;
            queue_pipeline_db_request(std::move(r));
        }
    }
    return result;
}

bool is_quarantined(uint64_t hash) {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    auto it = b.entries.find(hash);
    return it != b.entries.end() && quarantined(it->second);
}

bool recorded_as_bad(uint64_t hash) {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    auto it = b.entries.find(hash);
    return it != b.entries.end() && it->second.reason == 1;
}

bool find_bad_entry(uint64_t hash, BadEntry& out) {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    auto it = b.entries.find(hash);
    if (it == b.entries.end()) return false;
    out = it->second;
    return true;
}

void record_bad_pipeline(ShaderType type, uint64_t hash, BadReason reason, const std::string& message) {
    BadList& b = bad_list();
    BadEntry entry;
    {
        std::lock_guard lock(b.mu);
        auto [it, inserted] = b.entries.try_emplace(hash);
        BadEntry& e = it->second;
        if (inserted) e = {static_cast<uint8_t>(type), static_cast<uint32_t>(reason), 0};
        // A new entry starts at 0 crashes, so the first crash record makes it 1 and the second 2,
        // which quarantines it. A crash never turns a bad entry back into a suspect, whereas a
        // kBad record does overwrite a suspect and keeps its crash count.
        if (reason == BadReason::kCrashSuspect) {
            if (!inserted && e.reason == 1) return;
            e.crashes += 1;
        }
        e.type = static_cast<uint8_t>(type);
        e.reason = static_cast<uint32_t>(reason);
        entry = e;
    }
    const bool repeated = reason == BadReason::kCrashSuspect && entry.crashes > 1;
    log_report(kLog, kLogWarning, "pipeline config {:016x} (type {}) recorded as {}: {}{}", hash,
               static_cast<uint32_t>(type), reason == BadReason::kBad ? "bad" : "crash suspect", message,
               repeated ? " (repeatedly; it will not be built any more)" : "");
    // Works on the copy taken under the lock, so logging and queueing happen with the mutex free.
    queue_bad_row(type, hash, entry);
}

void load_bad_entry(uint8_t type, uint64_t hash, uint32_t reason, uint32_t crashes) {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    b.entries[hash] = {type, reason, crashes};
}

void clear_bad_list() {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    b.entries.clear();
}

void set_build_error_scopes(BuildErrorScopes scopes) {
    BadList& b = bad_list();
    std::lock_guard lock(b.mu);
    b.scopes = std::move(scopes);
}

}  // namespace prism::pipeline
