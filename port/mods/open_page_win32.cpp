// The shell's "open" action (ShellExecuteW with a normal window).
#include <shellapi.h>
#include <windows.h>

#include <mutex>

#include "port/mods/open_page.h"

namespace port::mods {

namespace {
std::mutex g_mutex;
PageOpener g_opener;

// The first call only measures, the second fills. The length is passed, so no terminator is
// counted; a count of 0 gives an empty string.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n);
    return out;
}
}  // namespace

std::vector<std::string> openPageCommand(const std::string& address) { return {"open", address}; }

bool runOpenCommand(const std::vector<std::string>& argv) {
    std::lock_guard lock(g_mutex);
    if (g_opener) return g_opener(argv);
    // Only the form openPageCommand builds is run: argv[1] is the address, and argv[0] is not
    // read.
    if (argv.size() != 2) return false;
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(argv[1]).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; 2, for instance, means file not found.
    return r > 32;
}

void setPageOpener(PageOpener opener) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

}  // namespace port::mods
