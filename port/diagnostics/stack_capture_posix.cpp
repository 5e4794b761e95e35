// Captures through the compiler's unwinder (it reads the modules' unwind
// tables and steps through signal frames), module look-ups through the
// loader's lock-free _dl_find_object.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstring>

#include "port/diagnostics/stack_capture.h"

namespace port::crash {

namespace {

// Starts as "?" and is filled by warmUp; moduleOffset reads it because the loader gives the main
// program an empty name. A fixed buffer lets a signal handler read it without allocating.
char g_programName[256] = "?";

struct Walk {
    std::uint64_t* frames;
    int max;
    int count;
    int skip;
};

// Takes one frame per call. The skipped frames come off first, and the check for a full buffer
// comes after the store, so a walk must start with room for at least one frame.
_Unwind_Reason_Code onFrame(_Unwind_Context* context, void* arg) {
    auto* w = static_cast<Walk*>(arg);
    const auto ip = static_cast<std::uint64_t>(_Unwind_GetIP(context));
    if (ip == 0) return _URC_END_OF_STACK;
    if (w->skip > 0) {
        --w->skip;
        return _URC_NO_REASON;
    }
    w->frames[w->count++] = ip;
    return w->count < w->max ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

// Runs one throwaway capture and one look-up, so that the unwinder and the loader calls have been
// used once before a handler needs them. A program at /opt/x/game is stored as "game", cut at 255
// characters; when the link cannot be read the name stays "?".
void warmUp() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        std::size_t i = 0;
        for (; name[i] && i + 1 < sizeof g_programName; ++i) g_programName[i] = name[i];
        g_programName[i] = 0;
    }
    std::uint64_t frames[4];
    captureHere(frames, 4, 0);
    char module[64];
    std::uint64_t offset = 0;
    moduleOffset(reinterpret_cast<std::uint64_t>(&warmUp), module, sizeof module, offset);
}

// Must stay a real frame of its own: skip + 1 drops this function and then the caller's `skip`
// frames, so inlining would drop one frame too many. A max of zero or less gives 0.
__attribute__((noinline)) int captureHere(std::uint64_t* frames, int max, int skip) {
    Walk w{frames, max, 0, skip + 1};
    if (max > 0) _Unwind_Backtrace(onFrame, &w);
    return w.count;
}

std::uint64_t contextInstruction(const void* context) {
    return static_cast<std::uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

std::uint64_t contextStack(const void* context) {
    return static_cast<std::uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
}

// With walked frames {h0, h1, pc, c1, c2} the result is {pc, c1, c2}, cut at max. When the walk
// never meets pc, the interrupted instruction alone is returned, so the capture is not empty for a
// positive max.
int captureFromContext(const void* context, std::uint64_t* frames, int max) {
    if (max <= 0) return 0;
    const std::uint64_t pc = contextInstruction(context);
    // The walk runs from the handler through the signal frame: the frames
    // from the interrupted instruction on are the thread's own.
    std::uint64_t all[128];
    Walk w{all, 128, 0, 0};
    _Unwind_Backtrace(onFrame, &w);
    int from = -1;
    for (int i = 0; i < w.count; ++i)
        if (all[i] == pc) {
            from = i;
            break;
        }
    if (from < 0) {
        frames[0] = pc;
        return 1;
    }
    int n = 0;
    for (int i = from; i < w.count && n < max; ++i) frames[n++] = all[i];
    return n;
}

// The offset is set before the size check, so it is valid even without a name buffer. A name too
// long for the buffer is cut and still terminated.
void moduleOffset(std::uint64_t address, char* name, std::size_t size, std::uint64_t& offset) {
    offset = address;
    if (size == 0) return;
    const char* found = "?";
    dl_find_object object{};
    if (_dl_find_object(reinterpret_cast<void*>(address), &object) == 0 && object.dlfo_link_map) {
        const char* path = object.dlfo_link_map->l_name;
        if (!path || !*path) found = g_programName;
        else {
            const char* slash = std::strrchr(path, '/');
            found = slash ? slash + 1 : path;
        }
        // The offset is from the module's load address, as a debugger's are.
        offset = address - static_cast<std::uint64_t>(object.dlfo_link_map->l_addr);
    }
    std::size_t i = 0;
    for (; found[i] && i + 1 < size; ++i) name[i] = found[i];
    name[i] = 0;
}

unsigned long threadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// A write that takes nothing counts as a failure, otherwise the loop could turn forever.
bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t w = write(fd, bytes, count);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        bytes += w;
        count -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace port::crash
