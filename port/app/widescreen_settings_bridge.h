#pragma once
// Hands the picture's shape (video.aspect, --aspect), the field-of-view
// scale, the HUD placement and --ws-backgrounds to the widescreen unit,
// which switches prism's 4:3 or wide picture when that changes.

namespace port {

// Call after settings load or change, and once the command line is read.
void applyWidescreenSettings();

}  // namespace port
