#pragma once
// Bad-pipeline quarantine: every pipeline build runs inside
// build_with_quarantine, which refuses configurations known to be bad, marks
// the configuration as in flight in the crash journal while it is built,
// turns WebGPU errors into failure records and lifts the quarantine of a
// crash suspect that builds fine. The bad list is kept in the pipeline cache
// database (table pipeline_bad).
//
// A configuration is quarantined when its creation failed validation
// (reason 1, "bad") or when it was in flight at two crashes (reason 2, crash
// suspect, crashes >= 2); it is never built again, in this run or later
// ones. Internal and out-of-memory errors are not remembered.
//
// Locks: the bad-list mutex is taken inside the pipeline mutex (inline
// builds run the wrapper with it held), never the other way round.
#include <cstdint>
#include <functional>
#include <string>

#include "prism/pipeline/pipeline_cache.h"

namespace prism::pipeline {

enum class BadReason : uint32_t { kBad = 1, kCrashSuspect = 2 };

CompiledPipeline build_with_quarantine(ShaderType type, uint64_t config_hash, const PipelineBuilder& inner);
bool is_quarantined(uint64_t config_hash);
// Whether the configuration is recorded as bad (reason 1).
bool recorded_as_bad(uint64_t config_hash);
// Records a failure (and queues its database row); `message` says what happened.
void record_bad_pipeline(ShaderType type, uint64_t config_hash, BadReason reason, const std::string& message);
// A row of the database's bad list, at start (no database write).
void load_bad_entry(uint8_t type, uint64_t config_hash, uint32_t reason, uint32_t crashes);
void clear_bad_list();

struct BadEntry {
    uint8_t type = 0;
    uint32_t reason = 0;
    uint32_t crashes = 0;
};
// The entry of a configuration; false when it has none.
bool find_bad_entry(uint64_t config_hash, BadEntry& out);

// The errors one build raised, from the three scopes around it.
struct BuildErrors {
    bool validation = false;
    bool internal = false;
    bool out_of_memory = false;
    std::string validation_message, internal_message, out_of_memory_message;
};
// Where the wrapper's error scopes come from: the device's (when one is up)
// unless replaced; an empty record restores that. Tests inject errors here.
struct BuildErrorScopes {
    std::function<void()> push;
    std::function<BuildErrors()> pop;
};
void set_build_error_scopes(BuildErrorScopes scopes);

}  // namespace prism::pipeline
