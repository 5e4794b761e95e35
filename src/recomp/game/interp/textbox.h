#pragma once
// Text boxes as the widescreen hooks see them: the lock mode (QV_TEXTBOX_LOCK)
// and whether a text box drew lately. The text-box draw hook notes each game
// frame in which a text box drew; until it does, none is active.

#include "src/recomp/ctx.h"

namespace recomp::interp {

// 0 off, 1 on, 2 automatic: QV_TEXTBOX_LOCK "1" gives 1, "0" gives 0, any
// other value or none 2; read once.
int textboxLockMode();
// The lock mode is not 0 and a text box drew in this game frame or the one
// before.
bool textboxActive();
// A text box drew in this game frame.
void noteTextboxDraw();

namespace detail {
void resetTextboxForTest();
}  // namespace detail

}  // namespace recomp::interp
