#pragma once
// The game's report texts (the queue behind JUTReport, which the retail
// game never shows): captured on the game thread, shown by the main thread
// for the game frame after the one that reported them. Both lists sit under
// one lock, since the game thread runs free of the main loop while frames
// are interpolated.
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::dev {

struct ReportText {
    s32 x = 0, y = 0;  // the game's 640 x 480 screen units
    std::string text;
};
// At most this many bytes of a text are taken.
inline constexpr u32 kReportTextMax = 512;

// Game thread: the text at `text` (a guest address) of at most `length`
// bytes, cut at a NUL, at 512 bytes and at the end of main memory, joins
// the frame's list. Nothing for a length or an address of 0, or an address
// outside main memory; false then.
bool captureReport(s32 x, s32 y, u32 text, u32 length);
// Game thread, once per game frame: the frame's list is shown from now on,
// and the list shown so far is emptied for the next frame.
void exchangeReports();

// Main thread: each shown text, under the lists' lock.
void forEachShownReport(void (*fn)(const ReportText& r, void* user), void* user);

}  // namespace recomp::dev
