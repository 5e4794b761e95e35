#pragma once
// The open-file dialog on a Linux desktop: the desktop's file-chooser portal
// over D-Bus first, zenity when no portal answers. Each way either answers
// (the picked paths, or none when cancelled) or says why it could not open.
#include <string>
#include <utility>
#include <vector>

namespace setup::desktop {

struct DialogRequest {
    std::string title;
    // Name and glob patterns ("*.iso") of each filter, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    std::string folder;  // empty: the dialog's own choice
    bool allowMany = false;
};

struct DialogAnswer {
    bool opened = false;             // false: this way could not show a dialog
    std::vector<std::string> paths;  // empty when cancelled
    std::string error;               // why it did not open
};

// The request for the filters of the start screen's call: extensions
// separated by ";" become "*.ext" in lower and upper case; "*" stays.
DialogRequest makeRequest(const char* const* names, const char* const* patterns, int count, const std::string& folder,
                          bool allowMany);

DialogAnswer portalOpenFile(const DialogRequest& request);
DialogAnswer zenityOpenFile(const DialogRequest& request);

// zenity's arguments for a request (after the program name).
std::vector<std::string> zenityArguments(const DialogRequest& request);
// The local path of a "file://" URI (percent escapes decoded); empty for
// another scheme, another host or a broken escape.
std::string pathFromFileUri(const std::string& uri);

// Portal first, then zenity; with a display only.
DialogAnswer openFile(const DialogRequest& request);

}  // namespace setup::desktop
