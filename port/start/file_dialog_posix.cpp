#include "port/start/file_dialog.h"

namespace setup {

// The window layer here has no file dialog; the start screen then asks for
// the path to be typed.
void showOpenFileDialog(DialogCallback callback, void* userdata, const DialogFilter*, int, const std::string&,
                        bool) {
    callback(userdata, nullptr, "this system has no file dialog for the window");
}

}  // namespace setup
