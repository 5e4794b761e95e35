#pragma once
// Hands the [audio] keys of settings.ini to the sound code, and lets the
// game's own options menu write its sound mode back into the file.

namespace port {

// Call after settings load or change.
void applyAudioSettings();

}  // namespace port
