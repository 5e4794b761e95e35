#pragma once
// Host threads that may run guest code. Every guest call is a host call, so
// these threads get stacks far larger than the platform default.

#include <cstddef>
#include <functional>

namespace recomp::sched {

// Stack of guest threads and of host threads that may drain interrupts.
inline constexpr std::size_t kGuestHostStack = std::size_t(16) << 20;

// A joinable host thread.
class HostThread {
public:
    HostThread() = default;
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;
    ~HostThread();

    // False when the system could not start it (nothing runs then).
    bool start(std::function<void()> body, std::size_t stackBytes, const char* name);
    // Waits for the thread; raises std::errc::resource_deadlock_would_occur
    // when called from the thread itself.
    void join();
    bool joinable() const { return handle_ != nullptr; }
    bool isCurrent() const;

private:
    void* handle_ = nullptr;
};

// Starts a detached host thread; false when the system refused.
bool startDetached(std::function<void()> body, std::size_t stackBytes, const char* name);

}  // namespace recomp::sched
