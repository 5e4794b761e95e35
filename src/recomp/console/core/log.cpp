/*
 * Formats the runtime's messages, writes them to the standard streams and the run log, and keeps
 * the diagnostic switches. logf, errorf and logLine all end in writeLine, while fatal writes for
 * itself and then aborts. initDiagnostics fills g_diag from the environment and raises g_traceOn;
 * the functions in diag then answer from that state. It has to run before they are used, since
 * nothing else sets g_diag up.
 */
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/recomp/console/core/diagnostics.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/host_hooks.h"
#include "support/environment.h"
#include "support/text_format.h"

namespace recomp {

namespace {

constexpr std::size_t kRunLogLine = 2047;
// Size with the terminator, so the crash text and the run log keep at most 1023 characters of a
// fatal message; standard error gets it whole.
constexpr std::size_t kFatalText = 1024;
// One byte for each 4-byte word: 0x600000 entries cover 0x1800000 bytes, which is 24 MiB of code
// addresses.
constexpr std::size_t kCoverageBytes = 0x600000;

std::once_flag g_timeOnce;
bool g_logTime = false;
// Time of the first timed line, the zero point for the prefixes; -1 means none has been written.
std::atomic<std::int64_t> g_firstTimed{-1};

// Filled by initDiagnostics and only read afterwards, except for the map, whose bytes are atomic
// because they change on function entry.
struct Diagnostics {
    std::FILE* coverageFile = nullptr;
    std::unique_ptr<std::atomic<std::uint8_t>[]> coverageMap;
    bool seedOn = false;
    u32 seed = 0;
    enum class Trace { None, Ring, All, List } trace = Trace::None;
    std::vector<u32> traceAddrs;
};
Diagnostics g_diag;

// The one writer of the runtime's and the port's lines.
void writeLine(std::FILE* stream, std::string_view text, bool timed) {
    std::string line;
    if (timed) {
        std::call_once(g_timeOnce, [] { g_logTime = support::envFlag("QV_LOG_TIME"); });
        if (g_logTime) {
            const std::int64_t now = hostNanos();
            std::int64_t expected = -1;
            // Only the first thread replaces -1; the others fail the exchange and load its value.
            // With a first line at 5000000 ns, one at 7500000 ns shows 2.50 ms. A thread that read
            // the clock before the winner did would get a negative difference, hence the clamp to
            // 0 below.
            g_firstTimed.compare_exchange_strong(expected, now);
            const std::int64_t since = now - g_firstTimed.load();
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "%9.2f ", static_cast<double>(since > 0 ? since : 0) / 1e6);
            line = prefix;
        }
    }
    // The run log receives the bare text, without time prefix or newline, and skips empty lines.
    if (host::runLogOpen() && !text.empty())
        host::runLogWrite(text.data(), text.size() < kRunLogLine ? text.size() : kRunLogLine);
    // One write per line, so lines of different threads never mix.
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    if (stream != stdout) std::fflush(stdout);
}

}  // namespace

void logf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = support::formatv(fmt, ap);
    va_end(ap);
    // A format that ends in a newline still makes one line.
    std::string_view line(text);
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    writeLine(stdout, line, true);
}

void errorf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = support::formatv(fmt, ap);
    va_end(ap);
    std::string_view line(text.c_str());
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    writeLine(stderr, line, false);
}

void logLine(LogStream stream, std::string_view line) {
    writeLine(stream == LogStream::Error ? stderr : stdout, line, false);
}

// The arguments are read twice, first into the fixed buffer and then at full length, and vsnprintf
// uses up ap, so a copy is taken beforehand. The crash text is stored first, so it is in place
// before any output is attempted.
void fatal(const char* fmt, ...) {
    char text[kFatalText];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    text[sizeof text - 1] = '\0';

    host::setCrashText(text);
    if (host::runLogOpen()) {
        std::string line = "[recomp FATAL] ";
        line += text;
        host::runLogWrite(line.data(), line.size());
    }
    std::string full = "[recomp FATAL] ";
    full += support::formatv(fmt, again);
    va_end(again);
    full += '\n';
    std::fwrite(full.data(), 1, full.size(), stderr);
    if (g_traceOn) lastGuestCalls();
    std::fflush(stderr);
    std::abort();
}

// The "%s" keeps percent signs in the message from being read as conversions; null prints as an
// empty text.
void fatalMessage(const char* message) { fatal("%s", message ? message : ""); }

void flushCoverage() {
    if (g_diag.coverageFile) std::fflush(g_diag.coverageFile);
}

void initDiagnostics() {
    if (const char* path = support::envText("QV_TEST_COVERAGE")) {
        g_diag.coverageFile = std::fopen(path, "w");
        if (!g_diag.coverageFile) fatal("Cannot create test coverage file: %s", path);
        // The trailing parentheses zero the map; coverageEnter takes 0 as "not seen yet".
        g_diag.coverageMap.reset(new std::atomic<std::uint8_t>[kCoverageBytes]());
        std::atexit(flushCoverage);
        g_traceOn = true;
    }
    if (const std::optional<std::int64_t> seed = support::envInteger("QV_TEST_SEED", 0)) {
        g_diag.seedOn = true;
        g_diag.seed = static_cast<u32>(*seed);
        g_traceOn = true;
    }
    if (const char* trace = support::envText("QV_TRACE")) {
        if (std::strcmp(trace, "ring") == 0) {
            g_diag.trace = Diagnostics::Trace::Ring;
        } else if (std::strcmp(trace, "all") == 0) {
            g_diag.trace = Diagnostics::Trace::All;
        } else {
            g_diag.trace = Diagnostics::Trace::List;
            const char* p = trace;
            // Reads hexadecimal addresses and steps over whatever is not a number:
            // "80001000,g,80002000" gives two entries, because "g" and the comma after it are
            // skipped one character at a time.
            while (*p) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(p, &end, 16);
                if (end == p) {
                    ++p;  // skip a stray character
                    continue;
                }
                g_diag.traceAddrs.push_back(static_cast<u32>(v));
                p = end;
                while (*p == ',' || *p == ' ') ++p;
            }
        }
        g_traceOn = true;
    }
}

namespace diag {

// Writes an address to the file the first time it is entered. 0x80003100 / 4 is 0x20000C40, and
// the mask leaves index 0xC40. The exchange returns 0 to one thread only, so simultaneous entries
// still give one line.
void coverageEnter(u32 addr) {
    if (!g_diag.coverageFile || !isMainRam(addr)) return;
    const u32 index = (addr / 4) & 0x7FFFFFu;
    if (index >= kCoverageBytes) return;
    if (g_diag.coverageMap[index].exchange(1) == 0) std::fprintf(g_diag.coverageFile, "%08X\n", addr);
}

bool seedOn() { return g_diag.seedOn; }
u32 seedValue() { return g_diag.seed; }

// Ring mode takes the default branch: tracing is on, but no address is logged from here.
bool traceLogs(u32 addr) {
    switch (g_diag.trace) {
        case Diagnostics::Trace::All:
            return true;
        case Diagnostics::Trace::List:
            for (u32 a : g_diag.traceAddrs)
                if (a == addr) return true;
            return false;
        default:
            return false;
    }
}

}  // namespace diag

void dolPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

}  // namespace recomp
