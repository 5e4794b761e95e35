// Windows host threads: the stack size is a reservation, so large guest
// stacks cost address space only. Not built on the Linux machine; the POSIX
// file is the tested reference.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "src/recomp/console/sched/host_thread.h"
#include "support/thread_services.h"

namespace recomp::sched {
namespace {

struct Start {
    std::function<void()> body;
    std::string name;
};

DWORD WINAPI trampoline(LPVOID p) {
    // From here the new thread owns the Start, so it is freed when the body is done.
    std::unique_ptr<Start> s(static_cast<Start*>(p));
    support::setThreadName(s->name);
    s->body();
    return 0;
}

HANDLE spawn(std::function<void()> body, std::size_t stackBytes, const char* name) {
    auto s = std::make_unique<Start>();
    s->body = std::move(body);
    if (name) s->name = name;
    HANDLE h = CreateThread(nullptr, stackBytes, trampoline, s.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Ownership passes only when the thread exists; after a failed CreateThread the unique_ptr
    // still frees the Start.
    if (h) s.release();
    return h;
}

}  // namespace

HostThread::~HostThread() {
    // Closing the handle does not end the thread; one still running goes on by itself.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool HostThread::start(std::function<void()> body, std::size_t stackBytes, const char* name) {
    // A handle still held, even for a finished thread, blocks a new start until join clears it.
    if (handle_) return false;
    handle_ = spawn(std::move(body), stackBytes, name);
    return handle_ != nullptr;
}

bool HostThread::isCurrent() const {
    // Compares ids because two handles to the same thread can have different values.
    return handle_ && GetThreadId(static_cast<HANDLE>(handle_)) == GetCurrentThreadId();
}

void HostThread::join() {
    if (!handle_) return;
    // Waiting on its own handle with INFINITE would hang the thread for ever, hence the exception.
    if (isCurrent()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool startDetached(std::function<void()> body, std::size_t stackBytes, const char* name) {
    HANDLE h = spawn(std::move(body), stackBytes, name);
    if (!h) return false;
    // With its only handle closed the thread cannot be joined, which is what makes it detached.
    CloseHandle(h);
    return true;
}

}  // namespace recomp::sched
