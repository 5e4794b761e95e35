/*
 * Implements a SQLite VFS whose files are SDL streams opened for reading. register_seed_vfs fills
 * the table once and hands it to SQLite, which then calls vfs_open for a database and goes through
 * kMethods for its reads, size queries and close. Writing, truncating and deleting answer
 * SQLITE_READONLY, while locks and syncs succeed without doing anything. Randomness, sleep and
 * time are passed on to the VFS that was the default at registration.
 */
#include "prism/pipeline/seed_vfs.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "prism/sdl/sdl3.h"

namespace prism::pipeline {
namespace {

using namespace sdl;

constexpr int kMaxPath = 4096;

struct SeedFile {
    sqlite3_file base;  // first: SQLite sees the record through it
    SDL_IOStream* stream;
};

sqlite3_vfs* default_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int file_close(sqlite3_file* f) {
    auto* file = reinterpret_cast<SeedFile*>(f);
    if (file->stream) SDL_CloseIO(file->stream);
    file->stream = nullptr;
    return SQLITE_OK;
}

int file_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<SeedFile*>(f);
    // The end of the range must fit in an int: 4096 bytes at offset 2147483000 would end past
    // 2147483647 and are refused.
    if (amount < 0 || offset < 0 || static_cast<sqlite3_int64>(amount) + offset > INT_MAX) return SQLITE_IOERR_READ;
    if (SDL_SeekIO(file->stream, offset, SDL_IO_SEEK_SET) < 0) return SQLITE_IOERR_SEEK;
    auto* p = static_cast<uint8_t*>(out);
    int done = 0;
    // SDL may deliver fewer bytes than asked without being at the end, so reading goes on until
    // the amount is complete or a read gives nothing.
    while (done < amount) {
        const size_t got = SDL_ReadIO(file->stream, p + done, static_cast<size_t>(amount - done));
        if (got == 0) {
            if (SDL_GetIOStatus(file->stream) != SDL_IO_STATUS_EOF) return SQLITE_IOERR_READ;
            // SQLite requires the missing tail of a short read to be zeroed. With 60 bytes left, a
            // 100-byte read copies 60, clears 40 and reports the short read, which SQLite tells
            // apart from a real I/O error.
            std::memset(p + done, 0, static_cast<size_t>(amount - done));
            return SQLITE_IOERR_SHORT_READ;
        }
        done += static_cast<int>(got);
    }
    return SQLITE_OK;
}

int file_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int file_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int file_sync(sqlite3_file*, int) { return SQLITE_OK; }

int file_size(sqlite3_file* f, sqlite3_int64* size) {
    const Sint64 n = SDL_GetIOSize(reinterpret_cast<SeedFile*>(f)->stream);
    if (n < 0) return SQLITE_IOERR_FSTAT;
    *size = n;
    return SQLITE_OK;
}

// Nobody writes through this layer, so there is nothing to exclude, and a lock request is granted
// at once.
int file_lock(sqlite3_file*, int) { return SQLITE_OK; }
int file_unlock(sqlite3_file*, int) { return SQLITE_OK; }
int file_reserved(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}

// SQLITE_NOTFOUND is the agreed answer for an operation a VFS does not handle; SQLite then carries
// on with its own default.
int file_control(sqlite3_file*, int op, void* arg) {
    switch (op) {
        case SQLITE_FCNTL_LOCKSTATE:
        case SQLITE_FCNTL_HAS_MOVED:
            if (arg) *static_cast<int*>(arg) = 0;
            return SQLITE_OK;
        case SQLITE_FCNTL_SIZE_HINT:
            return SQLITE_OK;
        default:
            return SQLITE_NOTFOUND;
    }
}

int file_sector_size(sqlite3_file*) { return 4096; }
// The immutable flag tells SQLite that the file cannot change while open, which lets it skip
// locking and change checks.
int file_characteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN; }

// Version 1: no shared memory, no memory-mapped reads.
sqlite3_io_methods make_methods() {
    sqlite3_io_methods m{};
    m.iVersion = 1;
    m.xClose = file_close;
    m.xRead = file_read;
    m.xWrite = file_write;
    m.xTruncate = file_truncate;
    m.xSync = file_sync;
    m.xFileSize = file_size;
    m.xLock = file_lock;
    m.xUnlock = file_unlock;
    m.xCheckReservedLock = file_reserved;
    m.xFileControl = file_control;
    m.xSectorSize = file_sector_size;
    m.xDeviceCharacteristics = file_characteristics;
    return m;
}
const sqlite3_io_methods kMethods = make_methods();

