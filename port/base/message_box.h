#pragma once
#include <string>
#include <vector>

// Message boxes of the program, shown by the window system (they work before
// the program's window exists and without a terminal). Without a window
// system a box becomes one line on standard error, and a question is asked on
// the terminal when there is one; nothing ever waits for an answer nobody can
// give.
namespace port::messageBox {

enum class Kind { Error, Warning, Information };

void show(Kind kind, const char* title, const std::string& text);
// Shows the buttons (id, label) and returns the chosen id, or -1 when the box
// was closed or nobody can answer. Return and Escape choose defaultId's button.
int ask(const char* title, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons,
        int defaultId = 0);

}  // namespace port::messageBox
