#pragma once
// What the controls window's tabs share: the profile selector, the binding
// slot widget, the controller picture and the binding resets. Main thread,
// under the controls mutex, inside the window's frame.
#include <imgui.h>

#include <string>

#include "port/controls/controls.h"

namespace port::controls::window {

// The edited profile picked by hand, or following the port's device again.
void chooseProfile(const std::string& key);
void followPort();

// The "Profile" combo with its notes below; true when a profile was picked.
bool profileSelector(int port, bool withKeyboard, float width);
// One slot (0 primary, 1 alternate) of an action: shows its input, starts
// a capture on a click and clears on a right click; true when it changed.
bool slotWidget(Profile& profile, const std::string& key, int action, int slot, float width);
// Every binding slot back to the profile's defaults (the rest stays), or none.
void resetBindings(Profile& profile);
void clearBindings(Profile& profile);
// A GameCube controller drawn at a screen position, its buttons lit and its
// sticks deflected by a status (null: at rest); reserves the space.
void controllerPicture(const ImVec2& at, const ImVec2& size, const prism::pad::HostPadStatus* status);

void resetTabsForTests();

}  // namespace port::controls::window
