#include "port/start/file_dialog.h"

namespace setup {

// The Windows dialog comes with the window layer's SDL3 dialog call; until
// then the start screen asks for the path to be typed.
void showOpenFileDialog(DialogCallback callback, void* userdata, const DialogFilter*, int, const std::string&, bool) {
    callback(userdata, nullptr, nullptr);
}

}  // namespace setup
