// Nozzle diagnostics (QV_NOZZLE_DUMP), after each Scryglass HUD update: the
// player's buttons, mode, element, meter and nozzle type whenever they
// change; the nozzle record's action words when they change (and every
// 30th update); and, after L has been held for 15 updates, the bytes of the
// player actor that changed since L was last up, leaving out those that
// change on their own.
#include <array>
#include <string>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "support/environment.h"

namespace recomp::unused2 {

namespace {

constexpr u32 kActorSlots = 0x803D48A0, kSnapshot = 5120;
constexpr u16 kL = 0x0040;

// Game thread only.
struct Dump {
    std::string line;
    u32 action[3] = {~0u, ~0u, ~0u};
    u32 updates = 0, held = 0;
    bool haveSnapshot = false;
    std::array<u8, kSnapshot> snapshot{}, previous{};
    std::array<bool, kSnapshot> noise{};
};
Dump& dump() {
    static Dump d;
    return d;
}

bool mainPtr(u32 p, u32 size) { return isGuestRange(p, size, regions::kMainRam); }

}  // namespace

void nozzleDump(u16 buttons) {
    static const bool on = support::envSwitch("QV_NOZZLE_DUMP").value_or(false);
    if (!on) return;
    const u32 player = rd32(ver::mapped<kActorSlots>());
    if (!mainPtr(player, kSnapshot)) return;
    Dump& d = dump();
    ++d.updates;
    const u32 nozzle = rd32(player + 1956);
    char text[160];
    std::snprintf(text, sizeof text, "btn %04X mode %d element %d meter %.0f nozzle type %d", buttons,
                  int(rd32(player + 4480)), int(rd32(player + 4484)), double(rdf32(player + 4488)),
                  mainPtr(nozzle, 64) ? int(rd32(nozzle + 60)) : -1);
    if (d.line != text) {
        d.line = text;
        logf("[nozzle] frame %u: %s", frame::gameFrames(), text);
    }
    const u32 record = rd32(player + 2020);
    if (mainPtr(record, 824)) {
        const u32 now[3] = {rd32(record + 784), rd32(record + 788), rd32(record + 820)};
        if (now[0] != d.action[0] || now[1] != d.action[1] || now[2] != d.action[2] || d.updates % 30 == 0) {
            std::string words;
            for (u32 i = 0; i < 20; ++i) {
                char w[10];
                std::snprintf(w, sizeof w, " %08X", rd32(record + 4 * i));
                words += w;
            }
            logf("[nozzle] action %u/%u/%u L=%d timers %.2f %.2f in:%s", now[0], now[1], now[2], (buttons & kL) ? 1 : 0,
                 double(rdf32(player + 4372)), double(rdf32(player + 4364)), words.c_str());
            for (int i = 0; i < 3; ++i) d.action[i] = now[i];
        }
    }
    const u8* bytes = hostp(player);
    if (!(buttons & kL)) {
        if (d.haveSnapshot)
            for (u32 i = 0; i < kSnapshot; ++i) d.noise[i] = d.noise[i] || bytes[i] != d.previous[i];
        std::copy(bytes, bytes + kSnapshot, d.snapshot.begin());
        std::copy(bytes, bytes + kSnapshot, d.previous.begin());
        d.haveSnapshot = true;
        d.held = 0;
        return;
    }
    if (++d.held != 15 || !d.haveSnapshot) return;
    std::string diff;
    for (u32 i = 0; i < kSnapshot; ++i)
        if (!d.noise[i] && bytes[i] != d.snapshot[i])
            diff += " " + std::to_string(i) + ":" + std::to_string(d.snapshot[i]) + ">" + std::to_string(bytes[i]);
    logf("[nozzle] L-held diff:%s", diff.c_str());
}

}  // namespace recomp::unused2
