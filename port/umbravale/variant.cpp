// The variant in force, the game's Umbravale flag, its three wrappers and
// the constants that differ between the releases.
#include <atomic>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "port/umbravale/addresses.h"
#include "port/umbravale/sources.h"
#include "port/umbravale/testing.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "support/environment.h"
#include "support/path_text.h"

namespace port::umbravale {
namespace {

using recomp::u32;

// A literal that differs between the releases: its address, the retail
// value and the value of the other release's rules.
struct Constant {
    u32 address;
    float usaRules, europeanRules;
    // Printed only when a USA literal fails its check, so the European entry can leave it null.
    const char* label;
};
// European address: the darkness of the European Umbravale.
constexpr Constant kEuropeanDarkness = {0x804BD728, 1.0f, 0.2f, nullptr};
// USA addresses, checked once before any write.
constexpr Constant kUsaConstants[] = {
    {0x804DB278, 1.8f, 3.6f, "rocking horse scale"},
    {0x804DB2B0, 50.0f, 100.0f, "rocking horse (2) fn_8008907C argument"},
};

// Holds -1 until the first defaultVariant() or setDefaultVariant() call, then 0 or 1.
std::atomic<int> g_default{-1};
// True when the default came from the environment or the command line; the lab's pick is then
// ignored.
std::atomic<bool> g_forced{false};
// Caches the manifest check alone: -1 unchecked, 0 stale, 1 current. isAvailable() still asks
// about the discs on each call.
std::atomic<int> g_available{-1};
bool (*g_mirrorQuery)() = nullptr;

// The hide state the three wrappers share.
bool g_hidden = false;
// The game's real flag word, meaningful only while g_hidden is true; guestFlag() then answers from
// it instead of from memory.
u32 g_saved = 0;

// The per-frame step's memory.
int g_forceSwitch = -1;  // QV_UB_FORCE, read once
bool g_loggedFlag = false;
int g_usaPatches = -1;  // -1 unchecked, 0 disabled, 1 on
int g_usaIndex = 0;     // the retail values hold index 0

// Tests the block before adding the offset, since 0 plus the offset would pass the callers' test
// for a missing address.
u32 labChoiceAddress() {
    const u32 block = at<kEventBlock>();
    return block ? block + kLabChoiceOffset : 0;
}

const char* variantName(int v) { return v == 1 ? "PAL" : "USA"; }
int ownVariant() { return recomp::ver::isEuropean() ? 1 : 0; }

// "" for unset or empty.
std::string textSwitch(const char* name) {
    const char* v = support::envText(name);
    return v ? std::string(v) : std::string();
}

// The USA game's manifest lies at the overlay's root, the European game's under usa/. With the
// error code, a failed lookup reads as absent instead of throwing.
bool manifestExists() {
    std::error_code ec;
    const std::string file = overlayFolder() + (recomp::ver::isEuropean() ? "usa/manifest.txt" : "manifest.txt");
    return std::filesystem::exists(support::longPath(std::filesystem::u8path(file)), ec);
}

int computeDefault(bool& forced) {
    std::string value = textSwitch("QV_UMBRAVALE_VARIANT");
    if (value.empty()) value = textSwitch("QV_UMBRAVALE");
    const Sources& from = sources();
    if (value.empty() && from.commandLineVariant) value = from.commandLineVariant();
    // Set before the setting is consulted, so only the two environment variables and the command
    // line count as forcing.
    forced = !value.empty();
    if (value.empty()) value = !from.palSetting || from.palSetting() ? "pal" : "us";
    for (char& ch : value) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // A variant whose other disc is missing cannot be played.
    if (value == "us") return recomp::ver::usaDataRequirement() != 0 ? 1 : 0;
    // Reached by any text but "us". A requirement of 0 means the disc is there, so this gives 0
    // only when the European disc is missing and the USA one is present.
    return recomp::ver::europeanDataRequirement() == 0 || recomp::ver::usaDataRequirement() != 0 ? 1 : 0;
}

void logDefault(int v, bool forced) {
    const bool exists = manifestExists();
    const char* missing = "";
    const char* old = "";
    if (exists) {
        if (!manifestIsCurrent()) old = "; old format without the lab menu choice, rebuild it";
    } else if (v != ownVariant()) {
        // Reported only when the variant differs from the running release's own rules.
        missing = ": missing, set up both discs to build it";
    }
    recomp::logf("[ub] Umbravale variant: %s on the %s game%s (overlay %s%s%s)", variantName(v),
                 recomp::ver::isEuropean() ? "European" : "USA", forced ? ", forced" : "", overlayFolder().c_str(),
                 missing, old);
}

void applyConstants() {
    if (recomp::ver::isEuropean()) {
        const Constant& c = kEuropeanDarkness;
        // The European literal follows the variant alone; the USA constants below also wait for
        // the game's flag.
        const float want = effectiveVariant() == 1 ? c.europeanRules : c.usaRules;
        const float now = recomp::rdf32(c.address);
        // Only over a value this release is known to hold.
        if (now != want && (now == c.usaRules || now == c.europeanRules)) recomp::wrf32(c.address, want);
        return;
    }
    // Checked before the first write, while memory should still hold the retail values. One
    // mismatch disables all the patches, but the loop goes on so that each mismatch is logged.
    if (g_usaPatches < 0) {
        g_usaPatches = 1;
        for (const Constant& c : kUsaConstants) {
            if (recomp::rdf32(c.address) == c.usaRules) continue;
            recomp::logf("[ub] unexpected literal at %08X (%s); constant patches disabled", c.address, c.label);
            g_usaPatches = 0;
        }
    }
    if (g_usaPatches != 1) return;
    const int index = europeanRulesOnUsaGame() ? 1 : 0;
    // Writes happen only on a change of rules: going from 0 to 1 turns the 1.8 scale into 3.6, and
    // going back restores 1.8.
    if (index == g_usaIndex) return;
    g_usaIndex = index;
    for (const Constant& c : kUsaConstants) recomp::wrf32(c.address, index ? c.europeanRules : c.usaRules);
}

// Restores the saved flag word when the region ends, unwinding included,
// and only over the value the wrapper left there.
struct RestoreHidden {
    u32 flag;
    ~RestoreHidden() {
        // A nonzero word here means the game wrote the flag during the call, and that newer value
        // stays.
        if (g_hidden && recomp::rd32(flag) == 0) recomp::wr32(flag, g_saved);
        g_hidden = false;
    }
};
struct HideAgain {
    u32 flag;
    ~HideAgain() {
        // Saves the word afresh instead of keeping the earlier save, so a change the game made
        // while the flag was shown reaches the outer region's restore.
        g_saved = recomp::rd32(flag);
        recomp::wr32(flag, 0);
        g_hidden = true;
    }
};
struct RestoreWord {
    u32 flag, wanted, old;
    bool marker;  // the wrapper set the marker itself
    ~RestoreWord() {
        if (marker) {
            // Uses g_saved, not old, because a shown region nested in the call may have updated
            // it.
            if (g_hidden && recomp::rd32(flag) == wanted) recomp::wr32(flag, g_saved);
            g_hidden = false;
        } else if (recomp::rd32(flag) == wanted) {
            // Inside someone else's hidden region: only the word goes back, and g_hidden stays set
            // for the outer wrapper to clear.
            recomp::wr32(flag, old);
        }
    }
};

}  // namespace

bool isAvailable() {
    int a = g_available.load();
    if (a < 0) {
        a = manifestIsCurrent() ? 1 : 0;
        g_available.store(a);
    }
    return a == 1 && recomp::ver::europeanDataRequirement() == 0 && recomp::ver::usaDataRequirement() == 0;
}

int defaultVariant() {
    const int known = g_default.load();
    if (known >= 0) return known;
    bool forced = false;
    const int v = computeDefault(forced);
    int expected = -1;
    // If another thread stored a value meanwhile, that value wins and is returned, without
    // touching g_forced or logging.
    if (!g_default.compare_exchange_strong(expected, v)) return expected;
    g_forced.store(forced);
    logDefault(v, forced);
    return v;
}

void setDefaultVariant(int variant) {
    const int v = variant == 1 ? 1 : 0;
    if (g_default.exchange(v) != v) recomp::logf("[ub] Umbravale default variant -> %s", variantName(v));
}

std::optional<bool> labChoice() {
    if (!isAvailable()) return std::nullopt;
    const u32 a = labChoiceAddress();
    if (!a) return std::nullopt;
    return (recomp::rd8(a) & 1) != 0;
}

void setLabChoice(bool european) {
    const u32 a = labChoiceAddress();
    if (!a) return;
    const u32 b = recomp::rd8(a);
    // Changes bit 0 only; the byte's other seven bits are kept.
    recomp::wr8(a, european ? (b | 1u) : (b & ~1u));
}

int effectiveVariant() {
    // Must come before the g_forced test, because the first call is what sets g_forced.
    const int v = defaultVariant();
    if (g_forced.load()) return v;
    if (const std::optional<bool> lab = labChoice()) return *lab ? 1 : 0;
    return v;
}

bool guestFlag() {
    if (g_hidden) return g_saved != 0;
    const u32 a = at<kFlag>();
    return a && recomp::rd32(a) != 0;
}

bool europeanRulesActive() { return effectiveVariant() == 1 && guestFlag(); }
bool europeanRulesOnUsaGame() { return !recomp::ver::isEuropean() && europeanRulesActive(); }
bool usaRulesOnEuropeanGame() { return recomp::ver::isEuropean() && effectiveVariant() == 0 && guestFlag(); }

void runWithFlagHidden(recomp::Ctx& c, const char* name) {
    const u32 flag = at<kFlag>();
    // A nested call runs plain, leaving the save and the restore to the outermost region.
    if (g_hidden || !flag || !usaRulesOnEuropeanGame()) return recomp::callOriginal(c, name);
    g_saved = recomp::rd32(flag);
    recomp::wr32(flag, 0);
    g_hidden = true;
    RestoreHidden restore{flag};
    recomp::callOriginal(c, name);
}

void runWithFlagShown(recomp::Ctx& c, const char* name) {
    const u32 flag = at<kFlag>();
    if (!g_hidden || !flag) return recomp::callOriginal(c, name);
    recomp::wr32(flag, g_saved);
    g_hidden = false;
    HideAgain again{flag};
    recomp::callOriginal(c, name);
}

void runMirrored(recomp::Ctx& c, const char* name) {
    const u32 flag = at<kFlag>();
    const u32 wanted = g_mirrorQuery && g_mirrorQuery() ? 1 : 0;
    if (!flag || recomp::rd32(flag) == wanted) return recomp::callOriginal(c, name);
    const u32 old = recomp::rd32(flag);
    // When the flag is already hidden, g_saved holds the real word and must not be overwritten
    // with the hidden one.
    const bool marker = !g_hidden;
    if (marker) {
        g_saved = old;
        g_hidden = true;
    }
    recomp::wr32(flag, wanted);
    RestoreWord restore{flag, wanted, old, marker};
    recomp::callOriginal(c, name);
}

void setMirrorQuery(bool (*mirrorActive)()) { g_mirrorQuery = mirrorActive; }

void updateFlag() {
    const u32 flag = at<kFlag>();
    if (!flag) return;
    if (g_forceSwitch < 0) g_forceSwitch = textSwitch("QV_UB_FORCE").starts_with('1') ? 1 : 0;
    if (g_forceSwitch == 1 && recomp::rd32(flag) == 0) {
        recomp::logf("[ub] QV_UB_FORCE: setting the umbravale flag");
        recomp::wr32(flag, 1);
        // Makes the lab's pick agree with the default, which it would otherwise override in
        // effectiveVariant().
        if (isAvailable()) setLabChoice(defaultVariant() == 1);
    }
    const bool now = guestFlag();
    if (now != g_loggedFlag) {
        g_loggedFlag = now;
        const int v = effectiveVariant();
        // Tests whether a pick exists, not its value, so a USA pick also counts as chosen in the
        // lab.
        const char* how = g_forced.load() ? ", forced" : (labChoice() ? ", chosen in the lab" : "");
        recomp::logf("[ub] umbravale flag %s (%s variant%s)", now ? "set" : "cleared", variantName(v), how);
    }
    // Runs even when the flag is unchanged, since the variant can change on its own.
    applyConstants();
}

namespace testing {
// Resets the host's memory only. Guest literals are not put back, so the next run needs the retail
// values loaded again to pass the USA check.
void resetVariant() {
    g_default.store(-1);
    g_forced.store(false);
    g_available.store(-1);
    g_mirrorQuery = nullptr;
    g_hidden = false;
    g_saved = 0;
    g_forceSwitch = -1;
    g_loggedFlag = false;
    g_usaPatches = -1;
    g_usaIndex = 0;
}
}  // namespace testing

}  // namespace port::umbravale
