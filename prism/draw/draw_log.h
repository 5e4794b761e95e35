#pragma once
// Diagnostics of the draw path, off unless switched on: a text log of every
// draw with its GX state, rules that skip chosen draws, and an audit line of
// the GX state behind each new pipeline.
#include <cstdint>
#include <string>
#include <vector>

#include "prism/command_processor/register_state.h"

namespace prism::draw {

struct DrawRange {
    uint32_t first = 0, last = 0;
    bool operator==(const DrawRange&) const = default;
};
// "3,5-7;10": numbers or inclusive ranges, each followed by one separator
// of any kind; stops at the first text that is no number. A range whose end
// lies below its start adds nothing.
std::vector<DrawRange> parse_draw_skip(const std::string& text);
// "a&b|c": alternatives joined by "|", each a set of terms joined by "&".
// Empty terms are ignored.
std::vector<std::vector<std::string>> parse_skip_match(const std::string& text);

struct DrawLogOptions {
    std::string path;  // empty: no file
    uint32_t first_frame = 0, last_frame = 0xFFFFFFFFu;
    std::vector<DrawRange> skip;
    std::vector<std::vector<std::string>> match;
    bool audit = false;
};
// From PRISM_DRAW_LOG, PRISM_DRAW_LOG_FRAMES, PRISM_DRAW_SKIP,
// PRISM_DRAW_SKIP_MATCH and PRISM_GX_AUDIT.
DrawLogOptions draw_log_options_from_environment();
// Replaces the options (the environment is then not read); closes any open
// log file.
void configure_draw_log(const DrawLogOptions& options);

// The log step of one draw: writes its lines when logging, and returns true
// when the draw is to be skipped.
bool draw_log_step(uint8_t primitive, uint32_t count, const command_processor::RegisterState& state);
// The audit of a pipeline rebuild (PRISM_GX_AUDIT).
void gx_audit(uint8_t primitive, const command_processor::RegisterState& state);
std::string gx_audit_text(uint8_t primitive, const command_processor::RegisterState& state);
// Frame end: the frame's closing line; the draw numbers restart.
void draw_log_end_frame();

}  // namespace prism::draw
