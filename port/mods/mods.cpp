#include "port/mods/mods.h"

#include <mutex>

namespace port::mods {

namespace {
std::mutex g_mutex;
ListState g_state;
}  // namespace

// This build has no mod site client: a fetch ends at once with the reason.
void startFetch() {
    std::lock_guard lock(g_mutex);
    if (g_state.loading) return;
    ++g_state.fetches;
    g_state.error = "this build has no mod browser";
}

ListState listState() {
    std::lock_guard lock(g_mutex);
    return g_state;
}

}  // namespace port::mods
