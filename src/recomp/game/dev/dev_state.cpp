// The developer unit's state: the game thread's counters, the record the
// hub publishes, the settings the program hands over, the info overlay
// switch and the switches read once.
#include <atomic>
#include <mutex>

#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/options/rooms.h"
#include "src/recomp/game/unused_content/player_update.h"
#include "src/recomp/game/viewer/viewer.h"
#include "support/environment.h"

namespace recomp::dev {
namespace {

FrameCounters g_counters;

std::mutex g_publishedMutex;
// Replaced and copied as a whole under the mutex; the defaults, not playing and map -1, stand
// until the first publish.
GameState g_published;

// The settings as bits: one atomic word, so the game thread reads a whole
// set that the main thread wrote.
enum : u32 {
    kParticleReport = 1u << 0,
    kDepthBlur = 1u << 1,
    kOlloDebugFlags = 1u << 2,
    kInfoDisplay = 1u << 3,
    kScanBoxes = 1u << 4,
    kAxes = 1u << 5,
    kFontTest = 1u << 6,
    kFontTestLatin = 1u << 7,
    kWarpSkipEvents = 1u << 8,
    // The HUD test's value takes bits 9 and 10, above the flags, so a further flag has to start at
    // bit 11.
    kHudTestShift = 9,  // two bits
};
constexpr u32 packSettings(const Settings& s) {
    u32 v = 0;
    if (s.particleReport) v |= kParticleReport;
    if (s.depthBlur) v |= kDepthBlur;
    if (s.olloDebugFlags) v |= kOlloDebugFlags;
    if (s.infoDisplay) v |= kInfoDisplay;
    if (s.scanBoxes) v |= kScanBoxes;
    if (s.axes) v |= kAxes;
    if (s.fontTest) v |= kFontTest;
    if (s.fontTestLatin) v |= kFontTestLatin;
    if (s.warpSkipEvents) v |= kWarpSkipEvents;
    // Clamped so that the value fits its two bits: unclamped, 5 would read back as 1, and -1 would
    // set every bit from 9 up. A HUD test of 2 with the other settings at their defaults packs to
    // 0x100 | 2 << 9 = 0x500.
    const int hud = s.hudTest < 0 ? 0 : s.hudTest > 3 ? 3 : s.hudTest;
    return v | u32(hud) << kHudTestShift;
}
std::atomic<u32> g_settings{packSettings(Settings{})};

// Constant-initialised, so the hook registrar's static constructor in another source file can set
// it early without this initialiser overwriting it later.
std::atomic<bool> g_infoOverlay{false};

std::atomic<void (*)()> g_frameReport{nullptr};
std::atomic<void (*)(u32)> g_statePreset{nullptr};
std::atomic<void (*)(Ctx&)> g_scannerStep{nullptr};

// The integer switches that replace a setting fall back to -1, so an explicit 0 still counts as
// set and turns the feature off. Info display, scan boxes and axes fall back to 0 instead: their
// hook ORs them with the setting, so they can only turn it on.
Switches readSwitches() {
    Switches s;
    s.particleReport = envInt("QV_DEV_PARTICLE_REPORT", -1);
    s.depthBlur = envInt("QV_DEV_DEPTH_BLUR", -1);
    s.hudTest = envInt("QV_DEV_HUD_TEST", -1);
    s.fontTest = envInt("QV_DEV_FONT_TEST", -1);
    s.infoDisplay = envInt("QV_DEV_INFO_DISPLAY", 0) != 0;
    s.scanBoxes = envInt("QV_DEV_SCAN_BOXES", 0) != 0;
    s.axes = envInt("QV_DEV_AXES", 0) != 0;
    s.galleryParam = envInt("QV_GALLERY_PARAM", -1);
    s.statusLog = envInt("QV_DEV_STATUS_LOG", 0);
    s.startMap = envInt("QV_START_MAP", -1);
    s.startAppear = envInt("QV_START_APPEAR", 0);
    s.warps = parseWarpSchedule(support::envText("QV_DEV_WARPS"));
    s.viewerToggles = parseViewerToggles(support::envText("QV_DEV_VIEWER_TOGGLE"));
    // Tested first, because a std::string cannot be assigned from a null pointer.
    if (const char* rooms = support::envText("QV_DEV_ROOM")) s.rooms = rooms;
    return s;
}
std::atomic<Switches*> g_switches{nullptr};

}  // namespace

FrameCounters& counters() { return g_counters; }

void publish(const GameState& s) {
    std::lock_guard lock(g_publishedMutex);
    g_published = s;
}

GameState gameState() {
    std::lock_guard lock(g_publishedMutex);
    return g_published;
}
bool playing() { return gameState().playing; }
int currentMap() { return gameState().map; }

// Relaxed order is enough: the one word carries the whole set, and no other data is published
// through it.
void setSettings(const Settings& s) { g_settings.store(packSettings(s), std::memory_order_relaxed); }

Settings settings() {
    const u32 v = g_settings.load(std::memory_order_relaxed);
    Settings s;
    s.particleReport = v & kParticleReport;
    s.depthBlur = v & kDepthBlur;
    s.olloDebugFlags = v & kOlloDebugFlags;
    s.infoDisplay = v & kInfoDisplay;
    s.scanBoxes = v & kScanBoxes;
    s.axes = v & kAxes;
    s.fontTest = v & kFontTest;
    s.fontTestLatin = v & kFontTestLatin;
    s.warpSkipEvents = v & kWarpSkipEvents;
    s.hudTest = int((v >> kHudTestShift) & 3u);
    return s;
}

bool infoOverlay() { return g_infoOverlay.load(std::memory_order_relaxed); }
void setInfoOverlay(bool on) { g_infoOverlay.store(on, std::memory_order_relaxed); }

bool viewerOpen() { return viewer::isOpen(); }

void setProgramSteps(const ProgramSteps& steps) {
    g_frameReport.store(steps.frameReport);
    g_statePreset.store(steps.applyStatePreset);
    g_scannerStep.store(steps.afterScannerDisplay);
}

void runFrameReport() {
    // Loaded once into a local, so the pointer tested is the pointer called.
    if (void (*report)() = g_frameReport.load(std::memory_order_relaxed)) report();
}

void runScannerStep(Ctx& c) {
    if (void (*step)(Ctx&) = g_scannerStep.load(std::memory_order_relaxed)) step(c);
}

void runStatePreset(u32 actor) {
    if (void (*preset)(u32) = g_statePreset.load(std::memory_order_relaxed)) preset(actor);
}

int envInt(const char* name, int fallback) {
    const std::optional<std::int64_t> v = support::envInteger(name);
    return v ? int(*v) : fallback;
}

const Switches& switches() {
    if (Switches* s = g_switches.load(std::memory_order_acquire)) return *s;
    Switches* fresh = new Switches(readSwitches());
    Switches* expected = nullptr;
    // Two threads may both find the pointer null and build a set; the exchange lets one in. A
    // failed exchange puts the winner's pointer in expected, so the loser deletes its own copy and
    // both callers use the same set.
    if (g_switches.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *expected;
}

int hudTest() {
    // A switch of 0 beats a setting of 2; a negative switch leaves the choice to the settings.
    const int t = switches().hudTest;
    return t >= 0 ? t : settings().hudTest;
}

void connectConsole() {
    unused_content::setPlayerFlagsStep(&applyPlayerFlags);
    rooms::setWarpRequest(&requestWarp);
}

void resetForTest() {
    g_counters = FrameCounters{};
    publish(GameState{});
    setSettings(Settings{});
    setInfoOverlay(support::envFlag("QV_DEV_INFO"));
    // References taken from switches() earlier dangle from here on. The steps given to
    // setProgramSteps are kept.
    delete g_switches.exchange(nullptr);
    resetWarpsForTest();
    resetReportsForTest();
}

}  // namespace recomp::dev
