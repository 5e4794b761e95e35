#pragma once
// Crash reports leave on a thread of their own, so that start-up never
// waits on the crash inbox: the caller waits at most as long as it says and
// goes on; a send that takes longer finishes behind the game and logs its
// result ("[crash] ...") there.
#include <chrono>
#include <optional>
#include <string>

namespace port::recovery {

// Starts sending every saved report not yet sent (sendSavedReports) and
// waits up to `wait` for it: the result text when it came in time (the
// caller shows or logs it), none when the send goes on in the background.
// One send at a time: while one runs, another is not started (none).
std::optional<std::string> sendSavedReportsFor(const std::string& description, std::chrono::milliseconds wait);
// Waits up to `wait` for a background send to end; true when none runs.
bool reportSendingIdle(std::chrono::milliseconds wait);

}  // namespace port::recovery
