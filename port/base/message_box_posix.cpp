/*
 * Shows messages and questions through SDL, with the terminal as the way out. Both entry points
 * first clear SDL's error text, then try a box only if a display is present, so that a reason
 * given afterwards belongs to this attempt. A message that gets no box becomes one line on
 * standard error. A question goes to the terminal if someone can read and answer it there, and
 * otherwise returns -1, which leaves the caller with its default.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "port/base/message_box.h"
#include "prism/sdl/sdl3.h"
#include "support/display.h"

namespace port::messageBox {

namespace {

prism::sdl::SDL_MessageBoxFlags flagsOf(Kind kind) {
    switch (kind) {
        case Kind::Error:
            return prism::sdl::SDL_MESSAGEBOX_ERROR;
        case Kind::Warning:
            return prism::sdl::SDL_MESSAGEBOX_WARNING;
        case Kind::Information:
            break;
    }
    return prism::sdl::SDL_MESSAGEBOX_INFORMATION;
}

// The box's text as one line: breaks and their runs become one space.
std::string oneLine(const std::string& text) {
    // A run of breaks adds one space and leading breaks add none, because a space is added only
    // after text that does not already end in one: "a\n\nb" becomes "a b".
    std::string out;
    for (char ch : text) {
        if (ch == '\n' || ch == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ch;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Without a display SDL's helpers would start, complain and report a closed
// box: the boxes ask support::displayPresent first and say plainly why not.
std::string reason() {
    // Checked first because without a display SDL is never called, so its error text would be
    // empty.
    if (!support::displayPresent()) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    const char* e = prism::sdl::SDL_GetError();
    return e && *e ? e : "no window system";
}

int askOnTerminal(const char* title, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons) {
    std::fprintf(stderr, "\n%s\n\n%s\n\n", title, text.c_str());
    for (const auto& [id, label] : buttons) std::fprintf(stderr, "  %d  %s\n", id, label.c_str());
    std::fprintf(stderr, "Choice: ");
    std::fflush(stderr);
    std::string line;
    // End of input counts as no answer.
    if (!std::getline(std::cin, line)) return -1;
    // Text without a leading number reads as 0, and only ids on offer are accepted. With buttons 1
    // and 2, "2" returns 2, while "5" and "x" return -1.
    int choice = std::atoi(line.c_str());
    for (const auto& b : buttons)
        if (b.first == choice) return choice;
    return -1;
}

}  // namespace

void show(Kind kind, const char* title, const std::string& text) {
    prism::sdl::SDL_ClearError();
    if (support::displayPresent() && prism::sdl::SDL_ShowSimpleMessageBox(flagsOf(kind), title, text.c_str(), nullptr))
        return;
    std::fprintf(stderr, "%s: %s (no message box: %s)\n", title, oneLine(text).c_str(), reason().c_str());
    std::fflush(stderr);
}

int ask(const char* title, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons,
        int defaultId) {
    // The default goes first: some of SDL's helpers (zenity) give the
    // first button the focus whatever the flags say, and Return must never
    // mean more than the default (sending a report, say).
    std::vector<prism::sdl::SDL_MessageBoxButtonData> data;
    // Two passes put the default in front and keep the others in their given order: ids 1, 2, 3
    // with default 3 are shown as 3, 1, 2. If no id matches defaultId, no button gets the Return
    // and Escape flags. The entries only point at the label texts, so buttons must stay alive
    // until the box closes.
    for (const auto& [id, label] : buttons)
        if (id == defaultId)
            data.push_back({prism::sdl::SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                prism::sdl::SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                            id, label.c_str()});
    for (const auto& [id, label] : buttons)
        if (id != defaultId) data.push_back({0, id, label.c_str()});
    prism::sdl::SDL_MessageBoxData box{};
    box.flags = prism::sdl::SDL_MESSAGEBOX_INFORMATION | prism::sdl::SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title;
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    // Taken after the last push_back, since a growing vector may move its storage.
    box.buttons = data.data();
    int chosen = -1;
    prism::sdl::SDL_ClearError();
    if (support::displayPresent() && prism::sdl::SDL_ShowMessageBox(&box, &chosen)) {
        for (const auto& b : buttons)
            if (b.first == chosen) return chosen;
        return -1;
    }
    const std::string why = reason();
    // Both streams must be terminals: the question is printed on standard error and the answer is
    // read from standard input.
    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) return askOnTerminal(title, text, buttons);
    // Only the first line of the text is quoted; without a line break, find returns npos and
    // substr yields all of it.
    std::fprintf(stderr,
                 "%s: the question \"%s\" could not be shown (%s) and there is no terminal to answer it; "
                 "the default is taken.\n",
                 title, text.substr(0, text.find('\n')).c_str(), why.c_str());
    std::fflush(stderr);
    return -1;
}

}  // namespace port::messageBox
