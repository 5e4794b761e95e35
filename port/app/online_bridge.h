#pragma once
// Hands online play and co-op what they need of the program: the [online]
// section of settings.ini (the password through the secret store), the
// identity of main.dol, the program's version and restart, the event scripts
// on the disc, the start screen's logo; and the [enhancements] co-op keys.
// The memory cards refuse changes while this PC joins a host's game.

namespace port {

// Call once before settings load.
void connectOnline();
// Call after settings load or change.
void applyCoopSettings();

}  // namespace port
