#pragma once

namespace recomp::viewer {

// Whether the model viewer window is open.
bool isOpen();
void setOpen(bool open);

}  // namespace recomp::viewer
