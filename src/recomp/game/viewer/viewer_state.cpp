// The viewer's one state record and its lock.
#include <atomic>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {
namespace {
// Atomic and apart from the state record, so it can be read with or without the viewer's lock.
std::atomic<bool> g_open{false};
}

bool isOpen() { return g_open.load(); }
void setOpen(bool open) { g_open.store(open); }

// Not recursive: calling withState, submitRequest or takeRequest while holding it deadlocks.
std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

ViewerState& lockedState() {
    static ViewerState s;
    return s;
}

void submitRequest(ViewerRequest request, const std::function<void(ViewerState&)>& alongside) {
    // The previous request's bytes are freed outside the lock.
    ViewerRequest dropped;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        ViewerState& s = lockedState();
        dropped = std::move(s.request);
        s.request = std::move(request);
        s.request.loadRequested = true;
        ++s.handOvers;
        // Runs with the lock held, so it must use the state it is given and not call withState.
        if (alongside) alongside(s);
    }
}

bool takeRequest(ViewerRequest& out) {
    std::lock_guard<std::mutex> lock(stateMutex());
    ViewerRequest& pending = lockedState().request;
    if (!pending.loadRequested) return false;
    out = std::move(pending);
    // Moving a bool only copies it; without this reset loadRequested would stay true and the
    // request would be taken twice.
    pending = ViewerRequest{};
    out.loadRequested = false;
    return true;
}

}  // namespace recomp::viewer
