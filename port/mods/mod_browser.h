#pragma once
// The mod browser of the start screen's mods page: the game's most liked
// mods on the mod site, fetched on a thread of its own, each marked with the
// verdict of the compatibility list the project keeps, and a mod's page
// opened in the desktop's browser. The page copies the state once a frame.
// The fetch thread is joined before the next fetch and at shutdown, which
// cancels a fetch still running.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace port::mods {

struct ModRecord {
    std::int32_t id = 0;  // the mod's row on the site
    std::string name;
    std::string submitter;
    std::string category;  // its root category ("Skins", "Textures", ...)
    std::string profileUrl;
    std::int32_t likeCount = 0;
    std::string compatStatus;  // "verified", "partial", "broken", other or empty
    std::string compatNote;
};

struct ModBrowserState {
    bool busy = false;    // a fetch runs
    bool loaded = false;  // the last fetch produced a list
    std::string error;    // why it did not
    bool compatLoaded = false;
    std::vector<ModRecord> records;  // in the site's order
};

// Starts a fetch unless one runs.
void startFetch();
ModBrowserState snapshot();
// How many fetches have started in this run.
int fetchCount();
// Opens the page when it lies on the mod site and holds only plain address
// characters; false (nothing opened) otherwise.
bool openPage(const std::string& address);
// Cancels a running fetch and waits for its thread.
void stopBrowser();

// The readers of the site's answers. The list: the records kept (a row id
// and a name), or why the answer is not one.
support::Result<std::vector<ModRecord>> parseModList(std::string_view json);
// Marks the records from the compatibility list; true when the list was read
// to its end (what was marked before a fault stays).
bool applyCompatList(std::string_view json, std::vector<ModRecord>& records);

}  // namespace port::mods
