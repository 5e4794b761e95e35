#pragma once
// The boot thread's body: the game's boot sequence as the console runs it.

namespace port {

// Creates the boot thread's guest record and context, then runs the guest
// OSInit, starts the retrace thread, runs __init_user and main.
void bootThreadMain();

}  // namespace port
