#pragma once
#include <string>
#include <vector>

// Message boxes of the shell. Without a window system they fall back to the
// terminal; with no terminal on standard input nothing waits for an answer.
namespace port::messageBox {

enum class Kind { Error, Warning, Information };

void show(Kind kind, const char* title, const std::string& text);
// Shows the buttons (id, label) and returns the chosen id, or -1 when the box
// was closed or nobody can answer.
int ask(const char* title, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons);

}  // namespace port::messageBox
