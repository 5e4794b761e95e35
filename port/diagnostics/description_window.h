#pragma once
// The small window that asks the player what happened before crash reports
// are sent: a label that tells what a report holds (and where it goes), a
// text box of up to 2000 characters, and the buttons Send report and Cancel.
// It runs at start-up as a modal loop on the calling thread.
#include <string>

namespace port::crash {

enum class DescriptionAnswer {
    send,         // Send report: `description` holds the player's text (maybe empty)
    cancel,       // Cancel, Esc or the window's close button
    unavailable,  // no window could be shown; nothing was asked
};

inline constexpr const char* kDescriptionTitle = "Tandry crash report";
inline constexpr int kDescriptionCharacters = 2000;

// With QV_BACKGROUND or QV_CRASH_AUTO set (any value) nothing is shown and
// the answer is send with an empty description. A window that cannot be shown
// answers unavailable, which is no consent: the caller decides from what the
// player said before. `destinationHost` (when not empty) is named in the label.
DescriptionAnswer askDescription(std::string& description, const std::string& destinationHost = {});

}  // namespace port::crash
