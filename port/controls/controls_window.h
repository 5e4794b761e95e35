#pragma once
// The controls window: the Controls page of the F1 menu, a tab bar over the
// controls model (Controller, Ports, Bindings, Calibration, DSU, Online),
// with the binding capture by which a slot waits for the next key, mouse
// button, gamepad button or axis, and the names of inputs.
//
// Main thread, inside the menu's ImGui frame. Everything here holds the
// controls mutex (recursive; port/controls/controls.h); the binding capture's
// callback runs in the event pump under it too.
#include <cstdint>
#include <string>

#include "port/controls/controls.h"

namespace port::controls {

// Draws the tabs; true when a setting changed this frame (the menu then
// writes settings.ini). Also polls the DSU client, resolves the ports, ends
// a capture that timed out and a rumble test whose time is up.
bool drawWindow();
// The tab to open at the next drawWindow, by request name: "Controller",
// "Ports", "Bindings", "Analog" (the Calibration tab), "DSU", "Online".
void setRequestedTab(const char* name);

// The tabs' bodies (drawn by drawWindow).
bool drawControllerTab();
bool drawPortsTab();
bool drawBindingsTab();
bool drawCalibrationTab();

// The profile a tab edits: "keyboard" or a controller model key; empty when
// there is none. Not chosen by hand, it follows the port's device.
std::string editedProfile(int port);
// The profile of that key (null when there is none yet).
Profile* findProfile(const std::string& key);

// Binding capture of one slot (0 primary, 1 alternate) of an action of a
// profile; without the timeout it waits until an input comes.
void startCapture(const std::string& profileKey, int action, int slot, bool timeout);
void cancelCapture();
bool captureActive();

// The name an input is shown by, for a profile of that gamepad type ("-"
// for an empty slot).
std::string inputName(const InputRef& input, int32_t padType);

// Test support: the window's own state as at start.
void resetWindowForTests();

}  // namespace port::controls
