// Windows: the folder named in the emulator's registry key, else
// "Dolphin Emulator" in the user's Documents folder. Not filled in yet.
#include "prism/card/card_log.h"
#include "prism/card/other_emulator.h"

namespace prism::card {

std::filesystem::path other_emulator_user_folder() {
    log_report(kLog, kLogError, "Unable to find Dolphin Emulator user directory!");
    return {};
}

}  // namespace prism::card
