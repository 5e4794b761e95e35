#pragma once
// Whether a window system is there to show a window or a dialog on, asked
// before anything tries (SDL, the file dialog and the message box would fail
// deep inside, or wait, without one).

namespace support {

// Always on Windows; elsewhere when DISPLAY (X11) or WAYLAND_DISPLAY is set
// to a value.
bool displayPresent();

}  // namespace support
