#pragma once
// Recording an alpha-tested draw as a depth-only prepass and a colour draw
// that accepts equal depth, so the colour draw keeps early depth testing.
#include <cstdint>
#include <optional>
#include <string>

#include "prism/command_processor/pipeline_config.h"

namespace prism::draw {

// The GX alpha test for one alpha value.
bool alpha_test_passes(const command_processor::AlphaCompare& compare, uint32_t alpha);
// Derives the prepass and colour configs; false when the draw does not
// qualify (no depth test and update, no alpha test that can fail, or
// shader features the prepass would change).
bool split_early_z(const command_processor::PipelineConfig& config, command_processor::PipelineConfig& prepass,
                   command_processor::PipelineConfig& color);

// The split policy: PRISM_EARLY_Z_SPLIT / PRISM_EARLY_Z_MERGE (read once;
// unset: by kAccuracyEarlyZSplit / kAccuracyEarlyZMerge, "0" never,
// anything else always). "a" asks for a per-frame present flag that
// nothing in this program sets, so it acts as "0".
bool early_z_split_allowed(uint32_t accuracy_flags);
bool early_z_merge_allowed(uint32_t accuracy_flags);

// The split report of PRISM_EARLY_Z_LOG: split draws are counted, and once a
// split comes 300 or more frames after the last report, the count of that
// stretch is reported and counting starts again.
class EarlyZReport {
public:
    static constexpr uint32_t kFrames = 300;
    explicit EarlyZReport(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }
    // One split draw in `frame`; the report line when one is due.
    std::optional<std::string> count_split(uint32_t frame);
    uint64_t pending() const { return count_; }

private:
    bool enabled_;
    bool started_ = false;
    uint32_t since_ = 0;  // the last report's frame, or the first split's
    uint64_t count_ = 0;
};
// The program's report, on when PRISM_EARLY_Z_LOG is set (read once).
EarlyZReport& early_z_report();

}  // namespace prism::draw
