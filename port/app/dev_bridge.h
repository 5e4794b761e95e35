#pragma once
// Hands the [debug] keys of settings.ini to the developer tools, which read
// them on the game thread.

namespace port {

// Call after settings load or change.
void applyDevSettings();

}  // namespace port
