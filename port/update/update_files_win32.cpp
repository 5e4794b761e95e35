// The updater's file services on Windows are not built yet: no link is
// made (installs move files aside instead), renames and identities fail,
// and the system tar is looked for where Windows keeps it.
#include <windows.h>

#include "port/update/update_files.h"

namespace port::update {

namespace fs = std::filesystem;

bool fileIdentity(const fs::path&, FileIdentity&) { return false; }

bool linkFile(const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::operation_not_supported);
    return false;
}

bool renameReplacing(const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::operation_not_supported);
    return false;
}

std::string systemErrorText(const std::error_code& ec) { return ec.message(); }

bool namesIgnoreCase() { return true; }

support::Result<fs::path> tarTool() {
    wchar_t folder[260];
    const UINT n = GetSystemDirectoryW(folder, 260);
    if (n == 0 || n >= 260) return support::fail("this Windows has no system folder?");
    fs::path tool = fs::path(std::wstring(folder, n) + L"\\tar.exe");
    std::error_code ec;
    if (!fs::exists(tool, ec)) return support::fail("this Windows has no tar.exe (Windows 10 1803 or newer is needed)");
    return tool;
}

}  // namespace port::update
