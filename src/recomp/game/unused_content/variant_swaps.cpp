/*
 * Moves enemy types between two texture sets and redirects their parameter files, driven by the
 * rows of kVariantSwaps. Each row carries its own switch, which is asked on every pass through
 * three separate routes: the set index in the type table, the texture word of actors already
 * alive, and the path of a requested parameter file. The two memory routes also undo the change
 * when a switch goes off, and write only where the value differs.
 */
#include "src/recomp/game/unused_content/variant_swaps.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "support/environment.h"

namespace recomp::unused2 {
namespace {

constexpr u32 kTypeTable = 0x8033B590;    // 28-byte entries by type
constexpr u32 kAppearances = 0x80389B68;  // 64-byte entries
constexpr u32 kActorSlots = 0x803D48A0;   // 128 pointers
constexpr int kSlots = 128;

std::atomic<bool (*)()> g_pinkSetting{nullptr}, g_blueSetting{nullptr};

// The environment can only turn a variant on. When it is unset or off, the connected setting
// decides, and with none connected the answer is false.
bool switchOn(const char* name, const std::atomic<bool (*)()>& setting) {
    if (support::envSwitch(name).value_or(false)) return true;
    bool (*f)() = setting.load();
    return f && f();
}

// A guest pointer from game data, taken only when the object lies in main RAM.
bool pointer(u32 p, u32 size) { return isGuestRange(p, size, regions::kMainRam); }

u32 typeEntry(u32 type) { return ver::mapped<kTypeTable>() + 28 * type; }

}  // namespace

const std::array<VariantSwap, 3> kVariantSwaps{{
    {104, 0, 1, "/param/ctp/rat1.prm", "/param/ctp/rat2.prm", pinkMiceEnabled},
    {25, 0, 9, "/param/ctp/hoodl1.prm", "/param/ctp/hoodl9.prm", blueHoodlingsEnabled},
    {26, 2, 1, "/param/ctp/hoodl2.prm", "/param/ctp/hoodl10.prm", blueHoodlingsEnabled},
}};

bool pinkMiceEnabled() { return switchOn("QV_PINK_MICE", g_pinkSetting); }
bool blueHoodlingsEnabled() { return switchOn("QV_BLUE_HOODLINGS", g_blueSetting); }

void connectSettings(const VariantSettings& s) {
    g_pinkSetting.store(s.pinkMice);
    g_blueSetting.store(s.blueHoodlings);
}

u32 swapParamFiles(const char* discPath) {
    if (!discPath) return 0;
    for (const VariantSwap& s : kVariantSwaps) {
        if (!s.enabled() || std::strcmp(discPath, s.retailParams) != 0) continue;
        static std::mutex mutex;
        static std::map<std::string, u32> copied;
        std::lock_guard<std::mutex> lock(mutex);
        // A zero entry means not copied yet, so a failed allocation is tried again on the next
        // call. The lock keeps two threads from making the same copy twice.
        u32& at = copied[s.retailParams];
        if (!at) {
            const u32 n = u32(std::strlen(s.restoredParams)) + 1;
            at = allocExtraGuestMemory(n, 4);
            if (!at) return 0;
            std::memcpy(hostp(at), s.restoredParams, n);
        }
        logf("[placements] %s -> %s", discPath, s.restoredParams);
        return at;
    }
    return 0;
}

void applyTextureSetSwaps() {
    for (const VariantSwap& s : kVariantSwaps) {
        const u32 at = typeEntry(s.type) + 16;
        if (!pointer(at, 4)) continue;
        const u32 old = rd32(at);
        const bool on = s.enabled();
        u32 next = old;
        // Only the row's own two values are exchanged: for type 26 that is 2 to 1 when on and 1 to
        // 2 when off. A different index is left alone.
        if (on && old == s.retailSet) next = s.restoredSet;
        if (!on && old == s.restoredSet) next = s.retailSet;
        if (next == old) continue;
        wrSlow(at, next, 4);
        logf("[placements] type %u texture set %u -> %u", s.type, old, next);
    }
}

void syncLiveTextureSets() {
    const u32 slots = ver::mapped<kActorSlots>();
    if (!pointer(slots, 4 * kSlots)) return;
    for (const VariantSwap& s : kVariantSwaps) {
        const u32 entry = typeEntry(s.type);
        if (!pointer(entry, 28)) continue;
        const u32 appearance = ver::mapped<kAppearances>() + 64 * rd32(entry);
        if (!pointer(appearance, 64)) continue;
        const u32 count = rd32(appearance + 32), sets = rd32(appearance + 36);
        // Both sets must exist before either is read: type 25 uses sets 0 and 9, so it needs a
        // count of at least 10.
        if (count <= s.retailSet || count <= s.restoredSet || !pointer(sets, 4 * count)) continue;
        const u32 retail = rd32(sets + 4 * s.retailSet), restored = rd32(sets + 4 * s.restoredSet);
        const bool on = s.enabled();
        for (int i = 0; i < kSlots; ++i) {
            const u32 actor = rd32(slots + 4 * u32(i));
            if (!pointer(actor, 80) || rd32(actor + 60) != s.type) continue;
            const u32 model = rd32(actor + 4);
            if (!pointer(model, 168)) continue;
            const u32 word = rd32(model + 164);
            // When on, any other word is replaced. When off, only the restored set's word is taken
            // back, so other words the game put there stay.
            if (on && word != restored) wrSlow(model + 164, restored, 4);
            if (!on && word == restored) wrSlow(model + 164, retail, 4);
        }
    }
}

void dumpActors() {
    // Zero means no dump. With 60, calls 60, 120 and so on write a line; the number after f is
    // this function's own call count.
    static const u64 every = [] {
        const auto n = support::envInteger("QV_ACTOR_DUMP");
        return n && *n > 0 ? u64(*n) : 0;
    }();
    static u64 calls = 0;
    ++calls;
    if (!every || calls % every != 0) return;
    const u32 slots = ver::mapped<kActorSlots>();
    if (!pointer(slots, 4 * kSlots)) return;
    std::string line = "[actors] f" + std::to_string(calls);
    for (int i = 0; i < kSlots; ++i) {
        const u32 actor = rd32(slots + 4 * u32(i));
        if (!pointer(actor, 80)) continue;
        char part[64];
        std::snprintf(part, sizeof part, " %u@%.0f,%.0f,%.0f", rd32(actor + 60), double(rdf32(actor + 68)),
                      double(rdf32(actor + 72)), double(rdf32(actor + 76)));
        line += part;
    }
    logf("%s", line.c_str());
}

}  // namespace recomp::unused2
