/*
 * Samples the stacks of registered threads for a set time and writes a text profile per thread
 * kind. The first registration settles the configuration and, if profiling is on, starts one
 * detached sampler thread; the threads themselves only enter their id in a shared list guarded by
 * listMutex. After the delay the sampler repeatedly copies that list, collects the live threads'
 * stacks and stores them. Names are looked up only once sampling is over, then the text is built,
 * written and the finished flag set.
 */
#include "port/diagnostics/profiler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "port/diagnostics/profiler_internal.h"
#include "port/diagnostics/symbols.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"
#include "support/thread_services.h"

namespace port::profile {

namespace {

// The scheduler's wait for the guest turn: a guest thread there does no work.
constexpr const char* kTurnWait = "waitTurn";

// Indexed by kind, so the order must follow the kind numbers. The same words select kinds in the
// spec text and head the sections of the profile.
const char* const kKindNames[kKinds] = {"host", "render", "fifo", "guest", "timer", "audio"};

// Entries are never removed, only marked as not alive, so slot equals the index in the list and is
// never given out twice.
struct Registered {
    unsigned long thread;
    int kind;
    int slot;
    bool alive;
};

// A registered thread may end after main has returned (a detached one, at
// exit): the list and its lock are never destroyed.
std::mutex& listMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<Registered>& registeredThreads() {
    static auto* list = new std::vector<Registered>;
    return *list;
}
std::once_flag g_configured;
// This and g_on are written only inside the call_once, before the sampler thread is created, so
// later readers need no lock.
Spec g_spec;
bool g_on = false;
std::atomic<bool> g_finished{false};

// Guards the cache of names by address. The profile asks for a name per frame of each sample, and
// the same addresses recur.
std::mutex g_namesMutex;
std::unordered_map<std::uint64_t, std::string> g_names;

// Marks the thread's entry when the thread ends, so that its id, once the
// system gives it to another thread, is not sampled under this kind.
struct Registration {
    unsigned long thread = 0;
    // Runs when the thread ends. An id of 0 means the thread was never entered in the list.
    ~Registration() {
        if (!thread) return;
        std::lock_guard lock(listMutex());
        for (Registered& r : registeredThreads())
            if (r.thread == thread) r.alive = false;
    }
};
thread_local Registration t_registration;

// The innermost frame is the address being executed; the others are return addresses, which may
// already lie in the next function when a call ends its own. One byte back is inside the call:
// 0x1005 is looked up as 0x1004.
std::string exactOrCall(std::uint64_t address, bool exact) { return symbolize(exact ? address : address - 1); }

void sampler() {
    support::setThreadName("Profiler");
    std::this_thread::sleep_for(std::chrono::duration<double>(g_spec.delay));
    recomp::logf("[profile] sampling for %.0f s", g_spec.seconds);
    // Room for 8000 samples a second, so 10 s gives 80016. Reserved in advance and never exceeded,
    // so the store does not reallocate while sampling; a full store ends the run early.
    const std::size_t room = static_cast<std::size_t>(8000.0 * g_spec.seconds) + 16;
    std::vector<ProfileSample> store;
    store.reserve(room);
    detail::installSampling();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(g_spec.seconds));
    std::vector<Registered> pass;
    std::vector<unsigned long> ids;
    std::vector<int> slots, counts;
    // Rows go by position in ids, not by slot. add admits no more than kMaxThreads entries, so the
    // rows suffice.
    std::vector<std::uint64_t[kSampleFrames]> frames(detail::kMaxThreads);
    while (std::chrono::steady_clock::now() < end && store.size() < room) {
        {
            // Only the copy is made under the lock, so threads that register or end do not wait
            // for a whole sampling pass.
            std::lock_guard lock(listMutex());
            pass = registeredThreads();
        }
        ids.clear();
        slots.clear();
        for (const Registered& r : pass)
            if (r.alive) {
                ids.push_back(r.thread);
                slots.push_back(r.slot);
            }
        counts.assign(ids.size(), 0);
        detail::sampleThreads(ids.data(), slots.data(), static_cast<int>(ids.size()), frames.data(), counts.data());
        // Walks the same copy as above and counts only live entries, to stay in step with ids:
        // with A live, B ended and C live, C is at index 1.
        std::size_t k = 0;
        for (const Registered& r : pass) {
            if (!r.alive) continue;
            const std::size_t i = k++;
            if (counts[i] <= 0 || store.size() >= room) continue;
            ProfileSample s;
            s.kind = static_cast<std::uint32_t>(r.kind);
            s.count = static_cast<std::uint32_t>(counts[i]);
            for (int f = 0; f < counts[i]; ++f) s.frames[f] = frames[i][f];
            store.push_back(s);
        }
        detail::napMicroseconds(500);
    }
    recomp::logf("[profile] %zu samples; symbolizing", store.size());
    // Lookups wait until here so that their cost does not slow the sampling.
    const std::string text = profileText(store, exactOrCall);
    if (std::FILE* f = std::fopen(g_spec.path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        // Buffered text may reach the disk only at the close, so its result decides whether
        // success is logged.
        const bool ok = std::fclose(f) == 0;
        if (ok) recomp::logf("[profile] written to %s", g_spec.path.c_str());
    }
    // Set last and also when the file could not be opened: it means the run is over, not that a
    // profile exists.
    g_finished.store(true);
}

void configure(const Spec* given) {
    if (given) {
        g_spec = *given;
        g_on = true;
    } else {
        g_on = parseSpec(support::envText("QV_PROFILE"), g_spec);
    }
    // Nobody joins this thread, so a process that exits before the sampler is done leaves no
    // complete profile.
    if (g_on) std::thread(sampler).detach();
}

// Enters the calling thread. The range test comes before the shift, which needs a valid kind. A
// live thread that registers again keeps its first kind.
void add(int kind) {
    if (!g_on || kind < 0 || kind >= kKinds || !(g_spec.kindMask & (1u << kind))) return;
    const unsigned long self = detail::threadId();
    std::lock_guard lock(listMutex());
    for (Registered& r : registeredThreads())
        if (r.thread == self && r.alive) return;
    // A slot of its own for its answers; a thread past the last slot is not sampled.
    const int slot = static_cast<int>(registeredThreads().size());
    if (slot >= detail::kMaxThreads) return;
    registeredThreads().push_back({self, kind, slot, true});
    t_registration.thread = self;
    // Still under the lock: the sampler can copy the list only afterwards, so it never sees an
    // entry whose slot is not bound.
    detail::bindSlot(slot);
}

}  // namespace

const char* kindName(int kind) { return kind >= 0 && kind < kKinds ? kKindNames[kind] : "?"; }

// Takes "kinds,delay,seconds[,path]", for example "render+fifo,5,10,out.txt". The path runs to the
// end of the line and may contain commas. On failure spec is left untouched.
bool parseSpec(const char* text, Spec& spec) {
    if (!text) return false;
    char kinds[64] = "", path[512] = "";
    double delay = 0, seconds = 0;
    if (std::sscanf(text, "%63[^,],%lf,%lf,%511[^\n]", kinds, &delay, &seconds, path) < 3) return false;
    Spec s;
    s.delay = delay;
    s.seconds = seconds;
    if (path[0]) s.path = path;
    // Each "+"-separated piece that begins with a kind's name turns it on.
    for (const char* piece = kinds; *piece;) {
        const char* stop = std::strchr(piece, '+');
        const std::size_t length = stop ? static_cast<std::size_t>(stop - piece) : std::strlen(piece);
        for (int k = 0; k < kKinds; ++k) {
            const std::size_t n = std::strlen(kKindNames[k]);
            // "render+fifo" sets bits 1 and 2, a mask of 6. A longer piece such as "guests" still
            // selects guest; an unknown one is ignored.
            if (length >= n && std::strncmp(piece, kKindNames[k], n) == 0) s.kindMask |= 1u << k;
        }
        if (!stop) break;
        piece = stop + 1;
    }
    spec = s;
    return true;
}

void registerThread(int kind) {
    // Threads that arrive together wait here until the configuration is done, so add sees the
    // final g_on and g_spec.
    std::call_once(g_configured, configure, nullptr);
    add(kind);
}

std::string symbolize(std::uint64_t address) {
    {
        std::lock_guard lock(g_namesMutex);
        auto hit = g_names.find(address);
        if (hit != g_names.end()) return hit->second;
    }
    std::string name, guest;
    std::uint64_t start = 0;
    symbols::CodeModule module;
    const bool inModule = symbols::moduleOf(address, module);
    std::string_view file = symbols::baseName(module.path);
    // Guest functions are tried first and carry the module's name up to its first dot: function f
    // in game.so becomes "game!f".
    if (symbols::guestFunctionAt(address, guest)) {
        const std::size_t dot = file.find('.');
        name = std::string(file.substr(0, dot)) + "!" + guest;
    } else if (symbols::functionAt(address, name, start)) {
        // Functions outside the program keep the full file name, as in "libc.so.6!read"; the
        // program's own stay bare.
        if (inModule && !symbols::inProgram(address)) name = std::string(file) + "!" + name;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "?%llx", static_cast<unsigned long long>(address));
        name = text;
    }
    // The lock was released during the lookup, so two threads may resolve the same address;
    // emplace keeps the first result.
    std::lock_guard lock(g_namesMutex);
    g_names.emplace(address, name);
    return name;
}

