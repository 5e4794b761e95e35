// The other emulator keeps its user folder in the user's data home, or in
// the older dot-folder in the home folder.
#include <cstdlib>
#include <system_error>

#include "prism/card/card_log.h"
#include "prism/card/other_emulator.h"

namespace prism::card {

std::filesystem::path other_emulator_user_folder() {
    namespace fs = std::filesystem;
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path dataHome;
    if (xdg && *xdg) dataHome = xdg;
    else if (home && *home) dataHome = fs::path(home) / ".local" / "share";
    std::error_code ec;
    if (!dataHome.empty() && fs::is_directory(dataHome / "dolphin-emu", ec)) return dataHome / "dolphin-emu";
    if (home && *home && fs::is_directory(fs::path(home) / ".dolphin-emu", ec)) return fs::path(home) / ".dolphin-emu";
    log_report(kLog, kLogError, "Unable to find Dolphin Emulator user directory!");
    return {};
}

}  // namespace prism::card
