// The test schedules of the developer frame number: warps and viewer
// toggles, parsed once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/recomp/game/dev/internal.h"

namespace recomp::dev {
namespace {

// Calls fn with each comma-separated entry.
template <class F>
void forEachEntry(const char* text, F&& fn) {
    if (!text) return;
    const std::string all = text;
    std::size_t at = 0;
    // With <= an empty text or a trailing comma still gives a last, empty entry: "5,,7," yields
    // "5", "", "7" and "". The callbacks below skip the empty ones.
    while (at <= all.size()) {
        std::size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        fn(all.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace

std::vector<WarpScheduleEntry> parseWarpSchedule(const char* text) {
    std::vector<WarpScheduleEntry> out;
    forEachEntry(text, [&out](const std::string& e) {
        int map = 0, appear = 0, frame = 0;
        // "3:16@600" becomes frame 600, map 3, appear point 16. "3@600" stops this form after the
        // map, matches the second one and gets appear point 0. An entry that fits neither is
        // dropped.
        if (std::sscanf(e.c_str(), "%d:%d@%d", &map, &appear, &frame) == 3) out.push_back({u32(frame), map, appear});
        else if (std::sscanf(e.c_str(), "%d@%d", &map, &frame) == 2) out.push_back({u32(frame), map, 0});
    });
    return out;
}

std::vector<u32> parseViewerToggles(const char* text) {
    std::vector<u32> out;
    forEachEntry(text, [&out](const std::string& e) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(e.c_str(), &end, 10);
        // No digits leave end at the start, so such an entry adds nothing.
        if (end != e.c_str()) out.push_back(u32(v));
    });
    return out;
}

}  // namespace recomp::dev
