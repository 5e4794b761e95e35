// I/O streams and file-system calls on POSIX files (stdio, stat, rename,
// fsync).
// Our header comes first: SDL2 defines some of the same names as macros.
#include "prism/sdl/sdl3.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/regular_file.h"

namespace prism::sdl {

// Wraps a stdio FILE in a stream that remembers the outcome of its last operation, and adds path
// calls built on POSIX. Opening derives the read and write permissions from the mode string, and
// reading, writing and flushing consult them later. A short count from a read or write is
// explained by the stream's status, which a successful seek resets. A caller that needs a durable
// file writes, flushes, closes and then renames, since the flush syncs the data and the rename
// syncs the directory holding the new name.
struct SDL_IOStream {
    FILE* file = nullptr;
    SDL_IOStatus status = SDL_IO_STATUS_READY;
    bool readable = false;
    bool writable = false;
};

SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode) {
    if (!file || !*file) {
        SDL_SetError("Parameter '%s' is invalid", "file");
        return nullptr;
    }
    if (!mode || !*mode) {
        SDL_SetError("Parameter '%s' is invalid", "mode");
        return nullptr;
    }
    // Only regular files, and the open never blocks on a pipe. What is
    // written never goes through a link someone else put in its place.
    const bool writes = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
    FILE* f = support::openRegular(file, mode, !writes);
    if (!f) {
        // EINVAL is taken to mean that the path named something other than a regular file; other
        // errors keep the system's text.
        if (errno == EINVAL) SDL_SetError("Couldn't open %s: not a regular file", file);
        else SDL_SetError("Couldn't open %s: %s", file, std::strerror(errno));
        return nullptr;
    }
    auto* s = new SDL_IOStream;
    s->file = f;
    // "r" only reads, "w" and "a" only write, and a plus anywhere, as in "rb+", allows both.
    s->readable = mode[0] == 'r' || std::strchr(mode, '+') != nullptr;
    s->writable = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
    return s;
}

// The stream is freed even when closing fails, so it must not be used again. A failure matters for
// written files: fclose writes out what is still buffered, and an error such as a full disk may
// first show here.
bool SDL_CloseIO(SDL_IOStream* s) {
    if (!s) return SDL_SetError("Parameter '%s' is invalid", "context");
    const bool ok = std::fclose(s->file) == 0;
    // Saved at once, because the delete that follows may change errno.
    const int err = errno;
    delete s;
    if (!ok) return SDL_SetError("Error closing stream: %s", std::strerror(err));
    return true;
}

size_t SDL_ReadIO(SDL_IOStream* s, void* ptr, size_t size) {
    if (!s) {
        SDL_SetError("Parameter '%s' is invalid", "context");
        return 0;
    }
    if (!s->readable) {
        s->status = SDL_IO_STATUS_WRITEONLY;
        SDL_SetError("This stream is write-only");
        return 0;
    }
    // An empty request returns before the status is touched, so an earlier end of file or error
    // stays visible.
    if (size == 0) return 0;
    s->status = SDL_IO_STATUS_READY;
    const size_t n = std::fread(ptr, 1, size, s->file);
    // With 10 bytes left, a request for 16 returns 10 and sets EOF. A request for exactly 10
    // leaves READY, and the next read returns 0 with EOF.
    if (n < size) {
        if (std::ferror(s->file)) {
            s->status = SDL_IO_STATUS_ERROR;
            SDL_SetError("Error reading from datastream: %s", std::strerror(errno));
            // The stdio error flag is sticky; left set, it would make a later plain end of file
            // look like an error.
            std::clearerr(s->file);
        } else {
            s->status = SDL_IO_STATUS_EOF;
        }
    }
    return n;
}

size_t SDL_WriteIO(SDL_IOStream* s, const void* ptr, size_t size) {
    if (!s) {
        SDL_SetError("Parameter '%s' is invalid", "context");
        return 0;
    }
    if (!s->writable) {
        s->status = SDL_IO_STATUS_READONLY;
        SDL_SetError("This stream is read-only");
        return 0;
    }
    if (size == 0) return 0;
    s->status = SDL_IO_STATUS_READY;
    // A full count may only mean that stdio has buffered the bytes; the flush or close reports
    // whether they could be written.
    const size_t n = std::fwrite(ptr, 1, size, s->file);
    if (n < size) {
        s->status = SDL_IO_STATUS_ERROR;
        SDL_SetError("Error writing to datastream: %s", std::strerror(errno));
        std::clearerr(s->file);
    }
    return n;
}

Sint64 SDL_SeekIO(SDL_IOStream* s, Sint64 offset, SDL_IOWhence whence) {
    if (!s) {
        SDL_SetError("Parameter '%s' is invalid", "context");
        return -1;
    }
    const int w = whence == SDL_IO_SEEK_SET ? SEEK_SET : whence == SDL_IO_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (fseeko(s->file, static_cast<off_t>(offset), w) != 0) {
        SDL_SetError("Error seeking in datastream: %s", std::strerror(errno));
        return -1;
    }
    // Repositioning also clears stdio's end-of-file flag, and on a "+" stream it is what C
    // requires when switching from writing to reading.
    s->status = SDL_IO_STATUS_READY;
    return static_cast<Sint64>(ftello(s->file));
}

Sint64 SDL_TellIO(SDL_IOStream* s) { return SDL_SeekIO(s, 0, SDL_IO_SEEK_CUR); }

