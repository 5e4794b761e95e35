/*
 * Locks the file through an open handle, which is returned to the caller and ends the lock when
 * closed.
 */
#include <windows.h>

#include "support/file_lock.h"

namespace support::lock_platform {

std::intptr_t lock(const std::filesystem::path& file, bool& busy) {
    busy = false;
    // Sharing read and write lets a second process open the file too, so contention shows up at
    // LockFileEx as busy, not here as a failed open.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(h);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(h);
}

void unlock(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace support::lock_platform
