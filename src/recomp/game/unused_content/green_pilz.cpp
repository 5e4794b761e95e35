// The green Pilz, a character the game never places: with QV_GREEN_PILZ or
// [enhancements] green_pilz, the Pilz actors show the green texture pattern,
// the dialogue uses the green icon and the Pilz texture-set selector picks
// the green set. Every step checks the game's tables first and leaves
// anything it does not expect alone.
#include <string>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/model_file.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "support/environment.h"

namespace recomp::unused2 {

namespace {

constexpr u32 kIconNames = 0x803054A8, kIcons = 0x803CE7D0, kTypeTable = 0x8033B590, kAppearances = 0x80389B68,
              kActorSlots = 0x803D48A0, kSelector = 0x8033BA38;
constexpr u32 kPilzType = 42;

// Game thread only.
struct Pilz {
    // The verdict is kept, so after -1 the icon is left alone until a reset.
    int iconCheck = 0;  // 0 not checked, 1 good, -1 unexpected
    u32 savedIcon = 0;
    bool savedSet = false;
    int lastApplied = -1;  // none yet
    bool selectorLogged = false;
};
Pilz& pilz() {
    static Pilz p;
    return p;
}

// The whole range has to lie in main RAM, so a pointer just below its end fails for a larger size.
bool mainPtr(u32 p, u32 size) { return isGuestRange(p, size, regions::kMainRam); }

bool greenPilzOn() {
    // The environment is read once, while the setting is asked on each call and may change during
    // play.
    static const bool env = support::envSwitch("QV_GREEN_PILZ").value_or(false);
    return env || greenPilzSetting();
}

// Puts the green icon's pointer into the slot at +3104 and keeps the previous one for switching
// back. Repeated calls do nothing once the slot holds green, which also keeps savedIcon from being
// overwritten with the green pointer itself.
void dialogueIcon(bool on) {
    Pilz& p = pilz();
    if (p.iconCheck == 0) {
        const u32 names = ver::mapped<kIconNames>();
        // A name pointer outside main RAM gives an empty string, which matches neither name and so
        // ends in -1.
        const std::string a = models::guestName(rd32(names + 64), ""), b = models::guestName(rd32(names + 60), "");
        p.iconCheck = a.find("pilz_ri") != std::string::npos && b.find("pilz_icon") != std::string::npos ? 1 : -1;
        if (p.iconCheck < 0) logf("[unused] dialogue icon table: unexpected names '%s' / '%s'", a.c_str(), b.c_str());
    }
    if (p.iconCheck < 0) return;
    const u32 icons = ver::mapped<kIcons>();
    const u32 green = rd32(icons + 3080), inUse = rd32(icons + 3104);
    if (on && mainPtr(green, 4) && green != inUse) {
        p.savedIcon = inUse, p.savedSet = true;
        wrSlow(icons + 3104, green, 4);
        logf("[unused] green Pilz: dialogue icon pilz_icon (green)");
    } else if (!on && p.savedSet && inUse == green) {
        wrSlow(icons + 3104, p.savedIcon, 4);
        p.savedSet = false;
    }
}

// Follows the type's set number to its 64-byte appearance record, whose second list entry is the
// green pattern; hence at least two entries are required. Then visits the 128 actor slots and
// changes the pattern at +164 of each type 42 actor's object.
void actorPatterns(bool on) {
    const u32 set = rd32(ver::mapped<kTypeTable>() + 1176);
    const u32 record = ver::mapped<kAppearances>() + 64 * set;
    if (set > 0xFFFF || !mainPtr(record, 64)) return;
    const u32 count = rd32(record + 32), list = rd32(record + 36);
    if (count <= 1 || !mainPtr(list, 8)) return;
    const u32 green = rd32(list + 4), slots = ver::mapped<kActorSlots>();
    for (u32 i = 0; i < 128; ++i) {
        const u32 actor = rd32(slots + 4 * i);
        if (!mainPtr(actor, 64) || rd32(actor + 60) != kPilzType) continue;
        const u32 object = rd32(actor + 4);
        if (!mainPtr(object, 168)) continue;
        const u32 pattern = rd32(object + 164);
        if (on && pattern != green) {
            wrSlow(object + 164, green, 4);
            logf("[unused] green Pilz: actor %08X texture pattern %08X -> %08X", actor, pattern, green);
        } else if (!on && pattern == green) {
            // Switching off writes 0, not the pattern seen before, and only where green is still
            // set.
            wrSlow(object + 164, 0, 4);
        }
    }
}

}  // namespace

// While on, the actors are visited on every call, so ones that appear later are caught too. After
// switching off, lastApplied is still 1 for one call, which clears the patterns once. The starting
// value -1 makes the first call apply the texture set even when the switch is off.
void updateGreenPilz() {
    const bool on = greenPilzOn();
    Pilz& p = pilz();
    dialogueIcon(on);
    const bool changed = p.lastApplied != int(on);
    if (changed) applyPilzTextureSet();
    if (on || p.lastApplied == 1) actorPatterns(on);
    p.lastApplied = on;
}

void applyPilzTextureSet() {
    const bool on = greenPilzOn();
    const u32 at = ver::mapped<kSelector>();
    if (!mainPtr(at, 4)) return;
    const u32 now = rd32(at);
    // Only 0 and 1 are accepted as selector values; anything else is left as it is and logged
    // once.
    if (now > 1) {
        if (!pilz().selectorLogged) logf("[unused] pilzo texture set is %08X, left alone", now);
        pilz().selectorLogged = true;
        return;
    }
    // Skipping an equal value also keeps the log to real changes.
    if (now == u32(on)) return;
    wrSlow(at, u32(on), 4);
    logf("[unused] Pilz texture set %u (%s)", u32(on), on ? "green, pilzo2" : "retail");
}

namespace detail {
void resetGreenPilzForTest() { pilz() = Pilz{}; }
}  // namespace detail

}  // namespace recomp::unused2
