#include "src/recomp/game/viewer/guest_calls.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "src/recomp/console/core/dispatch.h"

namespace recomp::viewer {
namespace {

// The addresses by name, for the module they were read from (tests replace
// the module; the program loads one).
u32 symbolOf(const char* name) {
    static std::mutex m;
    static const GameModule* module = nullptr;
    static std::unordered_map<std::string, u32> known;
    std::lock_guard<std::mutex> lock(m);
    if (module != gameModule()) {
        known.clear();
        module = gameModule();
    }
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    const u32 a = guestSymbol(name);  // fatal when the game has no such symbol
    known.emplace(name, a);
    return a;
}

u32 call(Ctx& c, const char* name, std::initializer_list<u32> ints, std::initializer_list<double> floats) {
    const u32 addr = symbolOf(name);
    const Ctx saved = c;
    u32 reg = 3;
    for (u32 v : ints) c.r[reg++] = v;
    reg = 1;
    for (double v : floats) c.f[reg] = c.ps1[reg] = v, ++reg;
    c.call(addr);
    const u32 result = c.r[3];
    c = saved;
    return result;
}

}  // namespace

u32 guestCall(Ctx& c, const char* name, std::initializer_list<u32> ints) { return call(c, name, ints, {}); }

u32 guestCallF1(Ctx& c, const char* name, std::initializer_list<u32> ints, double f1) {
    return call(c, name, ints, {f1});
}

u32 guestCallFloats(Ctx& c, const char* name, std::initializer_list<u32> ints, std::initializer_list<double> floats) {
    return call(c, name, ints, floats);
}

}  // namespace recomp::viewer
