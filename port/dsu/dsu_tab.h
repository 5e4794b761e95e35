#pragma once
// The DSU tab of the controls window: the client's three settings and, per
// server, whether it answers and which pads it serves. Main thread, inside
// the menu's ImGui frame; takes the DSU settings lock and then the state
// lock, never both at once.
namespace port::dsu {

// True when the user changed a DSU setting this frame (the window then has
// settings.ini written).
bool drawTab();
// Test support: the servers field as at start.
void resetTabForTests();

}  // namespace port::dsu
