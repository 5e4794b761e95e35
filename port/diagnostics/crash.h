#pragma once

namespace port::crash {

// Sets the phase text quoted by hang and crash reports; null clears it.
// The text is kept by pointer, so pass a static text.
void setPhase(const char* text);
const char* phase();

}  // namespace port::crash
