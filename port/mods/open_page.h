#pragma once
// The system's "open" action for a web address: the desktop's browser shows
// the page. The address is one argument of the program that is run (no
// shell sees it). Tests put an opener of their own in its place.
#include <functional>
#include <string>
#include <vector>

namespace port::mods {

// The program and its arguments as the system's action runs them; true when
// it was started.
using PageOpener = std::function<bool(const std::vector<std::string>& argv)>;

// The argument list that opens `address` on this system.
std::vector<std::string> openPageCommand(const std::string& address);
// Runs the list (through the opener set for tests, if any).
bool runOpenCommand(const std::vector<std::string>& argv);
// Replaces the system's action; an empty function puts it back.
void setPageOpener(PageOpener opener);

}  // namespace port::mods
