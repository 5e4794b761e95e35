/*
 * Holds the fatal message and a playing flag in static storage, so keeping them needs no
 * allocation.
 */
#include "port/shell/recovery.h"

#include <atomic>
#include <cstddef>

namespace port::recovery {
namespace {
// 600 characters and the terminating zero; null text is kept as an empty string.
char g_crashText[601];
std::atomic<bool> g_playing{false};
}  // namespace

void setCrashText(const char* text) {
    std::size_t n = 0;
    if (text) {
        for (; text[n] && n < 600; ++n) {
            char ch = text[n];
            g_crashText[n] = (ch == '\n' || ch == '\r') ? ' ' : ch;
        }
    }
    g_crashText[n] = 0;
}

const char* crashText() { return g_crashText; }

void markPlaying() { g_playing.store(true); }

}  // namespace port::recovery
