// Stack captures on Windows: the calling thread's only.
#include <windows.h>

#include "port/diagnostics/stack_capture.h"

namespace port::crash {

void warmUp() {}

// Leaves out its own frame through skip + 1 and returns at most 64 frames, however large max is.
int captureHere(std::uint64_t* frames, int max, int skip) {
    void* raw[64];
    const int n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), max < 64 ? max : 64, raw, nullptr);
    for (int i = 0; i < n; ++i) frames[i] = reinterpret_cast<std::uint64_t>(raw[i]);
    return n;
}

// A signal context is not read here: callers get zero frames and zero addresses.
int captureFromContext(const void*, std::uint64_t*, int) { return 0; }
std::uint64_t contextInstruction(const void*) { return 0; }
std::uint64_t contextStack(const void*) { return 0; }

// Always answers with the unknown-module form, "?" and the address itself.
void moduleOffset(std::uint64_t address, char* name, std::size_t size, std::uint64_t& offset) {
    offset = address;
    if (size > 1) {
        name[0] = '?';
        name[1] = 0;
    }
}

unsigned long threadId() { return GetCurrentThreadId(); }

// One WriteFile call must take everything; a partial write returns false.
bool writeAll(int fd, const char* bytes, std::size_t count) {
    HANDLE h = fd == 2 ? GetStdHandle(STD_ERROR_HANDLE) : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD written = 0;
    return WriteFile(h, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

}  // namespace port::crash
