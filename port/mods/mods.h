#pragma once
// The mod browser as the start screen's mods page uses it.
#include <string>

namespace port::mods {

// Starts the background fetch of the mod list unless one is running.
void startFetch();

// What the page shows of the list.
struct ListState {
    bool loading = false;
    std::string error;  // why the list could not be loaded
    int fetches = 0;    // fetches started so far
};
ListState listState();

}  // namespace port::mods