Sint64 SDL_GetIOSize(SDL_IOStream* s) {
    if (!s) {
        SDL_SetError("Parameter '%s' is invalid", "context");
        return -1;
    }
    // Measures by seeking to the end and back, which also counts bytes still buffered for writing.
    // The status is left alone.
    const off_t here = ftello(s->file);
    if (here < 0 || fseeko(s->file, 0, SEEK_END) != 0) {
        SDL_SetError("Couldn't get stream size: %s", std::strerror(errno));
        return -1;
    }
    const off_t size = ftello(s->file);
    fseeko(s->file, here, SEEK_SET);
    return static_cast<Sint64>(size);
}

SDL_IOStatus SDL_GetIOStatus(SDL_IOStream* s) {
    if (!s) {
        SDL_SetError("Parameter '%s' is invalid", "context");
        return SDL_IO_STATUS_ERROR;
    }
    return s->status;
}

bool SDL_FlushIO(SDL_IOStream* s) {
    if (!s) return SDL_SetError("Parameter '%s' is invalid", "context");
    // This has to precede the fsync: it hands stdio's buffer to the kernel, and fsync only covers
    // what the kernel already holds.
    if (std::fflush(s->file) != 0) {
        s->status = SDL_IO_STATUS_ERROR;
        return SDL_SetError("Error flushing datastream: %s", std::strerror(errno));
    }
    // A flushed file is on the disk, as the Windows flush (FlushFileBuffers)
    // guarantees; the atomic writer relies on it before its rename.
    if (s->writable && ::fsync(fileno(s->file)) != 0 && errno != EINVAL && errno != EROFS) {
        s->status = SDL_IO_STATUS_ERROR;
        return SDL_SetError("Error flushing datastream: %s", std::strerror(errno));
    }
    return true;
}

// ---- file system -----------------------------------------------------------

namespace {
bool is_directory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/".
std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a finished rename survive a power loss.
void sync_directory(const std::string& dir) {
    // Best effort: the rename has already happened, so a failure here is not reported.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

bool SDL_CreateDirectory(const char* path) {
    if (!path || !*path) return SDL_SetError("Parameter '%s' is invalid", "path");
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (is_directory(p)) return true;
    // Create each missing parent from the top down.
    for (size_t i = 1; i <= p.size(); ++i) {
        // For "a/b" the parts are "a" at i = 1 and "a/b" at i = 3. Starting at 1 keeps the leading
        // slash of an absolute path from yielding an empty part.
        if (i != p.size() && p[i] != '/') continue;
        const std::string part = p.substr(0, i);
        // EEXIST is expected for parents already there, and for a directory another process makes
        // meanwhile.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return SDL_SetError("Couldn't create directory '%s': %s", part.c_str(), std::strerror(errno));
        // EEXIST is also returned when a plain file has the name, so the type is checked before
        // going deeper.
        if (!is_directory(part))
            return SDL_SetError("Couldn't create directory '%s': %s", part.c_str(), std::strerror(ENOTDIR));
    }
    return true;
}

bool SDL_RenamePath(const char* oldpath, const char* newpath) {
    if (!oldpath || !*oldpath) return SDL_SetError("Parameter '%s' is invalid", "oldpath");
    if (!newpath || !*newpath) return SDL_SetError("Parameter '%s' is invalid", "newpath");
    if (std::rename(oldpath, newpath) != 0) return SDL_SetError("Can't rename path: %s", std::strerror(errno));
    sync_directory(parent_of(newpath));
    return true;
}

bool SDL_RemovePath(const char* path) {
    if (!path || !*path) return SDL_SetError("Parameter '%s' is invalid", "path");
    // Removes files and empty directories; a directory with entries fails.
    if (std::remove(path) != 0) {
        if (errno == ENOENT) return true;  // already gone
        return SDL_SetError("Can't remove path: %s", std::strerror(errno));
    }
    return true;
}

bool SDL_GetPathInfo(const char* path, SDL_PathInfo* info) {
    SDL_PathInfo dummy;
    // A null info lets callers merely test that the path exists.
    if (!info) info = &dummy;
    // Cleared before any check, so a failed call leaves zeros rather than stale values.
    std::memset(info, 0, sizeof *info);
    if (!path || !*path) return SDL_SetError("Parameter '%s' is invalid", "path");
    struct stat st;
    if (::stat(path, &st) != 0) return SDL_SetError("Can't stat: %s", std::strerror(errno));
    info->type = S_ISREG(st.st_mode)   ? SDL_PATHTYPE_FILE
                 : S_ISDIR(st.st_mode) ? SDL_PATHTYPE_DIRECTORY
                                       : SDL_PATHTYPE_OTHER;
    info->size = static_cast<Uint64>(st.st_size);
    // Seconds are widened before multiplying so the product is 64-bit; 2 s and 5 ns give
    // 2000000005.
    auto ns = [](const timespec& t) { return static_cast<Sint64>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    info->create_time = ns(st.st_ctim);
    info->modify_time = ns(st.st_mtim);
    info->access_time = ns(st.st_atim);
    return true;
}

const char* SDL_GetBasePath() {
    // Looked up once, on the first call, and an empty result is kept too. The returned pointer
    // belongs to this string, so callers must not free it.
    static std::string base = [] {
        std::string s;
        if (char* p = ::SDL_GetBasePath()) {
            s = p;
            ::SDL_free(p);
        }
        return s;
    }();
    if (base.empty()) {
        SDL_SetError("Couldn't find the program's folder");
        return nullptr;
    }
    return base.c_str();
}

char* SDL_GetPrefPath(const char* org, const char* app) { return ::SDL_GetPrefPath(org ? org : "", app); }

}  // namespace prism::sdl
