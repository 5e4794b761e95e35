// Widescreen placement reads the co-op state through the queries installed
// here: the graphics bridge sits below co-op and cannot call it directly.
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/gx/widescreen.h"

namespace recomp::coop {
namespace {

struct Installer {
    Installer() { widescreen::setCoop({&twoPlayerOn, &improvementsOn, &scanViewUp, &viewXOffset}); }
} s_installer;

}  // namespace
}  // namespace recomp::coop
