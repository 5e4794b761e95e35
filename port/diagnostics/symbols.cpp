/*
 * Finds the guest function behind a host address in the translated game module. The first look-up
 * builds an index of function starts sorted by host address, and a later one rebuilds it when the
 * game module pointer has changed. guestFunctionAt holds g_guestMutex throughout, since both the
 * index and its rebuild are shared. It relies on the platform's moduleOf: where that fails,
 * moduleBase stays 0 and no guest name is given.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "port/diagnostics/symbols.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/module_abi.h"

namespace port::symbols {

namespace {

// The game module's translated functions by host address, made once the
// module is there.
struct GuestIndex {
    const recomp::GameModule* module = nullptr;
    std::uint64_t moduleBase = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byHost;  // body start, guest address
};

std::mutex g_guestMutex;
GuestIndex g_guest;

// Call with g_guestMutex held. The module pointer is stored even when the module has no functions,
// so the empty index is kept too.
const GuestIndex& guestIndex() {
    const recomp::GameModule* m = recomp::gameModule();
    if (g_guest.module == m) return g_guest;
    g_guest = GuestIndex{};
    g_guest.module = m;
    if (!m || !m->funcs || m->funcCount == 0) return g_guest;
    CodeModule cm;
    if (moduleOf(reinterpret_cast<std::uint64_t>(m->funcs[0].fn), cm)) g_guest.moduleBase = cm.base;
    g_guest.byHost.reserve(m->funcCount);
    for (std::uint32_t i = 0; i < m->funcCount; ++i)
        g_guest.byHost.emplace_back(reinterpret_cast<std::uint64_t>(m->funcs[i].fn), m->funcs[i].addr);
    std::sort(g_guest.byHost.begin(), g_guest.byHost.end());
    return g_guest;
}

}  // namespace

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool guestFunctionAt(std::uint64_t address, std::string& name) {
    std::lock_guard lock(g_guestMutex);
    const GuestIndex& g = guestIndex();
    if (g.byHost.empty() || g.moduleBase == 0) return false;
    CodeModule cm;
    if (!moduleOf(address, cm) || cm.base != g.moduleBase) return false;
    // UINT32_MAX makes a body starting exactly at the address count as not greater. With starts
    // 0x100 and 0x200, both 0x200 and 0x210 give the second body.
    auto it = std::upper_bound(g.byHost.begin(), g.byHost.end(), std::make_pair(address, UINT32_MAX));
    if (it == g.byHost.begin()) return false;
    const std::uint32_t guest = std::prev(it)->second;
    const recomp::GameModule* m = g.module;
    // The symbol that starts exactly there names it; none gives its address.
    for (std::uint32_t i = 0; m->syms && i < m->symCount; ++i)
        if (m->syms[i].addr == guest && m->syms[i].name) {
            name = m->syms[i].name;
            return true;
        }
    char text[16];
    std::snprintf(text, sizeof text, "fn_%08X", guest);
    name = text;
    return true;
}

}  // namespace port::symbols
