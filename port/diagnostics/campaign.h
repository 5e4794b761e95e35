#pragma once
// The test campaign harness: an outside driver steers the first controller
// through files in the harness folder ("command.txt" in, "done.txt" and
// "latest.ppm" out), and every game frame (or every 15th with
// QV_TEST_REPORT_DIR) a JSON status line goes to "status.json" (and to
// "observations.jsonl"); QV_RAM_SNAP frames save guest RAM.
//
// Threads: pollCommand on the main loop, overridePadStatus in the PAD read,
// writeFrameReport in the game's frame. They share the packed command and
// its end frame, each one atomic value.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "prism/pad/pad.h"

namespace port::campaign {

// QV_CAMPAIGN_DIR, else QV_TEST_REPORT_DIR, else empty (off); read once.
const std::filesystem::path& harnessFolder();

// Once per main-loop pass: reads, accepts and finishes commands. Never
// freezes the game (false).
bool pollCommand();
// The PAD read's four records, after every other adjustment.
void overridePadStatus(prism::pad::HostPadStatus* status);
// Once per game frame (the hub's last feature step).
void writeFrameReport();

// The seven numbers of "command.txt".
struct Command {
    std::uint32_t number = 0;
    std::int32_t frames = 0;
    std::uint32_t pad = 0;
    std::int32_t mainX = 0, mainY = 0, cX = 0, cY = 0;
};
std::optional<Command> parseCommand(const std::string& text);
bool validCommand(const Command& c);
// The accepted command as one word: buttons in bits 0-12, the sticks' low
// bytes from bit 16 up, hold 60, screenshot 61, pass-through 62, auto-skip 63.
std::uint64_t packCommand(const Command& c);
// Whether a file is a whole binary PPM (P6, maximum 255, 1..16384 a side).
bool completePpm(const std::filesystem::path& file);
// The status line of this game frame, line feed included.
std::string statusLine(std::uint32_t frame);
// 0 or 1: the player actor nearest the camera target; -1 without actors.
int viewPlayer();

// Tests: forget the folder, the switches and the command.
void resetForTests();

}  // namespace port::campaign