bool readable(const char* name) {
    SDL_IOStream* s = SDL_IOFromFile(name, "rb");
    if (!s) return false;
    SDL_CloseIO(s);
    return true;
}

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = reinterpret_cast<SeedFile*>(f);
    // The record arrives as raw memory. SQLite calls xClose after a failed open only if pMethods
    // is set, so it stays null until the stream is open.
    file->base.pMethods = nullptr;
    file->stream = nullptr;
    // Only a named, purely read-only open passes. Temporary files come without a name, and
    // journals are opened for writing, so both are refused here.
    const bool read_only = (flags & SQLITE_OPEN_READONLY) && !(flags & SQLITE_OPEN_READWRITE);
    if (!name || !read_only) return SQLITE_CANTOPEN;
    file->stream = SDL_IOFromFile(name, "rb");
    if (!file->stream) return SQLITE_CANTOPEN;
    file->base.pMethods = &kMethods;
    if (out_flags) *out_flags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    // A question about write access is answered no; the other kinds are answered by trying to open
    // the file for reading.
    if (!out) return SQLITE_IOERR_ACCESS;
    *out = flags == SQLITE_ACCESS_READWRITE ? 0 : (name && readable(name) ? 1 : 0);
    return SQLITE_OK;
}

// The name is passed through unchanged, not made absolute, so SDL resolves it in its own way at
// open. `n` counts the terminator too: a 10-character name needs at least 11.
int vfs_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
    if (!name || !out || n <= 0) return SQLITE_CANTOPEN;
    const size_t len = std::strlen(name);
    if (len + 1 > static_cast<size_t>(n)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, len + 1);
    return SQLITE_OK;
}

void* vfs_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void vfs_dl_error(sqlite3_vfs*, int n, char* out) {
    if (out && n > 0) sqlite3_snprintf(n, out, "%s", "Dynamic loading is unsupported");
}
void (*vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void vfs_dl_close(sqlite3_vfs*, void*) {}

// The default VFS must receive its own record `d`, not this one, since its functions may read
// their private data from it.
int vfs_randomness(sqlite3_vfs* vfs, int n, char* out) {
    sqlite3_vfs* d = default_vfs(vfs);
    if (d && d->xRandomness) return d->xRandomness(d, n, out);
    std::memset(out, 0, static_cast<size_t>(n));
    return n;
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* d = default_vfs(vfs);
    if (d && d->xSleep) return d->xSleep(d, microseconds);
    return microseconds;
}

int vfs_current_time(sqlite3_vfs* vfs, double* out) {
    sqlite3_vfs* d = default_vfs(vfs);
    if (d && d->xCurrentTime) return d->xCurrentTime(d, out);
    *out = 2440587.5;  // the Unix epoch as a Julian day
    return SQLITE_OK;
}

int vfs_last_error(sqlite3_vfs*, int, char*) { return 0; }

}  // namespace

bool register_seed_vfs() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // SQLite keeps the pointer after registration, so the record has to live as long as the
        // process.
        static sqlite3_vfs vfs{};
        vfs.iVersion = 1;
        // SQLite allocates this many bytes for each open file, which makes room for the stream
        // behind the base record.
        vfs.szOsFile = sizeof(SeedFile);
        vfs.mxPathname = kMaxPath;
        vfs.zName = kSeedVfsName;
        // Looked up before registering; null asks for the current default. The 0 passed to
        // sqlite3_vfs_register leaves that default in place.
        vfs.pAppData = sqlite3_vfs_find(nullptr);
        vfs.xOpen = vfs_open;
        vfs.xDelete = vfs_delete;
        vfs.xAccess = vfs_access;
        vfs.xFullPathname = vfs_full_path;
        vfs.xDlOpen = vfs_dl_open;
        vfs.xDlError = vfs_dl_error;
        vfs.xDlSym = vfs_dl_sym;
        vfs.xDlClose = vfs_dl_close;
        vfs.xRandomness = vfs_randomness;
        vfs.xSleep = vfs_sleep;
        vfs.xCurrentTime = vfs_current_time;
        vfs.xGetLastError = vfs_last_error;
        ok = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return ok;
}

}  // namespace prism::pipeline
