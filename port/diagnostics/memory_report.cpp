/*
 * Turns a call made once per frame into log lines printed at a fixed period. The periodic path
 * keeps its time in g_clock, reads the process figures from /proc/self/status and malloc's
 * statistics, then adds the renderer's counts, the object tables and, last, the tracked
 * allocations. Clock and counts come through small getters that prefer a replacement held in
 * g_sources, under g_sourcesMutex, and otherwise ask the real source. Tracking is a separate path:
 * recording is armed once, and each report then scans the allocation sites and prints a total, a
 * line per module group and the call stacks of sites that grew.
 */
#include "port/diagnostics/memory_report.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "port/diagnostics/allocation.h"
#include "port/diagnostics/symbols.h"
#include "prism/gfx/caches.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/gx/bridge.h"
#include "support/clock.h"
#include "support/environment.h"

namespace port::mem {

namespace {

constexpr double kMiB = 1048576.0;

// The getters hold this while they call a replacement, so a replacement must not call setSources:
// the mutex is not recursive. The real sources are asked after it is released.
std::mutex g_sourcesMutex;
testing::Sources g_sources;

// The period is in seconds, start and last in nanoseconds. A separate flag marks the first call
// because 0 is a valid reading of a replaced clock.
struct ReportClock {
    bool started = false;
    double period = 60;
    std::int64_t start = 0;
    std::int64_t last = 0;
};
// Has no lock, unlike g_sources: report and testing::restart must not run at the same time.
ReportClock g_clock;

std::int64_t nowNanos() {
    {
        std::lock_guard lock(g_sourcesMutex);
        if (g_sources.clockNanos) return g_sources.clockNanos();
    }
    return support::steadyNanos();
}

bool trackingRequested() {
    // Read once, at the first call, so a later change of the variable has no effect. Only the
    // first character is looked at: "2" and "25" both count as a request.
    static const bool requested = [] {
        const char* v = support::envText("QV_MEM_TRACK");
        return v && (v[0] == '1' || v[0] == '2');
    }();
    return requested;
}

void rendererCounters(RendererCounters& c) {
    {
        std::lock_guard lock(g_sourcesMutex);
        if (g_sources.renderer) {
            g_sources.renderer(c);
            return;
        }
    }
    prism::gfx::MemoryStats s;
    prism::gfx::collect_stats(s);
    c.textures = s.live_textures;
    c.textureBytes = s.texture_bytes;
    c.textureObjects = s.texture_objects;
    c.contentCacheEntries = s.content_entries;
    c.contentCacheBytes = s.content_bytes;
    c.tluts = s.tluts;
    c.copyTextures = s.copy_textures;
    c.copyCacheEntries = s.copy_entries;
    c.copyCacheBytes = s.copy_bytes;
    c.bindGroups = s.bind_groups;
    c.samplers = s.samplers;
    c.pipelines = s.pipelines;
    c.shaderModules = s.shader_modules;
    c.efbToRamCopies = s.efb_ram_copies;
    c.byteBuffers = s.byte_buffers;
    c.byteBufferBytes = s.byte_buffer_bytes;
    c.decoded = s.decoded;
    c.written = s.written;
    c.guestCopies = s.guest_copies;
}

void objectTables(std::uint32_t& t, std::uint32_t& ft, std::uint32_t& l, std::uint32_t& fl) {
    {
        std::lock_guard lock(g_sourcesMutex);
        if (g_sources.objectTables) {
            g_sources.objectTables(t, ft, l, fl);
            return;
        }
    }
    recomp::gx::objectTableStats(t, ft, l, fl);
}

std::uint32_t gameFrames() {
    {
        std::lock_guard lock(g_sourcesMutex);
        if (g_sources.gameFrames) return g_sources.gameFrames();
    }
    return recomp::frame::gameFrames();
}

// "VmRSS:  1234 kB" and its like, in kB; -1 when absent.
double statusKb(const std::string& status, const char* key) {
    // The key carries its colon, so the number follows it directly; strtod skips the blanks and
    // stops before "kB".
    const std::size_t at = status.find(key);
    if (at == std::string::npos) return -1;
    return std::strtod(status.c_str() + at + std::strlen(key), nullptr);
}

}  // namespace

double reportPeriod() { return support::envNumber("QV_MEM_LOG").value_or(60); }

void takeSnapshot(MemorySnapshot& s) {
    // Starts from -1 everywhere, so a figure that cannot be read stays unknown instead of keeping
    // the caller's old value. If the status file does not open, the text is empty and every lookup
    // below gives -1.
    s = MemorySnapshot{};
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double rss = statusKb(status, "VmRSS:"), hwm = statusKb(status, "VmHWM:");
    // A status without a VmSwap line gives -1 here; the sum below counts that as 0, so it does not
    // lower the private figure.
    const double anon = statusKb(status, "RssAnon:"), swap = statusKb(status, "VmSwap:");
    // The file counts in units of 1024 bytes, so one division gives MiB: 204800 kB becomes 200.
    if (rss >= 0) s.workingSet = rss / 1024;
    if (hwm >= 0) s.peakWorkingSet = hwm / 1024;
    // Private memory: what the process alone holds, in memory or swapped out.
    if (anon >= 0) s.privateBytes = (anon + (swap > 0 ? swap : 0)) / 1024;
    // No GPU memory query on this system: the GPU figures stay unknown.
    const struct mallinfo2 heap = mallinfo2();
    // Blocks in use inside malloc's arenas plus the large ones it maps on their own; either figure
    // alone would miss part of the heap.
    const double heapBytes = static_cast<double>(heap.uordblks) + static_cast<double>(heap.hblkhd);
    s.heapTotal = heapBytes / kMiB;
    if (trackingRequested() && heapBytes > 16.0 * kMiB)
        recomp::logf("[mem] heaps over 16 MB: malloc (process heap) %.0f MB", heapBytes / kMiB);
}

// The first call only starts the clock: now equals last, so with a positive period the time test
// fails and the first lines come one full period later.
void report() {
    const std::int64_t now = nowNanos();
    if (!g_clock.started) {
        g_clock.started = true;
        g_clock.period = reportPeriod();
        g_clock.start = g_clock.last = now;
    }
    // Must come before the time test: with a period of 0 that test would never hold the report
    // back, and each frame would print.
    if (g_clock.period <= 0) return;
    if (static_cast<double>(now - g_clock.last) < g_clock.period * 1e9) return;
    // Counts from this report, not from when it was due, so delays are not made up: with a period
    // of 60 s, a report at 61 s puts the next at 121 s or later.
    g_clock.last = now;

    MemorySnapshot s;
    takeSnapshot(s);
    // The optional parts stay empty while their figure is unknown, so they vanish from the line.
    // takeSnapshot sets no GPU figure, which leaves gpuText empty.
    char heapText[48] = "", gpuText[96] = "";
    if (s.heapTotal >= 0) std::snprintf(heapText, sizeof heapText, ", heaps %.0f MB", s.heapTotal);
    if (s.gpuLocal >= 0)
        std::snprintf(gpuText, sizeof gpuText, ", GPU local %.0f MB, GPU shared %.0f MB", s.gpuLocal, s.gpuShared);
    recomp::logf("[mem] %.0f s, guest frame %u: private %.0f MB%s, working set %.0f MB (peak %.0f MB)%s",
                 static_cast<double>(now - g_clock.start) / 1e9, gameFrames(), s.privateBytes, heapText, s.workingSet,
                 s.peakWorkingSet, gpuText);

    RendererCounters c;
    rendererCounters(c);
    using ull = unsigned long long;
    // The arguments pair with the format by position only; a new counter needs its text and its
    // argument at the same place. The ull casts match %llu whatever type std::uint64_t is on the
    // platform.
    recomp::logf(
        "[mem] prism: textures %llu (%.0f MB), texture objects %llu, content cache %llu (%.0f MB), TLUTs %llu, copy "
        "textures %llu, copy cache %llu (%.0f MB), bind groups %llu, samplers %llu, pipelines %llu, shader modules "
        "%llu, EFB-to-RAM copies %llu, byte buffers %llu (%.0f MB), decoded %llu, written %llu, guest copies %llu",
        ull(c.textures), static_cast<double>(c.textureBytes) / kMiB, ull(c.textureObjects), ull(c.contentCacheEntries),
        static_cast<double>(c.contentCacheBytes) / kMiB, ull(c.tluts), ull(c.copyTextures), ull(c.copyCacheEntries),
        static_cast<double>(c.copyCacheBytes) / kMiB, ull(c.bindGroups), ull(c.samplers), ull(c.pipelines),
        ull(c.shaderModules), ull(c.efbToRamCopies), ull(c.byteBuffers), static_cast<double>(c.byteBufferBytes) / kMiB,
        ull(c.decoded), ull(c.written), ull(c.guestCopies));

    std::uint32_t textures = 0, freeTextures = 0, tluts = 0, freeTluts = 0;
    objectTables(textures, freeTextures, tluts, freeTluts);
    recomp::logf("[mem] port: texture objects %u (%u free), TLUT objects %u (%u free)", textures, freeTextures, tluts,
                 freeTluts);
    reportTracked();
}

void startTracking() {
    if (!trackingActive()) return;
    // Lives to the end of the function, so it covers both the arming and the log line.
    ReentryScope quiet;
    armHeapRecording();
    recomp::logf(
        "[mem] QV_MEM_TRACK=%d: recording %s", trackingMode(),
        heapMode() ? "every module's heap allocations (malloc and its kin)" : "C++ allocations (operator new)");
}

// ---- the tracked report --------------------------------------------------------------

namespace {

// The C library, the loader, the C++ library, the unwinder and the
// sanitizers' runtimes: frames there say nothing of who asked.
bool systemModule(const std::string& path) {
    // Compares the start of the file name only. The dot in "libc.so" matters: libc.so.6 is a
    // system module, libcurl.so.4 is not.
    const std::string_view name = symbols::baseName(path);
    for (const char* prefix :
         {"libc.so", "ld-linux", "libstdc++", "libgcc_s", "libm.so", "libasan", "libtsan", "libubsan", "libpthread"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// One loaded module's share of the tracked bytes. The base address identifies it; the path only
// serves for its printed name.
struct ModuleTotal {
    std::uint64_t base = 0;
    std::string path;
    std::int64_t live = 0;
    std::int64_t growth = 0;
};

// Allocation plumbing that would hide the real caller. The match is case-sensitive and may lie
// anywhere in the name, so "allocate" also drops deallocate and reallocate, and "std::_" drops a
// function that merely has such a type among its template arguments.
bool skippedName(const std::string& name) {
    for (const char* s : {"operator new", "allocate", "_Allocate", "std::_", "make_shared", "absl::container_internal"})
        if (name.find(s) != std::string::npos) return true;
    return false;
}

}  // namespace

void reportTracked() {
    if (!trackingActive()) return;
    // Taken before the scan and held to the end, because everything below builds vectors and
    // strings of its own.
    ReentryScope quiet;
    const bool heap = heapMode();
    const TrackedScan scan = scanSites();
    if (!scan.sites) return;

    std::vector<ModuleTotal> modules;
    // Only heap mode groups by module; otherwise the list stays empty and the module line is not
    // printed.
    if (heap) {
        for (std::uint32_t i = 0; i < scan.siteCount; ++i) {
            const SiteSnapshot& s = scan.sites[i];
            // A site with nothing live is left out together with its growth, so the module growths
            // need not add up to the total growth.
            if (s.liveBytes <= 0) continue;
            symbols::CodeModule found;
            bool have = false;
            // Walks from the first stored frame and stops at the first module that is not a system
            // one. The whole site is charged to that single module, so no bytes are counted twice.
            for (int f = 0; f < kSiteFrames && s.frames[f] != 0 && !have; ++f) {
                symbols::CodeModule m;
                if (symbols::moduleOf(s.frames[f], m) && !systemModule(m.path)) {
                    found = m;
                    have = true;
                }
            }
            if (!have) continue;
            auto it = std::find_if(modules.begin(), modules.end(),
                                   [&](const ModuleTotal& t) { return t.base == found.base; });
            if (it == modules.end()) {
                // With 48 modules known, sites of further ones are passed over, but the loop goes
                // on: later sites of the known modules still count.
                if (modules.size() >= 48) continue;
                modules.push_back({found.base, found.path, 0, 0});
                // push_back may have moved the elements, so the iterator is taken anew.
                it = modules.end() - 1;
            }
            it->live += s.liveBytes;
            it->growth += s.growthBytes;
        }
    }

    recomp::logf("[mem] tracked %s: %.1f MB live, %+.1f MB since the first report%s",
                 heap ? "heap allocations" : "C++ heap", static_cast<double>(scan.liveTotal) / kMiB,
                 static_cast<double>(scan.growthTotal) / kMiB, scan.baselineNow ? " (baseline taken now)" : "");

    if (!modules.empty()) {
        std::sort(modules.begin(), modules.end(),
                  [](const ModuleTotal& a, const ModuleTotal& b) { return a.live > b.live; });
        std::string line = "[mem]   by module (live, since the first report):";
        // A part holds at most 159 characters, so a line of 923 can still reach 1082; the cut at
        // 1024 below catches that.
        for (std::size_t i = 0; i < modules.size() && i < 10 && line.size() < 924; ++i) {
            char part[160];
            const std::string name(symbols::baseName(modules[i].path));
            std::snprintf(part, sizeof part, " %s %.0f MB (%+.0f)", name.empty() ? "?" : name.c_str(),
                          static_cast<double>(modules[i].live) / kMiB, static_cast<double>(modules[i].growth) / kMiB);
            line += part;
        }
        if (line.size() > 1024) line.resize(1024);
        // Passed as an argument, not as the format: a module name may contain a percent sign.
        recomp::logf("%s", line.c_str());
    }

    // The first report takes the baseline: no site has grown yet.
    if (scan.baselineNow) return;
    // The first grownCount entries of the scan are the ones listed, twelve at the utmost.
    for (std::uint32_t i = 0; i < scan.grownCount && i < 12; ++i) {
        const SiteSnapshot& s = scan.sites[i];
        char head[160];
        std::snprintf(head, sizeof head,
                      "[mem]   %+.2f MB (%+lld allocations, %.2f MB live):", static_cast<double>(s.growthBytes) / kMiB,
                      static_cast<long long>(s.growthCount), static_cast<double>(s.liveBytes) / kMiB);
        std::string line = head;
        int added = 0;
        // A zero frame ends the stack. Only frames that get printed count towards the six, so
        // skipped ones do not shorten the useful part.
        for (int f = 0; f < kSiteFrames && s.frames[f] != 0 && added < 6 && line.size() < 1400; ++f) {
            const std::uint64_t pc = s.frames[f];
            symbols::CodeModule m;
            const bool inModule = symbols::moduleOf(pc, m);
            if (heap && (!inModule || systemModule(m.path))) continue;
            // A return address: the call itself lies just before it.
            std::string name;
            std::uint64_t start = 0;
            // When neither lookup knows the address, the module and offset are printed instead: pc
            // 0x401234 in a module based at 0x400000 gives "+0x1234". The offset uses the return
            // address itself, not pc - 1.
            if (!symbols::functionAt(pc - 1, name, start) && !symbols::guestFunctionAt(pc - 1, name)) {
                char text[160];
                if (inModule)
                    std::snprintf(text, sizeof text, "%s+0x%llx", std::string(symbols::baseName(m.path)).c_str(),
                                  static_cast<unsigned long long>(pc - m.base));
                else std::snprintf(text, sizeof text, "?");
                name = text;
            }
            // Tested before the source line is looked up, so a dropped frame costs no such lookup.
            if (skippedName(name)) continue;
            std::string file;
            unsigned lineNumber = 0;
            if (symbols::sourceLineAt(pc - 1, file, lineNumber))
                line +=
                    " " + name + " (" + std::string(symbols::baseName(file)) + ":" + std::to_string(lineNumber) + ") <";
            else line += " " + name + " <";
            ++added;
        }
        // The loop checks the length before adding a frame, and a symbol name has no limit of its
        // own, so one long name can still overshoot.
        if (line.size() > 1600) line.resize(1600);
        recomp::logf("%s", line.c_str());
    }
}

namespace testing {

// Replaces the whole set: a member left empty here goes back to the real source, even if an
// earlier call had replaced it.
void setSources(Sources sources) {
    std::lock_guard lock(g_sourcesMutex);
    g_sources = std::move(sources);
}

// Leaves the sources in place. The next report call asks for the period again and only starts the
// clock.
void restart() { g_clock = ReportClock{}; }

}  // namespace testing

}  // namespace port::mem
