/*
 * Connects guest addresses and symbol names to host functions while the recompiled game runs.
 * Guest calls go through Ctx::call, which searches the function table of the module given to
 * setGameModule, and the symbol index is rebuilt on the first lookup after that module changes.
 * Function entries pass through trace_enter, which fills a per-thread ring that the crash-report
 * helpers read back. The special registers and the time base are shared by all threads, and
 * scheduler questions are forwarded to hooks installed from outside.
 */
#include "src/recomp/console/core/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/recomp/console/core/diagnostics.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/thread_stack.h"
#include "src/recomp/module_abi.h"

namespace recomp {

namespace {

constexpr u32 kRingSize = 64;
// The entry check fires while 128 KiB of host stack are still left, so the fatal report has room
// to run.
constexpr std::uintptr_t kStackReserve = 0x20000;
// timeBase has this rate built into its 405/10000 factor, so the two must change together.
constexpr u64 kTicksPerSecond = 40500000;

// Built on first use, so a registrar in another unit's static initialiser finds a constructed map
// whatever the initialisation order.
std::unordered_map<std::string, HleFn>& registry() {
    static std::unordered_map<std::string, HleFn> map;
    return map;
}

std::atomic<const GameModule*> s_module{nullptr};

// Symbol lookups, built once per loaded module.
struct SymIndex {
    // The module the index was built from. A mismatch with s_module marks it stale; null is a
    // valid value and goes with empty tables.
    const GameModule* module = nullptr;
    // When a name occurs twice, emplace keeps the address listed first.
    std::unordered_map<std::string, u32> byName;
    std::vector<std::pair<u32, const char*>> byAddr;
};
std::mutex s_indexMutex;
std::atomic<const SymIndex*> s_index{nullptr};

const SymIndex& symIndex() {
    const GameModule* m = s_module.load(std::memory_order_acquire);
    const SymIndex* idx = s_index.load(std::memory_order_acquire);
    if (idx && idx->module == m) return *idx;
    std::lock_guard<std::mutex> lock(s_indexMutex);
    // Checked again under the lock, because another thread may have built the index while this one
    // waited.
    idx = s_index.load(std::memory_order_acquire);
    if (idx && idx->module == m) return *idx;
    // The previous index stays allocated: another thread may still read it,
    // and a module is replaced at most a few times per run.
    auto* fresh = new SymIndex;
    fresh->module = m;
    if (m) {
        for (u32 i = 0; i < m->symCount; ++i) {
            const SymEntry& s = m->syms[i];
            if (!s.name) continue;
            fresh->byName.emplace(s.name, s.addr);
            fresh->byAddr.emplace_back(s.addr, s.name);
        }
        // Stable, so symbols sharing an address keep their table order; describeAddress then
        // reports the last one listed.
        std::stable_sort(fresh->byAddr.begin(), fresh->byAddr.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Published only once filled: the release store pairs with the acquire loads above, so a
    // reader that sees the pointer also sees complete tables.
    s_index.store(fresh, std::memory_order_release);
    return *fresh;
}

struct ThreadTrace {
    u32 callee[kRingSize] = {};
    u32 caller[kRingSize] = {};
    // Total entries ever recorded, not wrapped. The next slot to write is count % 64 and the
    // newest entry sits at (count - 1) % 64.
    u64 count = 0;
    bool stackKnown = false;
    // Set at the first attempt even if it fails, so the stack bounds are asked for once per
    // thread.
    bool stackRead = false;
    std::uintptr_t stackLow = 0, stackHigh = 0;
};
thread_local ThreadTrace t_trace;

u32 s_spr[1024] = {};

// Read during static initialisation, and safe to ask from other units' initialisers.
std::int64_t startNs() {
    static const std::int64_t v = hostNanos();
    return v;
}
// Forces the start-up reading during static initialisation; otherwise it would be taken at the
// first timeBase call.
const std::int64_t s_startAtInit = startNs();
std::atomic<u64> s_bootTicks{0};
// Host clock reading that goes with s_bootTicks: start-up until the boot
// sets the clock, then the moment it did (the start screen and a module
// build may lie in between and must not run the guest clock ahead).
std::atomic<std::int64_t> s_tickBaseNs{std::numeric_limits<std::int64_t>::min()};

// Replaced as a whole by setSchedHooks, so an entry left null there also removes an earlier hook.
SchedHooks s_hooks;

}  // namespace

// ---- registry --------------------------------------------------------------

void hleRegister(const char* name, HleFn fn) {
    if (!name) return;
    registry()[name] = fn;
}

HleFn hleLookup(const char* name) {
    if (!name) return nullptr;
    auto& map = registry();
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

void hleMissing(const char* name, u32 addr, Ctx& c) {
    fatal("SDK function %s (%08X) has no HLE implementation (lr=%08X)", name ? name : "?", addr, c.lr);
}

// ---- calls -----------------------------------------------------------------

void setGameModule(const GameModule* module) { s_module.store(module, std::memory_order_release); }
const GameModule* gameModule() { return s_module.load(std::memory_order_acquire); }

void Ctx::call(u32 addr) {
    const GameModule* m = gameModule();
    if (m && m->funcs) {
        const FuncEntry* end = m->funcs + m->funcCount;
        // The binary search needs funcs sorted by ascending address. Only an exact match counts:
        // an address inside a function ends in callMissing, which does not return.
        const FuncEntry* it =
            std::lower_bound(m->funcs, end, addr, [](const FuncEntry& e, u32 a) { return e.addr < a; });
        if (it != end && it->addr == addr) {
            it->fn(*this);
            return;
        }
    }
    callMissing(*this, addr);
}

u32 callGuest(Ctx& c, u32 addr, u32 a0, u32 a1, u32 a2, u32 a3) {
    const u32 savedLr = c.lr;
    c.r[3] = a0;
    c.r[4] = a1;
    c.r[5] = a2;
    c.r[6] = a3;
    c.call(addr);
    // Only lr is put back. r3 to r6, and whatever else the callee changes, stay changed, so a
    // caller that needs them must save them first.
    c.lr = savedLr;
    return c.r[3];
}

void callOriginal(Ctx& c, const char* name) {
    // Freed with the thread.
    thread_local std::unordered_map<const char*, GuestFn> cache;
    auto hit = cache.find(name);
    if (hit != cache.end()) {
        hit->second(c);
        return;
    }
    const u32 a = guestSymbol(name);
    const GameModule* m = gameModule();
    for (u32 i = 0; m && m->orig && i < m->origCount; ++i) {
        if (m->orig[i].addr == a) {
            // Cached before the body runs, so a nested call with the same literal already skips
            // the symbol lookup and the linear scan.
            cache.emplace(name, m->orig[i].fn);
            m->orig[i].fn(c);
            return;
        }
    }
    fatal("callOriginal: %s is not listed in tools/recomp/hooks.txt", name);
}

void callMissing(Ctx& c, u32 addr) {
    // Every address where a function or an entry starts is known when the
    // module is built; the ones left are jumps the recompiler cannot follow.
    if (addr != 0)
        fatal(
            "call to %08X: no function starts there (lr=%08X): code built at run time or a computed label "
            "is not supported",
            addr, c.lr);
    const u32 r3 = c.r[3];
    // Reads the first word of the object r3 may point to, but only inside the guest range, so a
    // wild r3 does not break the report itself.
    const u32 vtable = (g_mem && r3 >= 0x80000000u && r3 <= 0x81FFFFFFu) ? rd32(r3) : 0u;
    fatal("call to null (lr=%08X) r3=%08X vtable=%08X r12=%08X", c.lr, r3, vtable, c.r[12]);
}

void unimplementedInstruction(Ctx&, u32 pc, u32 insn) { fatal("unimplemented instruction %08X at %08X", insn, pc); }

void Ctx::unimplemented(u32 pc, u32 insn) { unimplementedInstruction(*this, pc, insn); }

// ---- symbols ---------------------------------------------------------------

u32 guestSymbol(const char* name) {
    const SymIndex& idx = symIndex();
    auto it = name ? idx.byName.find(name) : idx.byName.end();
    if (it == idx.byName.end()) fatal("guest symbol %s not found", name ? name : "(null)");
    return it->second;
}

u32 findGuestSymbol(const char* name) {
    const SymIndex& idx = symIndex();
    auto it = name ? idx.byName.find(name) : idx.byName.end();
    return it == idx.byName.end() ? 0 : it->second;
}

std::string describeAddress(u32 a) {
    const SymIndex& idx = symIndex();
    // Finds the first symbol above a; the one before it covers a. With symbols at 80003000 and
    // 80003100, 80003104 gives the second name plus 0x4. If a lies below every symbol there is no
    // predecessor, hence the begin() test before std::prev.
    auto it = std::upper_bound(idx.byAddr.begin(), idx.byAddr.end(), a,
                               [](u32 v, const std::pair<u32, const char*>& e) { return v < e.first; });
    char buf[160];
    if (it == idx.byAddr.begin() || a - std::prev(it)->first > 0x10000u) {
        std::snprintf(buf, sizeof buf, "%08X", a);
    } else {
        const auto& e = *std::prev(it);
        std::snprintf(buf, sizeof buf, "%s+0x%X (%08X)", e.second, a - e.first, a);
    }
    return buf;
}

// ---- tracing ---------------------------------------------------------------

void trace_enter(u32 addr, Ctx& c) {
    diag::coverageEnter(addr);

    if (diag::seedOn()) {
        // Looked up once, and only when a seed is forced, since guestSymbol is fatal without the
        // symbol. The seed replaces r3 before the trace line below is logged, so the log shows the
        // forced value.
        static const u32 srandAddr = guestSymbol("srand");
        if (addr == srandAddr) c.r[3] = diag::seedValue();
    }

    c.lastFn = addr;
    // This 32-entry ring travels with the guest context, while t_trace belongs to the host thread.
    c.ring[c.ringPos & 31u] = addr;
    c.ringPos += 1;

    ThreadTrace& t = t_trace;
    t.callee[t.count % kRingSize] = addr;
    t.caller[t.count % kRingSize] = c.lr;
    t.count += 1;

    if (!t.stackRead) {
        t.stackRead = true;
        t.stackKnown = currentThreadStack(t.stackLow, t.stackHigh);
    }
    if (t.stackKnown) {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        // The host stack grows downwards, so running out means nearing stackLow.
        if (here < t.stackLow + kStackReserve)
            fatal("host stack exhausted (%zu KiB used; runaway guest recursion?) guest r1=%08X",
                  static_cast<std::size_t>((t.stackHigh - here) / 1024), c.r[1]);
    }

    if (diag::traceLogs(addr)) logf("[trace] %08X lr %08X r3 %08X r4 %08X r5 %08X", addr, c.lr, c.r[3], c.r[4], c.r[5]);
}

void lastGuestCalls() {
    if (!g_traceOn) return;
    const ThreadTrace& t = t_trace;
    std::string out = "last guest calls on this thread (oldest first):\n";
    const u64 n = t.count < kRingSize ? t.count : kRingSize;
    // With count 70, i runs from 6 to 69: slots 6 to 63, then 0 to 5, which is oldest first.
    for (u64 i = t.count - n; i < t.count; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "  %08X (from %08X)\n", t.callee[i % kRingSize], t.caller[i % kRingSize]);
        out += line;
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
}

bool lastCall(u32& callee, u32& caller) {
    const ThreadTrace& t = t_trace;
    // Tested first because count - 1 would wrap around on an empty ring.
    if (t.count == 0) {
        callee = caller = 0;
        return false;
    }
    callee = t.callee[(t.count - 1) % kRingSize];
    caller = t.caller[(t.count - 1) % kRingSize];
    return true;
}

u32 recentCalls(u32* callees, u32 max) {
    const ThreadTrace& t = t_trace;
    u32 n = 0;
    // Stops at max, at the oldest entry or after 64 steps, beyond which slots are overwritten.
    // With count 70, i goes from 70 down to 7.
    for (u64 i = t.count; i > 0 && n < max && t.count - i < kRingSize; --i)
        callees[n++] = t.callee[(i - 1) % kRingSize];
    return n;
}

// ---- special registers and time base ----------------------------------------

u32 readSpr(Ctx&, u32 spr) { return s_spr[spr & 0x3FFu]; }
void writeSpr(Ctx&, u32 spr, u32 v) { s_spr[spr & 0x3FFu] = v; }
u32* sprTable() { return s_spr; }

u32 Ctx::mfspr(u32 spr) { return readSpr(*this, spr); }
void Ctx::mtspr(u32 spr, u32 v) { writeSpr(*this, spr, v); }

void initTimeBase() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    if (const std::tm* g = std::gmtime(&t)) utc = *g;
    utc.tm_isdst = -1;  // the system decides daylight saving
    // Reading UTC fields as local time shifts the result by the zone offset. At UTC+2, t =
    // 1000000000 gives 999992800, so offset is 7200 and seconds becomes 53322400.
    const std::time_t asLocal = std::mktime(&utc);
    const s64 offset = static_cast<s64>(t) - static_cast<s64>(asLocal);
    const s64 seconds = static_cast<s64>(t) + offset - 946684800;
    s_tickBaseNs.store(hostNanos());
    s_bootTicks.store(static_cast<u64>(seconds) * kTicksPerSecond);
}

u64 timeBase() {
    std::int64_t base = s_tickBaseNs.load();
    // The minimum value means initTimeBase has not run; ticks then count from zero at start-up.
    if (base == std::numeric_limits<std::int64_t>::min()) base = startNs();
    s64 ns = hostNanos() - base;
    // A negative difference would become a huge unsigned tick count.
    if (ns < 0) ns = 0;
    // Splitting off whole blocks of 10000 keeps the product small, where n * 405 could overflow.
    // For n = 25000: 2 * 405 + 5000 * 405 / 10000 = 810 + 202 = 1012.
    const u64 n = static_cast<u64>(ns);
    // 0.0405 ticks per nanosecond, exact in integers.
    return s_bootTicks.load() + (n / 10000) * 405 + (n % 10000) * 405 / 10000;
}

u32 readTimeBase(Ctx&, u32 spr) {
    const u64 tb = timeBase();
    // Any number other than 269 yields the lower half.
    return spr == 269 ? static_cast<u32>(tb >> 32) : static_cast<u32>(tb);
}

u32 Ctx::mftb(u32 spr) { return readTimeBase(*this, spr); }

// ---- scheduler hooks --------------------------------------------------------

void setSchedHooks(const SchedHooks& hooks) { s_hooks = hooks; }

void service_irq(Ctx& c) {
    if (s_hooks.serviceIrq) s_hooks.serviceIrq(c);
}

u32 currentGuestThreadAddress() { return s_hooks.currentThreadAddress ? s_hooks.currentThreadAddress() : 0u; }
bool inInterruptHandler() { return s_hooks.inInterrupt ? s_hooks.inInterrupt() : false; }

}  // namespace recomp