// The second argument of name is true only for the innermost frame, which is an exact address.
std::string profileText(const std::vector<ProfileSample>& samples, std::string (*name)(std::uint64_t, bool)) {
    std::string out;
    for (int kind = 0; kind < kKinds; ++kind) {
        std::map<std::string, int> self, inclusive;
        int counted = 0;
        for (const ProfileSample& s : samples) {
            if (s.kind != static_cast<std::uint32_t>(kind) || s.count == 0) continue;
            std::vector<std::string> names;
            bool waiting = false;
            for (std::uint32_t i = 0; i < s.count && i < static_cast<std::uint32_t>(kSampleFrames); ++i) {
                names.push_back(name(s.frames[i], i == 0));
                const std::string& n = names.back();
                if (n.size() >= 10 && n.find(kTurnWait) != std::string::npos) waiting = true;
            }
            // Drops the whole sample, wherever in the stack the wait was found. It is missing from
            // counted too, so percentages refer to the remaining samples only.
            if (waiting) continue;
            ++counted;
            // A stack a, b, a adds one to a's self count, and one each to a and b in the inclusive
            // counts.
            ++self[names.front()];
            // A function met twice on one stack (recursion) counts once.
            for (const std::string& n : std::set<std::string>(names.begin(), names.end())) ++inclusive[n];
        }
        if (counted == 0) continue;
        auto ordered = [](const std::map<std::string, int>& counts) {
            std::vector<std::pair<std::string, int>> v(counts.begin(), counts.end());
            std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
                // Equal counts fall back to the name, so the same samples give the same text.
                return a.second != b.second ? a.second > b.second : a.first > b.first;
            });
            return v;
        };
        char line[64];
        std::snprintf(line, sizeof line, "== %s: %d samples\n-- self\n", kKindNames[kind], counted);
        out += line;
        const auto selfList = ordered(self);
        auto entry = [&](const std::pair<std::string, int>& e) {
            // 25 of 200 samples prints as " 12.50% ". Only the number goes through the small
            // buffer; the name is appended as a string of any length.
            std::snprintf(line, sizeof line, "%6.2f%% ", e.second * 100.0 / counted);
            out += line + e.first + "\n";
        };
        for (std::size_t i = 0; i < selfList.size() && i < 60; ++i) entry(selfList[i]);
        out += "-- inclusive\n";
        const auto inclusiveList = ordered(inclusive);
        for (std::size_t i = 0; i < inclusiveList.size() && i < 150; ++i) entry(inclusiveList[i]);
    }
    return out;
}

namespace testing {

void start(const Spec& spec, int kind) {
    // The given spec takes effect only if nothing configured the profiler before in this process;
    // the calling thread is offered to add either way.
    std::call_once(g_configured, configure, &spec);
    add(kind);
}

bool finished() { return g_finished.load(); }

}  // namespace testing

}  // namespace port::profile
