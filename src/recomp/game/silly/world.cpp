// The silly world modifiers on the game's grain, burst, calcView and sound
// routines, and the colour functions the light passes and the ghost layer
// call.
#include "src/recomp/game/silly/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "src/recomp/console/audio/sound_start.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/options/skip.h"
#include "src/recomp/game/unused_content/guest_call.h"
#include "support/environment.h"

namespace recomp::silly {

namespace {

// Bends the game's own routines by running them with altered inputs: gravity floats, the view
// matrix, voice pitch and colours, with confetti added to coin and bill bursts. connectWorld
// installs the hooks and fills the link through which other code calls the colour functions.
// worldFrameStep advances the frame count behind the disco hue, and the settings are asked for
// anew at each use. For ghosts the order of calls matters: tintGhostColourOf names the current
// ghost, tintMatColour colours by it, and tintGhostOf ends it.
constexpr u32 kActorCount = 0x804D8750, kActorList = 0x803D48A0, kTypeTable = 0x8033B590;
constexpr u32 kViewMatrix = 0x803CFAB0;
constexpr u32 kLastType = 381, kActorsSearched = 128;
constexpr u32 kGhostFlag = 0x0008;
const int kConfettiEffects[] = {62, 64, 66, 68};

WorldSettingsLink g_settings;

// A narrower range than validData accepts. Zero fails it, so a failed actor lookup can be passed
// on and is treated as no ghost.
bool validActorPtr(u32 a) { return a >= 0x80000000u && a <= 0x817FFFFFu; }
bool validData(u32 a, u32 n) { return a >= 0x80000000u && u64(a) + n <= 0x84000000ull; }
float rdf(u32 a) {
    const u32 v = rd32(a);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
void wrf(u32 a, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    wr32(a, v);
}

struct Switches {
    bool read = false, log = false, seLog = false;
    struct Fx {
        u32 frame, effect;
    };
    struct Treasure {
        u32 frame;
        float dx, dz;
    };
    std::vector<Fx> fx;
    std::vector<Treasure> treasure;
};
Switches g_switches;

// Comma-separated entries, each read with its own pattern; entries that do
// not read are skipped.
template <typename F>
void eachEntry(const char* text, F f) {
    if (!text) return;
    std::string all(text);
    size_t at = 0;
    // The last entry has no comma, so its end is clamped to the length of the text. For "a,b" the
    // start moves 0, 2, 4 and the loop ends. An empty text still yields one empty entry, which the
    // patterns reject.
    while (at <= all.size()) {
        const size_t end = std::min(all.find(',', at), all.size());
        f(all.substr(at, end - at));
        at = end + 1;
    }
}

const Switches& switches() {
    // The environment is read at the first call and kept; resetWorld clears the flag, and the next
    // call reads it again.
    if (g_switches.read) return g_switches;
    g_switches.read = true;
    g_switches.log = support::envInteger("QV_SW_LOG").value_or(0) != 0;
    g_switches.seLog = support::envInteger("QV_SW_SE_LOG").value_or(0) != 0;
    eachEntry(support::envText("QV_SW_FX"), [](const std::string& e) {
        unsigned frame, effect;
        if (std::sscanf(e.c_str(), "%u:%u", &frame, &effect) == 2) g_switches.fx.push_back({frame, effect});
    });
    eachEntry(support::envText("QV_SW_TREASURE"), [](const std::string& e) {
        unsigned frame;
        // Defaults for an entry that gives only a frame. "300" therefore means frame 300 with
        // offsets 0 and -350, while "300:50:-200" sets both.
        float dx = 0, dz = -350;
        if (std::sscanf(e.c_str(), "%u:%f:%f", &frame, &dx, &dz) >= 1) g_switches.treasure.push_back({frame, dx, dz});
    });
    return g_switches;
}

struct Counters {
    u32 calcView = 0, ghosts = 0, scaled = 0, lighting = 0, tinted = 0;
};
Counters g_counters;
u32 g_frames = 0, g_coinGrainCalls = 0, g_itemFallCalls = 0;
// The actor whose draw is in progress, or 0 between ghosts. It links the lighting call to the
// material colours that follow.
u32 g_currentGhost = 0;

// Blocks of extra guest memory taken once; 0 when the allocator had no room.
struct Block {
    u32 size, align, at = 0;
    bool tried = false;
    u32 get() {
        // The attempt is recorded even when it fails, so a full allocator is asked once and the
        // callers then go without the effect.
        if (!tried) tried = true, at = allocExtraGuestMemory(size, align);
        return at;
    }
};
Block g_confettiBlock{16, 4}, g_viewBlock{48, 32}, g_ambientBlock{8, 4}, g_fxBlock{32, 32}, g_treasureBlock{32, 32};

unused2::GuestFunction g_spawnEffect{"fn_80164F5C"}, g_playerActor{"fn_800E9750__Q24Veld9EnManagerFl"},
    g_coinBurst{"fn_801589A8"}, g_billBurst{"fn_80151CC8"}, g_itemSpawn{"fn_800E8904"},
    g_setAmbColour{"GXSetChanAmbColor"}, g_setPitch{"setPitch__8JAISoundFfUlUc"};

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
u8 truncByte(float v) { return u8(std::min(255.0f, std::floor(std::max(0.0f, v)))); }

u32 typeOf(u32 actor) { return rd32(actor + 60); }
// The bound is tested before the table is read. Entries are 28 bytes long, with the flags at
// offset 8 and the name pointer at 24.
bool isGhostType(u32 type) {
    return type <= kLastType && (rd16(ver::translateUsAddress(kTypeTable) + type * 28 + 8) & kGhostFlag) != 0;
}

void rainbow(float hue, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = rainbowChannel(hue, k);
}
float ghostHue(u32 actor) {
    const float h = ghostPhase(actor, typeOf(actor));
    // The sum may exceed 1; rainbowChannel uses only the fraction. Ghosts keep their different
    // starting hues and move round the circle together.
    return worldSettings().disco ? h + discoPhase() : h;
}
bool tinted(u32 actor) {
    const WorldSettings s = worldSettings();
    return (s.ghostColourShuffle || s.disco) && validActorPtr(actor) && isGhostActor(actor);
}

// Runs the game's routine with the floats at `at` changed to `values`, then
// puts the old ones back.
void withFloats(Ctx& c, const char* name, std::initializer_list<std::pair<u32, float>> values) {
    std::vector<std::pair<u32, float>> saved;
    for (const auto& [a, v] : values) {
        // The old value is read before the new one is written. Putting it back keeps a factor from
        // building up: at 0.5, three calls without it would leave an eighth of the gravity.
        saved.emplace_back(a, rdf(a));
        wrf(a, v);
    }
    callOriginal(c, name);
    for (const auto& [a, v] : saved) wrf(a, v);
}

// A small-data float's offset from r13 in this release.
u32 smallData(s32 usa, s32 european) { return u32(ver::isEuropean() ? european : usa); }

}  // namespace

void setWorldSettingsLink(const WorldSettingsLink& link) { g_settings = link; }
// Without a link the default settings apply.
WorldSettings worldSettings() { return g_settings.load ? g_settings.load() : WorldSettings{}; }

float moonGravityFactor() {
    const WorldSettings s = worldSettings();
    // A factor of exactly 1 means off, and the hooks below test for it to call the game's routine
    // untouched. The lower bound keeps gravity from vanishing or reversing.
    return s.moonGravity ? clampf(s.moonGravityScale, 0.05f, 1.0f) : 1.0f;
}

float rainbowChannel(float hue, int channel) {
    // Only the fraction of the hue counts, spread over 0 to 6. Hue 0 gives 1, 0, 0 (red); 1/3
    // gives x = 2 and green; 2/3 gives x = 4 and blue. The clamp flattens the peaks, so
    // neighbouring colours blend through yellow, cyan and magenta.
    const float x = 6.0f * (hue - std::floor(hue));
    const float v = channel == 0 ? std::fabs(x - 3) - 1 : channel == 1 ? 2 - std::fabs(x - 2) : 2 - std::fabs(x - 4);
    return clampf(v, 0, 1);
}

float ghostPhase(u32 actor, u32 type) {
    // Mixes the address and type into a fixed number, so a ghost keeps its hue from frame to frame
    // without any being stored. The low 16 bits divided by 65536 lie from 0 up to but not
    // including 1.
    u32 x = type ^ (actor * 0x9E3779B1u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return float(x & 0xFFFF) / 65536.0f;
}

// At speed 1 the hue goes round once in 300 steps of worldFrameStep; step 450 gives 1.5, the same
// colour as 0.5.
float discoPhase() { return float(g_frames) / 300.0f * clampf(worldSettings().discoSpeed, 0.1f, 5.0f); }

u32 findActorByModel(u32 instance) {
    // The count comes from guest memory and is capped, so a bad value cannot make the search run
    // on. The result is 0 when no listed actor holds this instance.
    const u32 count = std::min(rd32(ver::translateUsAddress(kActorCount)), kActorsSearched);
    const u32 list = ver::translateUsAddress(kActorList);
    for (u32 k = 0; k < count; ++k) {
        const u32 a = rd32(list + 4 * k);
        if (validActorPtr(a) && rd32(a + 4) == instance) return a;
    }
    return 0;
}

bool isGhostActor(u32 actor) { return validActorPtr(actor) && isGhostType(typeOf(actor)); }

std::string actorTypeName(u32 type) {
    if (type > kLastType) return "?";
    const u32 p = rd32(ver::translateUsAddress(kTypeTable) + type * 28 + 24);
    std::string name;
    // Stops at the terminator, after 64 characters or at the end of the accepted range, whichever
    // comes first.
    for (u32 k = 0; k < 64 && validData(p + k, 1); ++k) {
        const char ch = char(rd8(p + k));
        if (!ch) break;
        name += ch;
    }
    return name;
}

float ghostSizeFactor(u32 actor) {
    const WorldSettings s = worldSettings();
    // The cheap tests come first; with target 1 the type name is also read from guest memory and
    // must contain "shee". Both early returns mean unchanged size.
    if (s.ghostSize == 1.0f || !isGhostActor(actor)) return 1.0f;
    if (s.ghostSizeTargets == 1 && actorTypeName(typeOf(actor)).find("shee") == std::string::npos) return 1.0f;
    return clampf(s.ghostSize, 0.5f, 3.0f);
}

void throwConfetti(Ctx& c, u32 position) {
    if (!worldSettings().confettiCoins || !validData(position, 12)) return;
    const u32 block = g_confettiBlock.get();
    if (!block) return;
    // Zero bits are also 0.0f, so the block starts with the vector 0, 1, 0. It is filled again for
    // every throw, and the four effects share it and the position.
    for (u32 k = 0; k < 16; k += 4) wr32(block + k, 0);
    wrf(block + 4, 1.0f);
    for (int effect : kConfettiEffects) unused2::callSaved(c, g_spawnEffect.get(), {u32(effect), position, block});
    if (switches().log) logf("[silly] confetti at %.0f,%.0f,%.0f", rdf(position), rdf(position + 4), rdf(position + 8));
}

void onCoinGrain(Ctx& c) {
    static const char* const kName = "fn_80157030";
    const float g = moonGravityFactor();
    if (g == 1.0f) return callOriginal(c, kName);
    if (switches().log && g_coinGrainCalls++ % 200 == 0 && validData(c.r[5], 120)) {
        const u32 p = c.r[5];
        logf("[silly] coin grain %08X pos %.0f,%.0f,%.0f vel %.2f,%.2f,%.2f state %u life %d", p, rdf(p + 32),
             rdf(p + 36), rdf(p + 40), rdf(p + 20), rdf(p + 24), rdf(p + 28), rd32(p + 116), int(s16(rd16(p + 72))));
    }
    const u32 gravity = c.r[13] + smallData(-0x16A8, -0x16B0), bounce = c.r[13] + smallData(-0x16A4, -0x16AC);
    // Less gravity comes with more bounce. At a factor of 0.2 a bounce of 0.5 becomes 0.5 + 0.17 *
    // 0.8 = 0.636, with 0.9 as the ceiling. Both are shared floats addressed from r13, so they are
    // changed only for the length of the call.
    withFloats(c, kName, {{gravity, rdf(gravity) * g}, {bounce, std::min(0.9f, rdf(bounce) + 0.17f * (1.0f - g))}});
}

void onBillGrain(Ctx& c) {
    static const char* const kName = "fn_8015066C";
    const float g = moonGravityFactor();
    if (g == 1.0f) return callOriginal(c, kName);
    const u32 gravity = c.r[13] + smallData(-0x1964, -0x196C);
    // Bills receive half of the reduction: a factor of 0.2 leaves 0.6 of their gravity.
    withFloats(c, kName, {{gravity, rdf(gravity) * (0.5f + 0.5f * g)}});
}

void onItemFall(Ctx& c) {
    static const char* const kName = "fn_800CD1F4";
    const u32 state = c.r[3];
    if (switches().log && ++g_itemFallCalls % 60 == 0 && validData(state, 52)) {
        const u32 p = rd32(state + 4);
        const u32 actor = validActorPtr(p) ? rd32(p + 2056) : 0;
        if (validActorPtr(actor))
            logf("[silly] item fall %08X type %s grav %.2f vel y %.2f pos y %.1f", actor,
                 actorTypeName(typeOf(actor)).c_str(), rdf(state + 48), rdf(actor + 112), rdf(actor + 72));
    }
    const float g = moonGravityFactor();
    if (g == 1.0f || !validData(state, 52)) return callOriginal(c, kName);
    // Here the gravity belongs to the falling item's own state, at offset 48, not to a shared
    // float. The check for 52 bytes above covers that field.
    withFloats(c, kName, {{state + 48, rdf(state + 48) * g}});
}

void onCoinBurst(Ctx& c) {
    // The arguments are read before the call because the routine is free to overwrite these
    // registers. Only the low byte counts, and a burst of zero coins throws no confetti.
    const u32 position = c.r[3], count = c.r[5] & 0xFF;
    callOriginal(c, "fn_801589A8");
    if (count) throwConfetti(c, position);
}

void onBillBurst(Ctx& c) {
    // As for coins, except that the count is the fourth argument, in r6.
    const u32 position = c.r[3], count = c.r[6] & 0xFF;
    callOriginal(c, "fn_80151CC8");
    if (count) throwConfetti(c, position);
}

void onGhostModel(Ctx& c) {
    static const char* const kName = "fn_80059710";
    const u32 instance = c.r[3], view = c.r[4];
    const bool instanceValid = validActorPtr(instance);
    const u32 actor = instanceValid ? findActorByModel(instance) : 0;
    if (switches().log) {
        ++g_counters.calcView;
        if (isGhostActor(actor)) ++g_counters.ghosts;
    }
    // Each condition that cannot be met falls back to the plain call, so the model is still drawn
    // at its normal size.
    if (!instanceValid || !validData(view, 48)) return callOriginal(c, kName);
    const float s = ghostSizeFactor(actor);
    if (s == 1.0f) return callOriginal(c, kName);
    const u32 block = g_viewBlock.get();
    if (!block) return callOriginal(c, kName);
    ++g_counters.scaled;
    float m[12];
    for (u32 k = 0; k < 12; ++k) m[k] = rdf(view + 4 * k);
    // Scales the first three columns and keeps the fourth, the translation: at factor 2 the row 1,
    // 0, 0, 50 becomes 2, 0, 0, 50. The scaled copy goes into its own block, leaving the caller's
    // matrix as it was.
    for (u32 k = 0; k < 12; ++k) wrf(block + 4 * k, k % 4 == 3 ? m[k] : m[k] * s);
    c.r[4] = block;
    callOriginal(c, kName);
    const u32 unscaled = ver::translateUsAddress(kViewMatrix) + 4;
    // Writes the unscaled matrix to the fixed view location after the call, so code that reads it
    // later does not see this ghost's scale.
    for (u32 k = 0; k < 12; ++k) wrf(unscaled + 4 * k, m[k]);
    const u32 data = rd32(instance + 4), mats = rd32(instance + 28);
    if (!validData(data, 14) || !validData(mats, 48)) return;
    // Joints plus envelopes, one 48-byte matrix for each. Their first three columns take the
    // factor as well, and the translations stay as the routine left them.
    const u32 n = u32(rd16(data + 8)) + rd16(data + 12);
    if (!validData(mats, n * 48)) return;
    for (u32 j = 0; j < n; ++j)
        for (u32 k = 0; k < 12; ++k)
            if (k % 4 != 3) wrf(mats + 48 * j + 4 * k, rdf(mats + 48 * j + 4 * k) * s);
}

void adjustVoicePitch(Ctx& c, u32 id, u32 handle) {
    const u32 sound = validData(handle, 4) ? rd32(handle) : 0;
    // Tests bits 8 to 19 of the id, so 0x2800 to 0x28FF count as voices whatever the top twelve
    // bits hold.
    const bool voice = (id & 0xFFF00u) == 0x2800u;
    if (switches().seLog)
        logf("[silly-se] f%u id %08X sound %08X%s", skip::frameNumber(), id, sound, voice ? " (Ollo voice)" : "");
    const float p = clampf(worldSettings().voicePitch, 0.5f, 2.0f);
    // The sound object must carry the same id at offset 8; otherwise the handle does not refer to
    // the sound being started and its pitch is left alone.
    if (!voice || p == 1.0f || !validActorPtr(sound) || !validData(sound, 12) || rd32(sound + 8) != id) return;
    const u32 setPitch = g_setPitch.get();
    if (!setPitch) return;
    // The guest call changes registers, so the whole context is copied and restored, and the code
    // that started the sound continues with its own values.
    const Ctx saved = c;
    c.r[3] = sound;
    c.f[1] = double(p);
    c.r[4] = 0;
    c.r[5] = 0;
    c.call(setPitch);
    c = saved;
}

void tintGhostColourOf(u32 actor, u32 colourAddress) {
    ++g_counters.lighting;
    // Set even for an actor that is not tinted; tintMatColour makes that test itself.
    g_currentGhost = actor;
    if (!tinted(actor) || !validData(colourAddress, 3)) return;
    ++g_counters.tinted;
    float r[3];
    rainbow(ghostHue(actor), r);
    u8 m = 0;
    for (u32 k = 0; k < 3; ++k) m = std::max(m, u8(rd8(colourAddress + k)));
    // The brightest channel sets the strength, and the hue replaces the old colour. With a maximum
    // of 60, a rainbow value of 1 gives 180 and 0.5 gives 90; from a maximum of 85 upwards a full
    // channel reaches 255.
    for (u32 k = 0; k < 3; ++k) wr8(colourAddress + k, truncByte(3.0f * m * r[k] + 0.5f));
}

void tintGhostOf(Ctx& c, u32 actor) {
    // The ghost's draw is over: later material colours are not this ghost's.
    g_currentGhost = 0;
    if (!tinted(actor)) return;
    const u32 block = g_ambientBlock.get();
    if (!block) return;
    float r[3];
    rainbow(ghostHue(actor), r);
    // The ambient channels range from 30 to 230, so none goes fully dark. The same colour is set
    // for GX channels 4 and 5, the two combined colour and alpha channels.
    for (u32 k = 0; k < 3; ++k) wr8(block + k, u8(std::lround(200.0f * r[k] + 30.0f)));
    wr8(block + 3, 255);
    unused2::callSaved(c, g_setAmbColour.get(), {4, block});
    unused2::callSaved(c, g_setAmbColour.get(), {5, block});
}

void tintMatColour(u8 rgb[3]) {
    // Outside a ghost's draw the colour passes through unchanged and the glow flag is not set.
    if (!g_currentGhost || !tinted(g_currentGhost)) return;
    lights::setGhostGlowDraw(true);
    float r[3];
    rainbow(ghostHue(g_currentGhost), r);
    const u8 m = std::max({rgb[0], rgb[1], rgb[2]});
    // Keeps the material's brightness as a base and multiplies it by 0.2 to 1.5 according to the
    // hue: a maximum of 100 gives channels from 20 to 150.
    for (int k = 0; k < 3; ++k) rgb[k] = truncByte(float(m) * (1.3f * r[k] + 0.2f) + 0.5f);
}

bool ghostLightColourOf(u32 actor, int rgb[3]) {
    // On false rgb is left untouched, so the caller keeps its own colour. Otherwise the channels
    // lie between 40 and 255.
    if (!tinted(actor)) return false;
    float r[3];
    rainbow(ghostHue(actor), r);
    for (int k = 0; k < 3; ++k) rgb[k] = int(std::lround(215.0f * r[k] + 40.0f));
    return true;
}

void discoColourNow(float rgb[3]) {
    rainbow(discoPhase(), rgb);
    // Lifts the darkest channel to 0.08 while a full one stays at 1.
    for (int k = 0; k < 3; ++k) rgb[k] = rgb[k] * 0.92f + 0.08f;
}

void tintColourNow(u8 rgb[3]) {
    float d[3];
    rainbow(discoPhase(), d);
    const float a = (float(rgb[0]) + float(rgb[1]) + float(rgb[2])) / 3.0f;
    // Replaces the hue but follows the average brightness. For 90, 120, 150 the average is 120, so
    // a full channel becomes 240 and an empty one 18.
    for (int k = 0; k < 3; ++k) rgb[k] = truncByte(a * (1.85f * d[k] + 0.15f) + 0.5f);
}

void worldFrameStep(Ctx& c) {
    // Counted before anything else; without this step the disco hue would stand still.
    ++g_frames;
    const Switches& sw = switches();
    const u32 frame = skip::frameNumber();
    if (sw.log && g_frames % 60 == 0) {
        logf("[silly] f%u calcView %u (ghosts %u, scaled %u), ghost lighting %u (tinted %u)", frame,
             g_counters.calcView, g_counters.ghosts, g_counters.scaled, g_counters.lighting, g_counters.tinted);
        g_counters = {};
    }
    auto player = [&]() -> u32 {
        const u32 a = unused2::callSaved(c, g_playerActor.get(), {0});
        // The position, three floats from offset 68, must be readable too. With 0 the callers
        // below skip the entry and take no block.
        return validActorPtr(a) && validData(a + 68, 12) ? a : 0;
    };
    for (const auto& fx : sw.fx) {
        if (fx.frame != frame || fx.effect > 141) continue;
        const u32 a = player(), block = a ? g_fxBlock.get() : 0;
        if (!block) continue;
        wrf(block, rdf(a + 68));
        wrf(block + 4, rdf(a + 72) + 100);
        wrf(block + 8, rdf(a + 76) - 350);
        wrf(block + 20, 1.0f);
        // The block holds the position at its start and a second vector at offset 16, whose y was
        // set to 1.
        unused2::callSaved(c, g_spawnEffect.get(), {fx.effect, block, block + 16});
        logf("[silly] f%u effect %u", frame, fx.effect);
    }
    for (const auto& t : sw.treasure) {
        if (t.frame != frame) continue;
        const u32 a = player(), block = a ? g_treasureBlock.get() : 0;
        if (!block) continue;
        wrf(block, rdf(a + 68) + t.dx);
        wrf(block + 4, rdf(a + 72) + 80);
        wrf(block + 8, rdf(a + 76) + t.dz);
        wrf(block + 16, 0);
        wrf(block + 20, 0.95f);
        wrf(block + 24, 0.3f);
        // Puts integer arguments in r3 upwards and 25 in f1, then restores the context so that the
        // second burst starts from the same registers. A function that was not found is skipped.
        auto burst = [&](u32 fn, std::initializer_list<u32> args) {
            if (!fn) return;
            const Ctx saved = c;
            int reg = 3;
            for (u32 v : args) c.r[reg++] = v;
            c.f[1] = 25.0;
            c.call(fn);
            c = saved;
        };
        // The counts land where the burst hooks read them: 15 coins in r5 and, on the next line, 9
        // bills in r6.
        burst(g_coinBurst.get(), {block, block + 16, 15, 30, 0});
        burst(g_billBurst.get(), {block, block + 16, 30, 9, 480});
        unused2::callSaved(c, g_itemSpawn.get(), {203, block, 0});
        logf("[silly] f%u treasure thrown at %.0f,%.0f,%.0f", frame, rdf(block), rdf(block + 4), rdf(block + 8));
    }
}

void connectWorld() {
    hleRegister("fn_80157030", onCoinGrain);
    hleRegister("fn_8015066C", onBillGrain);
    hleRegister("fn_800CD1F4", onItemFall);
    hleRegister("fn_801589A8", onCoinBurst);
    hleRegister("fn_80151CC8", onBillBurst);
    hleRegister("fn_80059710", onGhostModel);
    audio::setSoundStartHook(adjustVoicePitch);
    WorldLink link;
    link.tintMatColour = tintMatColour;
    link.tintGhostColour = tintGhostColourOf;
    link.tintGhost = tintGhostOf;
    link.ghostLightColour = ghostLightColourOf;
    link.discoOn = [] { return worldSettings().disco; };
    link.discoColour = discoColourNow;
    link.tintColour = tintColourNow;
    link.worldFrame = worldFrameStep;
    // The link is handed over once its members are filled, so no user sees it half set.
    setWorldLink(link);
}

namespace testing {
void resetWorld() {
    // Clearing the switches makes the environment be read again. The settings link and the guest
    // blocks already taken are kept.
    g_switches = {};
    g_counters = {};
    g_frames = g_coinGrainCalls = g_itemFallCalls = 0;
    g_currentGhost = 0;
}
u32 worldFrames() { return g_frames; }
}  // namespace testing

}  // namespace recomp::silly
