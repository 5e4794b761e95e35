/*
 * Copies report strings out of guest memory into a collecting list while readers walk a second
 * list. A swap once per game frame makes the collected reports visible and drops the ones shown
 * before. One mutex covers both lists.
 */
#include "src/recomp/game/dev/report_texts.h"

#include <mutex>
#include <vector>

#include "src/recomp/console/core/memory.h"

namespace recomp::dev {
namespace {

struct Lists {
    std::mutex mutex;
    std::vector<ReportText> collect, shown;
};
// Left to the process's end: a guest thread may still report while the
// program exits.
Lists& lists() {
    static Lists* l = new Lists;
    return *l;
}

}  // namespace

bool captureReport(s32 x, s32 y, u32 text, u32 length) {
    if (length == 0 || text == 0 || !isMainRam(text)) return false;
    u64 n = length < kReportTextMax ? length : kReportTextMax;
    // Summed in 64 bits, so an address near the top of the 32-bit range can't wrap; a text
    // starting 16 bytes before the end gets n = 16.
    if (u64(text) + n > kMainRamEnd) n = kMainRamEnd - text;
    ReportText r{x, y, {}};
    r.text.reserve(n);
    for (u32 i = 0; i < n; ++i) {
        const char ch = char(rd8(text + i));
        if (ch == '\0') break;
        r.text.push_back(ch);
    }
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    l.collect.push_back(std::move(r));
    return true;
}

void exchangeReports() {
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    l.shown.swap(l.collect);
    l.collect.clear();
}

void forEachShownReport(void (*fn)(const ReportText& r, void* user), void* user) {
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    // fn runs with the mutex held, so it must not call back into the functions here: the mutex
    // isn't recursive.
    for (const ReportText& r : l.shown) fn(r, user);
}

void resetReportsForTest() {
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    l.collect.clear();
    l.shown.clear();
}

}  // namespace recomp::dev
