// Not built on this machine: the Windows form of image_file_posix.cpp.
#include "prism/disc/image_file.h"

#include <windows.h>

#include <vector>

namespace prism::disc {
namespace {

// One open image, passed through StreamSource as its user pointer. open_image_file allocates it;
// file_close closes the handle and frees it.
struct ImageFile {
    HANDLE h;
    int64_t size;
};

int64_t file_read_at(void* user, uint64_t offset, void* dst, size_t len) {
    auto* f = static_cast<ImageFile*>(user);
    OVERLAPPED ov{};
    // The position travels with each call as two 32-bit halves: offset 0x100000010 gives Offset
    // 0x10 and OffsetHigh 1.
    ov.Offset = DWORD(offset);
    ov.OffsetHigh = DWORD(offset >> 32);
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB. Source::read_exact loops for
    // the rest.
    DWORD want = len > 0x40000000 ? 0x40000000 : DWORD(len), got = 0;
    // A read at or past the end fails with ERROR_HANDLE_EOF, which is reported as 0 bytes and not
    // as an error.
    if (!ReadFile(f->h, dst, want, &got, &ov)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return int64_t(got);
}

int64_t file_size(void* user) { return static_cast<ImageFile*>(user)->size; }

void file_close(void* user) {
    auto* f = static_cast<ImageFile*>(user);
    CloseHandle(f->h);
    delete f;
}

}  // namespace

support::Result<> open_image_file(const std::string& path, StreamSource& out) {
    // Length -1 makes the count include the terminating null that CreateFileW needs.
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return support::fail("the path is not valid UTF-8");
    std::vector<wchar_t> wide(size_t(n));
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HANDLE h =
        CreateFileW(wide.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return support::fail("the file cannot be opened");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return support::fail("the path is not a file");
    }
    out = StreamSource{new ImageFile{h, int64_t(size.QuadPart)}, file_read_at, file_size, file_close};
    return {};
}

}  // namespace prism::disc
