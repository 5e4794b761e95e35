#pragma once
// The menu's sources (port/menu/state.h) from the running program: the
// game's clocks, the platform's window calls, the controls, audio, pacing,
// online and viewer parts. The program installs them once the window exists.
namespace port::menu {

void useProgramSources();

}  // namespace port::menu
