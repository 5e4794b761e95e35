/*
 * Uses the terminal in place of a message box: show prints nothing, while ask writes numbered
 * choices to standard error and reads one line from standard input.
 */
#include "port/shell/message_box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace port::messageBox {

void show(Kind, const char*, const std::string&) {
    // The text already went to standard error; a terminal shows nothing more.
}

int ask(const char* title, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons) {
    // Both streams must be terminals; without one to ask on, -1 reports no choice.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return -1;
    std::fprintf(stderr, "\n%s\n\n%s\n\n", title, text.c_str());
    for (const auto& [id, label] : buttons) std::fprintf(stderr, "  %d  %s\n", id, label.c_str());
    std::fprintf(stderr, "Choice: ");
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return -1;
    int choice = std::atoi(line.c_str());
    for (const auto& b : buttons)
        if (b.first == choice) return choice;
    return -1;
}

}  // namespace port::messageBox
