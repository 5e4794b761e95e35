#pragma once
// The menu window's title. The part behind "###" is its identity for
// ImGui's saved window settings and for its size record.
namespace port::menu {

inline constexpr const char* kMenuTitle = "Tandry  (F1)###Quellhaven PC  (F1)";
inline constexpr float kMenuDefaultWidth = 680.0f, kMenuDefaultHeight = 400.0f;
inline constexpr float kMenuMinimumWidth = 520.0f, kMenuMinimumHeight = 300.0f;

}  // namespace port::menu
