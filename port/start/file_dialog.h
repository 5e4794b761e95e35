#pragma once
// The platform's open-file dialog. The callback may run on another thread:
// a list with paths (ended by null) when the player picked, an empty list
// when the dialog was cancelled, no list (with the platform's error text or
// null) when no dialog could be opened.
#include <string>

namespace setup {

struct DialogFilter {
    const char* name;
    const char* pattern;  // extensions separated by ";", or "*"
};

using DialogCallback = void (*)(void* userdata, const char* const* list, const char* error);

void showOpenFileDialog(DialogCallback callback, void* userdata, const DialogFilter* filters, int filterCount,
                        const std::string& folder, bool allowMany);

}  // namespace setup
