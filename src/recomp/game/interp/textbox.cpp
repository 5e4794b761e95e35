/*
 * Remembers the last game frame in which a text box drew and compares it with the current frame
 * count, unless the environment switches the lock off.
 */
#include "src/recomp/game/interp/textbox.h"

#include <cstring>

#include "src/recomp/game/interp/capture_state.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;
u32 g_lastTextboxFrame = kNone;

}  // namespace

int textboxLockMode() {
    static const int mode = [] {
        const char* v = support::envText("QV_TEXTBOX_LOCK");
        if (v && std::strcmp(v, "1") == 0) return 1;
        if (v && std::strcmp(v, "0") == 0) return 0;
        return 2;
    }();
    return mode;
}

bool textboxActive() {
    if (textboxLockMode() == 0 || g_lastTextboxFrame == kNone) return false;
    // A draw noted at frame 10 counts in frames 10 and 11 and ends at 12.
    return detail::copyDispCount() - g_lastTextboxFrame < 2;
}

void noteTextboxDraw() { g_lastTextboxFrame = detail::copyDispCount(); }

namespace detail {
void resetTextboxForTest() { g_lastTextboxFrame = kNone; }
}  // namespace detail

}  // namespace recomp::interp
