/*
 * Implements the mapped file with Win32 calls: open the file itself, refuse anything but an
 * ordinary file with a single name, lock it, set its size, then map it. Each step that fails
 * records its error and closes what was opened, so the members are filled in only on success.
 */
#include <windows.h>

#include "prism/pipeline/file_map.h"

namespace prism::pipeline {
namespace {

// Call this straight after the failing call, because later API calls may replace the thread's last
// error.
std::string last_error() {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    return text;
}

}  // namespace

FileMap::Status FileMap::open(const std::filesystem::path& path, size_t size) {
    close();
    error_.clear();
    // The link itself, not its target: a reparse point is refused below.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return Status::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1) {
        error_ = "not a regular file of its own";
        CloseHandle(file);
        return Status::kFailed;
    }
    OVERLAPPED whole{};
    // The file was opened with read and write sharing, so a second instance gets as far as this
    // lock and is reported as kLocked rather than failing at the open.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        // Saved before CloseHandle, which may change it.
        const DWORD e = GetLastError();
        error_ = last_error();
        CloseHandle(file);
        return e == ERROR_LOCK_VIOLATION ? Status::kLocked : Status::kFailed;
    }
    // Exactly the size asked for: a longer file is another program's.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        error_ = last_error();
        CloseHandle(file);
        return Status::kFailed;
    }
    // The high half of the size is passed as 0, so `size` must fit in 32 bits.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
    if (!view) {
        error_ = last_error();
        if (mapping) CloseHandle(mapping);
        CloseHandle(file);
        return Status::kFailed;
    }
    data_ = static_cast<uint8_t*>(view);
    size_ = size;
    file_ = reinterpret_cast<intptr_t>(file);
    mapping_ = reinterpret_cast<intptr_t>(mapping);
    return Status::kMapped;
}

bool FileMap::flush() {
    if (!data_) return false;
    // The first call hands the changed pages to the file system, the second waits until they reach
    // the disk, so the order matters.
    return FlushViewOfFile(data_, size_) && FlushFileBuffers(reinterpret_cast<HANDLE>(file_));
}

// Every member returns to its empty value, so closing twice, or before a first open, does nothing.
void FileMap::close() {
    if (data_) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
    if (mapping_ != -1) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    mapping_ = -1;
    if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));  // the lock goes with the handle
    file_ = -1;
}

}  // namespace prism::pipeline
