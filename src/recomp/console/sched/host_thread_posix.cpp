/*
 * Runs a callable on a pthread with a chosen stack size, either joinable through HostThread or
 * detached. spawn packs the body and name into a heap Start, and trampoline takes that over on the
 * new thread. handle_ owns a heap copy of the pthread_t from start until join or destruction.
 */
#include <pthread.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "src/recomp/console/sched/host_thread.h"
#include "support/thread_services.h"

namespace recomp::sched {
namespace {

struct Start {
    std::function<void()> body;
    char name[16] = {};
};

void* trampoline(void* p) {
    // Owning the Start here frees it when the body returns and also when an exception unwinds
    // through.
    std::unique_ptr<Start> s(static_cast<Start*>(p));
    if (s->name[0]) support::setThreadName(s->name);
    s->body();
    return nullptr;
}

bool spawn(std::function<void()> body, std::size_t stackBytes, const char* name, bool detached, pthread_t& out) {
    auto s = std::make_unique<Start>();
    s->body = std::move(body);
    // Copies at most 15 characters; the zeroed array supplies the terminator.
    if (name) std::strncpy(s->name, name, sizeof s->name - 1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0;
    if (ok && detached) ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
    // The new thread may free the Start before this call returns. Afterwards the creator may only
    // let go of its pointer, not read through it.
    if (ok) ok = pthread_create(&out, &attr, trampoline, s.get()) == 0;
    pthread_attr_destroy(&attr);
    if (ok) s.release();  // the thread owns it now
    return ok;
}

}  // namespace

HostThread::~HostThread() {
    // A thread still running at destruction is left to finish on its own.
    if (handle_) {
        pthread_detach(*static_cast<pthread_t*>(handle_));
        delete static_cast<pthread_t*>(handle_);
    }
}

bool HostThread::start(std::function<void()> body, std::size_t stackBytes, const char* name) {
    // One object holds one thread at a time; after join it can be started again.
    if (handle_) return false;
    pthread_t t;
    if (!spawn(std::move(body), stackBytes, name, false, t)) return false;
    handle_ = new pthread_t(t);
    return true;
}

bool HostThread::isCurrent() const {
    return handle_ && pthread_equal(*static_cast<pthread_t*>(handle_), pthread_self());
}

void HostThread::join() {
    if (!handle_) return;
    if (isCurrent()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    pthread_t* t = static_cast<pthread_t*>(handle_);
    pthread_join(*t, nullptr);
    // Clearing the handle makes a second join return at once and leaves the destructor nothing to
    // detach.
    delete t;
    handle_ = nullptr;
}

bool startDetached(std::function<void()> body, std::size_t stackBytes, const char* name) {
    pthread_t t;
    return spawn(std::move(body), stackBytes, name, true, t);
}

}  // namespace recomp::sched
