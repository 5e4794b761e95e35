// Windows message boxes of the program.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>

#include "port/base/message_box.h"

namespace port::messageBox {

namespace {
std::wstring wide(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}
}  // namespace

void show(Kind kind, const char* title, const std::string& text) {
    UINT icon = kind == Kind::Error ? MB_ICONERROR : kind == Kind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | icon);
}

// The button dialog comes with the window system's message boxes; without it
// nobody answers and the caller takes its default.
int ask(const char*, const std::string&, const std::vector<std::pair<int, std::string>>&, int) { return -1; }

}  // namespace port::messageBox
