#pragma once

namespace port::recovery {

// Keeps the fatal message for the run state and the crash report
// (at most 600 characters, line breaks as blanks).
void setCrashText(const char* text);
const char* crashText();
// Records the run state as playing (the 600th frame was presented).
void markPlaying();

}  // namespace port::recovery
