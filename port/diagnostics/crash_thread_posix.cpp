// Alternate signal stacks: a fatal signal on a thread whose stack is used up
// runs its handler on a stack of its own.
#include <signal.h>
#include <sys/mman.h>

#include "port/diagnostics/crash.h"

namespace port::crash {

namespace {

constexpr std::size_t kSignalStack = 256 * 1024;

struct SignalStack {
    void* base = nullptr;
    ~SignalStack() {
        if (!base) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kSignalStack);
    }
};

thread_local SignalStack t_stack;

}  // namespace

void prepareThread() {
    if (t_stack.base) return;
    stack_t current{};
    // A stack someone else set up (a sanitizer's) stays.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* p = mmap(nullptr, kSignalStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t s{};
    s.ss_sp = p;
    s.ss_size = kSignalStack;
    if (sigaltstack(&s, nullptr) != 0) {
        munmap(p, kSignalStack);
        return;
    }
    t_stack.base = p;
}

}  // namespace port::crash
