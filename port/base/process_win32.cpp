// Windows side of the port's process services.
#define WIN32_LEAN_AND_MEAN
#include <shellapi.h>
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <cstdlib>

#include "port/base/process.h"

namespace port::process {

// Answers the port's questions about its own process and machine through Win32 calls: program
// path, command line, free space, standard streams, and starting or awaiting another process. Text
// comes from the system in wide characters and leaves as paths or UTF-8 strings. The functions
// share no state. execute() differs from the rest in that it returns only when it failed, as
// success ends the calling process.
std::filesystem::path programFile() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return std::filesystem::path(buf);
}

std::vector<std::string> arguments() {
    std::vector<std::string> out;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return out;
    for (int i = 0; i < argc; ++i) {
        auto u8 = std::filesystem::path(argv[i]).u8string();
        out.emplace_back(u8.begin(), u8.end());
    }
    LocalFree(argv);
    return out;
}

std::uint32_t currentId() { return GetCurrentProcessId(); }

// The command line holds args alone, so args[0] has to be the program name the child expects
// there. Returns the error text; on success this process ends instead.
std::string execute(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // Each argument quoted the way the C runtime splits them again.
    std::wstring line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::wstring a = std::filesystem::path(args[i]).wstring();
        if (i) line += L' ';
        line += L'"';
        std::size_t slashes = 0;
        for (wchar_t c : a) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            // Backslashes act as escapes only before a quote: a\"b has one, so 1 * 2 + 1 = 3 are
            // written before the quote, while a\b keeps its one.
            line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, L'\\');
        line += L'"';
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "CreateProcess failed (" + std::to_string(GetLastError()) + ")";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // _Exit() flushes no stdio buffers, so this has to come first.
    std::fflush(nullptr);
    std::_Exit(0);
}

// A process that cannot be opened counts as gone. A timeout of -1 becomes INFINITE.
bool waitForExit(std::uint32_t pid, int timeoutMs) {
    if (pid == 0) return true;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    DWORD r = WaitForSingleObject(h, static_cast<DWORD>(timeoutMs));
    CloseHandle(h);
    return r == WAIT_OBJECT_0;
}

std::filesystem::path userDataHome() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return appData && *appData ? std::filesystem::path(appData) : std::filesystem::path();
}

bool longPathsSupported() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    using Fn = BOOLEAN(WINAPI*)();
    auto fn = reinterpret_cast<Fn>(GetProcAddress(ntdll, "RtlAreLongPathsEnabled"));
    return fn && fn() != 0;
}

bool freeBytes(const std::filesystem::path& folder, std::uint64_t& bytes) {
    ULARGE_INTEGER avail{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &avail, nullptr, nullptr)) return false;
    bytes = avail.QuadPart;
    return true;
}

bool standardStreamValid(int stream) {
    HANDLE h = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool redirectOutputsTo(const std::filesystem::path& file) {
    if (!_wfreopen(file.c_str(), L"ab", stdout)) return false;
    // Reopening on NUL gives stderr a usable descriptor, which _dup2 then points at the log file,
    // so both streams share it.
    if (_wfreopen(L"NUL", L"wb", stderr)) _dup2(_fileno(stdout), _fileno(stderr));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void reserveStandardStreams() {}

std::tm localTime(std::time_t when) {
    std::tm tm{};
    localtime_s(&tm, &when);
    return tm;
}

}  // namespace port::process
